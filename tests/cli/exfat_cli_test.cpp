// End-to-end runs of `vosterine` on the exFAT card made by mkfs.exfat and exfat-fuse: the partition
// of type 0x07 is listed as exFAT, its layout is shown, `basic --list --json` agrees with The
// Sleuth Kit's listing, and `basic --save` writes every live file and every deleted file whose
// clusters are intact with its exact content and full name, leaving the image untouched. `deep`
// rebuilds the same card with its boot region wiped or after a quick format, and the recovery
// logs of both searches load and save the same files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "basic/fixtures.h"
#include "fs/exfat/exfat_builder.h"
#include "fs/exfat/tsk_listing.h"
#include "support/cli_runner.h"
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

std::vector<std::uint8_t> Entry(std::uint8_t type) {
    std::vector<std::uint8_t> e(ExfatEntrySize, 0);
    e[0] = type;
    return e;
}

// Entry sets as other writers leave them: vendor entries in sets, volume GUID and padding
// entries, a NameLength shorter than the name, a set whose checksum a torn write broke (its name
// hash still matches), and a deleted set past a stray end of directory. (Names of 255 characters
// are left to the reader's own tests: fls cuts them short and lists nothing after them.)
std::vector<std::uint8_t> OtherWritersVolume() {
    test::ExfatBuilder b(256, 1);
    const std::uint32_t root = b.RootCluster();
    b.AppendEntries(root, Entry(0xA0));
    b.AppendEntries(root, Entry(0xA1));
    b.AddFile(root, u"vendor.jpg", test::SeededBytes(3000, 1), {.extraSecondaries = Entry(0xE0)});
    std::vector<std::uint8_t> two = Entry(0xE1);
    two[0x14] = 5; // the vendor allocation's cluster, never read for the name
    const auto e0 = Entry(0xE0);
    two.insert(two.end(), e0.begin(), e0.end());
    b.AddFile(root, u"alloc.mp4", test::SeededBytes(1500, 2), {.extraSecondaries = two});
    b.AddFile(root, u"short-name.txt", test::SeededBytes(200, 4), {.nameLength = 5});
    b.AddFile(root, u"gone-vendor.bin", test::SeededBytes(900, 5),
              {.deleted = true, .extraSecondaries = Entry(0xE0)});
    const auto torn = test::SeededBytes(700, 6);
    const std::uint32_t tornCluster = b.Allocate(1, false);
    b.Write(b.ClusterOffset(tornCluster), torn);
    auto tornSet =
        test::ExfatEntrySetBytes(u"torn.txt", tornCluster, torn.size(), {.nameHash = true});
    tornSet[12] ^= 0x01; // a modification time changed after the set was summed
    b.AppendEntries(root, tornSet);
    const std::uint32_t sub = b.AddFolder(root, u"Sub");
    b.AddFile(sub, u"kept.txt", test::SeededBytes(300, 7));
    b.AppendEntries(sub, Entry(0x00));
    b.AddFile(sub, u"after-end.txt", test::SeededBytes(400, 8), {.deleted = true});
    return b.Bytes();
}

// Folders of two clusters with a set that begins in the first and ends in the second: a live one
// along a FAT chain that goes back on the volume, a contiguous one (NoFatChain), and a deleted one
// whose old chain is whole.
std::vector<std::uint8_t> CrossingFoldersVolume() {
    test::ExfatBuilder b(256, 1);
    const std::uint32_t root = b.RootCluster();
    const auto folder = [&](const std::u16string& name, const std::vector<std::uint32_t>& clusters,
                            bool chained, bool deleted) {
        std::vector<std::uint8_t> entries;
        for (int i = 0; i < 12; ++i) {
            const auto content = test::SeededBytes(100 + 10 * i, 20 + i);
            const std::uint32_t c = b.Allocate(1, false);
            b.Write(b.ClusterOffset(c), content);
            if (deleted) b.SetBitmap(c, false);
            const std::u16string file = name + u"-" + static_cast<char16_t>(u'a' + i) + u".bin";
            const auto set =
                test::ExfatEntrySetBytes(file, c, content.size(), {.deleted = deleted});
            entries.insert(entries.end(), set.begin(), set.end());
        }
        b.WriteAcross(clusters, 0, entries);
        if (chained) b.LinkChain(clusters);
        if (deleted)
            for (std::uint32_t c : clusters) b.SetBitmap(c, false);
        b.AppendEntries(root, test::ExfatEntrySetBytes(name, clusters[0], 2 * b.ClusterBytes(),
                                                       {.attributes = ExfatAttrDirectory,
                                                        .deleted = deleted,
                                                        .noFatChain = !chained}));
    };
    const std::uint32_t second = b.Allocate(1, false);
    b.AddFile(root, u"between.bin", test::SeededBytes(1000, 9));
    const std::uint32_t first = b.Allocate(1, false);
    folder(u"Chained", {first, second}, true, false);
    const std::uint32_t contiguous = b.Allocate(2, false);
    folder(u"Contiguous", {contiguous, contiguous + 1}, false, false);
    const std::uint32_t goneFirst = b.Allocate(1, false);
    b.AddFile(root, u"between2.bin", test::SeededBytes(1000, 10));
    const std::uint32_t goneSecond = b.Allocate(1, false);
    folder(u"Gone", {goneFirst, goneSecond}, true, true);
    return b.Bytes();
}

// A disk image holding `volume` as partition 1 (type 0x07) at sector 2048.
std::filesystem::path CardOf(const TempDir& dir, const std::string& name,
                             const std::vector<std::uint8_t>& volume) {
    constexpr std::size_t VolumeOffset = 2048 * 512;
    // Sized whole first: GCC 12 at -O3 takes an insert at the end for an overflow (a false
    // -Warray-bounds).
    std::vector<std::uint8_t> disk(VolumeOffset + volume.size(), 0);
    const std::uint32_t sectors = static_cast<std::uint32_t>(volume.size() / 512);
    disk[446 + 4] = 0x07;
    for (int i = 0; i < 4; ++i) {
        disk[446 + 8 + i] = static_cast<std::uint8_t>(2048u >> (8 * i));
        disk[446 + 12 + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
    }
    disk[510] = 0x55;
    disk[511] = 0xAA;
    std::copy(volume.begin(), volume.end(), disk.begin() + VolumeOffset);
    const auto path = dir / name;
    test::WriteFile(path, disk);
    return path;
}

TEST(ExfatCli, ListingAgreesWithTheSleuthKit) {
    if (!test::HaveTool("fls")) GTEST_SKIP() << "The Sleuth Kit is not installed";
    TempDir dir;
    const struct {
        const char* what;
        std::filesystem::path image;
        std::size_t atLeast; // rows fls lists
    } cases[] = {
        {"mkfs.exfat card filled through exfat-fuse", test::FixtureImage("exfat/exfat-card.img"),
         300},
        {"entry sets as other writers leave them", CardOf(dir, "writers.img", OtherWritersVolume()),
         8},
        {"sets crossing into a folder's next cluster",
         CardOf(dir, "crossing.img", CrossingFoldersVolume()), 41},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        ASSERT_EQ(RunVos("basic '" + c.image.string() + "' --list --json", &out), 0) << out;
        std::map<std::string, test::TskRow> ours;
        Flatten(nlohmann::json::parse(out)["tree"], "", ours);
        const auto theirs = test::TskListing(c.image, 2048);
        ASSERT_GE(theirs.size(), c.atLeast);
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

std::string Q(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// The card with `sectors` sectors from the start of its volume (sector 2048) zeroed.
std::filesystem::path WipedCard(const TempDir& dir, std::uint64_t sectors) {
    const auto image = test::UnpackFixture(dir, "exfat", "exfat-card");
    auto bytes = test::ReadFile(image);
    std::fill_n(bytes.begin() + 2048 * 512, sectors * 512, 0);
    test::WriteFile(image, bytes);
    return image;
}

// A save from a log written by --save-log writes every file of the card again, byte for byte.
void ExpectLogSavesTheCard(const TempDir& dir, const std::filesystem::path& log,
                           const std::filesystem::path& image) {
    const auto dest = dir / "from-log";
    const auto r = test::RunCli("log " + Q(log) + " --image " + Q(image) + " --save " + Q(dest));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto missing = test::MissingFiles(test::ReadManifest("exfat", "exfat-card"), dest);
    EXPECT_TRUE(missing.empty()) << "not saved from the log: " << ::testing::PrintToString(missing);
}

TEST(ExfatCli, BasicLogLoadsAndSavesTheSameFiles) {
    TempDir dir;
    const auto image = test::UnpackFixture(dir, "exfat", "exfat-card");
    const auto log = dir / "card.VKD";
    const auto r = test::RunCli("basic " + Q(image) + " --save-log " + Q(log));
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ExpectLogSavesTheCard(dir, log, image);
}

// The boot region wiped: the main one only (the backup twelve sectors on describes the volume),
// or both (the layout is worked out from the entry sets). Either way the whole tree comes back,
// deleted folders included, and so does its log.
TEST(ExfatCli, DeepRebuildsACardWhoseBootRegionIsGone) {
    const struct {
        std::uint64_t wiped;
        const char* origin;
    } cases[] = {{12, "from its boot sector"}, {24, "inferred from its folders"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wiped);
        TempDir dir;
        const auto image = WipedCard(dir, c.wiped);
        ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
        const std::string before = test::Sha256OfFile(image);
        const auto dest = dir / "out";
        const auto log = dir / "deep.VKD";
        const auto r = test::RunCli("deep " + Q(image) + " --fs exFAT --save " + Q(dest) +
                                    " --save-log " + Q(log));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(test::Sha256OfFile(image), before) << "the scanned image was modified";
        EXPECT_NE(r.out.find("File system 1: exFAT, 8 sectors per cluster, cluster 0 at sector "
                             "6128, " +
                             std::string(c.origin)),
                  std::string::npos)
            << r.out;
        const auto missing = test::MissingFiles(test::ReadManifest("exfat", "exfat-card"), dest);
        EXPECT_TRUE(missing.empty())
            << "not recovered exactly: " << ::testing::PrintToString(missing);
        ExpectLogSavesTheCard(dir, log, image);
    }
}

// A quick format writes a new boot region, FAT, bitmap and root over the old ones; the old
// folders' entry sets stay in the heap and come back as lost folders, their files whole.
TEST(ExfatCli, DeepFindsTheOldFoldersOfAQuickFormattedCard) {
    if (!test::HaveTool("mkfs.exfat")) GTEST_SKIP() << "mkfs.exfat is not installed";
    TempDir dir;
    const auto image = test::UnpackFixture(dir, "exfat", "exfat-card");
    auto bytes = test::ReadFile(image);
    const auto part = dir / "part.img";
    test::WriteFile(part, std::vector<std::uint8_t>(bytes.begin() + 2048 * 512, bytes.end()));
    ASSERT_EQ(test::RunCommand("mkfs.exfat -c 4K -L NEWCARD " + Q(part) + " >/dev/null 2>&1"), 0);
    const auto formatted = test::ReadFile(part);
    std::copy(formatted.begin(), formatted.end(), bytes.begin() + 2048 * 512);
    test::WriteFile(image, bytes);

    const auto dest = dir / "out";
    const auto log = dir / "deep.VKD";
    const auto r = test::RunCli("deep " + Q(image) + " --fs exFAT --save " + Q(dest) +
                                " --save-log " + Q(log) + " --json");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    bool orphans = false;
    for (const auto& f : doc["tree"]["folders"])
        orphans = orphans || f["name"] == "KWX_Miscellaneous";
    EXPECT_TRUE(orphans) << r.out;
    // The old root was overwritten; every file that lived in a folder is found by its content.
    std::set<std::string> saved;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dest))
        if (e.is_regular_file()) saved.insert(test::Sha256OfFile(e.path()));
    int inFolders = 0, found = 0;
    for (const auto& f : test::ReadManifest("exfat", "exfat-card")) {
        if (f.path.find('/') == std::string::npos) continue;
        ++inFolders;
        found += saved.count(f.sha256) ? 1 : 0;
    }
    EXPECT_EQ(found, inFolders);
    EXPECT_GE(saved.size(), 290u) << "most of the 300 files of the old Docs folder";
    // The log names the lost folders, so loading it reads the same ones again.
    const auto again = test::RunCli("log " + Q(log) + " --image " + Q(image) + " --json --save " +
                                    Q(dir / "from-log"));
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(nlohmann::json::parse(again.out)["save"]["filesSaved"], doc["save"]["filesSaved"]);
}

} // namespace
} // namespace vos
