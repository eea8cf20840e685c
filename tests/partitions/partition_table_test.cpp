/*
 * Builds small partitioned disks in memory and checks what the partition walk lists. The listed
 * partitions are the searchable ones, each with its file system and sector range. Partitions the
 * walk cannot search are kept apart in Others, each with a type text and a reason. Walk runs
 * either the plain walk or the one that also adds tree items under a disk item, then flattens the
 * list into Listed rows so a whole result compares with one EXPECT_EQ. The cases cover classic
 * boot records, extended-record chains (including looping and overlong ones), GUID tables, file
 * systems outside the searched set, a boot sector with no table, and random sectors.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/discovery/partition_items.h"
#include "engine/partitions/partition_table.h"
#include "support/image_builders.h"

namespace vos {
namespace {

using test::PutMbrEntry;

// One listed partition as the tests compare it. The end is the first sector after the partition
// for classic tables, and the last sector for GUID ones, as the expectations below show.
struct Listed {
    FileSystemKind fs;
    std::uint64_t start, end;
    bool operator==(const Listed&) const = default;
};

// Only the first PartitionCount slots of the list's arrays are read, so slots past the count never
// show up in a result. diskItem is used only when tree is given.
std::vector<Listed> Walk(MemoryImage& disk, std::uint64_t total, DriveTree* tree = nullptr,
                         DriveItemId diskItem = NoDriveItem) {
    DiskPartitionList list;
    if (tree)
        WalkPartitionTableToTree(disk, total, list, *tree, diskItem);
    else
        WalkPartitionTable(disk, total, list);
    std::vector<Listed> out;
    for (int i = 0; i < list.PartitionCount; ++i)
        out.push_back(
            {list.FileSystems[i], list.Entries[i].StartSector, list.Entries[i].EndSector});
    return out;
}

// 200000 sectors of 512 bytes is 102400000 bytes, which over 2^20 gives the 97.66 in the disk item
// texts below.
constexpr std::uint64_t kDisk = 200000;

TEST(PartitionWalk, ClassicTableCases) {
    // FAT32 card at 8192: one item, end = start + size.
    {
        MemoryImage disk(kDisk);
        // Slot 0, type 0x0C, start 8192, size 100000: the listed end is 8192 + 100000 = 108192,
        // the first sector after the partition.
        PutMbrEntry(disk.SectorBytes(0), 0, 0x0C, 8192, 100000);
        test::BuildFat32(disk, 8192, {});
        DriveTree tree;
        const auto item = tree.Insert(NoDriveItem, "Removable Media (Disk1 - 97.66 MB)", ImageDisk);
        EXPECT_EQ(Walk(disk, kDisk, &tree, item),
                  (std::vector<Listed>{{FileSystemKind::Fat32, 8192, 108192}}));
        // The walk adds exactly one child under the disk item, numbered from 1 with the file
        // system in parentheses.
        ASSERT_EQ(tree.Children(item).size(), 1u);
        EXPECT_EQ(tree.Text(tree.Children(item)[0]), "Partition - 1 ( FAT32 )");
        EXPECT_EQ(tree.Item(tree.Children(item)[0]).image, ImagePartition);
    }
    // Signature wins over the type code; an unknown type without signature is skipped and the
    // entries after it are still examined; type code alone identifies an unformatted partition.
    {
        MemoryImage disk(kDisk);
        auto mbr = disk.SectorBytes(0);
        // Type 0x07 is given a FAT32 boot sector at 100, so the kind comes from that sector:
        // Fat32, 100 to 1100.
        PutMbrEntry(mbr, 0, 0x07, 100, 1000);
        test::BuildFat32(disk, 100, {});
        PutMbrEntry(mbr, 1, 0x83, 2000, 1000);
        // No boot sector is built at 4000, so Fat16 here comes from type 0x06 alone.
        PutMbrEntry(mbr, 2, 0x06, 4000, 1000);
        EXPECT_EQ(Walk(disk, kDisk), (std::vector<Listed>{{FileSystemKind::Fat32, 100, 1100},
                                                          {FileSystemKind::Fat16, 4000, 5000}}));
    }
    // A partition within 0x6000 sectors of the end ends the walk; earlier ones stay listed.
    {
        MemoryImage disk(kDisk);
        auto mbr = disk.SectorBytes(0);
        PutMbrEntry(mbr, 0, 0x06, 63, 1000);
        // 199000 is 1000 sectors from the end, inside the 0x6000 = 24576-sector margin, so slot 2
        // at 5000 is never reached although it lies early on the disk.
        PutMbrEntry(mbr, 1, 0x06, kDisk - 1000, 900);
        PutMbrEntry(mbr, 2, 0x06, 5000, 1000);
        EXPECT_EQ(Walk(disk, kDisk), (std::vector<Listed>{{FileSystemKind::Fat16, 63, 1063}}));
        // With slot 0 now starting at 200010, the walk ends on the first entry and nothing is
        // listed.
        PutMbrEntry(mbr, 0, 0x06, kDisk + 10, 1000); // beyond the end
        EXPECT_TRUE(Walk(disk, kDisk).empty());
    }
}

TEST(PartitionWalk, ExtendedChainListsLogicalPartitionsAfterPrimaries) {
    MemoryImage disk(kDisk);
    auto mbr = disk.SectorBytes(0);
    PutMbrEntry(mbr, 0, 0x06, 63, 10000);
    // Each extended record's link counts from this start, 20000, while each logical's start counts
    // from its own record.
    PutMbrEntry(mbr, 1, 0x0F, 20000, 100000);
    // First EBR at 20000: logical at +63, link to the next EBR at extended start + 50000.
    auto ebr1 = disk.SectorBytes(20000);
    PutMbrEntry(ebr1, 0, 0x06, 63, 30000);
    PutMbrEntry(ebr1, 1, 0x05, 50000, 40000);
    auto ebr2 = disk.SectorBytes(70000);
    // This logical runs from 70063 to 70063 + 20000 = 90063; the FAT16 boot sector built at 70063
    // decides its kind.
    PutMbrEntry(ebr2, 0, 0x0E, 63, 20000);
    test::BuildFat16(disk, 70063, {});
    DriveTree tree;
    const auto item = tree.Insert(NoDriveItem, "Removable Media (Disk1 - 97.66 MB)", ImageDisk);
    // Primaries come first, then logicals in chain order: 20000 + 63 = 20063, ending at 20063 +
    // 30000 = 50063.
    EXPECT_EQ(Walk(disk, kDisk, &tree, item),
              (std::vector<Listed>{{FileSystemKind::Fat16, 63, 10063},
                                   {FileSystemKind::Fat16, 20063, 50063},
                                   {FileSystemKind::Fat16, 70063, 90063}}));
    // Tree texts number items by listing position, so the second logical is partition 3.
    EXPECT_EQ(tree.Text(tree.Children(item)[2]), "Partition - 3 ( FAT16 )");
}

TEST(PartitionWalk, BootRecordsNeedBothSignatureBytes) {
    // The boot record and every extended record hold a table only with 0x55 0xAA at 510, as The
    // Sleuth Kit and the Linux kernel read them; with one byte (or none) the sector is not a table.
    struct Case {
        const char* what;
        std::uint64_t sector; // 0: the boot record, 20000: the first extended record
        std::uint8_t b510, b511;
        std::size_t listed;
    };
    // listed counts the primary at 63 and the logical at 20063. An unsigned boot record gives 0,
    // since no table is read and no boot sector lies at sector 0. An unsigned extended record
    // loses only the logical.
    const Case cases[] = {
        {"boot record signed", 0, 0x55, 0xAA, 2},
        {"boot record 0x55 only", 0, 0x55, 0x00, 0},
        {"boot record 0xAA only", 0, 0x00, 0xAA, 0},
        {"boot record unsigned", 0, 0x00, 0x00, 0},
        {"extended record 0x55 only", 20000, 0x55, 0x00, 1},
        {"extended record 0xAA only", 20000, 0x00, 0xAA, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryImage disk(kDisk);
        PutMbrEntry(disk.SectorBytes(0), 0, 0x06, 63, 1000);
        PutMbrEntry(disk.SectorBytes(0), 1, 0x0F, 20000, 100000);
        PutMbrEntry(disk.SectorBytes(20000), 0, 0x06, 63, 30000);
        // The signature bytes are written after the entries, so each case's bytes are the ones the
        // walk finds at 510 and 511.
        disk.SectorBytes(c.sector)[510] = c.b510;
        disk.SectorBytes(c.sector)[511] = c.b511;
        EXPECT_EQ(Walk(disk, kDisk).size(), c.listed);
    }
}

TEST(PartitionWalk, ExtendedRecordWithThreeEntries) {
    // A hand-edited record holding two logical partitions and the link (seen on test disks).
    MemoryImage disk(kDisk);
    PutMbrEntry(disk.SectorBytes(0), 0, 0x05, 100000, 90000);
    auto ebr1 = disk.SectorBytes(100000);
    // Logical starts count from this record at 100000: 100063, and 100000 + 20063 = 120063, each
    // 20000 long. Type 0x04 with no boot sector is listed as Fat16.
    PutMbrEntry(ebr1, 0, 0x04, 63, 20000);
    PutMbrEntry(ebr1, 1, 0x04, 20063, 20000);
    // The link in slot 2 is still followed to 100000 + 50000 = 150000, whose logical becomes
    // 150063 to 180063.
    PutMbrEntry(ebr1, 2, 0x05, 50000, 40000);
    PutMbrEntry(disk.SectorBytes(150000), 0, 0x06, 63, 30000);
    EXPECT_EQ(Walk(disk, kDisk), (std::vector<Listed>{{FileSystemKind::Fat16, 100063, 120063},
                                                      {FileSystemKind::Fat16, 120063, 140063},
                                                      {FileSystemKind::Fat16, 150063, 180063}}));
}

TEST(PartitionWalk, HostileExtendedChainsEnd) {
    // A link pointing back at the first record, and one pointing at itself.
    for (std::uint32_t back : {0u, 50000u}) {
        MemoryImage disk(kDisk);
        PutMbrEntry(disk.SectorBytes(0), 0, 0x05, 20000, 100000);
        PutMbrEntry(disk.SectorBytes(20000), 0, 0x06, 63, 1000);
        PutMbrEntry(disk.SectorBytes(20000), 1, 0x05, 50000, 1000);
        PutMbrEntry(disk.SectorBytes(70000), 0, 0x06, 63, 1000);
        PutMbrEntry(disk.SectorBytes(70000), 1, 0x05, back, 1000);
        EXPECT_EQ(Walk(disk, kDisk).size(), 2u) << back;
    }
    // A chain of many records never writes past the list's room.
    MemoryImage disk(kDisk);
    PutMbrEntry(disk.SectorBytes(0), 0, 0x05, 1000, 150000);
    // Sixty records at 1000 + i * 100, each holding a 50-sector logical and a link to the next
    // record; the walk's count is expected to stop at MaxListedPartitions.
    for (std::uint32_t i = 0; i < 60; ++i) {
        auto ebr = disk.SectorBytes(1000 + i * 100);
        PutMbrEntry(ebr, 0, 0x06, 1, 50);
        PutMbrEntry(ebr, 1, 0x05, (i + 1) * 100, 100);
    }
    DiskPartitionList list;
    EXPECT_EQ(WalkPartitionTable(disk, kDisk, list), MaxListedPartitions);
}

TEST(PartitionWalk, GptListsSignedPartitionsUntilEmptyEntry) {
    MemoryImage disk(kDisk);
    // A protective 0xEE entry covering the disk leads the walk to the GUID header text at sector
    // 1.
    PutMbrEntry(disk.SectorBytes(0), 0, 0xEE, 1, kDisk - 1);
    test::PutText(disk.SectorBytes(1), 0, "EFI PART");
    auto put = [&](int index, const std::array<std::uint8_t, 16>& guid, std::uint64_t first,
                   std::uint64_t last) {
        // Entries are 128 bytes, four to a 512-byte sector from sector 2: index 5 lands in sector
        // 3 at offset 128. Bytes 0 to 15 take the type GUID, 32 the first sector and 40 the last.
        auto s = disk.SectorBytes(2 + index / 4);
        const std::size_t at = (index % 4) * 128;
        std::copy(guid.begin(), guid.end(), s.begin() + at);
        test::PutU64(s, at + 32, first);
        test::PutU64(s, at + 40, last);
    };
    const std::array<std::uint8_t, 16> basic{0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                             0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    const std::array<std::uint8_t, 16> reserved{0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,
                                                0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};
    // This entry has no boot sector and appears neither in the listing nor in Others.
    put(0, reserved, 34, 2047);
    put(1, basic, 2048, 40959);
    test::BuildFat32(disk, 2048, {});
    put(2, basic, 40960, 60000); // no signature: skipped
    put(3, basic, 61440, 99999);
    test::BuildNtfs(disk, 61440, 0, {});
    put(4, basic, 0, 0); // ends the table
    put(5, basic, 120000, 130000);
    test::BuildFat16(disk, 120000, {});
    DriveTree tree;
    const auto item = tree.Insert(NoDriveItem, "Removable Media (Disk1 - 97.66 MB)", ImageDisk);
    // GUID ends are inclusive, so 40959 is listed as given. Entry 5 lies past the empty entry 4
    // and is never read, although a FAT16 boot sector is built there.
    EXPECT_EQ(Walk(disk, kDisk, &tree, item),
              (std::vector<Listed>{{FileSystemKind::Fat32, 2048, 40959},
                                   {FileSystemKind::Ntfs, 61440, 99999}}));
    // NTFS from entry 3 is the second listed item, so it is named partition 2.
    EXPECT_EQ(tree.Text(tree.Children(item)[1]), "Partition - 2 ( NTFS )");
    // The unformatted basic-data partition is not searched, but it is listed with its type.
    DiskPartitionList list;
    WalkPartitionTable(disk, kDisk, list);
    ASSERT_EQ(list.Others.size(), 1u);
    // Each Others row holds start, end, type text with the type GUID, and the reason the partition
    // is not searched.
    EXPECT_EQ(list.Others[0], (OtherPartition{40960, 60000,
                                              "Microsoft basic data "
                                              "(EBD0A0A2-B9E5-4433-87C0-68B6B72699C7)",
                                              "no FAT12, FAT16, FAT32, NTFS or exFAT boot sector "
                                              "at its start"}));
}

// Signatures of file systems the searches do not read, placed at the start of a partition.
void PutExt(MemoryImage& disk, std::uint64_t start, std::uint32_t compat, std::uint32_t incompat) {
    // The ext superblock begins 1024 bytes, two sectors, into the partition; 0xEF53 at 56 is its
    // magic, and the feature words at 0x5C and 0x60 decide which ext name is reported.
    auto sb = disk.SectorBytes(start + 2);
    test::PutU16(sb, 56, 0xEF53);
    test::PutU32(sb, 0x5C, compat);
    test::PutU32(sb, 0x60, incompat);
}

TEST(PartitionWalk, OtherFileSystemsAreListedApartWithTypeAndReason) {
    MemoryImage disk(kDisk);
    auto mbr = disk.SectorBytes(0);
    PutMbrEntry(mbr, 0, 0x83, 2048, 10000);
    PutExt(disk, 2048, 0x4, 0x40 | 0x2); // extents: ext4
    PutMbrEntry(mbr, 1, 0x82, 12048, 4000);
    // Sector start + 7 at offset 4086 - 3584 = 502 puts the ten-byte text at partition bytes 4086
    // to 4095, the end of the first 4096 bytes.
    test::PutText(disk.SectorBytes(12048 + 7), 4086 - 7 * 512, "SWAPSPACE2");
    PutMbrEntry(mbr, 2, 0x0C, 16048, 40000);
    test::BuildFat32(disk, 16048, {});
    // A chain of records at 60000, 62000, 64000 and 66000 follows; each link counts from 60000,
    // and each logical sits at its record + 63.
    PutMbrEntry(mbr, 3, 0x05, 60000, 100000);
    // Logical partitions: ext2, an unknown type, a swap type without its signature, LUKS.
    PutMbrEntry(disk.SectorBytes(60000), 0, 0x83, 63, 1000);
    PutExt(disk, 60063, 0, 0);
    PutMbrEntry(disk.SectorBytes(60000), 1, 0x05, 2000, 40000);
    PutMbrEntry(disk.SectorBytes(62000), 0, 0x42, 63, 1000);
    PutMbrEntry(disk.SectorBytes(62000), 1, 0x05, 4000, 40000);
    PutMbrEntry(disk.SectorBytes(64000), 0, 0x82, 63, 1000);
    PutMbrEntry(disk.SectorBytes(64000), 1, 0x05, 6000, 40000);
    PutMbrEntry(disk.SectorBytes(66000), 0, 0x83, 63, 1000);
    test::PutText(disk.SectorBytes(66063), 0, "LUKS\xBA\xBE");

    DiskPartitionList list;
    // Only the FAT32 partition at 16048 is counted. The six others go to list.Others in disk
    // order, primaries before logicals.
    ASSERT_EQ(WalkPartitionTable(disk, kDisk, list), 1);
    EXPECT_EQ(list.FileSystems[0], FileSystemKind::Fat32);
    const std::string notRead =
        " is not a file system this program reads (it reads FAT12, FAT16, FAT32, NTFS and exFAT)";
    // Others ends are exclusive here, as in the listing: 2048 + 10000 = 12048. The swap type
    // without its signature still gets the swap reason, with the code in its type text.
    const std::vector<OtherPartition> expected = {
        {2048, 12048, "ext4", "ext4" + notRead},
        {12048, 16048, "Linux swap", "swap space holds no files"},
        {60063, 61063, "ext2", "ext2" + notRead},
        {62063, 63063, "type 0x42",
         "no FAT12, FAT16, FAT32, NTFS or exFAT boot sector at its start"},
        {64063, 65063, "Linux swap (type 0x82)", "swap space holds no files"},
        {66063, 67063, "LUKS", "encrypted: its content cannot be read without its key"},
    };
    EXPECT_EQ(list.Others, expected);

    // A hostile chain of other partitions never grows the list past its room.
    MemoryImage many(kDisk);
    PutMbrEntry(many.SectorBytes(0), 0, 0x05, 1000, 150000);
    for (std::uint32_t i = 0; i < 200; ++i) {
        auto ebr = many.SectorBytes(1000 + i * 100);
        PutMbrEntry(ebr, 0, 0x83, 1, 50);
        PutMbrEntry(ebr, 1, 0x05, (i + 1) * 100, 100);
    }
    // The list from the first walk is passed again; the 200 type-0x83 logicals with nothing
    // recognised still leave Others at exactly MaxPartitionEntries.
    WalkPartitionTable(many, kDisk, list);
    EXPECT_EQ(list.Others.size(), static_cast<std::size_t>(MaxPartitionEntries));
}

TEST(PartitionWalk, BareBootSectorIsOneWholeDiskPartition) {
    MemoryImage disk(kDisk);
    test::BuildFat16(disk, 0, {});
    // Boot code where a table would be must not be read as entries.
    PutMbrEntry(disk.SectorBytes(0), 0, 0x06, 5, 7);
    // A FAT16 boot sector at sector 0 with no table makes the whole disk one partition, 0 to
    // kDisk.
    EXPECT_EQ(Walk(disk, kDisk), (std::vector<Listed>{{FileSystemKind::Fat16, 0, kDisk}}));
    MemoryImage ntfs(kDisk);
    test::BuildNtfs(ntfs, 0, kDisk - 1, {});
    EXPECT_EQ(Walk(ntfs, kDisk), (std::vector<Listed>{{FileSystemKind::Ntfs, 0, kDisk}}));
}

TEST(PartitionWalk, AddPartitionItemNeverNestsPartitions) {
    DriveTree tree;
    const auto disk = tree.Insert(NoDriveItem, "Removable Media (Disk1 - 1.00 GB)", ImageDisk);
    // Added under the disk item, the new item is distinct from it, and the disk item is expanded.
    const auto part = AddPartitionItem(tree, "Partition - 1 ( FAT32 )", disk);
    EXPECT_NE(part, disk);
    EXPECT_TRUE(tree.Item(disk).expanded);
    // Given a partition item as parent, AddPartitionItem returns that item and adds nothing, so
    // the disk keeps one child.
    EXPECT_EQ(AddPartitionItem(tree, "Partition - 2 ( FAT32 )", part), part);
    EXPECT_EQ(tree.Children(disk).size(), 1u);
}

TEST(PartitionWalk, RandomSectorsNeverCrash) {
    // The fixed seed gives every run the same 300 images.
    std::mt19937_64 rng(12345);
    for (int round = 0; round < 300; ++round) {
        MemoryImage disk(64);
        for (auto& b : disk.Bytes()) b = static_cast<std::uint8_t>(rng());
        test::PutSignature(disk.SectorBytes(0));
        // Point entries at random places, including the extended types.
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t types[] = {0x05, 0x0F, 0x06, 0x0C, 0x07, 0xEE};
            // Starts below 80 can lie past the 64-sector image, and sizes take any 32-bit value.
            PutMbrEntry(disk.SectorBytes(0), i, types[rng() % 6],
                        static_cast<std::uint32_t>(rng() % 80), static_cast<std::uint32_t>(rng()));
        }
        DiskPartitionList list;
        // Half the rounds claim 1,000,000 sectors on a 64-sector image, so the walk meets ranges
        // beyond the bytes held. The only checks are the count limit and that no round crashes.
        const int n = WalkPartitionTable(disk, rng() % 2 ? 64 : 1'000'000, list);
        EXPECT_LE(n, MaxListedPartitions);
    }
}

} // namespace
} // namespace vos
