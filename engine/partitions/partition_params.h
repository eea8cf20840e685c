// The layout of the partition being searched, as read from its boot record or estimated from its
// directories. Cluster c begins at sector Cluster0Start + c * SPC for FAT and NTFS alike.
#pragma once

#include <cstdint>

#include "engine/core/file_system_kind.h"

namespace vos {

// Sector numbers are held in 64 bits here; the recovery log stores the 32-bit fields as 32 bits.
struct PartitionParams {
    std::uint32_t SPF = 0;     // sectors per FAT (FAT)
    std::uint32_t SPC = 0;     // sectors per cluster
    std::uint32_t RootSec = 0; // sectors of the fixed root directory (FAT16), 0 for FAT32
    std::uint64_t RootStartSec =
        0; // FAT16: absolute first root sector; FAT32: root's first cluster
    std::uint32_t ReserveSecStart = 0; // reserved sectors before the first FAT
    std::uint64_t Cluster0Start = 0;   // absolute sector where cluster 0 would begin
    std::uint64_t firstFAT = 0;        // absolute first sector of the first FAT
    std::uint64_t secondFAT = 0;       // absolute first sector of the second FAT
    std::uint64_t MftStartSec = 0;     // NTFS: first sector of the MFT, 0 when not confirmed
    std::uint64_t MftMirrStartSec = 0; // NTFS: first sector of the MFT mirror, 0 when not confirmed
    std::uint32_t MftRecordSec = 0;    // NTFS: sectors per file record
    std::uint32_t IndexRecordSec = 0;  // NTFS: sectors per index record

    bool operator==(const PartitionParams&) const = default;
};

// The partition a search reads: which file system, and its first and end sector on the device.
// EndSector is the first sector after a partition of a classic table and the last sector of a
// GUID partition, as the partition list gives it.
struct PartitionSelection {
    FileSystemKind fileSystem = FileSystemKind::None;
    std::uint64_t startSector = 0;
    std::uint64_t endSector = 0;
};

} // namespace vos
