// End-to-end runs of `vosterine basic` and `deep` on NTFS volumes made by mkntfs and ntfs-3g that
// hold what real volumes hold: a compressed folder, a file with 100 hard links (names spread
// over extension records), a folder of 512 subfolders, empty files, 2 MiB clusters. Every file
// comes out byte for byte, every name once, and the file system's own files only when asked.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "basic/fixtures.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

using test::TempDir;

struct VolumeCase {
    const char* fixture;
    const char* command; // "basic" or "deep --fs NTFS"
};

void PrintTo(const VolumeCase& c, std::ostream* os) {
    *os << c.fixture << " " << c.command;
}

std::vector<std::string> SavedFiles(const std::filesystem::path& dest) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dest))
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dest).string());
    std::sort(out.begin(), out.end());
    return out;
}

class NtfsVolumeSave : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(NtfsVolumeSave, WritesEveryFileExactlyOnceAndNoSystemFiles) {
    const VolumeCase c = GetParam();
    TempDir dir;
    const auto image = test::UnpackBasicFixture(dir, c.fixture);
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    const auto dest = dir / "out";
    std::string out;
    const int rc =
        test::RunCommand(std::string(VOS_CLI_PATH) + " " + c.command + " '" + image.string() +
                             "' --save '" + dest.string() + "' --json 2>/dev/null",
                         &out);
    EXPECT_EQ(rc, 0) << out;
    const auto expected = test::ReadManifest(c.fixture);
    const auto missing = test::MissingFiles(expected, dest);
    EXPECT_TRUE(missing.empty()) << "not recovered exactly: " << ::testing::PrintToString(missing);
    const auto doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["save"]["filesFailed"], 0);
    // Exactly the user's files: no system file, no second copy from the MFT mirror, no empty
    // file made of an extension record.
    const auto saved = SavedFiles(dest);
    EXPECT_EQ(saved.size(), expected.size()) << ::testing::PrintToString(saved);
    for (const std::string& f : saved) {
        EXPECT_EQ(f.find('$'), std::string::npos) << f;
        EXPECT_EQ(f.find("_qv_"), std::string::npos) << f;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, NtfsVolumeSave,
    ::testing::Values(VolumeCase{"ntfs-hard", "basic"}, VolumeCase{"ntfs-hard", "deep --fs NTFS"},
                      VolumeCase{"ntfs-2m", "basic"}, VolumeCase{"ntfs-2m", "deep --fs NTFS"}),
    [](const auto& info) {
        std::string n = std::string(info.param.fixture) + "_" + info.param.command;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(NtfsVolumeCli, SystemFilesAreSavedWhenAskedAndOnce) {
    TempDir dir;
    const auto image = test::UnpackBasicFixture(dir, "ntfs-hard");
    for (const char* command : {"basic", "deep --fs NTFS"}) {
        const auto dest = dir / "out" / command;
        ASSERT_EQ(test::RunCommand(std::string(VOS_CLI_PATH) + " " + command + " '" +
                                   image.string() + "' --include-system --save '" + dest.string() +
                                   "' >/dev/null 2>&1"),
                  0)
            << command;
        for (const char* name : {"$MFT", "$MFTMirr", "$LogFile", "$Volume", "$Bitmap"})
            EXPECT_TRUE(std::filesystem::exists(dest / name)) << command << " " << name;
        for (const char* twin : {"$MFT_qv_0", "$MFTMirr_qv_0", "$LogFile_qv_0", "$Volume_qv_0"})
            EXPECT_FALSE(std::filesystem::exists(dest / twin)) << command << " " << twin;
        EXPECT_TRUE(std::filesystem::is_directory(dest / "$Extend")) << command;
    }
}

TEST(NtfsVolumeCli, HardLinksMatchTheSleuthKit) {
    if (!test::HaveTool("fls")) GTEST_SKIP() << "The Sleuth Kit is not installed";
    TempDir dir;
    const auto image = test::UnpackBasicFixture(dir, "ntfs-hard");
    std::string fls, ours;
    ASSERT_EQ(test::RunCommand("fls -r -p '" + image.string() + "' | grep -c 'Links/'", &fls), 0);
    ASSERT_EQ(test::RunCommand(std::string(VOS_CLI_PATH) + " basic '" + image.string() +
                                   "' --list 2>/dev/null | grep -cE 'name-[0-9]+\\.txt|target\\.txt'",
                               &ours),
              0);
    EXPECT_EQ(std::stoi(fls), 100);
    EXPECT_EQ(std::stoi(ours), 100);
}

} // namespace
} // namespace vos
