// End-to-end runs of `vosterine partitions` and `vosterine params`.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// Runs the command-line program end to end through test::RunCli, which hands back its exit code,
// standard output and standard error, and checks what `partitions` and `params` print as text and
// as JSON. Exit code 0 means a result, 1 means the input was read but nothing could be worked out,
// and 2 means bad usage or unreadable input, reported as exactly one line on standard error with
// nothing on standard output. Quote wraps a path in single quotes so the shell that runs the
// command line takes it as one argument even when it holds spaces.
std::string Quote(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

TEST(PartitionsCli, ListsPartitionsAsTextAndJson) {
    const auto img = test::FixtureImage("images/extended-disk.img");
    auto r = test::RunCli("partitions " + Quote(img));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The text form names each partition by number and file system and prints its size in MB.
    EXPECT_NE(r.out.find("Partition - 3 ( FAT16 )"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("20.00 MB"), std::string::npos) << r.out;

    r = test::RunCli("partitions " + Quote(img) + " --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    // The fixture's table gives three partitions; index 1 is the second, whose JSON text matches
    // the text form's label.
    ASSERT_EQ(doc["partitions"].size(), 3u);
    EXPECT_EQ(doc["partitions"][1]["text"], "Partition - 2 ( FAT16 )");
    EXPECT_EQ(doc["partitions"][1]["start"], 36864);
    EXPECT_EQ(doc["partitions"][1]["end"], 77824);
    // 77824 − 36864 = 40960 sectors of 512 bytes is 20971520 bytes, printed as 20.00 MB, so one MB
    // here is 1048576 bytes.
    EXPECT_EQ(doc["partitions"][1]["size"], "20.00 MB");
}

TEST(ParamsCli, PrintsFieldNamesFromBootRecordOrRange) {
    const auto img = test::FixtureImage("images/sample-card.img");
    // With --partition the geometry comes from that partition's boot record, and the JSON says so
    // in "source".
    auto r = test::RunCli("params " + Quote(img) + " --partition 1 --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["source"], "boot record");
    EXPECT_EQ(doc["params"]["firstFAT"], 2052);
    EXPECT_EQ(doc["params"]["Cluster0Start"], 2140);
    EXPECT_EQ(doc["params"]["RootStartSec"], 2116);

    // An explicit range plus --fs takes the same path without the table and reaches the same
    // Cluster0Start of 2140 as the boot record.
    r = test::RunCli("params " + Quote(img) + " --start 2048 --end 32768 --fs FAT16");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Cluster0Start"), std::string::npos);
    EXPECT_NE(r.out.find("2140"), std::string::npos);
}

TEST(ParamsCli, FallsBackToEstimateWithoutBootSector) {
    test::TempDir dir;
    auto bytes = test::ReadFile(test::FixtureImage("images/sample-card.img"));
    // Zeroes sector 2048, the first sector of the range given below, so there is no boot record to
    // read and the program must estimate. The estimate still lands on 2140.
    std::fill_n(bytes.begin() + 2048 * 512, 512, 0);
    test::WriteFile(dir / "card.img", bytes);
    auto r = test::RunCli("params " + Quote(dir / "card.img") +
                          " --start 2048 --end 32768 --fs FAT16 --json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["source"], "estimate");
    EXPECT_EQ(doc["params"]["Cluster0Start"], 2140);

    // Nothing to estimate from: the message and exit code 1.
    test::WriteFile(dir / "blank.img", std::vector<std::uint8_t>(40000 * 512, 0));
    r = test::RunCli("params " + Quote(dir / "blank.img") + " --start 0 --end 40000 --fs FAT32");
    // Exit code 1, not 2: the arguments were valid, but an all-zero FAT32 range leaves nothing to
    // estimate from.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Unable to calculate partition parameters."), std::string::npos) << r.err;
}

TEST(Cli, BadInputGivesOneLineReasonAndExitCode2) {
    test::TempDir dir;
    test::WriteFile(dir / "random.img", std::vector<std::uint8_t>(64 * 512, 0x5A));
    test::WriteFile(dir / "empty.img", {});
    const auto card = Quote(test::FixtureImage("images/sample-card.img"));
    struct Case {
        std::string args;
        std::string says;
    };
    // Each case pairs arguments with a fragment its error line must contain. They cover a missing
    // path, a folder, an empty file, data with no known partition, and missing or contradictory
    // options for both commands. An unknown command counts as well, and its line must name that
    // command.
    const Case cases[] = {
        {"partitions /nonexistent/card.img", "no such device or image file"},
        {"partitions " + Quote(dir.Path()), "is a folder"},
        {"partitions " + Quote(dir / "empty.img"), "is empty"},
        {"partitions " + Quote(dir / "random.img"), "no FAT16, FAT32 or NTFS partition"},
        {"partitions", "DEVICE is required"},
        {"params " + card, "give --partition N"},
        {"params " + card + " --partition 4", "there is no partition 4"},
        {"params " + card + " --start 5 --fs FAT16", "--start, --end and --fs"},
        {"params " + card + " --start 5 --end 9 --fs EXT4", "EXT4"},
        {"nosuchcommand", "nosuchcommand"},
    };
    for (const auto& c : cases) {
        const auto r = test::RunCli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
        // Exactly one newline on standard error: the reason is a single line with no usage text or
        // trace after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
}

TEST(Cli, PermissionDeniedIsSaidPlainly) {
    test::TempDir dir;
    test::WriteFile(dir / "locked.img", std::vector<std::uint8_t>(512, 0));
    std::filesystem::permissions(dir / "locked.img", std::filesystem::perms::none);
    // Root reads every file, so as root the program runs as "nobody" for this case.
    std::string prefix;
    // As root the permission bits would not stop the read, so the program is started under uid and
    // gid 65534 with no supplementary groups. If setpriv cannot be found the case is skipped.
    if (::geteuid() == 0) {
        if (test::RunCommand("command -v setpriv >/dev/null") != 0)
            GTEST_SKIP() << "setpriv is missing";
        prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // The temporary folder must be traversable by that user. Otherwise the open would fail on
        // the folder rather than on the locked file itself.
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
    }
    std::string out;
    // Runs the binary directly instead of through RunCli so the setpriv prefix can be put in
    // front. 2>&1 folds the error line into the captured output.
    EXPECT_EQ(test::RunCommand(prefix + "'" + VOS_CLI_PATH + "' partitions " +
                                   Quote(dir / "locked.img") + " 2>&1",
                               &out),
              2);
    EXPECT_NE(
        out.find("permission denied \xE2\x80\x94 run as root or add your user to the disk group"),
        std::string::npos)
        << out;
}

} // namespace
} // namespace vos
