// Path-based sector reading: the one-call ReadSectors (open, read, close), the open-once device
// with SeekDevice, the pre-flight IsDeviceAccessible, and the reader-mode selection. Media are
// opened read-only, always.
#pragma once

#include <cstdint>
#include <functional>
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

// The legacy 'F' read contract: a BIOS drive number, the three constants 0, 0, 1, the sector
// count, the buffer, the low 32 bits of the first sector and 1. Non-zero means success.
using LegacyReadFunction = std::function<int(std::uint8_t drive, int, int, int, std::uint32_t count,
                                             std::uint8_t* buffer, std::uint32_t lowSector, int)>;

// Loads the legacy library and its read function; returns an empty function when it cannot.
// `libraryFound` tells the two failures apart for their messages.
using LegacyLibraryLoader = std::function<LegacyReadFunction(bool& libraryFound)>;

inline constexpr const char* MsgLegacyLibraryNotFound = "disk32.dll not found.";
inline constexpr const char* MsgLegacyFunctionNotFound = "Readdisk32 function not found.";

// The process's reader mode ('N' positioned reads on a descriptor; 'F' the legacy library
// contract) and the read call that dispatches on it.
class SectorReader {
public:
    // Chooses the mode from a platform id: odd ids (the legacy family) select 'F', others 'N'.
    // On Linux the platform id is always 2, so 'N' is selected.
    void SelectReaderMode(std::uint32_t platformId = 2) { mode_ = (platformId & 1) ? 'F' : 'N'; }
    char Mode() const { return mode_; }

    void SetLegacyLoader(LegacyLibraryLoader loader) { loader_ = std::move(loader); }
    void SetMessageSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }

    // Reads through the selected mode. Without a selected mode nothing is read and false returned.
    bool ReadSectors(const std::string& path, std::uint64_t firstSector, std::uint32_t count,
                     MutableByteSpan buffer);

    // The BIOS drive number for a physical-disk path ("...PhysicalDrive0" -> 0x80 ... 3 -> 0x83);
    // 0 when the path is not one of the first four physical disks. Never reads past the path.
    static std::uint8_t BiosDriveNumber(const std::string& path);

private:
    char mode_ = 0;
    LegacyLibraryLoader loader_;
    LegacyReadFunction legacyRead_;
    std::function<void(const std::string&)> sink_;
};

} // namespace vos
