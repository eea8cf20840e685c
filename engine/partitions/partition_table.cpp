#include "engine/partitions/partition_table.h"

#include <fmt/format.h>
#include <set>
#include <string_view>

#include "engine/core/bytes.h"
#include "engine/partitions/exfat_boot.h"
#include "engine/partitions/partition_params.h"

namespace vos {
namespace {

using Sector = std::array<std::uint8_t, SectorSize>;

Sector ReadSector(SectorSource& disk, std::uint64_t sector) {
    Sector s{};
    ReadOneSector(disk, sector, s);
    return s;
}

bool HasBootSignature(const Sector& s) {
    return s[510] == 0x55 && s[511] == 0xAA;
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

// A GUID as its stored bytes read: the first three fields little-endian.
std::string GuidText(ByteSpan g) {
    return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                       ReadU32(g, 0), ReadU16(g, 4), ReadU16(g, 6), g[8], g[9], g[10], g[11], g[12],
                       g[13], g[14], g[15]);
}

struct KnownType {
    const char* key; // GUID text or "0x" type code
    const char* name;
};

constexpr KnownType kKnownTypes[] = {
    {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux file system"},
    {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
    {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM"},
    {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID"},
    {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system"},
    {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Microsoft basic data"},
    {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery"},
    {"21686148-6449-6E6F-744E-656564454649", "BIOS boot"},
    {"48465300-0000-11AA-AA11-00306543ECAC", "Apple HFS+"},
    {"7C3457EF-0000-11AA-AA11-00306543ECAC", "Apple APFS"},
    {"0x82", "Linux swap"},
    {"0x83", "Linux"},
    {"0x8E", "Linux LVM"},
    {"0xFD", "Linux RAID"},
    {"0xEE", "GPT protective"},
    {"0xEF", "EFI system"},
    {"0x27", "Windows recovery"},
    {"0xA5", "FreeBSD"},
    {"0xA6", "OpenBSD"},
    {"0xA9", "NetBSD"},
    {"0xAF", "Apple HFS/HFS+"},
};

const char* KnownTypeName(const std::string& key) {
    for (const KnownType& t : kKnownTypes)
        if (key == t.key) return t.name;
    return nullptr;
}

// The file system whose signature lies in the first 4 KiB of a partition, or "".
std::string OtherFileSystemBySignature(ByteSpan head) {
    if (BytesEqual(head, 0, "LUKS\xBA\xBE")) return "LUKS";
    if (BytesEqual(head, 0, "XFSB")) return "XFS";
    if (BytesEqual(head, 0, "hsqs")) return "SquashFS";
    if (ReadU32(head, 1024) == 0xF2F52010) return "F2FS";
    if (ReadU16(head, 1024 + 56) == 0xEF53) {
        const std::uint32_t compat = ReadU32(head, 1024 + 0x5C);
        const std::uint32_t incompat = ReadU32(head, 1024 + 0x60);
        // extents, 64-bit or flexible groups only exist from ext4 on; a journal from ext3 on.
        if (incompat & (0x40 | 0x80 | 0x200)) return "ext4";
        return compat & 0x4 ? "ext3" : "ext2";
    }
    if (BytesEqual(head, 4086, "SWAPSPACE2") || BytesEqual(head, 4086, "SWAP-SPACE"))
        return "Linux swap";
    return {};
}

} // namespace

OtherPartition DescribeOtherPartition(SectorSource& disk, std::uint64_t start, std::uint64_t end,
                                      std::uint8_t typeCode, ByteSpan typeGuid) {
    OtherPartition p;
    p.StartSector = start;
    p.EndSector = end;
    std::array<std::uint8_t, 8 * SectorSize> head{};
    for (std::uint64_t i = 0; i < 8; ++i)
        ReadOneSector(
            disk, start + i,
            std::span<std::uint8_t, SectorSize>(head.data() + i * SectorSize, SectorSize));
    const std::string found = OtherFileSystemBySignature(head);
    const std::string tableKey =
        typeGuid.size() >= 16 ? GuidText(typeGuid) : fmt::format("0x{:02X}", typeCode);
    const char* tableName = KnownTypeName(tableKey);
    if (!found.empty())
        p.Type = found;
    else if (tableName)
        p.Type =
            std::string(tableName) + " (" + (typeGuid.size() >= 16 ? "" : "type ") + tableKey + ")";
    else
        p.Type = (typeGuid.size() >= 16 ? "" : "type ") + tableKey;

    const bool swap = found == "Linux swap" ||
                      (found.empty() && tableName && std::string_view(tableName) == "Linux swap");
    if (swap)
        p.Reason = "swap space holds no files";
    else if (found == "LUKS")
        p.Reason = "encrypted: its content cannot be read without its key";
    else if (!found.empty())
        p.Reason = found + " is not a file system this program reads (it reads FAT12, FAT16, "
                           "FAT32, NTFS and exFAT)";
    else
        p.Reason = "no FAT12, FAT16, FAT32, NTFS or exFAT boot sector at its start";
    return p;
}

FileSystemKind FileSystemByBackup(SectorSource& disk, std::uint64_t first, std::uint8_t type) {
    // Type 0x07 is shared by NTFS and exFAT: when the first sector names neither, an exFAT
    // backup boot region twelve sectors on decides before the type byte does.
    if (type != 0x07) return FileSystemKind::None;
    ExfatBootSector boot;
    return ReadExfatBootRegion(disk, first, boot) == ExfatRegionUsed::None ? FileSystemKind::None
                                                                           : FileSystemKind::Exfat;
}

FileSystemKind FileSystemBySignature(ByteSpan boot) {
    if (BytesEqual(boot, 82, "FAT32")) return FileSystemKind::Fat32;
    if (BytesEqual(boot, 54, "FAT16")) return FileSystemKind::Fat16;
    if (BytesEqual(boot, 54, "FAT12")) return FileSystemKind::Fat12;
    if (BytesEqual(boot, 3, "NTFS")) return FileSystemKind::Ntfs;
    if (LooksLikeExfatBootSector(boot)) return FileSystemKind::Exfat;
    return FileSystemKind::None;
}

FileSystemKind FileSystemByTypeCode(std::uint8_t type) {
    switch (type) {
    case 0x01:
        return FileSystemKind::Fat12;
    case 0x04:
    case 0x06:
    case 0x0E:
        return FileSystemKind::Fat16;
    case 0x0B:
    case 0x0C:
        return FileSystemKind::Fat32;
    case 0x07:
        return FileSystemKind::Ntfs;
    default:
        return FileSystemKind::None;
    }
}

bool IsBareBootSector(ByteSpan s) {
    const FileSystemKind fs = FileSystemBySignature(s);
    if (fs == FileSystemKind::None) return false;
    // exFAT keeps its layout past the zeroed legacy block, so it is checked whole instead.
    if (fs == FileSystemKind::Exfat) {
        ExfatBootSector boot;
        return ParseExfatBootSector(s, boot) == ExfatBootCheck::Valid;
    }
    // A boot sector starts with a jump and describes 512-byte sectors with a power-of-two cluster.
    const std::uint8_t jump = ReadU8(s, 0);
    if (jump != 0xEB && jump != 0xE9) return false;
    if (ReadU16(s, 11) != 512) return false;
    const std::uint8_t spc = ReadU8(s, 13);
    return spc != 0 && (spc & (spc - 1)) == 0;
}

std::string PartitionItemText(int number, FileSystemKind fileSystem) {
    return "Partition - " + std::to_string(number) + " ( " +
           std::string(FileSystemName(fileSystem)) + " )";
}

bool ListPartition(DiskPartitionList& list, FileSystemKind fileSystem, std::uint64_t start,
                   std::uint64_t end) {
    if (list.Full()) return false;
    const int n = list.PartitionCount;
    list.FileSystems[static_cast<std::size_t>(n)] = fileSystem;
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
            const FileSystemKind fs = FileSystemBySignature(ReadSector(disk, first));
            if (fs == FileSystemKind::None) {
                if (list.Others.size() < static_cast<std::size_t>(MaxPartitionEntries))
                    list.Others.push_back(
                        DescribeOtherPartition(disk, first, last, 0, e.first(16)));
                continue;
            }
            if (!ListPartition(list, fs, first, last)) return;
        }
    }
}

int WalkPartitionTable(SectorSource& disk, std::uint64_t totalSectors, DiskPartitionList& list) {
    list.Clear();
    const Sector mbr = ReadSector(disk, 0);
    // A boot record holds a table only with both signature bytes, as The Sleuth Kit and the Linux
    // kernel require: a sector with one of them is something else (or damaged), and its "entries"
    // would list partitions that were never there.
    if (!HasBootSignature(mbr)) return 0;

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
        FileSystemKind fs = FileSystemBySignature(boot);
        if (fs == FileSystemKind::None && BytesEqual(boot, 0, "EFI")) {
            WalkGptEntries(disk, 2, list);
            return list.PartitionCount;
        }
        if (fs == FileSystemKind::None) fs = FileSystemByBackup(disk, first, type);
        if (fs == FileSystemKind::None) fs = FileSystemByTypeCode(type);
        if (fs != FileSystemKind::None) {
            // The classic end is computed in 32 bits, as the table stores it.
            ListPartition(list, fs, first, static_cast<std::uint32_t>(first + count));
        } else if (IsExtended(type)) {
            extendedStart = first;
            chainPending = true;
        } else if (list.Others.size() < static_cast<std::size_t>(MaxPartitionEntries)) {
            list.Others.push_back(DescribeOtherPartition(
                disk, first, static_cast<std::uint32_t>(first + count), type));
        }
    }

    std::set<std::uint64_t> visited;
    std::uint64_t link = 0;
    while (chainPending && !list.Full() && static_cast<int>(visited.size()) < kMaxExtendedRecords) {
        chainPending = false;
        const std::uint64_t recordSector = extendedStart + link;
        if (!visited.insert(recordSector).second) break;
        const Sector record = ReadSector(disk, recordSector);
        // The same rule for each extended record: one without its signature ends the chain.
        if (!HasBootSignature(record)) break;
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
            FileSystemKind fs = FileSystemBySignature(boot);
            if (fs == FileSystemKind::None)
                fs = FileSystemByBackup(disk, recordSector + first, type);
            if (fs == FileSystemKind::None) fs = FileSystemByTypeCode(type);
            const std::uint64_t start = recordSector + first;
            if (fs == FileSystemKind::None) {
                if (list.Others.size() < static_cast<std::size_t>(MaxPartitionEntries))
                    list.Others.push_back(DescribeOtherPartition(disk, start, start + count, type));
                continue;
            }
            if (!ListPartition(list, fs, start, start + count)) break;
        }
    }
    return list.PartitionCount;
}

} // namespace vos
