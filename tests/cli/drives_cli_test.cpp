// `vosterine drives` on a fake machine (VOS_SYSFS_ROOT, VOS_DEV_ROOT, VOS_MOUNTINFO) and with
// images.

// Cases name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "discovery/fake_system.h"
#include "support/image_builders.h"

namespace vos {
namespace {

// Builds the environment prefix that points the command line at the fake machine's sysfs, dev,
// udev and mountinfo files. The trailing space lets a command follow directly.
std::string Env(const test::FakeSystem& sys) {
    const auto root = sys.Root().string();
    return "VOS_SYSFS_ROOT='" + root + "/sys' VOS_DEV_ROOT='" + root + "/dev' VOS_MOUNTINFO='" +
           root + "/mountinfo' VOS_UDEV_ROOT='" + root + "/udev' ";
}

TEST(DrivesCli, NoRemovableMediaSaysSoWithoutError) {
    test::FakeSystem sys;
    // The only disk is fixed (not removable), so there is no removable media to list.
    sys.AddDisk({.name = "sda",
                 .removable = false,
                 .sectors = 100000,
                 .bus = "ata",
                 .vendor = "",
                 .model = "",
                 .rev = "",
                 .majorMinor = "8:0",
                 .serial = "",
                 .withDevice = true});
    std::string out;
    EXPECT_EQ(test::RunCommand(Env(sys) + VOS_CLI_PATH " drives", &out), 0);
    EXPECT_NE(out.find("Could not find any Mobile Phone Mass Storage connected to your Computer."),
              std::string::npos)
        << out;
    EXPECT_EQ(test::RunCommand(Env(sys) + VOS_CLI_PATH " drives --json", &out), 0);
    const auto doc = nlohmann::json::parse(out);
    // The JSON form reports the same condition as a flag, with "My Computer" still at the root of
    // the tree.
    EXPECT_TRUE(doc["noMedia"].get<bool>());
    EXPECT_EQ(doc["tree"]["text"], "My Computer");
}

TEST(DrivesCli, ImagesAreRemovableDisksWithTheirPartitions) {
    test::FakeSystem sys;
    sys.AddDisk({.name = "sda",
                 .removable = false,
                 .sectors = 100000,
                 .bus = "ata",
                 .vendor = "",
                 .model = "",
                 .rev = "",
                 .majorMinor = "8:0",
                 .serial = "",
                 .withDevice = true});
    test::TempDir dir;
    const auto table = (dir / "table.img").string();
    const auto wiped = (dir / "wiped.img").string();
    {
        // 100000 sectors × 512 = 51,200,000 bytes, which is 48.83 MB in units of 1,048,576 bytes,
        // as the disk label expects.
        MemoryImage img(100000);
        test::BuildFat32(img, 63,
                         {.reserved = 32,
                          .sectorsPerFat = 1000,
                          .sectorsPerCluster = 8,
                          .rootCluster = 2,
                          .totalSectors = 70000});
        // Written before the MBR entry is added, so this image has the same FAT32 volume at sector
        // 63 but no partition table.
        test::WriteFile(wiped, img.Bytes()); // no table: found by the search, drawn green
        // Slot 0 gets type 0x0C, starts at sector 63 and is 70000 sectors long, matching the built
        // FAT32.
        test::PutMbrEntry(img.SectorBytes(0), 0, 0x0C, 63, 70000);
        test::PutSignature(img.SectorBytes(0));
        test::WriteFile(table, img.Bytes());
    }
    std::string out;
    ASSERT_EQ(test::RunCommand(Env(sys) + VOS_CLI_PATH " drives --json --image '" + table +
                                   "' --image '" + wiped + "'",
                               &out),
              0);
    const auto doc = nlohmann::json::parse(out);
    const auto& disks = doc["tree"]["children"][0]["children"];
    // Only the two images appear here; the fixed disk is not listed, but it still takes number 0,
    // so the first image is Disk1.
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0]["text"], "Removable Media (Disk1 - 48.83 MB)"); // after the fixed disk 0
    EXPECT_EQ(disks[0]["properties"][6]["value"], "100000");
    EXPECT_EQ(disks[0]["children"][0]["text"], "Partition - 1 ( FAT32 )");
    // A partition read from the table has no "found" key. The one in the wiped image was found by
    // the search, is coloured #008000 and reports start sector 63.
    EXPECT_FALSE(disks[0]["children"][0].contains("found"));
    EXPECT_EQ(disks[1]["children"][0]["text"], "Partition - 1 ( FAT32 )");
    EXPECT_EQ(disks[1]["children"][0]["colour"], "#008000");
    EXPECT_EQ(disks[1]["children"][0]["properties"][4]["value"], "63");
    EXPECT_EQ(doc["messages"][0], "Found 1 more partitions in selected Disk ( Disk - 2 )");

    // A missing image path makes the whole command fail with exit 2 and the no-such-file wording.
    EXPECT_EQ(test::RunCommand(Env(sys) + VOS_CLI_PATH " drives --image '" +
                                   (dir / "none.img").string() + "' 2>&1",
                               &out),
              2);
    EXPECT_NE(out.find("no such device or image file"), std::string::npos) << out;
}

TEST(DrivesCli, UnreadableCardIsReportedNotShownEmpty) {
    test::FakeSystem sys;
    sys.AddDisk({.name = "sdb",
                 .removable = true,
                 .sectors = 100000,
                 .bus = "usb",
                 .vendor = "Generic",
                 .model = "Card Reader",
                 .rev = "",
                 .majorMinor = "8:16",
                 .serial = "",
                 .withDevice = true});
    // Removes all access to the fake device node so opening it fails.
    std::filesystem::permissions(sys.Dev("sdb"), std::filesystem::perms::none);
    std::string prefix;
    // Root bypasses file permissions, so the test reruns as uid/gid 65534 through setpriv,
    // skipping if setpriv is absent. Others get read and execute on the fake root so that user can
    // still walk the tree.
    if (::geteuid() == 0) {
        if (test::RunCommand("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "setpriv is missing";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        std::filesystem::permissions(
            sys.Root(), std::filesystem::perms::others_exec | std::filesystem::perms::others_read,
            std::filesystem::perm_options::add);
    }
    std::string out;
    // An unreadable card does not fail the command. The disk is still listed with its size, a
    // permission message follows, and no partition is shown.
    EXPECT_EQ(test::RunCommand(Env(sys) + prefix + VOS_CLI_PATH " drives 2>&1", &out), 0);
    EXPECT_NE(out.find("Removable Media (Disk0 - 48.83 MB)"), std::string::npos) << out;
    EXPECT_NE(
        out.find(sys.Dev("sdb") +
                 ": permission denied \xE2\x80\x94 run as root or add your user to the disk group"),
        std::string::npos)
        << out;
    EXPECT_EQ(out.find("Partition - 1"), std::string::npos)
        << "an unreadable card is not an empty one: " << out;
}

} // namespace
} // namespace vos
