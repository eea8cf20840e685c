// The partition walk and the boot records on images made by sfdisk, mkfs.vfat and mtools, checked
// against known layouts and, when The Sleuth Kit is installed, against mmls and fsstat.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "engine/partitions/boot_record.h"
#include "engine/partitions/partition_table.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

struct Expected {
    FileSystemKind fs;
    std::uint64_t start, end;
};

// gpt picks the end convention when comparing with mmls: inclusive for GUID tables, exclusive for
// classic ones.
struct ImageCase {
    const char* image;
    bool gpt;
    std::vector<Expected> partitions;
};

// Built once on first call and shared by every test here.
const std::vector<ImageCase>& Cases() {
    static const std::vector<ImageCase> cases = {
        {"images/fat16-card.img", false, {{FileSystemKind::Fat16, 2048, 65536}}},
        {"images/fat32-card.img", false, {{FileSystemKind::Fat32, 8192, 98304}}},
        {"images/extended-disk.img",
         false,
         {{FileSystemKind::Fat16, 2048, 34816},
          {FileSystemKind::Fat16, 36864, 77824},
          {FileSystemKind::Fat16, 79872, 120832}}},
        {"images/gpt-disk.img",
         true,
         {{FileSystemKind::Fat16, 2048, 34815}, {FileSystemKind::Fat32, 34816, 124927}}},
        {"images/sample-card.img", false, {{FileSystemKind::Fat16, 2048, 32768}}},
    };
    return cases;
}

// An image that fails to open records a failure and yields a default-constructed list, which the
// callers' count checks then report.
DiskPartitionList WalkImage(const std::filesystem::path& path) {
    auto disk = FileSectorSource::Open(path.string());
    EXPECT_TRUE(disk) << path;
    DiskPartitionList list;
    if (disk) WalkPartitionTable(*disk, disk->SectorCount(), list);
    return list;
}

TEST(RealImages, PartitionWalkFindsKnownLayout) {
    for (const auto& c : Cases()) {
        const auto path = test::FixtureImage(c.image);
        const DiskPartitionList list = WalkImage(path);
        // ASSERT stops the test at the first image whose count differs, before the loop could
        // index past the list.
        ASSERT_EQ(list.PartitionCount, static_cast<int>(c.partitions.size())) << c.image;
        for (std::size_t i = 0; i < c.partitions.size(); ++i) {
            EXPECT_EQ(list.FileSystems[i], c.partitions[i].fs) << c.image << " #" << i;
            EXPECT_EQ(list.Entries[i].StartSector, c.partitions[i].start) << c.image << " #" << i;
            EXPECT_EQ(list.Entries[i].EndSector, c.partitions[i].end) << c.image << " #" << i;
        }
    }
}

// Partition rows of mmls: slot, start, inclusive end.
std::vector<std::pair<std::uint64_t, std::uint64_t>>
MmlsPartitions(const std::filesystem::path& p) {
    std::string out;
    test::RunCommand("mmls '" + p.string() + "' 2>/dev/null", &out);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> rows;
    // Group 2 is the start and group 3 the inclusive end. Rows whose second column is not a
    // number, such as mmls's Meta and unallocated rows, do not match, so only partition rows
    // remain.
    const std::regex row(R"(^\d+:\s+\d+(:\d+)?\s+(\d+)\s+(\d+)\s+\d+\s+(.*)$)");
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, row)) rows.emplace_back(std::stoull(m[2]), std::stoull(m[3]));
    }
    return rows;
}

TEST(RealImages, PartitionWalkAgreesWithMmls) {
    if (!test::HaveTool("mmls")) GTEST_SKIP() << "The Sleuth Kit is not installed";
    for (const auto& c : Cases()) {
        const auto path = test::FixtureImage(c.image);
        const DiskPartitionList list = WalkImage(path);
        const auto rows = MmlsPartitions(path);
        // Comparing counts first keeps i valid for both the rows and the list.
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(list.PartitionCount)) << c.image;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(list.Entries[i].StartSector, rows[i].first) << c.image;
            // A classic table's end is the first sector after the partition; a GUID one's the last.
            EXPECT_EQ(list.Entries[i].EndSector, rows[i].second + (c.gpt ? 0 : 1)) << c.image;
        }
    }
}

// A "Name: first - last" range of fsstat's layout, relative to the file system.
std::uint64_t FsstatFirst(const std::string& out, const std::string& name) {
    // Matches a line such as "* FAT 0: 1 - 129" anywhere in the output. A missing name gives
    // ~0ULL, which no expected sector equals, so the check fails instead of passing by chance.
    const std::regex re("\\*+ " + name + R"(: (\d+) - \d+)");
    std::smatch m;
    return std::regex_search(out, m, re) ? std::stoull(m[1]) : ~0ULL;
}

TEST(RealImages, BootRecordsAgreeWithFsstat) {
    if (!test::HaveTool("fsstat")) GTEST_SKIP() << "The Sleuth Kit is not installed";
    for (const auto& c : Cases()) {
        const auto path = test::FixtureImage(c.image);
        auto disk = FileSectorSource::Open(path.string());
        ASSERT_TRUE(disk);
        const DiskPartitionList list = WalkImage(path);
        for (int i = 0; i < list.PartitionCount; ++i) {
            const auto& e = list.Entries[i];
            PartitionParams p;
            ASSERT_TRUE(ReadBootRecord(*disk, {list.FileSystems[i], e.StartSector, e.EndSector}, p))
                << c.image << " #" << i;
            std::string out;
            test::RunCommand(
                "fsstat -o " + std::to_string(e.StartSector) + " '" + path.string() + "'", &out);
            std::smatch m;
            ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(Cluster Size: (\d+))"))) << out;
            // fsstat reports bytes; dividing by 512 gives sectors per cluster, so 2048 bytes gives
            // 4.
            EXPECT_EQ(p.SPC, std::stoul(m[1]) / 512) << c.image;
            EXPECT_EQ(p.firstFAT, e.StartSector + FsstatFirst(out, "FAT 0")) << c.image;
            EXPECT_EQ(p.secondFAT, e.StartSector + FsstatFirst(out, "FAT 1")) << c.image;
            // Cluster 2 starts the cluster area (FAT16, after the root) or the data area (FAT32).
            const std::uint64_t clusters = list.FileSystems[i] == FileSystemKind::Fat16
                                               ? FsstatFirst(out, "Cluster Area")
                                               : FsstatFirst(out, "Data Area");
            // Cluster0Start is where cluster 0 would begin, so cluster 2 lies two clusters on.
            // With SPC 4 and an area 500 sectors into a partition at 2048, Cluster0Start must be
            // 2548 - 8 = 2540.
            EXPECT_EQ(p.Cluster0Start + 2ULL * p.SPC, e.StartSector + clusters) << c.image;
            if (list.FileSystems[i] == FileSystemKind::Fat16) {
                EXPECT_EQ(p.RootStartSec, e.StartSector + FsstatFirst(out, "Root Directory"))
                    << c.image;
            }
        }
    }
}

TEST(RealImages, EstimateMatchesBootRecordWhenBootSectorIsGone) {
    // The sample card has subfolders, so its layout can be worked out without the boot sector.
    const auto path = test::FixtureImage("images/sample-card.img");
    auto bytes = test::ReadFile(path);
    // Zeroes sector 2048, the sample card's boot sector, in the memory copy only; the fixture file
    // stays whole and serves as the reference.
    std::fill_n(bytes.begin() + 2048 * 512, 512, 0);
    MemoryImage disk(std::move(bytes));
    PartitionParams fromBoot;
    auto original = FileSectorSource::Open(path.string());
    ASSERT_TRUE(ReadBootRecord(*original, {FileSystemKind::Fat16, 2048, 32768}, fromBoot));
    PartitionParams estimated;
    // With the boot sector zeroed, ReadBootRecord must fail, which leaves the estimate as the only
    // source of parameters.
    EXPECT_FALSE(ReadBootRecord(disk, {FileSystemKind::Fat16, 2048, 32768}, estimated));
    // Reset so nothing from the failed read carries into the estimate.
    estimated = {};
    ASSERT_TRUE(EstimateFatParams(disk, {FileSystemKind::Fat16, 2048, 32768}, estimated));
    EXPECT_EQ(estimated.SPC, fromBoot.SPC);
    EXPECT_EQ(estimated.Cluster0Start, fromBoot.Cluster0Start);
    EXPECT_EQ(estimated.SPF, fromBoot.SPF);
    EXPECT_EQ(estimated.firstFAT, fromBoot.firstFAT);
    EXPECT_EQ(estimated.secondFAT, fromBoot.secondFAT);
    EXPECT_EQ(estimated.RootStartSec, fromBoot.RootStartSec);
}

} // namespace
} // namespace vos
