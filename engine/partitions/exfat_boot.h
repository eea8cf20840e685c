// The exFAT boot region: the boot sector's layout fields, the checksum sector that covers the
// first eleven sectors, and the choice between the main region and its backup twelve sectors on.
#pragma once

#include <cstdint>

#include "engine/core/bytes.h"
#include "engine/core/sector_source.h"

namespace vos {

// The layout of an exFAT volume as its boot sector states it. Offsets and lengths are in the
// volume's own sectors (BytesPerSector()), counted from the start of the volume.
struct ExfatBootSector {
    std::uint64_t PartitionOffset = 0;
    std::uint64_t VolumeLength = 0;
    std::uint32_t FatOffset = 0;
    std::uint32_t FatLength = 0;
    std::uint32_t ClusterHeapOffset = 0;
    std::uint32_t ClusterCount = 0;
    std::uint32_t FirstClusterOfRootDirectory = 0;
    std::uint32_t VolumeSerialNumber = 0;
    std::uint16_t FileSystemRevision = 0;
    std::uint16_t VolumeFlags = 0;
    std::uint8_t BytesPerSectorShift = 0;
    std::uint8_t SectorsPerClusterShift = 0;
    std::uint8_t NumberOfFats = 0;
    std::uint8_t PercentInUse = 0;

    std::uint32_t BytesPerSector() const { return 1u << BytesPerSectorShift; }
    std::uint32_t SectorsPerCluster() const { return 1u << SectorsPerClusterShift; }
    std::uint64_t BytesPerCluster() const {
        return std::uint64_t{1} << (BytesPerSectorShift + SectorsPerClusterShift);
    }
    // 512-byte sectors per cluster, as the rest of the engine counts them.
    std::uint64_t SectorsPerCluster512() const { return BytesPerCluster() / SectorSize; }
    // Byte offsets from the start of the volume.
    std::uint64_t FatByteOffset() const { return std::uint64_t{FatOffset} << BytesPerSectorShift; }
    std::uint64_t HeapByteOffset() const {
        return std::uint64_t{ClusterHeapOffset} << BytesPerSectorShift;
    }
};

enum class ExfatBootCheck {
    NotExfat, // no "EXFAT   " name: another file system or nothing
    Valid,    // the name and every layout rule hold
    Damaged,  // the name is there but a layout field is out of range
};

// Parses the first sector of a boot region (at least 512 bytes). Valid needs the signature, the
// name, zeroed legacy BIOS block, shifts in range (sector 512..4096 bytes, cluster at most
// 32 MiB), one or two FATs, and a FAT, heap and root directory that fit the volume.
ExfatBootCheck ParseExfatBootSector(ByteSpan sector, ExfatBootSector& out);

// The boot region checksum over its first eleven sectors (`region` holds at least
// 11 * bytesPerSector bytes); VolumeFlags and PercentInUse are left out, as they change in use.
std::uint32_t ExfatBootChecksum(ByteSpan region, std::uint32_t bytesPerSector);

enum class ExfatRegionUsed { None, Main, Backup };

// Reads the boot region that starts at 512-byte sector `volumeStart`: the main region when its
// boot sector is valid and its checksum sector matches, else the backup region that follows it.
// Returns None (and leaves `out` untouched) when neither is whole.
ExfatRegionUsed ReadExfatBootRegion(SectorSource& device, std::uint64_t volumeStart,
                                    ExfatBootSector& out);

// True when the 512 bytes look like an exFAT boot sector (name and signature only): the quick
// test a partition walk makes before it reads the whole region.
bool LooksLikeExfatBootSector(ByteSpan sector);

} // namespace vos
