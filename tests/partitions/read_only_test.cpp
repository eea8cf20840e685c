// Every operation on a medium leaves it byte for byte as it was: the image is made read-only and
// its checksum compared before and after.
#include <gtest/gtest.h>

#include "engine/core/sector_reader.h"
#include "engine/discovery/partition_items.h"
#include "engine/partitions/boot_record.h"
#include "engine/partitions/partition_table.h"
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

TEST(ReadOnly, PartitionOperationsNeverChangeTheImage) {
    test::TempDir dir;
    const auto image = dir / "card.img";
    std::filesystem::copy_file(test::FixtureImage("images/extended-disk.img"), image);
    // Replacing the permissions with read bits only makes any open for writing fail, so a write
    // attempt would show up as an error rather than as a changed image.
    std::filesystem::permissions(
        image, std::filesystem::perms::owner_read | std::filesystem::perms::group_read,
        std::filesystem::perm_options::replace);
    // The hash and write time are taken before any operation and compared at the end.
    const std::string before = test::Sha256OfFile(image);
    const auto mtimeBefore = std::filesystem::last_write_time(image);

    std::vector<std::uint8_t> buf(4 * 512);
    ASSERT_TRUE(ReadSectors(image.string(), 0, 4, buf));
    EXPECT_TRUE(IsDeviceAccessible(image.string()));
    DeviceHandle handle(image.string());
    ASSERT_TRUE(handle.Valid());
    // Byte offset 2048 * 512 = 1048576 is sector 2048, where this image's first partition starts.
    SeekDevice(handle, 2048 * 512);
    handle.ReadAtPosition(buf);

    auto disk = FileSectorSource::Open(image.string());
    ASSERT_TRUE(disk);
    DiskPartitionList list;
    DriveTree tree;
    const auto item = tree.Insert(NoDriveItem, "Removable Media (Disk1 - 80.00 MB)", ImageDisk);
    ASSERT_EQ(WalkPartitionTableToTree(*disk, disk->SectorCount(), list, tree, item), 3);
    for (int i = 0; i < list.PartitionCount; ++i) {
        const PartitionSelection sel{list.FileSystems[i], list.Entries[i].StartSector,
                                     list.Entries[i].EndSector};
        PartitionParams p;
        EXPECT_TRUE(ReadBootRecord(*disk, sel, p));
        // Cleared so the estimate starts from empty parameters rather than the boot record's
        // values.
        p = {};
        EstimateFatParams(*disk, sel, p);
    }
    for (const char* args : {"partitions", "partitions --json", "params --partition 2",
                             "params --start 36864 --end 77824 --fs FAT16 --json"}) {
        // Each string is split at its first space: "params --partition 2" runs as params '<image>'
        // --partition 2, with the quoted path between command and options.
        std::string a = args;
        const auto space = a.find(' ');
        const std::string cmd = a.substr(0, space);
        const std::string rest = space == std::string::npos ? "" : a.substr(space);
        EXPECT_EQ(test::RunCli(cmd + " '" + image.string() + "'" + rest).exitCode, 0) << args;
    }
    EXPECT_EQ(test::Sha256OfFile(image), before);
    EXPECT_EQ(std::filesystem::last_write_time(image), mtimeBefore);
}

} // namespace
} // namespace vos
