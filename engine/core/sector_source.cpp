/*
 * Implements the read-only sector sources. FileSectorSource opens a path and learns its size from
 * the block-device ioctl or the file size. It sends each Read through ReadCarefully, with RawRead
 * as the pread loop, and keeps one ReadFaults record that RegionInPlainFile also checks.
 * MemoryImage serves reads from a byte vector that SectorBytes can grow, and SubrangeSource shifts
 * and clips reads onto another source. Each read path zero-fills the bytes it did not read.
 */
#include "engine/core/sector_source.h"

#include "engine/core/careful_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vos {

std::unique_ptr<FileSectorSource> FileSectorSource::Open(const std::string& path, int* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return nullptr;
    }
    struct stat st {};
    std::uint64_t size = 0;
    bool plainFile = false;
    // When fstat fails, or the path is neither a block device, a regular file nor a directory, the
    // source still opens, with size 0 and no plain-file regions.
    if (::fstat(fd, &st) == 0) {
        if (S_ISBLK(st.st_mode)) {
            unsigned long long bytes = 0;
            // A failed size query also leaves the size at 0, so SectorCount reports it as unknown.
            if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) size = bytes;
        } else if (S_ISREG(st.st_mode)) {
            size = static_cast<std::uint64_t>(st.st_size);
            plainFile = true;
        } else if (S_ISDIR(st.st_mode)) {
            ::close(fd);
            if (error) *error = EISDIR;
            return nullptr;
        }
    }
    if (error) *error = 0;
    return std::unique_ptr<FileSectorSource>(new FileSectorSource(fd, path, size, plainFile));
}

FileSectorSource::FileSectorSource(int fd, std::string path, std::uint64_t sizeBytes,
                                   bool plainFile)
    : fd_(fd), faults_(std::make_unique<ReadFaults>()), path_(std::move(path)),
      sizeBytes_(sizeBytes), plainFile_(plainFile) {}

std::optional<PlainFileRegion> FileSectorSource::RegionInPlainFile(std::uint64_t firstSector,
                                                                   std::uint64_t count) {
    // Devices are read with pread only: a copy the kernel makes from one would not retry a failed
    // read sector by sector. Sectors known to fail, or a medium gone, are left to the careful read.
    if (!plainFile_ || count == 0 || firstSector > UINT64_MAX / SectorSize - count) return {};
    if (faults_->Gone() || faults_->BadSectorsIn(SectorRange::FromCount(firstSector, count)) != 0)
        return {};
    return PlainFileRegion{fd_, firstSector * SectorSize};
}

FileSectorSource::~FileSectorSource() {
    ::close(fd_);
}

ReadResult FileSectorSource::Read(std::uint64_t firstSector, MutableByteSpan buffer) {
    return ReadCarefully([this](std::uint64_t s, MutableByteSpan b) { return RawRead(s, b); },
                         firstSector, buffer, *faults_);
}

ReadResult FileSectorSource::RawRead(std::uint64_t firstSector, MutableByteSpan buffer) {
    ReadResult result;
    // A sector whose byte offset would overflow 64 bits reads as all zeros, with no error.
    if (firstSector > UINT64_MAX / SectorSize) {
        std::fill(buffer.begin(), buffer.end(), 0);
        return result;
    }
    const std::uint64_t offset = firstSector * SectorSize;
    std::size_t done = 0;
    while (done < buffer.size()) {
        // pread takes a signed off_t, so an offset past INT64_MAX ends the loop as if the medium
        // ended there.
        if (offset + done > static_cast<std::uint64_t>(INT64_MAX)) break;
        ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                            static_cast<off_t>(offset + done));
        if (n < 0) {
            // A read interrupted by a signal is retried. Any other error stops the loop, and the
            // bytes already read are kept and counted.
            if (errno == EINTR) continue;
            result.error = errno;
            break;
        }
        if (n == 0) break; // end of the medium
        done += static_cast<std::size_t>(n);
    }
    result.bytesRead = done;
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), 0);
    return result;
}

ReadResult MemoryImage::Read(std::uint64_t firstSector, MutableByteSpan buffer) {
    ReadResult result;
    std::uint64_t done = 0;
    // (size - 1) / 512 is the last sector that holds any byte. For example, 1000 bytes give sector
    // 1, so reading sector 1 copies 488 bytes and zeroes the rest of the buffer.
    if (!bytes_.empty() && firstSector <= (bytes_.size() - 1) / SectorSize) {
        const std::uint64_t offset = firstSector * SectorSize;
        done = std::min<std::uint64_t>(buffer.size(), bytes_.size() - offset);
        std::memcpy(buffer.data(), bytes_.data() + offset, done);
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(done), buffer.end(), 0);
    result.bytesRead = done;
    return result;
}

MutableByteSpan MemoryImage::SectorBytes(std::uint64_t sector, std::uint64_t count) {
    // Grows the image with zeros so that the requested sectors exist; sector 3 with count 2 needs
    // 2560 bytes. A growing call can move the vector, so spans taken earlier must not be kept
    // across it.
    const std::uint64_t need = (sector + count) * SectorSize;
    if (bytes_.size() < need) bytes_.resize(need, 0);
    return MutableByteSpan(bytes_.data() + sector * SectorSize, count * SectorSize);
}

ReadResult SubrangeSource::Read(std::uint64_t firstSector, MutableByteSpan buffer) {
    // A start at or past the end of the view reads as zeros and succeeds, like a read past the end
    // of a medium.
    if (firstSector >= count_) {
        std::fill(buffer.begin(), buffer.end(), 0);
        return {};
    }
    // This is the number of bytes left in the view. Example: count_ 10, firstSector 8 and a
    // four-sector buffer give room 1024, so two sectors come from the base source and the last
    // 1024 bytes are zeroed.
    const std::uint64_t room = (count_ - firstSector) * SectorSize;
    if (room >= buffer.size()) return base_.Read(first_ + firstSector, buffer);
    ReadResult r = base_.Read(first_ + firstSector, buffer.first(room));
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(room), buffer.end(), 0);
    return r;
}

std::optional<PlainFileRegion> SubrangeSource::RegionInPlainFile(std::uint64_t firstSector,
                                                                 std::uint64_t count) {
    // The whole requested run must lie inside the view before it is shifted into the base source's
    // sector numbering.
    if (firstSector >= count_ || count > count_ - firstSector) return {};
    return base_.RegionInPlainFile(first_ + firstSector, count);
}

bool ReadOneSector(SectorSource& source, std::uint64_t sectorNumber,
                   std::span<std::uint8_t, SectorSize> sector) {
    // Only the error code decides the result, so a sector past the end of the medium reads as
    // zeros and still returns true.
    return source.Read(sectorNumber, sector).Ok();
}

} // namespace vos
