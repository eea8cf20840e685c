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

// Zeros the MFT record (a 1024-byte block starting "FILE", with record flags `flags`: 1 a file,
// 3 a folder) that holds `name` in UTF-16. (A small folder's record names its children too.)
bool WipeRecordNamed(const std::filesystem::path& image, const std::u16string& name,
                     std::uint8_t flags) {
    std::vector<std::uint8_t> bytes = test::ReadFile(image);
    std::string needle;
    for (char16_t c : name) {
        needle.push_back(static_cast<char>(c & 0xFF));
        needle.push_back(static_cast<char>(c >> 8));
    }
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::size_t at = all.find(needle); at != std::string_view::npos;
         at = all.find(needle, at + 1)) {
        const std::size_t record = at / 1024 * 1024;
        if (all.substr(record, 4) != "FILE" || bytes[record + 22] != flags) continue;
        std::fill(bytes.begin() + record, bytes.begin() + record + 1024, 0);
        test::WriteFile(image, bytes);
        return true;
    }
    return false;
}

TEST(NtfsVolumeCli, FolderIndexesNameChildrenWhoseRecordsAreGone) {
    // The records of one of 512 subfolders and of a file are wiped; the folders' $I30 indexes
    // (root and allocation blocks) still name them.
    TempDir dir;
    const auto image = test::UnpackBasicFixture(dir, "ntfs-hard");
    ASSERT_TRUE(WipeRecordNamed(image, u"folder-321", 3));
    ASSERT_TRUE(WipeRecordNamed(image, u"last.txt", 1));
    std::string out;
    ASSERT_EQ(test::RunCommand(std::string(VOS_CLI_PATH) + " basic '" + image.string() +
                                   "' --list --json 2>/dev/null",
                               &out),
              0);
    const auto doc = nlohmann::json::parse(out);
    const nlohmann::json* many = nullptr;
    for (const auto& f : doc["tree"]["folders"])
        if (f["name"] == "Many") many = &f;
    ASSERT_NE(many, nullptr);
    EXPECT_EQ((*many)["folders"].size(), 512u);
    bool sawLast = false;
    for (const auto& f : (*many)["folders"])
        if (f["name"] == "folder-512")
            for (const auto& file : f["files"])
                sawLast = sawLast || (file["name"] == "last.txt" && file["size"] == 990);
    EXPECT_TRUE(sawLast) << out.substr(0, 2000);
    // Its content went with the record: saved, it is counted as not saved whole.
    const auto dest = dir / "out";
    ASSERT_EQ(test::RunCommand(std::string(VOS_CLI_PATH) + " basic '" + image.string() +
                                   "' --save '" + dest.string() + "' --json 2>/dev/null",
                               &out),
              1);
    EXPECT_EQ(nlohmann::json::parse(out)["save"]["filesFailed"], 1);
    EXPECT_TRUE(std::filesystem::is_directory(dest / "Many" / "folder-321"));
}

TEST(NtfsVolumeCli, HardLinksMatchTheSleuthKit) {
    if (!test::HaveTool("fls")) GTEST_SKIP() << "The Sleuth Kit is not installed";
    TempDir dir;
    const auto image = test::UnpackBasicFixture(dir, "ntfs-hard");
    std::string fls, ours;
    ASSERT_EQ(test::RunCommand("fls -r -p '" + image.string() + "' | grep -c 'Links/'", &fls), 0);
    ASSERT_EQ(
        test::RunCommand(std::string(VOS_CLI_PATH) + " basic '" + image.string() +
                             "' --list 2>/dev/null | grep -cE 'name-[0-9]+\\.txt|target\\.txt'",
                         &ours),
        0);
    EXPECT_EQ(std::stoi(fls), 100);
    EXPECT_EQ(std::stoi(ours), 100);
}

} // namespace
} // namespace vos
