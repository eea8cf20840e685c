// Read-only access to media as 512-byte sectors. Every byte the engine takes from a disk, a
// partition or an image file comes through a SectorSource; none of them has a write method.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/bytes.h"

namespace vos {

inline constexpr std::uint32_t SectorSize = 512;

class ReadFaults;

struct ReadResult {
    std::uint64_t bytesRead = 0; // bytes that came from the medium; the rest of the buffer is zero
    int error = 0;               // errno of the failed read, 0 when the read succeeded
    bool Ok() const { return error == 0; }
};

// Where sectors of a medium lie in a plain file: its descriptor (open for reading) and the byte
// offset of the first sector.
struct PlainFileRegion {
    int fd = -1;
    std::uint64_t offset = 0;
};

class SectorSource {
public:
    virtual ~SectorSource() = default;
    // Reads buffer.size() bytes from byte offset firstSector * 512. The part of the buffer that the
    // medium did not fill (end of the medium, a failed read) is set to zero: stale bytes never
    // survive a read. A read that starts at or runs past the end succeeds with fewer bytes read.
    virtual ReadResult Read(std::uint64_t firstSector, MutableByteSpan buffer) = 0;
    // Number of whole sectors on the medium (0 when unknown).
    virtual std::uint64_t SectorCount() const = 0;
    // The path or name the medium was opened by, for messages.
    virtual const std::string& Name() const = 0;
    // The unreadable sectors met so far and whether the medium is gone, for sources that read
    // carefully (engine/core/careful_read.h); nullptr for the others.
    virtual ReadFaults* Faults() { return nullptr; }
    // Where sectors [firstSector, firstSector + count) lie in a plain image file, for copies the
    // kernel can make without passing the bytes through this program. Nothing for sources that
    // are no plain file (memory, devices) and for sectors of a file already known to fail: those
    // are read with Read, which keeps what reads and counts what does not.
    virtual std::optional<PlainFileRegion> RegionInPlainFile(std::uint64_t /*firstSector*/,
                                                             std::uint64_t /*count*/) {
        return std::nullopt;
    }
};

// A device or an image file opened read-only (O_RDONLY) and read with pread. Reads are careful: a
// failed multi-sector read is retried sector by sector and the unreadable sectors are recorded.
class FileSectorSource final : public SectorSource {
public:
    // Opens `path` read-only. Returns nullptr and sets `error` (errno) when it cannot be opened.
    static std::unique_ptr<FileSectorSource> Open(const std::string& path, int* error = nullptr);
    ~FileSectorSource() override;
    FileSectorSource(const FileSectorSource&) = delete;
    FileSectorSource& operator=(const FileSectorSource&) = delete;

    ReadResult Read(std::uint64_t firstSector, MutableByteSpan buffer) override;
    std::uint64_t SectorCount() const override { return sizeBytes_ / SectorSize; }
    std::uint64_t SizeBytes() const { return sizeBytes_; }
    const std::string& Name() const override { return path_; }
    ReadFaults* Faults() override { return faults_.get(); }
    std::optional<PlainFileRegion> RegionInPlainFile(std::uint64_t firstSector,
                                                     std::uint64_t count) override;

private:
    FileSectorSource(int fd, std::string path, std::uint64_t sizeBytes, bool plainFile);
    ReadResult RawRead(std::uint64_t firstSector, MutableByteSpan buffer);
    int fd_;
    std::unique_ptr<ReadFaults> faults_;
    std::string path_;
    std::uint64_t sizeBytes_;
    bool plainFile_;
};

// A medium held in memory (tests, and sources built from buffers).
class MemoryImage final : public SectorSource {
public:
    explicit MemoryImage(std::vector<std::uint8_t> bytes, std::string name = "memory")
        : bytes_(std::move(bytes)), name_(std::move(name)) {}
    explicit MemoryImage(std::uint64_t sectors, std::string name = "memory")
        : bytes_(sectors * SectorSize, 0), name_(std::move(name)) {}

    ReadResult Read(std::uint64_t firstSector, MutableByteSpan buffer) override;
    std::uint64_t SectorCount() const override { return bytes_.size() / SectorSize; }
    const std::string& Name() const override { return name_; }

    // Writable view of one sector (or of `count` sectors), for building test media.
    MutableByteSpan SectorBytes(std::uint64_t sector, std::uint64_t count = 1);
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::string name_;
};

// A view of sectors [first, first + count) of another source, numbered from 0.
class SubrangeSource final : public SectorSource {
public:
    SubrangeSource(SectorSource& base, std::uint64_t first, std::uint64_t count)
        : base_(base), first_(first), count_(count) {}
    ReadResult Read(std::uint64_t firstSector, MutableByteSpan buffer) override;
    std::uint64_t SectorCount() const override { return count_; }
    const std::string& Name() const override { return base_.Name(); }
    ReadFaults* Faults() override { return base_.Faults(); }
    std::optional<PlainFileRegion> RegionInPlainFile(std::uint64_t firstSector,
                                                     std::uint64_t count) override;

private:
    SectorSource& base_;
    std::uint64_t first_;
    std::uint64_t count_;
};

// Reads one sector into `sector`; false when the read failed (the sector is then zero).
bool ReadOneSector(SectorSource& source, std::uint64_t sectorNumber,
                   std::span<std::uint8_t, SectorSize> sector);

} // namespace vos
