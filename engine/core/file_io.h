// Output files written safely, the one way every output (saved and extracted files, carved files,
// recovery logs) is created: a new file is created exclusively and never through a symbolic link,
// so a link or file planted in an output folder is neither followed nor truncated; writes go on
// after short writes and interrupted calls; a file replaced whole (a log) is written under a
// temporary name, flushed, renamed into place and its folder flushed, so a crash leaves the old
// file or the new one, never half of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace vos {

// Creates `path` as a new, empty file for writing (mode 0644 before the umask). Returns the file
// descriptor, or -1 with `error` set to the errno: EEXIST when anything is there already (a file,
// a folder, a symbolic link, whether or not it points anywhere).
int CreateNewFile(const std::filesystem::path& path, int& error);

// What stands under a name, the name's last part not followed when it is a symbolic link.
enum class EntryKind { None, File, Folder, Other };
EntryKind EntryAt(const std::filesystem::path& path);

// Renames `from` to `to` unless something stands at `to` already. Returns 0, EEXIST when `to` is
// taken (a file, a folder, a link; on a destination that ignores case, the same name in another
// case), or the errno of the failed rename. Where the file system cannot refuse a taken name in
// the rename itself, `to` is looked up first and renamed onto only when free: nothing is replaced
// unless another program creates it in between.
int RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates an unnamed file for writing in folder `dir` (O_TMPFILE, mode 0644 before the umask):
// it takes no name until LinkNoReplace gives it one and vanishes when closed before, so a copy cut
// off half-way never shows under any name. Returns the file descriptor, or -1 with `error` set
// to the errno (see UnnamedFilesUnsupported).
int CreateUnnamedFile(const std::filesystem::path& dir, int& error);

// True for the errors by which a folder says it cannot hold unnamed files at all (vfat, exfat,
// ntfs-3g and other FUSE file systems, old kernels), as opposed to a folder that is full, gone or
// not writable.
bool UnnamedFilesUnsupported(int error);

// Gives the unnamed file `fd` (from CreateUnnamedFile) the name `to` unless something stands
// there already. Returns 0, EEXIST when `to` is taken (a file, a folder, a link, whether or not it
// points anywhere; on a destination that ignores case, the same name in another case), or the
// errno of the failed link. A link is never followed and nothing is ever replaced.
int LinkNoReplace(int fd, const std::filesystem::path& to);

// Writes all `size` bytes at `data` to `fd`, going on after short writes and EINTR. Returns 0, or
// the errno of the failed write (ENOSPC when the system wrote nothing without saying why).
int WriteAll(int fd, const void* data, std::size_t size);

// Replaces `path` with `bytes` atomically (mode 0644): a temporary file beside it is written,
// flushed and renamed over `path`, then the folder is flushed. A symbolic link at `path` is
// replaced by the file, never written through. Returns 0, or the errno of the failed step; the
// temporary file is removed on failure and `path` is left as it was.
int WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A file created by CreateNewFile, closed when destroyed. Error() is the errno of the failed
// create or write (0 when none).
class OutputFile {
public:
    explicit OutputFile(const std::filesystem::path& path) { fd_ = CreateNewFile(path, error_); }
    // Takes over `fd` (a file opened for writing elsewhere, e.g. by CreateUnnamedFile), or
    // holds the failure `error` when fd is -1.
    OutputFile(int fd, int error) : fd_(fd), error_(fd < 0 ? error : 0) {}
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Ok() const { return fd_ >= 0; }
    int Error() const { return error_; }
    // Returns false (Error() set) when the write failed or the file is not open.
    bool Write(const void* data, std::size_t size);
    // Cuts or extends the file to `size` and writes on from there.
    bool Truncate(std::uint64_t size);
    // Copies `size` bytes at byte `offset` of `source` (a file open for reading) to the end of
    // the file inside the kernel, without passing them through this program. Returns the bytes
    // copied: fewer than `size` when the kernel could not copy them all this way (a source or
    // destination it cannot copy between, a read error, the end of the source); the caller
    // writes the rest itself. Error() is left alone: a copy that stops is no write failure, but
    // a full destination is (Error() is then ENOSPC or EDQUOT and the result short).
    std::uint64_t CopyFrom(int source, std::uint64_t offset, std::uint64_t size);
    // Moves the write position to `size` bytes from the start (after a short CopyFrom).
    bool Seek(std::uint64_t size);
    int Fd() const { return fd_; }
    // Returns false (Error() set) when closing reported an error (a delayed write failure).
    bool Close();

private:
    int fd_ = -1;
    int error_ = 0;
};

} // namespace vos
