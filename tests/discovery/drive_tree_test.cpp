/*
 * Tests how attached disks, partitions, mounted volumes and disk image files become the drive
 * tree, and how a selection in that tree becomes a search range. Each test fills a FakeSystem with
 * disks, partitions, mounts, probe results and sector contents. It passes the FakeSystem's
 * Sources() to BuildDriveTree for one SearchKind, then checks the DriveContext: item texts, disk
 * and volume records, blank-disk lists and disk signatures. Selection tests call SelectDriveItem,
 * which fills a CurrentSelection and returns the rows to show. They then call ResolveSelection,
 * which asks a SelectionPrompts for choices and settles device path, file system and sector range,
 * working on whatever the last SelectDriveItem left in the selection.
 */
#include <gtest/gtest.h>

// Cases name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cerrno>
#include <fstream>
#include <random>

#include "discovery/fake_system.h"
#include "engine/discovery/selection.h"
#include "engine/discovery/sysfs_text.h"
#include "support/image_builders.h"

namespace vos {
namespace {

using test::FakeDisk;
using test::FakeSystem;

// 7823360 sectors of 512 bytes are 4,005,560,320 bytes, exactly 3820 MiB; 3820 / 1024 = 3.73, the
// figure the disk texts show.
constexpr std::uint64_t kCard = 7823360; // 3.73 GB

// Writes a classic table with one FAT32 partition at `start` and its boot sector.
void PutFat32Card(FakeSystem& sys, const std::string& disk, std::uint64_t start,
                  std::uint64_t sectors) {
    // The image is only start + 8 sectors long: room for the table in sector 0 and the first eight
    // sectors of the partition that BuildFat32 writes from `start`.
    MemoryImage img(start + 8);
    test::PutMbrEntry(img.SectorBytes(0), 0, 0x0C, static_cast<std::uint32_t>(start),
                      static_cast<std::uint32_t>(sectors));
    // Sector 0 gets its signature here; the boot sector at `start` is left to BuildFat32.
    test::PutSignature(img.SectorBytes(0));
    test::BuildFat32(img, start, {.totalSectors = static_cast<std::uint32_t>(sectors)});
    const auto& b = img.Bytes();
    // Only two runs reach the fake disk: sector 0, and the eight sectors from `start` to the
    // image's end; nothing between them is written.
    sys.WriteSector(disk, 0, {b.begin(), b.begin() + 512});
    sys.WriteSector(disk, start, {b.begin() + static_cast<std::ptrdiff_t>(start * 512), b.end()});
}

// Texts of an item's children in tree order, so a whole level can be compared with one vector.
std::vector<std::string> ChildTexts(const DriveTree& tree, DriveItemId item) {
    std::vector<std::string> out;
    for (auto c : tree.Children(item)) out.push_back(tree.Text(c));
    return out;
}

// DescribeDisk trims blanks from vendor and product and joins them with the bus and "Device". It
// upper-cases the path for DeviceID and turns the number 1 into Disk1.
TEST(PhysicalDisks, DescriptionTexts) {
    DiskFacts f;
    f.path = "/dev/sdb";
    f.removable = true;
    f.bus = "USB";
    f.vendor = " Generic ";
    f.product = "STORAGE DEVICE  ";
    f.revision = "1.00";
    f.serial = "000000000819";
    f.sizeSectors = kCard;
    const DiskInfo d = DescribeDisk(f, 1, "Basic Search", "host");
    EXPECT_EQ(d.DiskItemText, "Removable Media (Disk1 - 3.73 GB)");
    EXPECT_EQ(d.Model, "Generic STORAGE DEVICE USB Device");
    EXPECT_EQ(d.CapacityAndMedia, "3.73 GB - Removable Media");
    EXPECT_EQ(d.DiskName, "Disk1");
    EXPECT_EQ(d.TotalSectors, std::to_string(kCard));
    // Cylinders assume 255 heads of 63 sectors: 7823360 / 16065 = 486, remainder dropped.
    EXPECT_EQ(d.TotalCylinders, std::to_string(kCard / (255 * 63)));
    EXPECT_EQ(d.DeviceID, "/DEV/SDB");
    // Megabytes are bytes shifted right by 20: 4,005,560,320 >> 20 = 3820.
    EXPECT_EQ(d.SizeMegabytes, kCard * 512 >> 20);
    // The signature joins model, capacity text, sector count and disk number with "||".
    EXPECT_EQ(DiskSignatureText(d),
              "Generic STORAGE DEVICE USB Device||3.73 GB||" + std::to_string(kCard) + "||1");
    EXPECT_EQ(MediaTypeText(false, "USB"), "External hard disk media");
    EXPECT_EQ(MediaTypeText(false, "ATA"), "Fixed hard disk media");
    EXPECT_STREQ(BusTypeName(7), "USB");
    EXPECT_STREQ(BusTypeName(200), "UNKNOWN"); // never read past the table
    // The number is read from the digits after "Disk" in a disk item's text; a partition's text,
    // or letters where the digits should be, give -1.
    EXPECT_EQ(DiskNumberFromItemText("Removable Media (Disk12 - 3.73 GB)"), 12);
    EXPECT_EQ(DiskNumberFromItemText("Partition - 1 ( FAT32 )"), -1);
    EXPECT_EQ(DiskNumberFromItemText("Removable Media (Diskx - 1 GB)"), -1);
}

// A floppy, a loop disk without a device node, an mmcblk0boot0 disk, a fixed ATA disk, a disk
// whose size reads 0, and a FAT32 card; only the card appears under Physical Drives.
TEST(DriveTreeBuild, FixedDiskCardGapFloppyAndVirtualDevices) {
    FakeSystem sys;
    sys.AddDisk({.name = "fd0", .sectors = 2880, .bus = "platform", .majorMinor = "2:0"});
    sys.AddDisk({.name = "loop0", .sectors = 1000, .majorMinor = "7:0", .withDevice = false});
    sys.AddDisk({.name = "mmcblk0boot0", .sectors = 8192, .bus = "mmc", .majorMinor = "179:8"});
    sys.AddDisk(
        {.name = "sda", .removable = false, .sectors = 500000, .bus = "ata", .majorMinor = "8:0"});
    sys.AddDisk({.name = "sdb", .sectors = 0, .majorMinor = "8:16"}); // size unreadable: left out
    sys.AddDisk({.name = "sdc", .sectors = kCard, .majorMinor = "8:32", .serial = "CARD0001"});
    PutFat32Card(sys, "sdc", 8192, kCard - 8192);
    DriveContext c;
    BuildDriveTree(c, SearchKind::Basic, sys.Sources());
    EXPECT_EQ(ChildTexts(c.tree, c.tree.Roots()[0]),
              (std::vector<std::string>{"Physical Drives", "Logical Drives"}));
    // The card is numbered Disk2 though it is the only disk listed, and PhysicalDrivePaths is
    // indexed by that same number.
    ASSERT_EQ(ChildTexts(c.tree, c.physicalDrives),
              (std::vector<std::string>{"Removable Media (Disk2 - 3.73 GB)"}));
    const DiskRecord& card = c.disks.at(0);
    EXPECT_EQ(ChildTexts(c.tree, card.item), (std::vector<std::string>{"Partition - 1 ( FAT32 )"}));
    EXPECT_EQ(card.info.SerialNumber, "CARD0001");
    EXPECT_EQ(card.info.InterfaceType, "USB");
    EXPECT_EQ(card.info.SystemName, "testhost");
    EXPECT_EQ(c.PhysicalDrivePaths[2], sys.Dev("sdc"));
    // The card's sector 0 holds a table with one FAT32 entry, so it is not counted as a disk
    // without partitions.
    EXPECT_TRUE(c.DisksWithoutPartitions.empty());
    EXPECT_EQ(c.DiskSignatures,
              (std::vector<std::string>{"Generic STORAGE DEVICE USB Device||3.73 GB||" +
                                        std::to_string(kCard) + "||2"}));
    EXPECT_FALSE(NoMedia(c));
}

// Deep build with a non-removable mmc disk and two blank disks, one of them made unopenable by
// DenyAccess.
TEST(DriveTreeBuild, DiskWithoutPartitionsAndUnreadableDisk) {
    FakeSystem sys;
    sys.AddDisk({.name = "mmcblk0",
                 .removable = false,
                 .sectors = 2000000,
                 .bus = "mmc",
                 .majorMinor = "179:0"});
    sys.AddDisk({.name = "sdb", .sectors = 300000, .majorMinor = "8:16"});
    sys.AddDisk({.name = "sdc", .sectors = 300000, .majorMinor = "8:32"});
    sys.DenyAccess("sdc");
    // An SD card on the mmc bus reports removable 0 but is a card.
    std::filesystem::create_directories(sys.Root() / "devices/pci0000:00/mmc1/host0/mmcblk0");
    std::ofstream(sys.Root() / "devices/pci0000:00/mmc1/host0/mmcblk0/type") << "SD\n";
    DriveContext c;
    BuildDriveTree(c, SearchKind::Deep, sys.Sources());
    ASSERT_EQ(c.disks.size(), 3u);
    // 2,000,000 sectors are 1,024,000,000 bytes; divided by 1,048,576 that is 976.5625, shown as
    // 976.56 MB.
    EXPECT_EQ(c.disks[0].info.DiskItemText, "Removable Media (Disk0 - 976.56 MB)");
    EXPECT_EQ(c.disks[0].info.InterfaceType, "MMC");
    // Blank disks land in DisksWithoutPartitions; the one that cannot be opened does not (it is
    // not empty, it is unreadable) and keeps its errno for the message.
    ASSERT_EQ(c.DisksWithoutPartitions.size(), 2u);
    // Entry 0 is the blank mmc disk, so sdb is entry 1.
    EXPECT_EQ(c.DisksWithoutPartitions[1].path, sys.Dev("sdb"));
    EXPECT_EQ(c.DisksWithoutPartitions[1].totalSectors, 300000u);
    // Blank disks get 255 heads, the same geometry the cylinder count uses.
    EXPECT_EQ(c.DisksWithoutPartitions[1].heads, 255u);
    // The unopenable sdc still gets a disk record, with EACCES kept from its failed open.
    EXPECT_EQ(c.disks[2].info.OpenError, EACCES);

    // The automatic search gives each blank disk its whole-disk partition.
    const auto results = SearchDisksWithoutPartitions(c, sys.Sources().open);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].wholeDisk);
    EXPECT_EQ(results[1].message, "No more partitions found in selected Disk ( Disk - 1 )");
    EXPECT_EQ(ChildTexts(c.tree, c.disks[1].item),
              (std::vector<std::string>{"Partition - 1 ( FAT32 )"}));
    EXPECT_TRUE(c.tree.Children(c.disks[2].item).empty());
}

// With only a fixed disk, NoMedia holds and no automatic search is wanted. RetryNoMedia rebuilds
// from the sources and turns true only once a removable disk shows up.
TEST(DriveTreeBuild, ImagesFollowRealDisksAndNoMedia) {
    FakeSystem sys;
    sys.AddDisk(
        {.name = "sda", .removable = false, .sectors = 500000, .bus = "ata", .majorMinor = "8:0"});
    DriveContext c;
    BuildDriveTree(c, SearchKind::Basic, sys.Sources());
    EXPECT_TRUE(NoMedia(c));
    EXPECT_FALSE(AutomaticSearchNeeded(c));
    EXPECT_FALSE(RetryNoMedia(c, sys.Sources()));
    // A card plugged in before Retry: the notice closes.
    sys.AddDisk({.name = "sdb", .sectors = 100000, .majorMinor = "8:16"});
    EXPECT_TRUE(RetryNoMedia(c, sys.Sources()));
    EXPECT_TRUE(AutomaticSearchNeeded(c)); // the blank card shows no partition
    // Photo search never wants the automatic search, even with a blank card present.
    c.kind = SearchKind::Photo;
    EXPECT_FALSE(AutomaticSearchNeeded(c));

    test::TempDir dir;
    const auto image = (dir / "card.img").string();
    {
        MemoryImage img(100000);
        test::PutMbrEntry(img.SectorBytes(0), 0, 0x0C, 63, 70000);
        test::PutSignature(img.SectorBytes(0));
        test::BuildFat32(img, 63, {.totalSectors = 70000});
        test::WriteFile(image, img.Bytes());
    }
    // One real and one missing image path are passed; both get disk records after the real disks.
    BuildDriveTree(c, SearchKind::Basic, sys.Sources({image, (dir / "missing.img").string()}));
    ASSERT_EQ(c.disks.size(), 3u);
    // After this removal, index 0 is the image file and index 1 the missing one.
    c.disks.erase(c.disks.begin()); // the card sdb (Disk1); the images follow the two real disks
    EXPECT_EQ(c.disks[0].info.DiskItemText, "Removable Media (Disk2 - 48.83 MB)");
    EXPECT_EQ(c.disks[0].info.Model, "Disk Image File Device");
    EXPECT_EQ(ChildTexts(c.tree, c.disks[0].item),
              (std::vector<std::string>{"Partition - 1 ( FAT32 )"}));
    EXPECT_EQ(c.PhysicalDrivePaths[2], image);
    // The missing image is kept as a disk with ENOENT from its failed open.
    EXPECT_EQ(c.disks[1].info.OpenError, ENOENT);
}

// Only the card's partition becomes a logical volume; the root mount on the fixed disk is left
// out.
TEST(LogicalVolumes, MountsOnRemovableDisksOnly) {
    FakeSystem sys;
    sys.AddDisk(
        {.name = "sda", .removable = false, .sectors = 500000, .bus = "ata", .majorMinor = "8:0"});
    sys.AddDisk({.name = "sdb", .sectors = kCard, .majorMinor = "8:16"});
    sys.AddPartition("sda", "sda1", 2048, 400000, "8:1");
    sys.AddPartition("sdb", "sdb1", 8192, kCard - 8192, "8:17");
    PutFat32Card(sys, "sdb", 8192, kCard - 8192);
    sys.AddMount("8:1", "/", "ext4", "/dev/sda1");
    // \040 is the mount table's escaped space; the volume is then known by the unescaped path.
    sys.AddMount("8:17", "/media/user/MY\\040CARD", "vfat", "/dev/sdb1");
    sys.AddMount("8:17", "/mnt/again", "vfat", "/dev/sdb1"); // the same volume twice: listed once
    sys.probes[sys.Dev("sdb1")] = {"vfat", "FAT32", "CARD", "1234-ABCD"};
    // Sizes for the mount point: 3,995,000,000 bytes total (3.72 GB) and 1,000,000,000 free
    // (953.67 MB).
    sys.sizes["/media/user/MY CARD"] = {true, 3995000000ULL, 1000000000ULL};
    DriveContext c;
    BuildDriveTree(c, SearchKind::Photo, sys.Sources());
    ASSERT_EQ(c.volumes.size(), 1u);
    const VolumeInfo& v = c.volumes[0].info;
    // The item text joins mount point, size, label and the probe's file system name.
    EXPECT_EQ(v.VolumeItemText, "/media/user/MY CARD (3.72 GB - CARD - FAT32)");
    // The serial is the probe's UUID with its dash removed.
    EXPECT_EQ(v.SerialText, "1234ABCD");
    EXPECT_EQ(v.DiskNumber, 1u);
    EXPECT_EQ(v.ExtentStartSector, 8192u); // byte offset 4,194,304
    // The extent ends at the partition's start plus size: 8192 + (kCard - 8192) = kCard.
    EXPECT_EQ(v.ExtentEndSector, kCard);
    // Total sectors come from the statvfs byte count, 3,995,000,000 / 512 = 7,802,734 with the
    // fraction dropped, not from the partition's size.
    EXPECT_EQ(v.TotalSectorsText, std::to_string(3995000000ULL / 512));
    // Each volume is listed as device path and total-sectors text joined by "|".
    EXPECT_EQ(c.LogicalVolumeList,
              (std::vector<std::string>{sys.Dev("sdb1") + "|" + v.TotalSectorsText}));
    EXPECT_EQ(VolumePropertyRows(v)[6], (PropertyRow{"7. Free Space : ", "953.67 MB"}));

    // One volume left out by name; "ALL" leaves none out.
    const std::vector<ListedDisk> listed = {{1, "sdb", kCard}};
    const auto sources = sys.Sources();
    EXPECT_TRUE(
        ListVolumes(sources.roots, listed, "Photo Search", sources.volumes, "/media/user/MY CARD")
            .empty());
    EXPECT_EQ(ListVolumes(sources.roots, listed, "Photo Search", sources.volumes, "ALL").size(),
              1u);

    VolumeInfo located;
    // LocateVolumeOnDisk looks the partition up by name on the listed disks and fills its extent;
    // sda1 lies on a disk that is not listed, so it is not found.
    EXPECT_TRUE(LocateVolumeOnDisk(sys.Sources().roots, {{1, "sdb", kCard}}, "sdb1", located));
    EXPECT_EQ(located.ExtentStartSector, 8192u);
    EXPECT_FALSE(LocateVolumeOnDisk(sys.Sources().roots, {{1, "sdb", kCard}}, "sda1", located));
}

// Names come from the probe when it has them, else from the mount type. So vfat without a version
// is plain FAT, and an ntfs probe under fuseblk or a bare ntfs3 mount both read NTFS.
TEST(LogicalVolumes, NamesSerialsAndMountinfoParsing) {
    struct Case {
        VolumeProbe probe;
        const char* mountType;
        const char* name;
    };
    const Case cases[] = {{{"vfat", "FAT16", "", ""}, "vfat", "FAT16"},
                          {{"vfat", "FAT32", "", ""}, "vfat", "FAT32"},
                          {{}, "vfat", "FAT"},
                          {{"ntfs", "", "", ""}, "fuseblk", "NTFS"},
                          {{}, "ntfs3", "NTFS"},
                          {{"exfat", "", "", ""}, "exfat", "exFAT"},
                          {{}, "", "Unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(VolumeFileSystemName(c.probe, c.mountType), c.name) << c.name;
    // Dashes go and the hex value loses its leading zero; sixteen hex digits keep only the last
    // eight. Text that is not hex, and empty text, both give an empty serial.
    EXPECT_EQ(VolumeSerialText("0A1B-2C3D"), "A1B2C3D");
    EXPECT_EQ(VolumeSerialText("0123456789ABCDEF"), "89ABCDEF"); // NTFS: the low 32 bits
    EXPECT_EQ(VolumeSerialText("not-hex"), "");
    EXPECT_EQ(VolumeSerialText(""), "");
    // Only the first line has every mountinfo field; the "garbage line" and the line cut after the
    // device numbers are skipped.
    const auto mounts =
        ParseMountInfo("36 35 98:0 /mnt1 /mnt/a\\040b rw,noatime master:1 - vfat /dev/sdb1 rw\n"
                       "garbage line\n36 35 98:0\n");
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(mounts[0].mountPoint, "/mnt/a b");
    EXPECT_EQ(mounts[0].fsType, "vfat");
    EXPECT_EQ(mounts[0].source, "/dev/sdb1");
    // Hostile text never crashes the parser or the number reader.
    std::mt19937 rng(11);
    static constexpr char kAlphabet[] = " -\\0123abc/\n\t";
    for (int i = 0; i < 200; ++i) {
        std::string line;
        for (int k = 0; k < 80; ++k) line += kAlphabet[rng() % (sizeof kAlphabet - 1)];
        ParseMountInfo(line);
    }
    test::TempDir dir;
    // Surrounding whitespace is accepted; a value too large for 64 bits, trailing letters and an
    // empty file all give no value.
    for (const char* text : {"99999999999999999999999", "12x", "", " 42\n"}) {
        std::ofstream(dir / "n") << text;
        const auto v = ReadSysfsNumber((dir / "n").string());
        EXPECT_EQ(v.has_value(), std::string(text) == " 42\n") << text;
    }
}

// Scripted answers to SelectionPrompts, with counters of how often each prompt was shown so tests
// can prove one was skipped. In ResolveVolumes, scanChoice 1 picks the volume itself, 2 reads it
// through its disk, and 0 cancels.
class RecordingPrompts : public SelectionPrompts {
public:
    bool entireDrive = true;
    int scanChoice = 1;
    int wholeDiskAsked = 0, scanAsked = 0, notPossible = 0;
    std::string drive;
    bool SearchEntireDrive() override {
        ++wholeDiskAsked;
        return entireDrive;
    }
    // Keeps the drive text the prompt named, checked later against the mount point.
    int ChooseScan(const std::string& d) override {
        ++scanAsked;
        drive = d;
        return scanChoice;
    }
    void ShowNotPossibleInBasic() override { ++notPossible; }
};

// Fixture: a FAT32 card sdb whose partition sdb1 at 8192 is mounted at /media/card. Also a larger
// disk sdc whose sdc1 at 2048 is mounted as exFAT, with no table written to its sectors.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        sys.AddDisk({.name = "sdb", .sectors = kCard, .majorMinor = "8:16"});
        sys.AddPartition("sdb", "sdb1", 8192, kCard - 8192, "8:17");
        PutFat32Card(sys, "sdb", 8192, kCard - 8192);
        sys.AddDisk({.name = "sdc", .sectors = 4000000, .majorMinor = "8:32"});
        sys.AddPartition("sdc", "sdc1", 2048, 3000000, "8:33");
        sys.AddMount("8:17", "/media/card", "vfat", "/dev/sdb1");
        sys.AddMount("8:33", "/media/exfat", "exfat", "/dev/sdc1");
        sys.probes[sys.Dev("sdb1")] = {"vfat", "FAT32", "CARD", "1234-ABCD"};
        // The card reports 0 free bytes, which the volume view shows as an empty text.
        sys.sizes["/media/card"] = {true, (kCard - 8192) * 512, 0};
        sys.sizes["/media/exfat"] = {true, 3000000ULL * 512, 512};
    }
    void Build(SearchKind kind) { BuildDriveTree(c, kind, sys.Sources()); }
    DriveItemId Volume(const std::string& mountPoint) {
        for (const auto& v : c.volumes)
            if (v.info.DriveName == mountPoint) return v.item;
        return NoDriveItem;
    }
    FakeSystem sys;
    DriveContext c;
    CurrentSelection s;
    RecordingPrompts prompts;
};

// Selecting the disk gives 13 property rows, the whole disk as range, and FAT32 as the Deep
// preset. Its geometry is kCard / 16065 = 486 cylinders of 255 heads and 63 sectors.
TEST_F(SelectionTest, SelectingItemsShowsTheirRows) {
    Build(SearchKind::Deep);
    const DriveItemId disk = c.disks[0].item;
    SelectionView view = SelectDriveItem(c, disk, s);
    ASSERT_EQ(view.properties.size(), 13u);
    EXPECT_EQ(view.properties[3], (PropertyRow{"4. Capacity(size) :", "3.73 GB"}));
    EXPECT_EQ(view.properties[6], (PropertyRow{"7. Sectors :", std::to_string(kCard)}));
    EXPECT_EQ(view.range, (RangeFields{0, kCard, 0, kCard}));
    EXPECT_EQ(view.deepFileSystem, FileSystemKind::Fat32);
    EXPECT_EQ(s.SelectionKind, "Hard Disk");
    EXPECT_EQ(s.CurrentDiskTotalSectors, kCard);
    EXPECT_EQ(s.Geometry, (SearchGeometry{kCard / 16065, 255, 63}));
    // The same disk again: nothing to refresh; after another item it refreshes again.
    EXPECT_TRUE(SelectDriveItem(c, disk, s).unchanged);
    const DriveItemId part = c.tree.Children(disk)[0];
    view = SelectDriveItem(c, part, s);
    EXPECT_FALSE(view.unchanged);
    EXPECT_EQ(view.properties,
              (std::vector<PropertyRow>{{"1. Disk Number : ", "0"},
                                        {"2. Partition Number : ", "1"},
                                        {"3. Partition Type : ", "FAT32"},
                                        {"4. Search Mode : ", "Deep Search"},
                                        {"5. Start Sector : ", "8192"},
                                        {"6. End Sector : ", std::to_string(kCard)},
                                        {"7. Size : ", "3.73 GB"}}));
    // The range carries the partition's own start and end, then its disk's full range.
    EXPECT_EQ(view.range, (RangeFields{8192, kCard, 0, kCard}));
    EXPECT_EQ(s.SelectionKind, "part");
    EXPECT_FALSE(SelectDriveItem(c, disk, s).unchanged);

    // The Physical Drives group shows an overview row for each of the two disks instead of
    // properties.
    view = SelectDriveItem(c, c.physicalDrives, s);
    EXPECT_TRUE(view.showOverview);
    ASSERT_EQ(view.overview.size(), 2u);
    EXPECT_EQ(view.overview[1].diskName, "Disk1");
    EXPECT_EQ(view.overview[0].capacityAndMedia, "3.73 GB - Removable Media");

    view = SelectDriveItem(c, Volume("/media/card"), s);
    EXPECT_EQ(s.SelectionKind, "Logical");
    EXPECT_EQ(s.CurrentVolumePath, sys.Dev("sdb1"));
    // A volume's sectors count from its own start, so its end is kCard - 8192.
    EXPECT_EQ(view.properties[1], (PropertyRow{"2. End Sector : ", std::to_string(kCard - 8192)}));
    EXPECT_EQ(view.properties[6], (PropertyRow{"7. Free Space : ", ""})); // no free space: empty
    EXPECT_EQ(view.deepFileSystem, FileSystemKind::Fat32);
}

// In Basic search a whole disk needs the whole-drive prompt; declining cancels the selection.
TEST_F(SelectionTest, ResolveWholeDiskAndPartition) {
    Build(SearchKind::Basic);
    SelectDriveItem(c, c.disks[0].item, s);
    prompts.entireDrive = false;
    EXPECT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::Cancelled);
    prompts.entireDrive = true;
    ASSERT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::Ready);
    EXPECT_EQ(s.CurrentDevicePath, sys.Dev("sdb"));
    EXPECT_EQ(s.CurrentFileSystem, FileSystemKind::Fat32); // its only partition item
    // The whole-disk range starts at 63 here, not at the partition's 8192.
    EXPECT_EQ(s.StartSector, 63u);
    EXPECT_EQ(s.EndSector, kCard);

    // The second disk has no partition item: guessed from its size.
    SelectDriveItem(c, c.disks[1].item, s);
    ASSERT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::Ready);
    EXPECT_EQ(s.CurrentFileSystem, FileSystemKind::Fat32);
    EXPECT_EQ(s.CurrentDevicePath, sys.Dev("sdc"));

    // A partition needs no whole-drive question: the counter stays as it was, and the range is the
    // partition's.
    SelectDriveItem(c, c.tree.Children(c.disks[0].item)[0], s);
    const int asked = prompts.wholeDiskAsked;
    ASSERT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::Ready);
    EXPECT_EQ(prompts.wholeDiskAsked, asked);
    EXPECT_EQ(s.StartSector, 8192u);
    EXPECT_EQ(s.EndSector, kCard);

    // Deep: a whole disk from sector 0, no notice, the drop-down's file system.
    Build(SearchKind::Deep);
    // The selection is reset so nothing from the Basic run carries over.
    s = {};
    SelectDriveItem(c, c.disks[0].item, s);
    ASSERT_EQ(ResolveSelection(c, s, prompts, {.deepFileSystem = FileSystemKind::Ntfs}),
              ResolveStatus::Ready);
    EXPECT_EQ(s.StartSector, 0u);
    EXPECT_EQ(s.CurrentFileSystem, FileSystemKind::Ntfs);
}

TEST_F(SelectionTest, ResolveVolumes) {
    Build(SearchKind::Basic);
    // Logical scan: the volume itself from 0, not cut to the size of the smaller disk that was
    // selected before it.
    SelectDriveItem(c, c.disks[1].item, s);
    // The earlier disk really is smaller than the volume, so any clipping to it would show in
    // EndSector.
    ASSERT_LT(s.CurrentDiskTotalSectors, kCard - 8192);
    SelectDriveItem(c, Volume("/media/card"), s);
    prompts.scanChoice = 1;
    ASSERT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::Ready);
    EXPECT_EQ(prompts.drive, "/media/card");
    EXPECT_EQ(s.CurrentDevicePath, sys.Dev("sdb1"));
    EXPECT_EQ(s.StartSector, 0u);
    EXPECT_EQ(s.EndSector, kCard - 8192);
    EXPECT_FALSE(s.VolumeReadThroughDisk);
    // Physical scan: its disk and its extent.
    prompts.scanChoice = 2;
    // The physical choice reads the same volume through its disk, over the partition's extent
    // there, and CurrentDiskIndex names that disk.
    ASSERT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::Ready);
    EXPECT_EQ(s.CurrentDevicePath, sys.Dev("sdb"));
    EXPECT_EQ(s.StartSector, 8192u);
    EXPECT_EQ(s.EndSector, kCard);
    EXPECT_TRUE(s.VolumeReadThroughDisk);
    EXPECT_EQ(s.CurrentDiskIndex, 0u);
    prompts.scanChoice = 0;
    EXPECT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::Cancelled);
    // exFAT cannot be searched in Basic Search.
    SelectDriveItem(c, Volume("/media/exfat"), s);
    prompts.scanChoice = 1;
    EXPECT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::Unsupported);
    // The not-possible notice is shown exactly once.
    EXPECT_EQ(prompts.notPossible, 1);
    // A group item resolves to nothing.
    SelectDriveItem(c, c.myComputer, s);
    EXPECT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::NothingSelected);
}

// A volume of a file system no search reads keeps the host's name for what the views show, is
// refused by Basic Search, and presets the Deep drop-down to "Unknown".
TEST_F(SelectionTest, VolumeOfAnotherFileSystem) {
    // A third partition on sdc holds ext4, mounted with known sizes.
    sys.AddPartition("sdc", "sdc2", 3002048, 900000, "8:34");
    sys.AddMount("8:34", "/media/linux", "ext4", "/dev/sdc2");
    sys.sizes["/media/linux"] = {true, 900000ULL * 512, 0};
    prompts.scanChoice = 1;

    Build(SearchKind::Basic);
    ASSERT_NE(Volume("/media/linux"), NoDriveItem);
    SelectDriveItem(c, Volume("/media/linux"), s);
    EXPECT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::Unsupported);
    EXPECT_EQ(prompts.notPossible, 1);

    Build(SearchKind::Photo);
    s = {};
    SelectDriveItem(c, Volume("/media/linux"), s);
    // Photo search takes it with no file system kind, but keeps the host's name as its text.
    ASSERT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::Ready);
    EXPECT_EQ(s.CurrentFileSystem, FileSystemKind::None);
    EXPECT_EQ(s.FileSystemText(), "ext4");
    // A partition chosen next names its own file system again.
    SelectDriveItem(c, c.tree.Children(c.disks[0].item)[0], s);
    EXPECT_EQ(s.FileSystemText(), "FAT32");

    Build(SearchKind::Deep);
    s = {};
    EXPECT_EQ(SelectDriveItem(c, Volume("/media/linux"), s).deepFileSystem,
              FileSystemKind::Unknown);
    // The drop-down's choice overrides the "Unknown" preset.
    ASSERT_EQ(ResolveSelection(c, s, prompts, {.deepFileSystem = FileSystemKind::Fat32}),
              ResolveStatus::Ready);
    EXPECT_EQ(s.FileSystemText(), "FAT32");
}

TEST(DriveTreeBuild, OtherFileSystemsAreShownButNeitherSelectedNorCountedAsPartitions) {
    // sdb: a swap partition before a FAT32 one; sdc: only an unformatted Linux partition.
    FakeSystem sys;
    sys.AddDisk({.name = "sdb", .sectors = 300000, .majorMinor = "8:16"});
    sys.AddDisk({.name = "sdc", .sectors = 300000, .majorMinor = "8:32"});
    // 200008 sectors hold the table and the FAT32 partition at 100000. Only sector 0 and the range
    // from 100000 are copied to sdb.
    MemoryImage img(200008);
    test::PutMbrEntry(img.SectorBytes(0), 0, 0x82, 2048, 8192);
    test::PutMbrEntry(img.SectorBytes(0), 1, 0x0C, 100000, 100000);
    test::BuildFat32(img, 100000, {.totalSectors = 100000});
    const auto& b = img.Bytes();
    sys.WriteSector("sdb", 0, {b.begin(), b.begin() + 512});
    sys.WriteSector("sdb", 100000, {b.begin() + 100000 * 512, b.end()});
    MemoryImage linuxOnly(1);
    test::PutMbrEntry(linuxOnly.SectorBytes(0), 0, 0x83, 2048, 100000);
    sys.WriteSector("sdc", 0, linuxOnly.Bytes());

    for (SearchKind kind : {SearchKind::Basic, SearchKind::Deep}) {
        DriveContext c;
        BuildDriveTree(c, kind, sys.Sources());
        ASSERT_EQ(c.disks.size(), 2u);
        const DiskRecord& card = c.disks[0];
        // The FAT32 entry from table slot 1 is listed before the swap entry from slot 0, and the
        // swap item carries the not-searched mark.
        EXPECT_EQ(ChildTexts(c.tree, card.item),
                  (std::vector<std::string>{"Partition - 1 ( FAT32 )",
                                            "Linux swap (type 0x82) (not searched)"}));
        ASSERT_EQ(card.otherItems.size(), 1u);
        const DriveItem& swap = c.tree.Item(card.otherItems[0]);
        EXPECT_FALSE(swap.selectable);
        EXPECT_EQ(swap.note, "not searched: swap space holds no files");
        EXPECT_TRUE(c.tree.Item(c.tree.Children(card.item)[0]).selectable);
        // End Sector is start plus size, 2048 + 8192 = 10240; 8192 sectors are 4,194,304 bytes,
        // shown as 4.00 MB.
        EXPECT_EQ(OtherPartitionPropertyRows(0, card.partitions.Others[0]),
                  (std::vector<PropertyRow>{{"1. Disk Number : ", "0"},
                                            {"2. Partition Type : ", "Linux swap (type 0x82)"},
                                            {"3. Start Sector : ", "2048"},
                                            {"4. End Sector : ", "10240"},
                                            {"5. Size : ", "4.00 MB"}}));

        // A disk showing only partitions no search reads is still searched for lost ones.
        const DiskRecord& linux = c.disks[1];
        EXPECT_EQ(ChildTexts(c.tree, linux.item),
                  (std::vector<std::string>{"Linux (type 0x83) (not searched)"}));
        ASSERT_EQ(c.DisksWithoutPartitions.size(), 1u);
        EXPECT_EQ(c.DisksWithoutPartitions[0].item, linux.item);
        EXPECT_TRUE(AutomaticSearchNeeded(c));

        // Selecting one changes nothing, and Next refuses it without asking anything.
        CurrentSelection s;
        const DriveItemId fat = c.tree.Children(card.item)[0];
        SelectDriveItem(c, fat, s);
        // Selecting the unselectable swap item returns no rows and leaves the FAT32 selection in
        // place.
        const SelectionView view = SelectDriveItem(c, card.otherItems[0], s);
        EXPECT_TRUE(view.properties.empty());
        EXPECT_EQ(s.SelectedItem, fat);
        EXPECT_EQ(s.CurrentFileSystem, FileSystemKind::Fat32);
        // Forcing the swap item into the selection shows that ResolveSelection refuses it on its
        // own, with no prompt at all.
        s.SelectedItem = card.otherItems[0];
        s.SelectionKind = KindPartition;
        RecordingPrompts prompts;
        EXPECT_EQ(ResolveSelection(c, s, prompts), ResolveStatus::NothingSelected);
        EXPECT_EQ(prompts.notPossible + prompts.wholeDiskAsked + prompts.scanAsked, 0);
    }
}

// Images are chosen from item texts. The root, the group items, disks and partitions get fixed
// indices, while a volume keeps the image it was inserted with.
TEST(DriveTreeImages, RefreshByText) {
    DriveTree t;
    const auto root = t.Insert(NoDriveItem, "My Computer", 9);
    const auto phys = t.Insert(root, "Physical Drives", 9);
    const auto logi = t.Insert(root, "Logical Drives", 9);
    const auto disk = t.Insert(phys, "Removable Media (Disk1 - 3.73 GB)", 9);
    const auto part = t.Insert(disk, "Partition - 1 ( FAT32 )", 9);
    const auto vol = t.Insert(logi, "/media/card (3.72 GB - CARD - FAT32)", 7);
    const auto rec = t.Insert(vol, "Recognised1 - 100 MB - NTFS", 9);
    RefreshTreeImages(t);
    EXPECT_EQ(t.Item(root).image, 0);
    EXPECT_EQ(t.Item(phys).image, 3);
    EXPECT_EQ(t.Item(logi).image, 1);
    EXPECT_EQ(t.Item(disk).image, 3);
    EXPECT_EQ(t.Item(part).image, 2);
    EXPECT_EQ(t.Item(vol).image, 7); // a volume keeps its image
    // The recognised-volume item under a volume gets image 0.
    EXPECT_EQ(t.Item(rec).image, 0);
}

} // namespace
} // namespace vos

namespace vos {
namespace {

// The real probes on a FAT32 volume made by mkfs.vfat: libblkid names it, statvfs sizes a folder.
TEST(VolumeProbes, BlkidAndStatvfsOnRealData) {
    // truncate and mkfs.vfat make a real 40 MiB FAT32 volume labelled CARD with volume id
    // 1234ABCD.
    test::TempDir dir;
    const std::string image = (dir / "vol.img").string();
    ASSERT_EQ(test::RunCommand("truncate -s 40M '" + image +
                               "' && mkfs.vfat -F 32 -n CARD -i 1234ABCD '" + image +
                               "' >/dev/null 2>&1"),
              0);
#ifdef VOS_HAVE_BLKID
    // These checks compile only with libblkid; the missing-path and statvfs checks below run
    // either way.
    const VolumeProbe p = ProbeWithBlkid(image);
    EXPECT_EQ(p.type, "vfat");
    EXPECT_EQ(p.version, "FAT32");
    EXPECT_EQ(p.label, "CARD");
    EXPECT_EQ(p.uuid, "1234-ABCD");
    EXPECT_EQ(VolumeFileSystemName(p, "vfat"), "FAT32");
    EXPECT_EQ(VolumeSerialText(p.uuid), "1234ABCD");
#endif
    // A missing path gives an empty probe type, and statvfs on a missing path reports ok as false.
    EXPECT_TRUE(ProbeWithBlkid((dir / "missing").string()).type.empty());
    // statvfs on the temporary folder reports the sizes of the file system holding it.
    const VolumeSizes sizes = SizesWithStatvfs(dir.Path().string());
    EXPECT_TRUE(sizes.ok);
    EXPECT_GT(sizes.totalBytes, 0u);
    EXPECT_FALSE(SizesWithStatvfs((dir / "missing").string()).ok);
}

} // namespace
} // namespace vos
