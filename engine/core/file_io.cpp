#include "engine/core/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vos {

int CreateNewFile(const std::filesystem::path& path, int& error) {
    // O_EXCL fails on any existing entry, and with O_CREAT a symbolic link is never followed,
    // even a dangling one; O_NOFOLLOW says the same for readers of the call.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    error = fd < 0 ? errno : 0;
    return fd;
}

EntryKind EntryAt(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return EntryKind::None;
    if (S_ISREG(st.st_mode)) return EntryKind::File;
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    // EINVAL: the file system has no exclusive rename (some network and FUSE ones).
    if (error != EINVAL && error != ENOSYS) return error;
    if (EntryAt(to) != EntryKind::None) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int CreateUnnamedFile(const std::filesystem::path& dir, int& error) {
    int fd = -1;
    do {
        fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    error = fd < 0 ? errno : 0;
    return fd;
}

bool UnnamedFilesUnsupported(int error) {
    // EOPNOTSUPP: the file system has no unnamed files; EISDIR: the kernel does not know the
    // flag and took the call for opening the folder; EINVAL: either, on some systems.
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

int LinkNoReplace(int fd, const std::filesystem::path& to) {
    // linkat never replaces what stands at `to` and never follows a link there. The file is named
    // through its /proc entry, which needs no privilege (linking by descriptor with AT_EMPTY_PATH
    // does).
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

int WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

int FlushFolder(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the rename is done all the same.
    return result == EINVAL || result == EROFS ? 0 : result;
}

} // namespace

int WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC); // created exclusively, mode 0600
    if (fd < 0) return errno;
    int error = WriteAll(fd, bytes.data(), bytes.size());
    if (!error && ::fchmod(fd, 0644) != 0) error = errno;
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        return error;
    }
    return FlushFolder(dir);
}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::Write(const void* data, std::size_t size) {
    if (fd_ < 0) {
        if (!error_) error_ = EBADF;
        return false;
    }
    error_ = WriteAll(fd_, data, size);
    return error_ == 0;
}

bool OutputFile::Truncate(std::uint64_t size) {
    if (fd_ < 0) return false;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
        error_ = errno;
        return false;
    }
    return true;
}

std::uint64_t OutputFile::CopyFrom(int source, std::uint64_t offset, std::uint64_t size) {
    if (fd_ < 0) return 0;
    // sendfile copies between any two files in the kernel (copy_file_range only within one
    // file system), reading through the page cache like pread does.
    std::uint64_t done = 0;
    while (done < size) {
        if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
        auto from = static_cast<off_t>(offset + done);
        const std::size_t ask =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - done, 1 << 30));
        const ssize_t n = ::sendfile(fd_, source, &from, ask);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == ENOSPC || errno == EDQUOT) error_ = errno;
            break;
        }
        if (n == 0) break; // the end of the source
        done += static_cast<std::uint64_t>(n);
    }
    return done;
}

bool OutputFile::Seek(std::uint64_t size) {
    if (fd_ < 0) return false;
    if (::lseek(fd_, static_cast<off_t>(size), SEEK_SET) < 0) {
        error_ = errno;
        return false;
    }
    return true;
}

bool OutputFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0) {
        error_ = errno;
        return false;
    }
    return true;
}

} // namespace vos
