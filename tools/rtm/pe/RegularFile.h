// A regular file on disk, read at given offsets. Whatever else a path can name (a folder, a
// device such as NUL or /dev/zero, a pipe) is refused before anything is opened for reading:
// reading a device or a pipe may never end, and nothing of it is a DLL.
#pragma once

#include "UniqueHandle.h"
#include "pe/ByteSource.h"

#include <cstdint>
#include <string>

#ifdef _WIN32
using OwnedFile = unique_hfile;
#else
#include <unistd.h>

struct FileDescriptorTraits {
    using pointer = int;
    static pointer invalid() noexcept { return -1; }
    static void close(pointer fd) noexcept { ::close(fd); }
};
using OwnedFile = UniqueHandle<FileDescriptorTraits>;
#endif

enum class FileRefusal {
    None,       // a regular file, open for reading
    CannotOpen, // missing, not allowed, or no longer the file it was
    Folder,
    Device,
    Pipe,
    NotAFile, // anything else that is not a regular file on disk
};

// What tells one file from another and from its own earlier contents: the volume and the file's
// number on it, its size and when it was last written.
struct FileIdentity {
    uint64_t volume = 0;
    uint64_t index = 0;
    uint64_t size = 0;
    uint64_t written = 0;

    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && index == other.index && size == other.size &&
               written == other.written;
    }
};

class RegularFile : public ByteSource {
  public:
    // Looks at what `path` names without reading it; refusal() tells whether it is a regular
    // file, and identity() which one.
    explicit RegularFile(const std::string& path);
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    FileRefusal refusal() const { return refusal_; }
    const FileIdentity& identity() const { return identity_; }
    // Opens the file for reading, the same file that was looked at; false (and refusal() then
    // says why) when it cannot be.
    bool openForReading();
    // The system's error code for a file that could not be opened for reading (on Windows, 32
    // for one another process holds open without sharing, as a load would fail); 0 when open.
    uint32_t openError() const { return openError_; }

    uint64_t size() const override { return identity_.size; }
    std::size_t readAt(uint64_t offset, char* out, std::size_t count) const override;

  private:
    std::string path_;
    FileRefusal refusal_ = FileRefusal::CannotOpen;
    FileIdentity identity_;
    uint32_t openError_ = 0;
    OwnedFile looked_;  // opened to be looked at, not read (Windows only)
    OwnedFile reading_; // opened for reading
};

// A few words for a refusal, such as "a device, not a file".
constexpr const char* RefusalText(FileRefusal refusal) {
    switch (refusal) {
    case FileRefusal::None:
        return "a file";
    case FileRefusal::CannotOpen:
        return "cannot be opened";
    case FileRefusal::Folder:
        return "a folder, not a file";
    case FileRefusal::Device:
        return "a device, not a file";
    case FileRefusal::Pipe:
        return "a pipe, not a file";
    case FileRefusal::NotAFile:
        break;
    }
    return "not a file on disk";
}
