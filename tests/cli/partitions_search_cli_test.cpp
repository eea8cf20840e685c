// `vosterine partitions DEVICE --search standard|advanced` on card images with wiped tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "basic/fixtures.h"
#include "support/cli_runner.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

std::string Cli() {
    return VOS_CLI_PATH;
}

// Shares one temporary folder across the whole suite. SetUpTestSuite fills it once by running the
// fixture script, and every test then reads images from it by name. The pointer is static so the
// suite-level hooks and the tests see the same folder. TearDownTestSuite deletes it, which removes
// the images.
class PartitionsSearchCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        const std::string script =
            std::string(VOS_FIXTURE_DIR) + "/partitions/make_lost_partition_images.sh";
        // The script's own output is thrown away; only its exit status decides whether the images
        // were made.
        ASSERT_EQ(
            test::RunCommand("'" + script + "' '" + dir_->Path().string() + "' >/dev/null 2>&1"),
            0);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Only builds the path: the file need not exist, and some tests pass a name the script never
    // made.
    static std::string Image(const std::string& name) { return (dir_->Path() / name).string(); }
    static test::TempDir* dir_;
};
test::TempDir* PartitionsSearchCli::dir_ = nullptr;

TEST_F(PartitionsSearchCli, JsonListsFoundPartitionsAndMessage) {
    // RunCommand returns the shell's exit status and, given a string, stores what the command
    // printed.
    std::string out;
    ASSERT_EQ(test::RunCommand(Cli() + " partitions '" + Image("wiped2048.img") +
                                   "' --search advanced --json",
                               &out),
              0);
    const auto doc = nlohmann::json::parse(out);
    // "found" counts partitions the search added. The per-partition "found" flag marks the one
    // that came from the search and not from a table.
    EXPECT_EQ(doc["found"], 1);
    EXPECT_EQ(doc["outcome"], "completed");
    ASSERT_EQ(doc["partitions"].size(), 1u);
    EXPECT_EQ(doc["partitions"][0]["text"], "Partition - 1 ( FAT32 )");
    EXPECT_EQ(doc["partitions"][0]["start"], 2048);
    EXPECT_EQ(doc["partitions"][0]["found"], true);
    const std::string message = doc["message"];
    // rfind with position 0 only matches at the very start, so this checks that the message begins
    // with that text.
    EXPECT_EQ(message.rfind("Found 1 more partitions in selected Disk ( Disk - ", 0), 0u)
        << message;
}

// When the search finds nothing, the whole disk is still offered as partition 1 at sector 0,
// labelled as the whole disk. The exit code is 1, as for any run that ends without a result.
TEST_F(PartitionsSearchCli, NothingFoundGivesWholeDiskAndExitOne) {
    std::string out;
    EXPECT_EQ(test::RunCommand(Cli() + " partitions '" + Image("blank.img") + "' --search standard",
                               &out),
              1);
    // The text form pads its columns, so the exact spacing between "start" and the sector number
    // is part of what is checked.
    EXPECT_NE(out.find("Partition - 1 ( FAT32 )  start            0"), std::string::npos) << out;
    EXPECT_NE(out.find("(whole disk)"), std::string::npos) << out;
    EXPECT_NE(out.find("No more partitions found in selected Disk ( Disk - "), std::string::npos)
        << out;
}

TEST_F(PartitionsSearchCli, BadUsageAndUnreadableInput) {
    std::string out;
    // An unknown --search value is a usage error, exit code 2.
    EXPECT_EQ(test::RunCommand(
                  Cli() + " partitions '" + Image("blank.img") + "' --search fast 2>&1", &out),
              2);
    EXPECT_EQ(test::RunCommand(Cli() + " partitions '" + Image("missing.img") +
                                   "' --search standard 2>&1",
                               &out),
              2);
    EXPECT_NE(out.find("no such device or image file"), std::string::npos) << out;
    // Without --search a wiped table is an error that says what to do.
    EXPECT_EQ(test::RunCommand(Cli() + " partitions '" + Image("wiped63.img") + "' 2>&1", &out), 2);
    EXPECT_NE(out.find("--search standard"), std::string::npos) << out;
}

TEST_F(PartitionsSearchCli, OtherFileSystemsAreListedWithTheirTypeAndWhyNotSearched) {
    // Disks made by sfdisk, mkfs.ext4, mkswap and mkfs.vfat: one FAT32 partition among Linux ones.
    if (!std::filesystem::exists(Image("linux-gpt.img"))) GTEST_SKIP() << "mkfs.ext4 is missing";
    struct Other {
        std::string type;
        std::uint64_t start;
        std::string reasonStart;
    };
    struct Case {
        std::string image;
        std::uint64_t fatEnd;
        std::vector<Other> others;
    };
    // Each image holds one FAT32 partition starting at 26624 among partitions of other types.
    // "others" lists those in order of start sector, each with the start of the reason it was not
    // searched. The GPT and MBR images end their FAT32 partition one sector apart, 43007 against
    // 43008.
    const Case cases[] = {
        {"linux-gpt.img",
         43007,
         {{"ext4", 2048, "ext4 is not a file system this program reads"},
          {"Linux swap", 18432, "swap space holds no files"},
          {"Linux LVM (E6D6D379-F507-44C2-A23C-238F2A3DF928)", 43008, "no FAT12, FAT16"}}},
        {"linux-mbr.img",
         43008,
         {{"ext4", 2048, "ext4 is not"},
          {"Linux swap", 18432, "swap space holds no files"},
          {"ext3", 45056, "ext3 is not"},
          {"type 0x42", 55296, "no FAT12, FAT16, FAT32, NTFS or exFAT boot sector"}}},
    };
    for (const Case& c : cases) {
        std::string out;
        ASSERT_EQ(test::RunCommand(Cli() + " partitions '" + Image(c.image) + "' --json", &out), 0)
            << c.image << out;
        const auto doc = nlohmann::json::parse(out);
        ASSERT_EQ(doc["partitions"].size(), 1u) << c.image;
        EXPECT_EQ(doc["partitions"][0]["text"], "Partition - 1 ( FAT32 )");
        EXPECT_EQ(doc["partitions"][0]["start"], 26624);
        EXPECT_EQ(doc["partitions"][0]["end"], c.fatEnd);
        ASSERT_EQ(doc["otherPartitions"].size(), c.others.size()) << c.image << out;
        for (std::size_t i = 0; i < c.others.size(); ++i) {
            const auto& row = doc["otherPartitions"][i];
            EXPECT_EQ(row["type"], c.others[i].type) << c.image;
            EXPECT_EQ(row["start"], c.others[i].start) << c.image;
            EXPECT_EQ(row["searched"], false);
            // The reason is compared as a prefix, so only its opening words are fixed and the rest
            // of the sentence may vary.
            EXPECT_EQ(row["reason"].get<std::string>().rfind(c.others[i].reasonStart, 0), 0u)
                << c.image << ": " << row["reason"];
        }
        // The same image as text: other partitions appear in the column layout with the reason in
        // parentheses.
        ASSERT_EQ(test::RunCommand(Cli() + " partitions '" + Image(c.image) + "'", &out), 0);
        EXPECT_NE(out.find("Linux swap               start        18432"), std::string::npos)
            << out;
        EXPECT_NE(out.find("(not searched: swap space holds no files)"), std::string::npos) << out;
    }

    // A table of other file systems only: listed, with what to do, exit code 1, one JSON document.
    auto bytes = test::ReadFile(Image("linux-mbr.img"));
    // The MBR table starts at byte 446 with 16-byte entries, and the type byte sits 4 bytes into
    // an entry. This rewrites the third entry's type, which is the FAT32 partition's. The next
    // line zeroes that partition's first sector at 26624.
    bytes[446 + 2 * 16 + 4] = 0x83; // the FAT32 partition's type, and its boot sector wiped
    std::fill_n(bytes.begin() + 26624 * 512, 512, 0);
    const std::string linuxOnly = Image("linux-only.img");
    test::WriteFile(linuxOnly, bytes);
    std::string out;
    // With no FAT partition left there is nothing to list as a partition: exit code 1, an empty
    // "partitions" array, and 4 + 1 = 5 other partitions, the retyped one included.
    EXPECT_EQ(test::RunCommand(Cli() + " partitions '" + linuxOnly + "' --json", &out), 1);
    const auto doc = nlohmann::json::parse(out);
    EXPECT_TRUE(doc["partitions"].empty());
    EXPECT_EQ(doc["otherPartitions"].size(), 5u);
    EXPECT_NE(doc["message"].get<std::string>().find("--search standard"), std::string::npos);
    EXPECT_EQ(test::RunCommand(Cli() + " partitions '" + linuxOnly + "'", &out), 1);
    EXPECT_NE(out.find("ext3                     start        45056"), std::string::npos) << out;
}

TEST_F(PartitionsSearchCli, DrivesShowsOtherFileSystemsUnderTheirDiskAsPartitionsDoes) {
    if (!std::filesystem::exists(Image("linux-gpt.img"))) GTEST_SKIP() << "mkfs.ext4 is missing";
    // Points the sysfs root at a folder that does not exist and mountinfo at an empty file, so
    // `drives` sees no disks of the machine it runs on, only the image given.
    const std::string noMachine = "VOS_SYSFS_ROOT=/nonexistent VOS_MOUNTINFO=/dev/null ";
    for (const char* image : {"linux-gpt.img", "linux-mbr.img"}) {
        SCOPED_TRACE(image);
        std::string out;
        ASSERT_EQ(
            test::RunCommand(noMachine + Cli() + " partitions '" + Image(image) + "' --json", &out),
            0);
        const auto others = nlohmann::json::parse(out)["otherPartitions"];
        ASSERT_EQ(test::RunCommand(
                      noMachine + Cli() + " drives --image '" + Image(image) + "' --json", &out),
                  0)
            << out;
        const auto doc = nlohmann::json::parse(out);
        // The image's disk sits at the first child of the first child of the tree root.
        const auto& disk = doc["tree"]["children"][0]["children"][0];
        // The FAT32 partition first, then one item per partition that no search reads, each with
        // the type and reason `partitions` gives, never counted as a partition.
        ASSERT_EQ(disk["children"].size(), 1 + others.size()) << disk.dump(1);
        EXPECT_EQ(disk["children"][0]["text"], "Partition - 1 ( FAT32 )");
        EXPECT_FALSE(disk["children"][0].contains("reason"));
        for (std::size_t i = 0; i < others.size(); ++i) {
            const auto& item = disk["children"][i + 1];
            EXPECT_EQ(item["text"], others[i]["type"].get<std::string>() + " (not searched)");
            EXPECT_EQ(item["type"], others[i]["type"]);
            EXPECT_EQ(item["reason"], others[i]["reason"]);
            EXPECT_EQ(item["searched"], false);
            // properties[2] holds the start sector as a string, so the integer from `partitions`
            // is turned into text before comparing.
            EXPECT_EQ(item["properties"][2]["value"],
                      std::to_string(others[i]["start"].get<int>()));
        }
        EXPECT_TRUE(doc["messages"].empty()) << doc["messages"];

        ASSERT_EQ(
            test::RunCommand(noMachine + Cli() + " drives --image '" + Image(image) + "'", &out),
            0);
        // In the drives text each item ends at the newline, and other file systems are shown by
        // type with the same reason `partitions` gives.
        EXPECT_NE(out.find("Partition - 1 ( FAT32 )\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Linux swap  (not searched: swap space holds no files)\n"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("ext4  (not searched: ext4 is not a file system this program reads"),
                  std::string::npos)
            << out;
    }
}

// Runs without the fixture class: it builds its own card from the unpacked "basic" FAT32 fixture.
TEST(LostPartitionCli, BasicAndDeepSearchThePartitionTheLostPartitionSearchFinds) {
    // A FAT32 card at 1 MiB whose table and boot sector were wiped; the boot sector's backup six
    // sectors on survives.
    test::TempDir dir;
    const auto image = test::UnpackFixture(dir, "basic", "fat32");
    auto bytes = test::ReadFile(image);
    // Zeroes sector 0, which removes the table, then sector 2048, the partition's first sector.
    // That leaves only the backup the comment above describes.
    std::fill_n(bytes.begin(), 512, 0);
    std::fill_n(bytes.begin() + 2048 * 512, 512, 0);
    const std::string card = (dir / "wiped.img").string();
    test::WriteFile(card, bytes);
    // The search is expected to end the partition at the image's sector count, the file size
    // divided by 512.
    const std::uint64_t end = bytes.size() / 512;

    auto r = test::RunCli("partitions '" + card + "' --search standard --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    ASSERT_EQ(doc["partitions"].size(), 1u);
    EXPECT_EQ(doc["partitions"][0]["fileSystem"], "FAT32");
    EXPECT_EQ(doc["partitions"][0]["start"], 2048);
    EXPECT_EQ(doc["partitions"][0]["end"], end);

    // basic without a selection searches that partition with the layout of its boot record.
    r = test::RunCli("basic '" + card + "' --list --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["fileSystem"], "FAT32");
    EXPECT_EQ(doc["start"], 2048);
    EXPECT_EQ(doc["end"], end);
    EXPECT_EQ(doc["parameters"], "boot record");
    EXPECT_EQ(doc["result"], "completed");
    const auto expected = test::ReadManifest("basic", "fat32");
    const std::string listed = doc["tree"].dump();
    // Manifest entries with a wildcard are skipped. Each other entry's last path component is
    // turned into a JSON string literal, quotes and escapes included, and looked for in the dumped
    // tree, so it must match a whole JSON string and not a fragment of one.
    for (const auto& e : expected)
        if (e.path.find('*') == std::string::npos) {
            const std::string leaf = e.path.substr(e.path.rfind('/') + 1);
            EXPECT_NE(listed.find(nlohmann::json(leaf).dump()), std::string::npos) << e.path;
        }

    // deep over the whole disk finds the same file system from the surviving copy.
    r = test::RunCli("deep '" + card + "' --fs FAT32 --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["result"], "completed");
    EXPECT_EQ(doc["foundFileSystems"], 1);
}

TEST_F(PartitionsSearchCli, OtherCommandsChooseFoundPartitionsByNumber) {
    // two.img has no table: its partitions come from the search the drive tree runs by itself.
    std::string out;
    ASSERT_EQ(
        test::RunCommand(Cli() + " params '" + Image("two.img") + "' --partition 2 --json", &out),
        0)
        << out;
    const auto doc = nlohmann::json::parse(out);
    EXPECT_EQ(doc["fileSystem"], "FAT16");
    // Start 6 × 16065 + 63 = 96453 and end 96453 + 29984 = 126437 come from the search, since
    // two.img has no table to read them from.
    EXPECT_EQ(doc["start"], 6 * 16065 + 63);
    EXPECT_EQ(doc["end"], 6 * 16065 + 63 + 29984);
    EXPECT_EQ(
        test::RunCommand(Cli() + " params '" + Image("two.img") + "' --partition 3 2>&1", &out), 2);
    EXPECT_NE(out.find("there is no partition 3 (the disk lists 2)"), std::string::npos) << out;
}

TEST_F(PartitionsSearchCli, InterruptStopsTheSearchAndKeepsTheResult) {
    // A huge sparse image keeps the Advanced search busy long enough to be interrupted.
    const std::string huge = Image("huge.img");
    // truncate makes a sparse 200 GB file that takes almost no space but is large enough that the
    // search is still running when it is interrupted.
    ASSERT_EQ(test::RunCommand("truncate -s 200G '" + huge + "'"), 0);
    std::string out;
    // The run is started in the background and sent SIGINT after one second; wait holds the test
    // until the process ends. Only the JSON file it leaves is checked, not its exit status or
    // printed output.
    test::RunCommand("(" + Cli() + " partitions '" + huge + "' --search advanced --json > '" +
                         huge + ".json' & p=$!; sleep 1; kill -INT $p; wait $p)",
                     &out);
    const auto doc = nlohmann::json::parse(test::ReadFile(huge + ".json"));
    EXPECT_EQ(doc["outcome"], "stopped");
    EXPECT_EQ(
        doc["message"].get<std::string>().rfind("No more partitions found in selected Disk", 0),
        0u);
    // An interrupted search that found nothing still offers the whole disk, just as a finished one
    // does.
    EXPECT_TRUE(doc["wholeDisk"].get<bool>());
}

TEST_F(PartitionsSearchCli, PermissionDeniedIsSaidPlainly) {
    // Root reads every file, so as root the program runs as "nobody" for this case.
    std::string prefix;
    if (::geteuid() == 0) {
        if (test::RunCommand("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "setpriv is missing";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        std::filesystem::permissions(dir_->Path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    }
    const std::string locked = Image("locked.img");
    // The locked image is a copy of wiped63.img with every permission bit cleared. The search is
    // what would read it, so the program has to fail on opening it.
    ASSERT_EQ(test::RunCommand("cp '" + Image("wiped63.img") + "' '" + locked + "' && chmod 000 '" +
                               locked + "'"),
              0);
    std::string out;
    EXPECT_EQ(test::RunCommand(
                  prefix + Cli() + " partitions '" + locked + "' --search standard 2>&1", &out),
              2);
    EXPECT_NE(
        out.find(locked +
                 ": permission denied \xE2\x80\x94 run as root or add your user to the disk group"),
        std::string::npos)
        << out;
}

} // namespace
} // namespace vos
