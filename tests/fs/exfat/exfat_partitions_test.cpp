// Where exFAT meets the partition walks: a card formatted without a table, a partition of type
// 0x07 decided by its boot region (backup included) and not by the type byte, the lost partition
// search finding an exFAT volume once (its backup region is not a second partition), and the
// layout in the engine's terms.
#include <gtest/gtest.h>

#include "engine/partitions/boot_record.h"
#include "engine/partitions/lost_partition_search.h"
#include "engine/partitions/partition_table.h"
#include "engine/partitions/recognised_file_systems.h"
#include "fs/exfat/exfat_builder.h"

namespace vos {
namespace {

// A disk of `sectors` with the volume at `start`, and an MBR entry of `type` when type != 0.
MemoryImage Disk(const std::vector<std::uint8_t>& volume, std::uint64_t start,
                 std::uint64_t sectors, std::uint8_t type) {
    MemoryImage disk(sectors);
    std::copy(volume.begin(), volume.end(), disk.Bytes().begin() + static_cast<long>(start * 512));
    if (type) {
        auto mbr = disk.SectorBytes(0);
        mbr[446 + 4] = type;
        const std::uint32_t count = static_cast<std::uint32_t>(volume.size() / 512);
        for (int i = 0; i < 4; ++i) {
            mbr[446 + 8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
            mbr[446 + 12 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        }
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
    }
    return disk;
}

TEST(ExfatPartitions, TypeSevenIsDecidedByTheBootRegion) {
    test::ExfatBuilder b;
    const std::vector<std::uint8_t> volume = b.Bytes();
    struct Case {
        const char* what;
        std::uint64_t start;
        std::uint8_t type;
        std::size_t wipeSectors; // sectors of the volume zeroed from its start
        FileSystemKind expected;
    } cases[] = {
        {"no table", 0, 0, 0, FileSystemKind::Exfat},
        {"type 0x07", 64, 0x07, 0, FileSystemKind::Exfat},
        {"type 0x07, main boot sector gone", 64, 0x07, 1, FileSystemKind::Exfat},
        {"type 0x07, main region gone", 64, 0x07, 12, FileSystemKind::Exfat},
        {"type 0x07, both regions gone", 64, 0x07, 24, FileSystemKind::Ntfs},
        {"type 0x0C holding exFAT", 64, 0x0C, 0, FileSystemKind::Exfat},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> v = volume;
        std::fill(v.begin(), v.begin() + static_cast<long>(c.wipeSectors * 512), 0);
        // Tables leave a partition room of at least 0x6000 sectors, so the disks are that big.
        MemoryImage disk = Disk(v, c.start, c.start + 0x6000 + 64, c.type);
        DiskPartitionList list;
        ASSERT_EQ(WalkPartitionTable(disk, disk.SectorCount(), list), 1) << c.what;
        EXPECT_EQ(list.FileSystems[0], c.expected) << c.what;
        EXPECT_EQ(list.Entries[0].StartSector, c.start) << c.what;
        EXPECT_EQ(PartitionItemText(1, list.FileSystems[0]),
                  std::string("Partition - 1 ( ") + std::string(FileSystemName(c.expected)) + " )");
    }
}

TEST(ExfatPartitions, LostSearchListsTheVolumeOnceAndItsLayoutReads) {
    test::ExfatBuilder b;
    const std::vector<std::uint8_t> volume = b.Bytes();
    // The standard search probes where a table of the CHS era puts partitions: head 1.
    MemoryImage disk = Disk(volume, 63, 4 * 255 * 63, 0);
    LostPartitionRequest request;
    request.geometry = {disk.SectorCount() / (255 * 63), 255, 63};
    request.totalSectors = disk.SectorCount();
    DiskPartitionList list;
    SearchLostPartitions(&disk, request, list);
    ASSERT_EQ(list.PartitionCount, 1);
    EXPECT_EQ(list.FileSystems[0], FileSystemKind::Exfat);
    EXPECT_EQ(list.Entries[0].StartSector, 63u);

    PartitionParams p;
    ASSERT_TRUE(ReadBootRecord(disk, {FileSystemKind::Exfat, 63, list.Entries[0].EndSector}, p));
    EXPECT_EQ(p.SPC, 2u);
    EXPECT_EQ(p.firstFAT, 63u + 24);
    EXPECT_EQ(p.secondFAT, 0u);
    EXPECT_EQ(p.RootStartSec, 4u);
    EXPECT_EQ(p.Cluster0Start + 2 * p.SPC, 63u + b.Layout().ClusterHeapOffset);
}

// The Deep dialog's recognised file systems: the volume once (not its backup region twelve sectors
// on), with the layout its own fields state rather than the zeroed legacy block.
TEST(ExfatPartitions, RecognisedOnceWithItsOwnLayout) {
    test::ExfatBuilder b;
    MemoryImage disk = Disk(b.Bytes(), 63, 4096, 0);
    std::vector<RecognisedFileSystem> table;
    RecogniseFileSystems(disk, 0, disk.SectorCount(), "Log|/dev/sdx1|", "card", table);
    ASSERT_EQ(table.size(), 1u);
    const RecognisedFileSystem& r = table[0];
    EXPECT_EQ(r.FileSystemName, "exFAT");
    EXPECT_EQ(r.StartSector, "63");
    EXPECT_EQ(r.firstFAT, std::to_string(63 + 24));
    EXPECT_EQ(r.Cluster0Start, std::to_string(63 + b.Layout().ClusterHeapOffset - 2 * 2));
    EXPECT_EQ(r.RootStartSec, "4");
    EXPECT_EQ(r.partType, "07");
}

} // namespace
} // namespace vos
