/*
 * Runs the "search more partitions" flow against a fake system with one disk, sdb. The disk holds
 * a FAT32 file system with no partition table, and its mounted volume sdb1 holds both a FAT32 and
 * an NTFS file system. Each test builds the drive tree for one search kind, selects an item, then
 * checks or runs the search; the selection `s` carries results from one call to the next. The
 * tests cover which selections may start a search, what a disk search and a volume search add to
 * the tree, and when a missing NTFS boot record starts the automatic search.
 */
#include <gtest/gtest.h>

// Cases name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "discovery/fake_system.h"
#include "engine/flows/partition_search_flow.h"
#include "support/image_builders.h"

namespace vos {
namespace {

using test::FakeSystem;

// Sector count of sdb, also the size of both card images and the end of the expected disk range.
constexpr std::uint64_t kDisk = 100000;

class SearchMoreFlow : public ::testing::Test {
protected:
    void SetUp() override {
        sys.AddDisk({.name = "sdb", .sectors = kDisk, .majorMinor = "8:16"});
        // The device number 8:17 ties this partition to the mount added below.
        sys.AddPartition("sdb", "sdb1", 2048, 60000, "8:17");
        // The card: no table, a FAT32 partition at 2048 (found only in Advanced mode).
        MemoryImage card(kDisk);
        // FAT32 of 60000 sectors at 2048, so the found range runs from 2048 to 2048 + 60000 =
        // 62048.
        test::BuildFat32(card, 2048, {.totalSectors = 60000});
        test::WriteFile(sys.Dev("sdb"), card.Bytes());
        // The mounted volume's own device: an NTFS file system inside it at 4096 (with its backup).
        MemoryImage volume(60000);
        test::BuildFat32(volume, 0, {.totalSectors = 60000});
        // 20000 sectors end at 24096, which becomes the recognised EndSector; 20000 × 512 =
        // 10,240,000 bytes is reported as "9 MB".
        test::BuildNtfs(volume, 4096, 4096 + 20000, {.totalSectors = 20000});
        test::WriteFile(sys.Dev("sdb1"), volume.Bytes());
        sys.AddMount("8:17", "/media/card", "vfat", "/dev/sdb1");
        sys.sizes["/media/card"] = {true, 60000ULL * 512, 1000};
    }
    FakeSystem sys;
    DriveContext c;
    CurrentSelection s;
};

TEST_F(SearchMoreFlow, ChecksTheSelection) {
    BuildDriveTree(c, SearchKind::Basic, sys.Sources());
    SelectDriveItem(c, c.myComputer, s);
    auto check = CheckSearchMorePartitions(c, s, false);
    EXPECT_FALSE(check.start);
    EXPECT_EQ(check.message, MsgSelectPhysicalDisk);
    EXPECT_TRUE(check.selectPhysicalDrives);
    // With the busy flag set, the check returns no message even for an invalid selection.
    EXPECT_TRUE(CheckSearchMorePartitions(c, s, true).message.empty()); // busy: nothing at all
    SelectDriveItem(c, c.volumes[0].item, s);
    EXPECT_EQ(CheckSearchMorePartitions(c, s, false).message, MsgSelectPhysicalDisk);
    SelectDriveItem(c, c.disks[0].item, s);
    EXPECT_TRUE(CheckSearchMorePartitions(c, s, false).start);

    // Rebuilding in Deep mode changes the rules: a mounted volume may now be searched, but the
    // physical-drives root asks for a physical or logical drive.
    BuildDriveTree(c, SearchKind::Deep, sys.Sources());
    // Cleared so that no state from the Basic-mode tree carries over.
    s = {};
    SelectDriveItem(c, c.volumes[0].item, s);
    EXPECT_TRUE(CheckSearchMorePartitions(c, s, false).start);
    SelectDriveItem(c, c.physicalDrives, s);
    EXPECT_EQ(CheckSearchMorePartitions(c, s, false).message, MsgSelectPhysicalOrLogical);
    EXPECT_EQ(NoStorageAreaMessage(3).substr(0, 45),
              "No physical storage area found in Disk(Disk -");
    // The disk number passed in appears at the end of the message.
    EXPECT_NE(NoStorageAreaMessage(3).find("(Disk - 3)."), std::string::npos);
}

TEST_F(SearchMoreFlow, DiskSearchSelectsTheFirstPartition) {
    BuildDriveTree(c, SearchKind::Photo, sys.Sources());
    // The disk search below needs sdb to be listed among the disks without partitions.
    ASSERT_EQ(c.DisksWithoutPartitions.size(), 1u);
    SelectDriveItem(c, c.disks[0].item, s);
    // Advanced mode is needed to find the table-less FAT32 at 2048.
    const auto r = RunSearchMorePartitions(c, s, PartitionSearchMode::Advanced, OpenReadOnly);
    EXPECT_EQ(r.message, "Found 1 more partitions in selected Disk ( Disk - 0 )");
    EXPECT_EQ(s.SelectionKind, "part");
    EXPECT_EQ(s.CurrentFileSystem, FileSystemKind::Fat32);
    ASSERT_EQ(r.view.properties.size(), 7u);
    // Property row 4 holds the start sector of the found partition.
    EXPECT_EQ(r.view.properties[4].value, "2048");
    // The found range is 2048 to 62048, inside a disk range of 0 to kDisk.
    EXPECT_EQ(r.view.range, (RangeFields{2048, 62048, 0, kDisk}));
    const auto item = c.tree.Children(c.disks[0].item).at(0);
    EXPECT_EQ(c.tree.Item(item).colour, FoundPartitionColour);
    // Searching again finds nothing new.
    SelectDriveItem(c, c.disks[0].item, s);
    EXPECT_EQ(RunSearchMorePartitions(c, s, PartitionSearchMode::Advanced, OpenReadOnly).message,
              "No more partitions found in selected Disk ( Disk - 0 )");
    // The second search adds no duplicate of the partition it already found.
    EXPECT_EQ(c.tree.Children(c.disks[0].item).size(), 1u);
}

TEST_F(SearchMoreFlow, DeepSearchRecognisesFileSystemsOnAVolume) {
    BuildDriveTree(c, SearchKind::Deep, sys.Sources());
    SelectDriveItem(c, c.volumes[0].item, s);
    const auto r = RunSearchMorePartitions(c, s, PartitionSearchMode::Standard, OpenReadOnly);
    EXPECT_TRUE(r.searchedVolume);
    EXPECT_EQ(r.message, "Found 2 more partitions in selected Drive ( Drive - /media/card )");
    ASSERT_EQ(c.FoundFileSystems.size(),
              2u); // the FAT32 backup and the NTFS backup are passed over
    const auto& fat = c.FoundFileSystems[0];
    EXPECT_EQ(fat.FoundFileSystem, "Recognised1");
    EXPECT_EQ(fat.FileSystemName, "FAT32");
    // The two FATs start at 32 and 1032, so data begins at 32 + 2 × 1000 = 2032; cluster 0 lies
    // two 8-sector clusters before that, at 2016.
    EXPECT_EQ(fat.Cluster0Start, std::to_string(32 + 2 * 1000 - 2 * 8));
    EXPECT_EQ(fat.firstFAT, "32");
    EXPECT_EQ(fat.secondFAT, "1032");
    // The key names the logical device the file system was read from, not the disk.
    EXPECT_EQ(fat.SourceKey, "Log|" + sys.Dev("sdb1") + "|");
    const auto& ntfs = c.FoundFileSystems[1];
    EXPECT_EQ(ntfs.StartSector, "4096");
    EXPECT_EQ(ntfs.EndSector, "24096");
    EXPECT_EQ(ntfs.Size, "9 MB");
    const auto items = c.tree.Children(c.volumes[0].item);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(c.tree.Text(items[1]), "Recognised2 - 9 MB - NTFS");
    EXPECT_EQ(c.tree.Item(items[1]).image, ImageComputer);

    // Selecting a recognised item shows its volume's rows; Next reads that file system's range
    // through the volume's own device.
    const auto view = SelectDriveItem(c, items[1], s);
    EXPECT_EQ(s.SelectionKind, "Recognised");
    EXPECT_EQ(view.recognisedRows.size(), 2u);
    // Stub prompts that answer every question without user input; ChooseScan always picks option
    // 1.
    struct NoPrompts : SelectionPrompts {
        bool SearchEntireDrive() override { return true; }
        int ChooseScan(const std::string&) override { return 1; }
        void ShowNotPossibleInBasic() override {}
    } prompts;
    // Resolving a Recognised selection sets the device path and sector range that Next will read.
    ASSERT_EQ(ResolveSelection(c, s, prompts, {.deepFileSystem = FileSystemKind::Ntfs}),
              ResolveStatus::Ready);
    EXPECT_EQ(s.CurrentDevicePath, sys.Dev("sdb1"));
    EXPECT_EQ(s.StartSector, 4096u);
    EXPECT_EQ(s.EndSector, 24096u);

    // Searching the volume again adds nothing.
    SelectDriveItem(c, c.volumes[0].item, s);
    // A repeat search on the volume reports zero new finds.
    EXPECT_EQ(
        RunSearchMorePartitions(c, s, PartitionSearchMode::Standard, OpenReadOnly).volume.found, 0);
}

TEST_F(SearchMoreFlow, MissingNtfsBootRecordStartsTheAutomaticSearch) {
    // A disk without partition items whose whole-disk NTFS selection has no boot record at 63:
    // the automatic search takes the NTFS file system it finds instead.
    MemoryImage card(kDisk);
    test::BuildNtfs(card, 16065, 16065 + 50000, {.totalSectors = 50000});
    test::WriteFile(sys.Dev("sdb"), card.Bytes());
    BuildDriveTree(c, SearchKind::Basic, sys.Sources());
    SelectDriveItem(c, c.disks[0].item, s);
    // Simulates a whole-disk NTFS selection whose assumed boot sector, at 63, holds nothing.
    s.CurrentFileSystem = FileSystemKind::Ntfs;
    s.StartSector = 63;
    s.EndSector = kDisk;
    auto device = FileSectorSource::Open(sys.Dev("sdb"));
    ASSERT_TRUE(device);
    PartitionParams params;
    // Because this is not the first search, no automatic search is started and the selection is
    // left unchanged.
    EXPECT_FALSE(ReadBootRecordOrSearch(c, s, *device, params,
                                        /*startedSearches=*/1)); // not the first search
    EXPECT_EQ(s.StartSector, 63u);
    // On the first search the automatic search replaces the range with the NTFS volume found at
    // 16065, which ends at 16065 + 50000 = 66065.
    EXPECT_TRUE(ReadBootRecordOrSearch(c, s, *device, params, 0));
    EXPECT_EQ(s.CurrentFileSystem, FileSystemKind::Ntfs);
    EXPECT_EQ(s.StartSector, 16065u);
    EXPECT_EQ(s.EndSector, 66065u);
    // The MFT is expected four 8-sector clusters past the boot sector, at 16097.
    EXPECT_EQ(params.MftStartSec, 16065u + 4 * 8);
}

} // namespace
} // namespace vos
