// End-to-end runs of `vosterine basic` and `vosterine deep` on FAT volumes as other systems leave
// them (tests/fixtures/fatreal/make_fat_real_images.sh): a deleted folder of 1,000 photos, folder
// loops, a volume with no free cluster, an image cut short and a FAT12 floppy. Every file of the
// manifest comes out byte for byte under its path; the deleted folder's files are where The Sleuth
// Kit's fls puts them (in the folder, or lost under KWX_Miscellaneous).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <functional>

#include "basic/fixtures.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

using test::TempDir;

struct RealCase {
    const char* fixture;
    const char* command; // "basic" or "deep --fs FAT16" ...
};

void PrintTo(const RealCase& c, std::ostream* os) {
    *os << c.fixture << " " << c.command;
}

// Files and folders of a --json tree, the orphan folder's subfolders counted apart.
struct TreeCounts {
    std::size_t files = 0;
    std::size_t folders = 0;
    std::size_t lostFolders = 0;
};

TreeCounts Count(const nlohmann::json& tree) {
    TreeCounts t;
    std::function<void(const nlohmann::json&, bool)> walk = [&](const nlohmann::json& f,
                                                                bool inOrphan) {
        t.files += f.value("files", nlohmann::json::array()).size();
        for (const auto& c : f.value("folders", nlohmann::json::array())) {
            ++t.folders;
            if (inOrphan) ++t.lostFolders;
            walk(c, c.value("orphan", false));
        }
    };
    walk(tree, false);
    return t;
}

class FatReal : public ::testing::TestWithParam<RealCase> {};

TEST_P(FatReal, WritesEveryFileExactlyWhereItBelongs) {
    const RealCase c = GetParam();
    TempDir dir;
    const auto image = test::UnpackFixture(dir, "fatreal", c.fixture);
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    const std::string before = test::Sha256OfFile(image);
    const auto dest = dir / "out";
    const auto run = test::RunCli(std::string(c.command) + " '" + image.string() + "' --save '" +
                                  dest.string() + "' --json");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(test::Sha256OfFile(image), before) << "the scanned image was modified";
    const auto expected = test::ReadManifest("fatreal", c.fixture);
    ASSERT_FALSE(expected.empty());
    const auto missing = test::MissingFiles(expected, dest);
    EXPECT_TRUE(missing.empty()) << missing.size() << " not recovered exactly, first "
                                 << missing.front();
    const auto doc = nlohmann::json::parse(run.out);
    EXPECT_EQ(doc["result"], "completed");
    EXPECT_EQ(doc["save"]["filesFailed"], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FatReal,
    ::testing::Values(RealCase{"deleted-folder", "basic"},
                      RealCase{"deleted-folder", "deep --fs FAT16"},
                      RealCase{"folder-loop", "basic"}, RealCase{"folder-loop", "deep --fs FAT16"},
                      RealCase{"full", "basic"}, RealCase{"full", "deep --fs FAT16"},
                      RealCase{"truncated", "basic"}, RealCase{"truncated", "deep --fs FAT32"},
                      RealCase{"fat12", "basic"},
                      RealCase{"fat12", "basic --start 0 --end 2880 --fs FAT12"},
                      RealCase{"fat12", "deep --fs FAT12"}),
    [](const auto& info) {
        std::string n = std::string(info.param.fixture) + "_" + info.param.command;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(FatRealCli, DeletedFolderOfAThousandPhotosListsEveryOneAsFlsDoes) {
    TempDir dir;
    const auto image = test::UnpackFixture(dir, "fatreal", "deleted-folder");
    const auto run = test::RunCli("basic '" + image.string() + "' --list --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TreeCounts t = Count(nlohmann::json::parse(run.out)["tree"]);
    // fls -rd counts 1,000 deleted files; one live file besides. The folder's later clusters
    // (no dot entries, written after the photos) are one lost folder.
    EXPECT_EQ(t.files, 1001u);
    EXPECT_EQ(t.lostFolders, 1u);
}

TEST(FatRealCli, FolderLoopsKeepTheTreeAndLoseNothingToTheOrphanFolder) {
    TempDir dir;
    const auto image = test::UnpackFixture(dir, "fatreal", "folder-loop");
    const auto run = test::RunCli("basic '" + image.string() + "' --list --json");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const TreeCounts t = Count(nlohmann::json::parse(run.out)["tree"]);
    EXPECT_EQ(t.lostFolders, 0u);
    // Home, Loop, Sub1, Deep, Sub2, Chain and KWX_Miscellaneous; each file listed once (the
    // looping chain of Chain is read once).
    EXPECT_EQ(t.folders, 7u);
    EXPECT_EQ(t.files, 48u);
}

} // namespace
} // namespace vos
