// Path-based sector reading: the one-call ReadSectors (open, read, close), the open-once device
// with SeekDevice, and the pre-flight IsDeviceAccessible. Media are opened read-only, always.
// (Reads go through positioned reads on a descriptor only; the legacy library reader mode had no
// caller on this platform and was removed.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/sector_source.h"

namespace vos {

// Reads `count` sectors from `firstSector` of the device or image at `path` into `buffer`
// (count * 512 bytes). Returns false when the path cannot be opened (the buffer is then left
// untouched) or the read failed. Where the medium ends early the rest of the buffer is zero.
bool ReadSectors(const std::string& path, std::uint64_t firstSector, std::uint32_t count,
                 MutableByteSpan buffer);

// An open-once device handle for scans: opened once, positioned with SeekDevice, read in chunks.
class DeviceHandle {
public:
    // Opens `path` read-only; Valid() is false when that failed (Error() holds errno).
    explicit DeviceHandle(const std::string& path);
    bool Valid() const { return source_ != nullptr; }
    int Error() const { return error_; }
    // Reads whole sectors at the current position and advances it; the unread part is zero.
    ReadResult ReadAtPosition(MutableByteSpan buffer);
    std::uint64_t Position() const { return position_; }
    void SetPosition(std::uint64_t byteOffset) { position_ = byteOffset; }
    SectorSource* Source() { return source_.get(); }

private:
    std::unique_ptr<FileSectorSource> source_;
    int error_ = 0;
    std::uint64_t position_ = 0;
};

inline constexpr std::uint64_t SeekFailed = ~0ULL;

// Positions `handle` at the absolute byte offset. Returns the new position, or all ones when the
// handle is not open or the offset is not sector-aligned.
std::uint64_t SeekDevice(DeviceHandle& handle, std::uint64_t byteOffset);

// True when `path` can be opened for reading (it is closed again at once).
bool IsDeviceAccessible(const std::string& path);

} // namespace vos
