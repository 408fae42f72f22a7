// RegularFile elsewhere: the path is judged by stat() before it is opened, then opened without
// blocking (a FIFO would wait for a writer) and checked to be the same regular file.
#include "pe/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileRefusal RefusalOfMode(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileRefusal::None;
    }
    if (S_ISDIR(mode)) {
        return FileRefusal::Folder;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return FileRefusal::Device;
    }
    return S_ISFIFO(mode) ? FileRefusal::Pipe : FileRefusal::NotAFile;
}

FileIdentity IdentityOf(const struct stat& info) {
    FileIdentity identity;
    identity.volume = static_cast<uint64_t>(info.st_dev);
    identity.index = static_cast<uint64_t>(info.st_ino);
    identity.size = static_cast<uint64_t>(info.st_size);
    identity.written = static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                       static_cast<uint64_t>(info.st_mtim.tv_nsec);
    return identity;
}

} // namespace

RegularFile::RegularFile(const std::string& path) : path_(path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        refusal_ = FileRefusal::CannotOpen;
        return;
    }
    refusal_ = RefusalOfMode(info.st_mode);
    if (refusal_ == FileRefusal::None) {
        identity_ = IdentityOf(info);
    }
}

namespace {
constexpr uint32_t kAccessDenied = 5; // what a Windows load of an unreadable file reports
} // namespace

bool RegularFile::openForReading() {
    if (refusal_ != FileRefusal::None) {
        openError_ = kAccessDenied;
        return false;
    }
    if (reading_) {
        return true;
    }
    reading_.reset(open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!reading_) {
        openError_ = kAccessDenied;
        refusal_ = FileRefusal::CannotOpen;
        return false;
    }
    const int fd = reading_.get();
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !(IdentityOf(info) == identity_)) {
        refusal_ = fstat(fd, &info) == 0 ? RefusalOfMode(info.st_mode) : FileRefusal::CannotOpen;
        if (refusal_ == FileRefusal::None) {
            refusal_ = FileRefusal::CannotOpen; // another file took the path meanwhile
        }
        return false;
    }
    return true;
}

std::size_t RegularFile::readAt(uint64_t offset, char* out, std::size_t count) const {
    std::size_t done = 0;
    while (done < count && reading_) {
        const ssize_t got =
            pread(reading_.get(), out + done, count - done, static_cast<off_t>(offset + done));
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}
