// RegularFile on Windows: the path is opened without read access and judged by its handle
// (GetFileType, the directory attribute), then the same handle is reopened for reading, so a
// path swapped meanwhile cannot slip a pipe or a device in.
#include "pe/RegularFile.h"

#include <windows.h>

#include <algorithm>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileRefusal RefusalOfType(DWORD type) {
    switch (type) {
    case FILE_TYPE_DISK:
        return FileRefusal::None;
    case FILE_TYPE_CHAR:
        return FileRefusal::Device;
    case FILE_TYPE_PIPE:
        return FileRefusal::Pipe;
    default:
        return FileRefusal::NotAFile;
    }
}

uint64_t Wide(DWORD high, DWORD low) {
    return (uint64_t{high} << 32) | low;
}

} // namespace

RegularFile::RegularFile(const std::string& path) : path_(path) {
    // Only the attributes, which GetFileInformationByHandle needs: opening a device or a pipe
    // this way reads nothing from it, and it takes part in no sharing check. A folder cannot be
    // opened without FILE_FLAG_BACKUP_SEMANTICS, which is not asked for.
    looked_.reset(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              0, nullptr));
    const HANDLE handle = looked_.get();
    if (!looked_) {
        openError_ = GetLastError();
        const DWORD attributes = GetFileAttributesA(path.c_str());
        refusal_ = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                       ? FileRefusal::Folder
                       : FileRefusal::CannotOpen;
        return;
    }
    refusal_ = RefusalOfType(GetFileType(handle));
    if (refusal_ != FileRefusal::None) {
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        refusal_ = FileRefusal::NotAFile;
        return;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        refusal_ = FileRefusal::Folder;
        return;
    }
    identity_.volume = info.dwVolumeSerialNumber;
    identity_.index = Wide(info.nFileIndexHigh, info.nFileIndexLow);
    identity_.size = Wide(info.nFileSizeHigh, info.nFileSizeLow);
    identity_.written =
        Wide(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
}

bool RegularFile::openForReading() {
    if (refusal_ != FileRefusal::None) {
        openError_ = openError_ != 0 ? openError_ : ERROR_ACCESS_DENIED;
        return false;
    }
    if (reading_) {
        return true;
    }
    reading_.reset(ReOpenFile(looked_.get(), GENERIC_READ, kShareAll, 0));
    if (!reading_) {
        // A file system that cannot reopen a handle: the path once more, taken only when it
        // still names the same file on disk.
        reading_.reset(CreateFileA(path_.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                   0, nullptr));
        openError_ = reading_ ? ERROR_ACCESS_DENIED : GetLastError();
        BY_HANDLE_FILE_INFORMATION info{};
        if (!reading_ || GetFileType(reading_.get()) != FILE_TYPE_DISK ||
            !GetFileInformationByHandle(reading_.get(), &info) ||
            info.dwVolumeSerialNumber != identity_.volume ||
            Wide(info.nFileIndexHigh, info.nFileIndexLow) != identity_.index) {
            reading_.reset();
            refusal_ = FileRefusal::CannotOpen;
            return false;
        }
    }
    openError_ = 0;
    return true;
}

std::size_t RegularFile::readAt(uint64_t offset, char* out, std::size_t count) const {
    std::size_t done = 0;
    while (done < count && reading_) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(reading_.get(), out + done, want, &got, &at) || got == 0) {
            break;
        }
        done += got;
    }
    return done;
}
