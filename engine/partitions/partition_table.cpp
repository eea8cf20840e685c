#include "engine/partitions/partition_table.h"

#include <set>

#include "engine/core/bytes.h"
#include "engine/partitions/partition_params.h"

namespace vos {
namespace {

using Sector = std::array<std::uint8_t, SectorSize>;

Sector ReadSector(SectorSource& disk, std::uint64_t sector) {
    Sector s{};
    ReadOneSector(disk, sector, s);
    return s;
}

bool IsExtended(std::uint8_t type) {
    return type == 0x05 || type == 0x0F;
}

// The stored bytes of the GUID of reserved partitions, which are never searched.
constexpr std::array<std::uint8_t, 16> kReservedPartitionGuid = {
    0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D, 0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};

// The chain of extended boot records is bounded by the entries a disk list can hold and by never
// visiting the same record twice (a link pointing back would otherwise loop for ever).
constexpr int kMaxExtendedRecords = 1024;

} // namespace

std::string FileSystemBySignature(ByteSpan boot) {
    if (BytesEqual(boot, 82, "FAT32")) return FsFat32;
    if (BytesEqual(boot, 54, "FAT16")) return FsFat16;
    if (BytesEqual(boot, 3, "NTFS")) return FsNtfs;
    return {};
}

std::string FileSystemByTypeCode(std::uint8_t type) {
    switch (type) {
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0E:
        return FsFat16;
    case 0x0B:
    case 0x0C:
        return FsFat32;
    case 0x07:
        return FsNtfs;
    default:
        return {};
    }
}

bool IsBareBootSector(ByteSpan s) {
    if (FileSystemBySignature(s).empty()) return false;
    // A boot sector starts with a jump and describes 512-byte sectors with a power-of-two cluster.
    const std::uint8_t jump = ReadU8(s, 0);
    if (jump != 0xEB && jump != 0xE9) return false;
    if (ReadU16(s, 11) != 512) return false;
    const std::uint8_t spc = ReadU8(s, 13);
    return spc != 0 && (spc & (spc - 1)) == 0;
}

std::string PartitionItemText(int number, const std::string& fileSystem) {
    return "Partition - " + std::to_string(number) + " ( " + fileSystem + " )";
}

bool ListPartition(DiskPartitionList& list, const std::string& fileSystem, std::uint64_t start,
                   std::uint64_t end) {
    if (list.Full()) return false;
    const int n = list.PartitionCount;
    list.FileSystemNames[static_cast<std::size_t>(n)] = fileSystem;
    list.PartitionCount = n + 1;
    PartitionEntry& e = list.Entries[static_cast<std::size_t>(n)];
    e.StartSector = start;
    e.EndSector = end;
    e.TreeItem = -1;
    return true;
}

void WalkGptEntries(SectorSource& disk, std::uint64_t firstEntrySector, DiskPartitionList& list) {
    for (std::uint64_t sector = firstEntrySector; sector <= 33; ++sector) {
        const Sector entries = ReadSector(disk, sector);
        for (std::size_t i = 0; i < 4; ++i) {
            ByteSpan e(entries.data() + i * 128, 128);
            if (std::equal(kReservedPartitionGuid.begin(), kReservedPartitionGuid.end(), e.begin()))
                continue;
            const std::uint64_t first = ReadU64(e, 32);
            const std::uint64_t last = ReadU64(e, 40);
            if (last == 0) return; // the first empty entry ends the table
            const std::string fs = FileSystemBySignature(ReadSector(disk, first));
            if (fs.empty()) continue;
            if (!ListPartition(list, fs, first, last)) return;
        }
    }
}

int WalkPartitionTable(SectorSource& disk, std::uint64_t totalSectors, DiskPartitionList& list) {
    list.Clear();
    const Sector mbr = ReadSector(disk, 0);
    if (ReadU8(mbr, 510) != 0x55 && ReadU8(mbr, 511) != 0xAA) return 0;

    // A card formatted without a partition table: the whole disk is one partition.
    if (IsBareBootSector(mbr)) {
        ListPartition(list, FileSystemBySignature(mbr), 0, totalSectors);
        return list.PartitionCount;
    }

    bool chainPending = false;
    std::uint64_t extendedStart = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t at = 446 + 16 * i;
        const std::uint8_t type = ReadU8(mbr, at + 4);
        if (type == 0) continue;
        const std::uint32_t first = ReadU32(mbr, at + 8);
        const std::uint32_t count = ReadU32(mbr, at + 12);
        if (totalSectors < first || totalSectors - first < MinPartitionRoomSectors)
            return list.PartitionCount;
        const Sector boot = ReadSector(disk, first);
        std::string fs = FileSystemBySignature(boot);
        if (fs.empty() && BytesEqual(boot, 0, "EFI")) {
            WalkGptEntries(disk, 2, list);
            return list.PartitionCount;
        }
        if (fs.empty()) fs = FileSystemByTypeCode(type);
        if (!fs.empty()) {
            // The classic end is computed in 32 bits, as the table stores it.
            ListPartition(list, fs, first, static_cast<std::uint32_t>(first + count));
        } else if (IsExtended(type)) {
            extendedStart = first;
            chainPending = true;
        }
    }

    std::set<std::uint64_t> visited;
    std::uint64_t link = 0;
    while (chainPending && !list.Full() && static_cast<int>(visited.size()) < kMaxExtendedRecords) {
        chainPending = false;
        const std::uint64_t recordSector = extendedStart + link;
        if (!visited.insert(recordSector).second) break;
        const Sector record = ReadSector(disk, recordSector);
        // Tools write one logical partition and one link per record, but a record may hold more
        // entries (both Linux and Windows mount a third one); empty entries are skipped anyway.
        for (std::size_t i = 0; i < 4; ++i) {
            const std::size_t at = 446 + 16 * i;
            const std::uint8_t type = ReadU8(record, at + 4);
            if (type == 0) continue;
            const std::uint32_t first = ReadU32(record, at + 8);
            const std::uint32_t count = ReadU32(record, at + 12);
            if (IsExtended(type)) {
                link = first;
                chainPending = true;
                continue;
            }
            // Cleared first, so a failed read never leaves the previous boot sector behind.
            const Sector boot = ReadSector(disk, recordSector + first);
            std::string fs = FileSystemBySignature(boot);
            if (fs.empty()) fs = FileSystemByTypeCode(type);
            if (fs.empty()) continue;
            const std::uint64_t start = recordSector + first;
            if (!ListPartition(list, fs, start, start + count)) break;
        }
    }
    return list.PartitionCount;
}

} // namespace vos
