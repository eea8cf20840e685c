// Walking a disk's classic partition table (with its chain of extended boot records) or its GUID
// partition table into the disk's partition list: the partitions the searches can read (FAT16,
// FAT32, NTFS). The walk only lists; discovery/ turns the list into drive-tree items.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/file_system_kind.h"
#include "engine/core/sector_source.h"

namespace vos {

inline constexpr int MaxDisks = 26;
inline constexpr int MaxListedPartitions = 26;
inline constexpr int MaxPartitionEntries = 50;
// Partitions starting this close to the end of the disk end the walk.
inline constexpr std::uint64_t MinPartitionRoomSectors = 0x6000;

struct PartitionEntry {
    std::int32_t TreeItem = -1;    // the drive-tree item discovery/ made for it (-1: none)
    std::uint64_t StartSector = 0; // absolute first sector (the boot sector)
    std::uint64_t EndSector = 0;   // classic: first sector after it; GUID: last sector (inclusive)
    bool operator==(const PartitionEntry&) const = default;
};

// A partition of the table that holds no file system the searches read (ext4, swap, an unknown
// type): listed so a user sees the whole table and why the searches pass it over.
struct OtherPartition {
    std::uint64_t StartSector = 0;
    std::uint64_t EndSector = 0; // as for PartitionEntry
    std::string Type;            // "ext4", "Linux swap", "type 0x83", a GUID ...
    std::string Reason;          // why it is not searched
    bool operator==(const OtherPartition&) const = default;
};

struct DiskPartitionList {
    std::int32_t PartitionCount = 0;
    std::array<FileSystemKind, MaxListedPartitions> FileSystems{};
    std::array<PartitionEntry, MaxPartitionEntries> Entries{};
    // The table's other partitions, in table order (at most MaxPartitionEntries).
    std::vector<OtherPartition> Others;

    void Clear() { *this = DiskPartitionList{}; }
    bool Full() const { return PartitionCount >= MaxListedPartitions; }
};

// Recognises a boot sector's file system by its signature: "FAT32" at 82, "FAT16" at 54,
// "NTFS" at 3, "EXFAT   " at 3 with the boot signature. Returns None when none matches.
FileSystemKind FileSystemBySignature(ByteSpan bootSector);

// For a partition of type 0x07 whose first sector names no file system: "exFAT" when a whole
// exFAT boot region (the backup when the main one is gone) starts at `first`, else None.
FileSystemKind FileSystemByBackup(SectorSource& disk, std::uint64_t first, std::uint8_t type);

// The file system a classic type code stands for (None for none, extended and unknown codes).
FileSystemKind FileSystemByTypeCode(std::uint8_t typeCode);

// True when `sector` is itself a plausible FAT16, FAT32 or NTFS boot sector (a disk formatted
// without a partition table), so its boot code must not be read as partition entries.
bool IsBareBootSector(ByteSpan sector);

// Lists the disk's partitions into `list` (emptied first), numbering from 1; partitions of other
// file systems go to `list.Others`. `totalSectors` is the
// disk's size by its geometry. The walk reads at most one sector per entry, follows the extended
// chain without revisiting a record, and never lists more than the list's room. Returns the number
// of partitions listed.
int WalkPartitionTable(SectorSource& disk, std::uint64_t totalSectors, DiskPartitionList& list);

// Lists the GUID partitions whose first sector carries a FAT or NTFS signature, reading the entry
// sectors from `firstEntrySector` (2) to 33; used by WalkPartitionTable. The others go to
// `list.Others` with their type.
void WalkGptEntries(SectorSource& disk, std::uint64_t firstEntrySector, DiskPartitionList& list);

// What a partition that no search reads holds, from its first sectors (an ext2/3/4 superblock,
// a swap signature), else from its GUID type (`typeGuid`, 16 stored bytes) or classic type code.
OtherPartition DescribeOtherPartition(SectorSource& disk, std::uint64_t start, std::uint64_t end,
                                      std::uint8_t typeCode, ByteSpan typeGuid = {});

// The item text of partition number n (1-based): "Partition - 2 ( NTFS )".
std::string PartitionItemText(int number, FileSystemKind fileSystem);

// Appends one partition to the list. Returns false when the list is full.
bool ListPartition(DiskPartitionList& list, FileSystemKind fileSystem, std::uint64_t start,
                   std::uint64_t end);

} // namespace vos
