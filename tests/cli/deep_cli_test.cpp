// End-to-end runs of `vosterine deep` on cards whose boot sectors were destroyed or that were
// reformatted: the trees are rebuilt and every live and deleted file is written byte for byte,
// old folders of a reformatted card included, and the image is never modified.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "basic/fixtures.h"
#include "support/image_builders.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

using test::TempDir;

// Runs `deep` with the given arguments and discards stderr. `out`, when given, receives stdout;
// the exit code is returned.
int RunDeep(const std::string& args, std::string* out = nullptr) {
    return test::RunCommand(std::string(VOS_CLI_PATH) + " deep " + args + " 2>/dev/null", out);
}

struct DeepCase {
    const char* fixture;
    const char* options;
    int fileSystems; // found file systems (FAT), 0 for NTFS
};

// Lets gtest print a parameter as its fixture name alone in failure messages.
void PrintTo(const DeepCase& c, std::ostream* os) {
    *os << c.fixture;
}

class DeepSave : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepSave, RebuildsTheTreeAndWritesEveryFileExactly) {
    const DeepCase c = GetParam();
    TempDir dir;
    const auto image = test::UnpackFixture(dir, "deep", c.fixture);
    // Making the image read-only means any open for writing fails for a non-root user. The hash
    // comparison below also catches changes made despite the mode.
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    // Hash taken before the run, to prove afterwards that the image is byte-for-byte unchanged.
    const std::string before = test::Sha256OfFile(image);
    const auto dest = dir / "out";
    std::string out;
    const int rc = RunDeep(
        "'" + image.string() + "' " + c.options + " --save '" + dest.string() + "' --json", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(test::Sha256OfFile(image), before) << "the scanned image was modified";
    // Compares every file listed in the fixture's manifest against what was written under `dest`.
    // An empty result means all were recovered exactly.
    const auto missing = test::MissingFiles(test::ReadManifest("deep", c.fixture), dest);
    EXPECT_TRUE(missing.empty()) << "not recovered exactly: " << ::testing::PrintToString(missing);

    const auto doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["result"], "completed");
    EXPECT_EQ(doc["save"]["filesFailed"], 0);
    int orphans = 0;
    // Counts folders flagged "orphan"; a folder without the key counts as not orphaned.
    for (const auto& f : doc["tree"]["folders"]) orphans += f.value("orphan", false) ? 1 : 0;
    // FAT cases check the count of found file systems and expect one orphan folder each. NTFS
    // cases instead need at least one record and 8 sectors per cluster.
    if (c.fileSystems > 0) {
        EXPECT_EQ(doc["foundFileSystems"], c.fileSystems);
        EXPECT_EQ(doc["fileSystems"].size(), static_cast<std::size_t>(c.fileSystems));
        EXPECT_EQ(orphans, c.fileSystems) << "one KWX_Miscellaneous per file system";
    } else {
        EXPECT_GT(doc["records"].get<int>(), 0);
        EXPECT_EQ(doc["clusterSectors"], 8);
    }
}

// The name generator turns "fat16-noboot" into "fat16_noboot", because gtest test names allow only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, DeepSave,
                         ::testing::Values(DeepCase{"fat16-noboot", "--fs FAT16", 1},
                                           DeepCase{"fat32-noboot",
                                                    "--fs FAT32 --start 2048 --end 81920", 1},
                                           DeepCase{"fat32-reformat", "--fs FAT32", 2},
                                           DeepCase{"ntfs-noboot", "--fs NTFS", 0}),
                         [](const auto& info) {
                             std::string n = info.param.fixture;
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

TEST(DeepCli, ReformattedCardShowsBothFileSystemsAndTheirFolders) {
    TempDir dir;
    const auto image = test::UnpackFixture(dir, "deep", "fat32-reformat");
    std::string out;
    EXPECT_EQ(RunDeep("'" + image.string() + "' --fs FAT32 --list", &out), 0);
    // The reformatted card holds two FAT32 systems that differ in cluster size (2 sectors and 1).
    // Both must be listed.
    EXPECT_NE(out.find("File system 1: FAT32, 2 sectors per cluster"), std::string::npos) << out;
    EXPECT_NE(out.find("File system 2: FAT32, 1 sectors per cluster"), std::string::npos) << out;
    EXPECT_NE(out.find("inferred from its folders"), std::string::npos);
    EXPECT_NE(out.find("Root/DCIM/Camera"), std::string::npos);
    EXPECT_NE(out.find("Root/Fresh"), std::string::npos);
}

// The NTFS card placed as the first partition of a disk: a scan of the whole disk takes cluster 0
// at that partition, so non-resident files still come back exactly.
TEST(DeepCli, WholeDiskNtfsScanPutsClusterZeroAtTheFirstPartition) {
    TempDir dir;
    const auto volume = test::ReadFile(test::UnpackFixture(dir, "deep", "ntfs-noboot"));
    const std::uint32_t start = 2048;
    // Zeroed space for 2048 sectors (1,048,576 bytes) ahead of the volume. Sector 0 holds the MBR.
    std::vector<std::uint8_t> disk(start * 512, 0);
    // Partition slot 0 gets type 0x07, starts at sector 2048 and spans the volume's whole length
    // in sectors.
    test::PutMbrEntry(MutableByteSpan(disk.data(), 512), 0, 0x07, start,
                      static_cast<std::uint32_t>(volume.size() / 512));
    test::PutSignature(MutableByteSpan(disk.data(), 512));
    // Appending the volume places its first byte at offset 2048 × 512, exactly where the MBR entry
    // says the partition begins.
    disk.insert(disk.end(), volume.begin(), volume.end());
    const auto image = dir / "disk.img";
    test::WriteFile(image, disk);
    const auto dest = dir / "out";
    std::string out;
    EXPECT_EQ(RunDeep("'" + image.string() + "' --fs NTFS --save '" + dest.string() + "'", &out), 0)
        << out;
    // Exact recovery of non-resident files shows cluster 0 was placed at sector 2048, not at the
    // start of the disk.
    const auto missing = test::MissingFiles(test::ReadManifest("deep", "ntfs-noboot"), dest);
    EXPECT_TRUE(missing.empty()) << ::testing::PrintToString(missing);
}

TEST(DeepCli, BadInputGivesExitTwoWithAReason) {
    TempDir dir;
    const auto image = test::UnpackFixture(dir, "deep", "fat16-noboot");
    struct Case {
        std::string args;
        const char* reason;
    } cases[] = {
        {"'" + image.string() + "'", "--fs"},                                   // no file system
        {"'" + image.string() + "' --fs EXT4", "--fs"},                         // not one of three
        {"'" + image.string() + "' --fs FAT16 --start 100 --end 100", "--end"}, // empty range
        {"'" + (dir / "missing.img").string() + "' --fs FAT16", "missing.img"},
    };
    // Each case runs twice: first to check for exit code 2 without capture, then to capture stderr
    // and look for the reason text.
    for (const Case& c : cases) {
        const auto r = test::RunCommand(
            std::string(VOS_CLI_PATH) + " deep " + c.args + " 2>&1 >/dev/null", nullptr);
        EXPECT_EQ(r, 2) << c.args;
        std::string err;
        test::RunCommand(std::string(VOS_CLI_PATH) + " deep " + c.args + " 2>&1 >/dev/null", &err);
        EXPECT_NE(err.find(c.reason), std::string::npos) << c.args << ": " << err;
    }
}

TEST(DeepCli, ARangeWithoutAnythingGivesRootAloneAndExitOne) {
    TempDir dir;
    const auto image = test::UnpackFixture(dir, "deep", "ntfs-noboot");
    std::string out;
    // The NTFS fixture scanned as FAT32 yields no FAT file system. The run exits 1 and reports
    // "nothing found" with an empty folder list.
    EXPECT_EQ(RunDeep("'" + image.string() + "' --fs FAT32 --json", &out), 1);
    const auto doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["result"], "nothing found");
    EXPECT_EQ(doc["foundFileSystems"], 0);
    EXPECT_TRUE(doc["tree"]["folders"].empty());
}

} // namespace
} // namespace vos
