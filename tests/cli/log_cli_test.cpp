// End-to-end: a log saved by `basic --save-log` loads with `log` into the same tree and listings,
// and saves the same files; bad logs and missing drives give their reasons.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "basic/fixtures.h"
#include "support/cli_runner.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

std::string Q(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// The output from the tree on (the first line names the source and differs).
std::string FromTree(const std::string& out) {
    const auto at = out.find("\nRoot\n");
    return at == std::string::npos ? out : out.substr(at + 1);
}

TEST(LogCli, SavedLogLoadsIntoTheSameResults) {
    test::TempDir dir;
    const auto card = dir / "card.img";
    std::filesystem::copy_file(test::FixtureImage("images/sample-card.img"), card);
    const auto log = dir / "card.VKD";
    const auto scanned = test::RunCli("basic " + Q(card) + " --list --save-log " + Q(log));
    ASSERT_EQ(scanned.exitCode, 0) << scanned.err;
    EXPECT_NE(scanned.out.find("has been saved successfully."), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(log));

    const auto loaded = test::RunCli("log " + Q(log) + " --image " + Q(card) + " --list");
    ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("has been loaded successfully."), std::string::npos);
    std::string basicPart = FromTree(scanned.out);
    basicPart = basicPart.substr(0, basicPart.find("The Recovery scanning Log"));
    EXPECT_EQ(FromTree(loaded.out), basicPart);

    const auto json = test::RunCli("log " + Q(log) + " --image " + Q(card) + " --json --list");
    const auto basicJson = test::RunCli("basic " + Q(card) + " --json --list");
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["tree"],
              nlohmann::json::parse(basicJson.out)["tree"]);

    // Saving from the log writes the card's files, deleted ones included, byte for byte.
    const auto saved =
        test::RunCli("log " + Q(log) + " --image " + Q(card) + " --save " + Q(dir / "out"));
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_EQ(test::Sha256OfFile(dir / "out/DCIM/Camera/_MG_0002.JPG"),
              "34342295e8cc325d4fc4c756c207fced182c96ec81cd38d07c1b908cc6086367");
    EXPECT_EQ(test::Sha256OfFile(dir / "out/Documents/Old/_etter.txt"),
              "28a754ef808fbb3b1648e3a9a00f818c6c761c268166c8728fcd26793d40d4c5");
}

TEST(LogCli, BadLogsAndMissingDrives) {
    test::TempDir dir;
    const auto card = dir / "card.img";
    std::filesystem::copy_file(test::FixtureImage("images/sample-card.img"), card);
    const auto log = dir / "card.VKD";
    ASSERT_EQ(test::RunCli("basic " + Q(card) + " --save-log " + Q(log)).exitCode, 0);
    test::WriteFile(dir / "junk.VKD", {0xFF, 0xFE, 0xFF, 0x01, 'x', 0});
    struct Case {
        std::string args;
        int code;
        std::string says;
    };
    const Case cases[] = {
        {"log " + Q(log), 2, "Original Media has been moved or removed."},
        {"log " + Q(dir / "junk.VKD") + " --image " + Q(card), 2, "invalid or corrupted"},
        {"log " + Q(dir / "none.VKD"), 2, "cannot be read"},
        {"log", 2, "FILE is required"},
    };
    for (const auto& c : cases) {
        const auto r = test::RunCli(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << "\n" << r.err;
    }
    // A log that cannot be written (its folder is missing) says so; the scan's output stays.
    const auto r = test::RunCli("basic " + Q(card) + " --save-log " + Q(dir / "missing/x.VKD"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the log cannot be written"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Root"), std::string::npos);
    // ... and a save asked for with it still happens.
    const auto saved = test::RunCli("basic " + Q(card) + " --json --save " + Q(dir / "out") +
                                    " --save-log " + Q(dir / "missing/x.VKD"));
    EXPECT_EQ(saved.exitCode, 1) << saved.err;
    const auto doc = nlohmann::json::parse(saved.out);
    EXPECT_EQ(doc["log"]["saved"], false);
    ASSERT_TRUE(doc.contains("save")) << saved.out;
    EXPECT_GT(doc["save"]["filesSaved"].get<int>(), 0);
    EXPECT_EQ(doc["save"]["filesFailed"], 0);
}

} // namespace
} // namespace vos

namespace vos {
namespace {

// A Deep result comes back from its log with every found file system: the same listings, and
// the same files saved (the reformatted card's old folders, the NTFS card without boot sectors).
TEST(LogCli, DeepLogsLoadWithTheirFileSystems) {
    struct Case {
        const char* image;
        const char* fs;
        // Sectors cut off the image's end: a file system that states more sectors than the
        // image holds (images are often made one sector short) comes back from its log too.
        std::uintmax_t cutSectors = 0;
    };
    for (const Case c : {Case{"fat32-reformat", "FAT32"}, Case{"ntfs-noboot", "NTFS"},
                         Case{"fat32-reformat", "FAT32", 1}}) {
        SCOPED_TRACE(std::string(c.image) + " cut by " + std::to_string(c.cutSectors));
        test::TempDir dir;
        const auto image = test::UnpackFixture(dir, "deep", c.image);
        if (c.cutSectors)
            std::filesystem::resize_file(image,
                                         std::filesystem::file_size(image) - 512 * c.cutSectors);
        const auto log = dir / "deep.VKD";
        const auto scanned =
            test::RunCli("deep " + Q(image) + " --fs " + c.fs + " --list --save-log " + Q(log));
        ASSERT_EQ(scanned.exitCode, 0) << c.image << scanned.err;
        const auto loaded = test::RunCli("log " + Q(log) + " --image " + Q(image) + " --list");
        ASSERT_EQ(loaded.exitCode, 0) << c.image << loaded.err;
        EXPECT_NE(loaded.out.find("Deep Search of"), std::string::npos) << loaded.out;
        std::string deepPart = FromTree(scanned.out);
        deepPart = deepPart.substr(0, deepPart.find("The Recovery scanning Log"));
        EXPECT_EQ(FromTree(loaded.out), deepPart) << c.image;
        const auto saved =
            test::RunCli("log " + Q(log) + " --image " + Q(image) + " --save " + Q(dir / "out"));
        EXPECT_EQ(saved.exitCode, 0) << c.image << saved.err;
        const auto missing = test::MissingFiles(test::ReadManifest("deep", c.image), dir / "out");
        EXPECT_TRUE(missing.empty()) << c.image << ": " << (missing.empty() ? "" : missing.front());
    }
}

} // namespace
} // namespace vos
