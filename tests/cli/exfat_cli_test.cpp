// End-to-end runs of `vosterine` on the exFAT card made by mkfs.exfat and exfat-fuse: the partition
// of type 0x07 is listed as exFAT, its layout is shown, `basic --list --json` agrees with The
// Sleuth Kit's listing, and `basic --save` writes every live file and every deleted file whose
// clusters are intact with its exact content and full name, leaving the image untouched.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "basic/fixtures.h"
#include "fs/exfat/tsk_listing.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

using test::TempDir;

int RunVos(const std::string& args, std::string* out) {
    return test::RunCommand(std::string(VOS_CLI_PATH) + " " + args + " 2>/dev/null", out);
}

std::string Card() {
    return "'" + test::FixtureImage("exfat/exfat-card.img").string() + "'";
}

TEST(ExfatCli, PartitionListedAsExfatWithItsLayout) {
    std::string out;
    ASSERT_EQ(RunVos("partitions " + Card() + " --json", &out), 0) << out;
    EXPECT_NE(out.find("Partition - 1 ( exFAT )"), std::string::npos) << out;
    ASSERT_EQ(RunVos("params " + Card() + " --partition 1 --json", &out), 0) << out;
    const auto doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["fileSystem"], "exFAT");
    const auto& p = doc["params"];
    EXPECT_EQ(p["SPC"], 8);
    EXPECT_EQ(p["ClusterBytes"], 4096);
    EXPECT_EQ(p["Label"], "VOSEXFAT");
    EXPECT_EQ(p["BootRegion"], "main");
    // The heap begins at Cluster0Start + 2 clusters; fsstat puts it at 4096 of the volume.
    EXPECT_EQ(p["Cluster0Start"].get<std::uint64_t>() + 2 * 8, 2048u + 4096u);
    EXPECT_EQ(p["firstFAT"], 2048 + 2048);
    EXPECT_TRUE(p.contains("BitmapCluster"));
    EXPECT_TRUE(p.contains("UpcaseCluster"));
    EXPECT_TRUE(p.contains("VolumeSerialNumber"));
}

// Path -> (size, deleted, folder) from the tree `basic --list --json` prints.
void Flatten(const nlohmann::json& folder, const std::string& prefix,
             std::map<std::string, test::TskRow>& rows) {
    for (const auto& f : folder["files"])
        rows[prefix + f["name"].get<std::string>()] = {f["size"].get<std::uint64_t>(),
                                                       f["deleted"].get<bool>(), false};
    for (const auto& sub : folder["folders"]) {
        const std::string path = prefix + sub["name"].get<std::string>();
        rows[path] = {0, sub["deleted"].get<bool>(), true};
        Flatten(sub, path + "/", rows);
    }
}

TEST(ExfatCli, ListingAgreesWithTheSleuthKit) {
    if (!test::HaveTool("fls")) GTEST_SKIP() << "The Sleuth Kit is not installed";
    std::string out;
    ASSERT_EQ(RunVos("basic " + Card() + " --list --json", &out), 0) << out;
    std::map<std::string, test::TskRow> ours;
    Flatten(nlohmann::json::parse(out)["tree"], "", ours);
    const auto theirs = test::TskListing(test::FixtureImage("exfat/exfat-card.img"), 2048);
    ASSERT_GT(theirs.size(), 300u);
    EXPECT_EQ(ours.size(), theirs.size());
    for (const auto& [path, row] : theirs) {
        auto it = ours.find(path);
        ASSERT_NE(it, ours.end()) << path;
        EXPECT_EQ(it->second.deleted, row.deleted) << path;
        EXPECT_EQ(it->second.directory, row.directory) << path;
        if (!row.directory) {
            EXPECT_EQ(it->second.size, row.size) << path;
        }
    }
}

TEST(ExfatCli, SavesEveryLiveAndIntactDeletedFileExactly) {
    TempDir dir;
    const auto image = test::UnpackFixture(dir, "exfat", "exfat-card");
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    const std::string before = test::Sha256OfFile(image);
    const auto dest = dir / "out";
    std::string out;
    EXPECT_EQ(RunVos("basic '" + image.string() + "' --save '" + dest.string() + "' --json", &out),
              0)
        << out;
    EXPECT_EQ(test::Sha256OfFile(image), before) << "the scanned image was modified";
    const auto missing = test::MissingFiles(test::ReadManifest("exfat", "exfat-card"), dest);
    EXPECT_TRUE(missing.empty()) << "not recovered exactly: " << ::testing::PrintToString(missing);
    const auto doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["result"], "completed");
}

} // namespace
} // namespace vos
