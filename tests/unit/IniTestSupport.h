// Helpers shared by the INI reader's tests: temporary files, in-memory streams and a compact
// text form of a document for comparisons.
#pragma once

#include "ini/IniDocument.h"
#include "ini/LineReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace initest {

// A unique path in the temporary folder, removed (file or folder) when the object goes away.
class TempPath {
  public:
    TempPath() {
        static int counter = 0;
#ifdef _WIN32
        const int pid = _getpid();
#else
        const int pid = static_cast<int>(getpid());
#endif
        path_ = std::filesystem::temp_directory_path() /
                ("rtm-ini-" + std::to_string(pid) + "-" + std::to_string(++counter) + ".ini");
        text_ = path_.string();
    }
    explicit TempPath(std::string_view bytes) : TempPath() {
        std::FILE* file = std::fopen(text_.c_str(), "wb");
        if (file != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), file);
            std::fclose(file);
        }
    }
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;
    ~TempPath() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const char* c_str() const {
        return text_.c_str();
    }

  private:
    std::filesystem::path path_;
    std::string text_;
};

// A stream that claims to be readable but whose reads fail, setting its error flag.
inline std::FILE* OpenUnreadableStream(const char* path) {
#ifdef _WIN32
    // The C runtime reads a write-only stream without complaint; a write-only descriptor
    // behind a read stream makes the read itself fail.
    const int fd = _open(path, _O_WRONLY | _O_BINARY);
    return fd < 0 ? nullptr : _fdopen(fd, "rb");
#else
    return std::fopen(path, "ab");
#endif
}

// In-memory ReadBlockFn source: delivers at most `chunk` bytes per refill and fails with
// `error` once `failAt` bytes have been delivered (never, when failAt is npos).
struct MemoryStream {
    std::string data;
    std::size_t chunk = kLineReaderBlockSize;
    std::size_t failAt = std::string::npos;
    int32_t error = -5002;
    std::size_t position = 0;
    int refills = 0;

    static int32_t Read(void* stream, int32_t size, uint32_t* outCount, char* buffer) {
        auto* self = static_cast<MemoryStream*>(stream);
        ++self->refills;
        if (self->position >= self->failAt) {
            *outCount = 0;
            return self->error;
        }
        std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(size), self->chunk,
                                               self->data.size() - self->position,
                                               self->failAt - self->position});
        self->data.copy(buffer, n, self->position);
        self->position += n;
        *outCount = static_cast<uint32_t>(n);
        return 0;
    }
};

inline IniSection* SectionAt(const IniFile* doc, int32_t position) {
    IniSection* section = nullptr;
    ListGet(doc->sections, &section, position);
    return section;
}

inline IniKey* KeyAt(const IniSection* section, int32_t position) {
    IniKey* key = nullptr;
    ListGet(section->keys, &key, position);
    return key;
}

// "[name]\nkey=value\n..." in document order.
inline std::string Dump(const IniFile* doc) {
    std::string text;
    for (int32_t s = 1; s <= ListCount(doc->sections); ++s) {
        const IniSection* section = SectionAt(doc, s);
        text += "[" + std::string(section->name) + "]\n";
        for (int32_t k = 1; k <= ListCount(section->keys); ++k) {
            const IniKey* key = KeyAt(section, k);
            text += std::string(key->name) + "=" + key->value + "\n";
        }
    }
    return text;
}

} // namespace initest
