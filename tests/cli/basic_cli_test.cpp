// End-to-end runs of `vosterine basic` on the fixture images: every live file and every deleted
// file whose clusters survive is written with its exact content and name, the image is never
// modified, and name conflicts follow the chosen policy.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "basic/fixtures.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

using test::TempDir;

std::string Cli() {
    return VOS_CLI_PATH;
}

int RunBasic(const std::string& args, std::string* out = nullptr) {
    return test::RunCommand(Cli() + " basic " + args + " 2>/dev/null", out);
}

struct SaveCase {
    const char* fixture;
    const char* selection;   // extra options
    bool orphanChild = true; // a folder whose parent is unknown lands in KWX_Miscellaneous
};

void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.fixture;
}

class BasicSave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(BasicSave, WritesEveryRecoverableFileExactlyAndLeavesTheImageUntouched) {
    const SaveCase c = GetParam();
    TempDir dir;
    const auto image = test::UnpackBasicFixture(dir, c.fixture);
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    const std::string before = test::Sha256OfFile(image);
    const auto dest = dir / "out";
    std::string out;
    const int rc = RunBasic(
        "'" + image.string() + "' " + c.selection + " --save '" + dest.string() + "' --json", &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(test::Sha256OfFile(image), before) << "the scanned image was modified";
    const auto missing = test::MissingFiles(test::ReadManifest(c.fixture), dest);
    EXPECT_TRUE(missing.empty()) << "not recovered exactly: " << ::testing::PrintToString(missing);

    const auto doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["result"], "completed");
    EXPECT_GT(doc["save"]["filesSaved"].get<int>(), 0);
    // Deleted folders are marked, and the orphan folder holds the folder whose parent is gone.
    bool sawDeletedFolder = false, sawOrphanChild = false;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& f) {
        if (f.value("deleted", false) && f.contains("self")) sawDeletedFolder = true;
        if (f.value("orphan", false) && !f["folders"].empty()) sawOrphanChild = true;
        for (const auto& c2 : f["folders"]) walk(c2);
    };
    walk(doc["tree"]);
    EXPECT_TRUE(sawDeletedFolder);
    EXPECT_EQ(sawOrphanChild, c.orphanChild);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BasicSave,
    ::testing::Values(SaveCase{"fat16", ""}, SaveCase{"fat32", "--partition 1"},
                      SaveCase{"fat16-noboot", "--start 0 --end 32768 --fs FAT16"},
                      // The wiped folder's name is still in its parent's index.
                      SaveCase{"ntfs", "", false}),
    [](const auto& info) {
        std::string n = info.param.fixture;
        for (char& ch : n)
            if (ch == '-') ch = '_';
        return n;
    });

TEST(BasicCli, DeletedFatFolderCarriesTheDeletedMarkAndListingShowsColumns) {
    TempDir dir;
    const auto image = test::UnpackBasicFixture(dir, "fat16");
    std::string out;
    ASSERT_EQ(RunBasic("'" + image.string() + "' --list", &out), 0);
    EXPECT_NE(out.find("Trash  [deleted]"), std::string::npos) << out;
    EXPECT_NE(out.find("KWX_Miscellaneous"), std::string::npos);
    EXPECT_NE(out.find("Name"), std::string::npos);
    EXPECT_NE(out.find("_ONE.BIN"), std::string::npos);
    EXPECT_NE(out.find("Folders,"), std::string::npos);
}

TEST(BasicCli, ConflictPolicies) {
    TempDir dir;
    const auto image = test::UnpackBasicFixture(dir, "fat16");
    const auto dest = dir / "out";
    const std::string base = "'" + image.string() + "' --save '" + dest.string() + "'";
    ASSERT_EQ(RunBasic(base), 0);
    // Second run, rename: every file gets a "_qv_0" twin, the first copy is untouched.
    test::WriteFile(dest / "README.TXT", {'x'});
    ASSERT_EQ(RunBasic(base + " --on-conflict rename"), 0);
    EXPECT_TRUE(std::filesystem::exists(dest / "README_qv_0.TXT"));
    EXPECT_TRUE(std::filesystem::exists(dest / "DCIM/Camera/IMG_0001_qv_0.JPG"));
    EXPECT_EQ(std::filesystem::file_size(dest / "README.TXT"), 1u);
    // Skip: nothing changes, nothing new appears.
    ASSERT_EQ(RunBasic(base + " --on-conflict skip"), 0);
    EXPECT_FALSE(std::filesystem::exists(dest / "README_qv_1.TXT"));
    EXPECT_EQ(std::filesystem::file_size(dest / "README.TXT"), 1u);
    // Overwrite: the recovered content replaces the file.
    ASSERT_EQ(RunBasic(base + " --on-conflict overwrite"), 0);
    EXPECT_EQ(std::filesystem::file_size(dest / "README.TXT"), 700u);
}

TEST(BasicCli, BadInputGivesExitTwoWithAReason) {
    TempDir dir;
    std::string out;
    EXPECT_EQ(test::RunCommand(Cli() + " basic '" + (dir / "none.img").string() + "' 2>&1", &out),
              2);
    EXPECT_NE(out.find("no such device or image file"), std::string::npos) << out;
    const auto image = test::UnpackBasicFixture(dir, "fat16");
    EXPECT_EQ(
        test::RunCommand(Cli() + " basic '" + image.string() + "' --on-conflict maybe 2>&1", &out),
        2);
    test::WriteFile(dir / "file", {1});
    EXPECT_EQ(test::RunCommand(Cli() + " basic '" + image.string() + "' --save '" +
                                   (dir / "file").string() + "' 2>&1",
                               &out),
              2);
    EXPECT_NE(out.find("Invalid destination path."), std::string::npos) << out;
}

TEST(BasicCli, RangeWithoutLayoutShowsTheParameterMessage) {
    // A range of zeros holds no boot record and no directories: the parameters message, exit 1.
    TempDir dir;
    const auto image = dir / "zeros.img";
    test::WriteFile(image, std::vector<std::uint8_t>(512 * 4096, 0));
    std::string out;
    EXPECT_EQ(test::RunCommand(Cli() + " basic '" + image.string() +
                                   "' --start 0 --end 4096 --fs FAT32 2>&1",
                               &out),
              1);
    EXPECT_NE(out.find("Unable to calculate partition parameters."), std::string::npos) << out;
}

} // namespace
} // namespace vos

namespace vos {
namespace {

TEST(BasicCli, InterruptStopsTheScanAndShowsWhatWasFound) {
    // The FAT32 fixture followed by 64 GiB of holes: a scan that would take long.
    test::TempDir dir;
    const auto image = test::UnpackBasicFixture(dir, "fat32");
    std::filesystem::resize_file(image, 64ULL << 30);
    const auto out = dir / "out.txt";
    std::string rc;
    test::RunCommand("sh -c '" + std::string(VOS_CLI_PATH) + " basic " + image.string() +
                         " --start 2048 --end 134217728 --fs FAT32 --save " +
                         (dir / "dest").string() + " >" + out.string() +
                         " 2>&1 & pid=$!; sleep 1; kill -INT $pid; wait $pid; echo $?'",
                     &rc);
    EXPECT_EQ(rc, "1\n");
    const auto bytes = test::ReadFile(out);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("(stopped)"), std::string::npos) << text;
    EXPECT_NE(text.find("DCIM"), std::string::npos) << text;
    EXPECT_FALSE(std::filesystem::exists(dir / "dest")) << "nothing is saved from a stopped scan";
}

} // namespace
} // namespace vos
