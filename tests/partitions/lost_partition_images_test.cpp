// The lost partition search on card images made by sfdisk and mkfs.vfat (and mkntfs when it is
// installed) whose partition tables were wiped: see fixtures/partitions/.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/discovery/partition_items.h"
#include "engine/partitions/lost_partition_search.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// Builds the card images once per suite with the fixture script. dir_ is shared by every test in
// the suite: it is created in SetUpTestSuite and deleted and reset to null in TearDownTestSuite.
class LostPartitionImages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The temporary directory is created before the script runs because its path is the
        // script's only argument.
        dir_ = new test::TempDir();
        // VOS_FIXTURE_DIR comes from the build. Both the script path and the output directory are
        // put in single quotes so that paths with spaces reach the shell as one word each.
        const std::string script =
            std::string(VOS_FIXTURE_DIR) + "/partitions/make_lost_partition_images.sh";
        std::string output;
        // 2>&1 sends the script's error output into output too, so a failing tool's own message
        // appears in the assertion text.
        ASSERT_EQ(
            test::RunCommand("'" + script + "' '" + dir_->Path().string() + "' 2>&1", &output), 0)
            << "the fixture script failed (sfdisk and mkfs.vfat are needed): " << output;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Resolves an image name inside the suite's directory. It is only usable between
    // SetUpTestSuite and TearDownTestSuite, because dir_ is null outside them.
    static std::string Image(const std::string& name) { return (dir_->Path() / name).string(); }
    static test::TempDir* dir_;
};
test::TempDir* LostPartitionImages::dir_ = nullptr;

// One partition list row reduced to its file system, start and end. The defaulted == lets whole
// vectors of rows be compared with EXPECT_EQ.
struct Listed {
    FileSystemKind fs;
    std::uint64_t start, end;
    bool operator==(const Listed&) const = default;
};

// 64 MiB in 512-byte sectors: 67108864 / 512 = 131072.
constexpr std::uint64_t kSectors = 64 * 1024 * 1024 / 512;

TEST_F(LostPartitionImages, FindsWhatEachModeShouldFind) {
    struct Case {
        const char* image;
        PartitionSearchMode mode;
        std::vector<Listed> listed;
        int found;
        bool wholeDisk;
    };
    const auto S = PartitionSearchMode::Standard;
    const auto A = PartitionSearchMode::Advanced;
    // The second partition of two.img starts six 16065-sector cylinders plus one 63-sector track
    // in: 96390 + 63 = 96453.
    const std::uint64_t fat16At = 6 * 16065 + 63;
    const std::vector<Case> cases = {
        {"wiped63.img", S, {{FileSystemKind::Fat32, 63, kSectors - 1}}, 1, false},
        {"wiped63.img",
         A,
         {{FileSystemKind::Fat32, 63, kSectors - 1}},
         1,
         false}, // its backup at 69 is not listed
        // The standard mode probes every 1 MiB boundary too.
        {"wiped2048.img", S, {{FileSystemKind::Fat32, 2048, kSectors}}, 1, false},
        {"wiped2048.img", A, {{FileSystemKind::Fat32, 2048, kSectors}}, 1, false},
        {"wiped8192.img", S, {{FileSystemKind::Fat32, 8192, kSectors}}, 1, false},
        {"wiped8192.img", A, {{FileSystemKind::Fat32, 8192, kSectors}}, 1, false},
        {"table2048.img",
         A,
         {{FileSystemKind::Fat32, 2048, kSectors}},
         0,
         false}, // already listed by its table
        {"blank.img", A, {{FileSystemKind::Fat32, 0, kSectors}}, 0, true},
        {"two.img",
         S,
         {{FileSystemKind::Fat32, 63, 63 + 81920},
          {FileSystemKind::Fat16, fat16At, fat16At + 29984}},
         2,
         false},
        {"two.img",
         A,
         {{FileSystemKind::Fat32, 63, 63 + 81920},
          {FileSystemKind::Fat16, fat16At, fat16At + 29984}},
         2,
         false},
        {"ntfs2048.img",
         A,
         {{FileSystemKind::Ntfs, 2048, kSectors - 1}},
         1,
         false}, // backup on its last sector passed over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.image) + (c.mode == S ? " standard" : " advanced"));
        // Only images that depend on an optional tool can be missing, so their cases are skipped
        // instead of failed.
        if (!std::filesystem::exists(Image(c.image))) {
            std::cout << "  (" << c.image << " not made: mkntfs is not installed)\n";
            continue;
        }
        // The read-only promise, checked on one image per mode (hashing every case is slow).
        const bool hash = std::string(c.image) == "wiped2048.img";
        // Hashing happens before the file is opened, so any write by the open, the table walk or
        // the search would change the second hash.
        const std::string before = hash ? test::Sha256OfFile(Image(c.image)) : "";
        auto disk = FileSectorSource::Open(Image(c.image));
        ASSERT_TRUE(disk);
        ASSERT_EQ(disk->SectorCount(), kSectors);
        DiskPartitionList list;
        DriveTree tree;
        const auto item = tree.Insert(NoDriveItem, "Removable Media (Disk1 - 64.00 MB)", ImageDisk);
        // The table walk lists whatever the image's partition table still holds before the search
        // runs. That is why table2048.img finds 0 while its partition is still listed.
        WalkPartitionTableToTree(*disk, kSectors, list, tree, item);
        LostPartitionRequest request;
        request.mode = c.mode;
        request.diskNumber = 1;
        // 131072 / 16065 gives 8 whole cylinders; totalSectors still carries all 131072 sectors.
        request.geometry = {kSectors / 16065, 255, 63};
        request.totalSectors = kSectors;
        const auto r = SearchLostPartitionsToTree(disk.get(), request, list, tree, item);
        std::vector<Listed> got;
        for (int i = 0; i < list.PartitionCount; ++i)
            got.push_back(
                {list.FileSystems[i], list.Entries[i].StartSector, list.Entries[i].EndSector});
        EXPECT_EQ(got, c.listed);
        EXPECT_EQ(r.found, c.found);
        EXPECT_EQ(r.wholeDisk, c.wholeDisk);
        // The message has one form for zero finds and another that embeds the count, both naming
        // disk 1 from request.diskNumber.
        EXPECT_EQ(r.message, c.found == 0 ? "No more partitions found in selected Disk ( Disk - 1 )"
                                          : "Found " + std::to_string(c.found) +
                                                " more partitions in selected Disk ( Disk - 1 )");
        // The tree gets one child under the disk item for every listed row, whether the row came
        // from the table, the search or the whole-disk fallback.
        EXPECT_EQ(tree.Children(item).size(), c.listed.size());
        // The source is released before the second hash, so the file is hashed with no open handle
        // from the search left.
        disk.reset();
        if (hash) {
            EXPECT_EQ(test::Sha256OfFile(Image(c.image)), before) << "the search must never write";
        }
    }
}

} // namespace
} // namespace vos
