// Logs written from real scans load back into the same tree, listings and saved files, and the
// loader's checks of the drive ask and refuse as they should.
#include <gtest/gtest.h>

#include <functional>

#include "basic/fixtures.h"
#include "engine/basic/basic_scan.h"
#include "engine/deep/deep_log.h"
#include "engine/output/save_items.h"
#include "engine/recovery/file_system_readers.h"
#include "engine/text/log_messages.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// The tree in pre-order as "depth:text" lines, with every folder's listing.
std::vector<std::string> Describe(SearchContext& ctx) {
    // Iterative pre-order walk. Children are pushed in reverse, so the first child is popped
    // first, giving the same order as recursion. Each node adds its depth:text line, its listing
    // rows as name|type|size|date|time, and the listing's counts text.
    std::vector<std::string> lines;
    struct Item {
        TreeHandle h;
        int depth;
    };
    std::vector<Item> stack{{ctx.tree.Root(), 0}};
    while (!stack.empty()) {
        const Item it = stack.back();
        stack.pop_back();
        const auto* node = ctx.tree.GetNode(it.h);
        // A handle with no node is skipped rather than dereferenced.
        if (!node) continue;
        lines.push_back(std::to_string(it.depth) + ":" + node->text);
        FolderListing listing;
        FillFolderListing(ctx, it.h, listing);
        for (const auto& r : listing.Rows())
            lines.push_back("  " + r.Name + "|" + r.Type() + "|" + r.Size() + "|" + r.Date() + "|" +
                            r.Time());
        lines.push_back("  " + listing.CountsText());
        for (auto c = node->children.rbegin(); c != node->children.rend(); ++c)
            stack.push_back({*c, it.depth + 1});
    }
    return lines;
}

// A drive list holding one disk image as disk `number`.
DriveContext DrivesWithImage(const std::filesystem::path& image, int number,
                             const std::string& signature) {
    // The signature goes at index 0 of DiskSignatures, while the image path goes at index number
    // of PhysicalDrivePaths.
    DriveContext drives;
    drives.DiskSignatures.push_back(signature);
    drives.PhysicalDrivePaths[static_cast<std::size_t>(number)] = image.string();
    return drives;
}

LogDriveFacts PhysicalFacts(const std::string& signature, int number) {
    LogDriveFacts f;
    // Physical tag, the signature as identity, the disk number and a final 0, the same shape as
    // BasicFatDocument's drive.
    f.drive = {LogTagPhysical, signature, static_cast<std::uint16_t>(number), 0};
    return f;
}

// Adapts OpenReadOnly to the opener that LoadRecoveryLog takes, which reports failure through
// error.
std::unique_ptr<SectorSource> Open(const std::string& path, int& error) {
    return OpenReadOnly(path, error);
}

class LogRoundTrip : public ::testing::TestWithParam<std::string> {};

// Scans a fixture, writes its log, loads the log against a drive list naming the same image, and
// then compares tree, parameters, listings and saved files.
TEST_P(LogRoundTrip, SameTreeListingsAndFiles) {
    test::TempDir dir;
    const auto image = test::UnpackBasicFixture(dir, GetParam());
    auto disk = FileSectorSource::Open(image.string());
    ASSERT_TRUE(disk);
    SearchContext scanned(*disk,
                          {GetParam() == "ntfs" ? FileSystemKind::Ntfs
                                                : (GetParam() == "fat32" ? FileSystemKind::Fat32
                                                                         : FileSystemKind::Fat16),
                           0, 0},
                          MakeFileSystemReader);
    // The fixture's own partition: the bare volumes start at 0, the FAT32 one is in a table.
    DiskPartitionList list;
    // The selection set below replaces the one built from the parameter, so the kind chosen above
    // only seeds the context.
    WalkPartitionTable(*disk, disk->SectorCount(), list);
    ASSERT_GE(list.PartitionCount, 1);
    scanned.selection = {list.FileSystems[0], list.Entries[0].StartSector,
                         list.Entries[0].EndSector};
    ASSERT_EQ(RunBasicScan(scanned, NullObserver()).result, BasicScanResult::Completed);

    // The same signature and disk number 3 go into both the log and the drive list, so the loader
    // finds the disk unchanged and shows only MsgLogLoaded.
    const std::string signature = "Disk Image File Device||  1.00 MB||2048||3";
    std::string error;
    ASSERT_TRUE(WriteRecoveryLogFile(
        dir / "scan.VKD", BuildRecoveryLogDocument(scanned, PhysicalFacts(signature, 3)), &error));

    DriveContext drives = DrivesWithImage(image, 3, signature);
    ScriptedPrompts prompts;
    LoadedRecoveryLog loaded;
    ASSERT_EQ(LoadRecoveryLog(dir / "scan.VKD", SearchKind::Basic, drives, prompts, Open, loaded),
              LogLoadResult::Loaded);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{MsgLogLoaded});
    SearchContext& restored = *loaded.context;
    EXPECT_EQ(restored.tree.NodeCount(), scanned.tree.NodeCount());
    EXPECT_EQ(restored.ScanParameters, scanned.ScanParameters);
    EXPECT_EQ(Describe(restored), Describe(scanned));

    // The files saved from the loaded log are the fixture's, byte for byte.
    ExtractionControl control;
    // The Rename policy keeps files from overwriting one another in out; every manifest file must
    // then be present there.
    SaveRecoveredTree(restored, dir / "out", ConflictPolicy::Rename, control, NullObserver());
    EXPECT_TRUE(test::MissingFiles(test::ReadManifest(GetParam()), dir / "out").empty());
}

// The same round trip runs on the FAT16, FAT32 and NTFS fixtures.
INSTANTIATE_TEST_SUITE_P(Fixtures, LogRoundTrip, ::testing::Values("fat16", "fat32", "ntfs"));

// A small log of `outline` on a blank image listed as disk 1 with `signature`.
struct SmallLog {
    test::TempDir dir;
    std::filesystem::path image = dir / "disk.img";
    std::filesystem::path log = dir / "small.VKD";
    RecoveryLogDocument doc;

    // The image is 64 zero sectors, and the document is a basic FAT32 log on physical disk 1 that
    // holds only the root.
    SmallLog(const std::string& signature = "Card||  3.73 GB||7811072||1") {
        test::WriteFile(image, std::vector<std::uint8_t>(64 * 512, 0));
        doc.selectionKind = "Hard Disk";
        doc.mode = LogModeBasic;
        doc.drive = {LogTagPhysical, signature, 1, 0};
        doc.fileSystem = doc.scanFileSystem = "FAT32";
        doc.scanParams.SPC = 8;
        doc.outline = {{0, "Root", std::nullopt}};
    }
    // ASSERT inside a void member ends only this call, so the calling test carries on after a
    // failed write.
    void Write() {
        std::string error;
        ASSERT_TRUE(WriteRecoveryLogFile(log, doc, &error)) << error;
    }
};

// Each outline node hangs under the latest node one level shallower, so the depth-1 node after C
// at depth 3 goes back to Root. Nodes are found by the record's own number and named by the
// record, not by the outline text.
TEST(LoadRecoveryLog, OutlinePlacesByDepthAndNamesByRecord) {
    SmallLog s;
    s.doc.outline.push_back({1, "A", LogNodeRecord{"A", 3, 0}});
    s.doc.outline.push_back({2, "B", LogNodeRecord{"B", 4, 3}});
    s.doc.outline.push_back({3, "C", LogNodeRecord{"C", 5, 4}});
    s.doc.outline.push_back({1, "shown text", LogNodeRecord{"RecordName", 6, 0}});
    s.doc.outline.push_back({2, "E", LogNodeRecord{"E", 7, 6}});
    s.doc.nodeCount = 5;
    s.Write();
    DriveContext drives = DrivesWithImage(s.image, 1, s.doc.drive.identity);
    ScriptedPrompts prompts;
    LoadedRecoveryLog loaded;
    ASSERT_EQ(LoadRecoveryLog(s.log, SearchKind::Basic, drives, prompts, Open, loaded),
              LogLoadResult::Loaded);
    const ResultTree& t = loaded.context->tree;
    // FindNode takes the record's own number, and the node's parent handle then leads to the
    // parent's text.
    auto parentText = [&](std::uint64_t self) {
        return t.GetNode(t.GetNode(t.FindNode(self))->parent)->text;
    };
    EXPECT_EQ(parentText(5), "B");
    EXPECT_EQ(parentText(6), "Root"); // one level deep again after three
    EXPECT_EQ(parentText(7), "RecordName");
    EXPECT_EQ(t.GetNode(t.FindNode(6))->text, "RecordName");
    EXPECT_TRUE(t.GetNode(t.Root())->expanded);
}

TEST(LoadRecoveryLog, DriveChecksAskAndRefuse) {
    struct Case {
        const char* name;
        std::vector<std::string> signatures; // the drive list now
        int pathNumber;                      // where the image is listed
        std::vector<bool> answers;
        LogLoadResult result;
        std::string firstShown;
    };
    const std::string logged = "Card||  3.73 GB||7811072||1";
    const std::string moved = "Card||  3.73 GB||7811072||2";
    // Same signature: loads quietly. Signature now at number 2: asks with old 1 and new 2, then
    // yes loads and no declines. A different signature, or none at all: MediaMoved.
    const Case cases[] = {
        {"same disk", {logged}, 1, {}, LogLoadResult::Loaded, MsgLogLoaded},
        {"number changed, yes",
         {moved},
         2,
         {true},
         LogLoadResult::Loaded,
         std::string(MsgLogDiskChangedStart) + "1" + MsgLogDiskChangedMiddle + "2" +
             MsgLogChangedEnd},
        {"number changed, no",
         {moved},
         2,
         {false},
         LogLoadResult::Declined,
         std::string(MsgLogDiskChangedStart) + "1" + MsgLogDiskChangedMiddle + "2" +
             MsgLogChangedEnd},
        {"another card",
         {"Other||  1.00 GB||2097152||1"},
         1,
         {},
         LogLoadResult::MediaMoved,
         MsgLogMediaMoved},
        {"nothing attached", {}, 1, {}, LogLoadResult::MediaMoved, MsgLogMediaMoved},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh log, always logged as disk 1 with the logged signature.
        SmallLog s(logged);
        s.Write();
        DriveContext drives;
        drives.DiskSignatures = c.signatures;
        // The image is listed at the case's number, so a moved disk is still reachable at 2.
        drives.PhysicalDrivePaths[static_cast<std::size_t>(c.pathNumber)] = s.image.string();
        ScriptedPrompts prompts;
        prompts.yesNoAnswers = c.answers;
        LoadedRecoveryLog loaded;
        EXPECT_EQ(LoadRecoveryLog(s.log, SearchKind::Basic, drives, prompts, Open, loaded),
                  c.result)
            << c.name;
        // Every case shows at least one message, and only the first one is compared.
        ASSERT_FALSE(prompts.shown.empty()) << c.name;
        EXPECT_EQ(prompts.shown.front(), c.firstShown) << c.name;
        if (c.result == LogLoadResult::Loaded) {
            EXPECT_EQ(loaded.devicePath, s.image.string()) << c.name;
        }
    }
}

// A logical log for /dev/sdb1 of size 7811072. The list holds another path of size 1000 and the
// image path carrying the logged size, and the question names both the logged path and the image
// path.
TEST(LoadRecoveryLog, VolumePathChangedAsksWithBothPaths) {
    SmallLog s;
    s.doc.selectionKind = "Logical";
    s.doc.drive = {LogTagLogical, "/dev/sdb1", 0, 7811072};
    s.Write();
    DriveContext drives;
    drives.LogicalVolumeList = {"/dev/sdc1|1000", s.image.string() + "|7811072"};
    ScriptedPrompts prompts;
    prompts.yesNoAnswers = {true};
    LoadedRecoveryLog loaded;
    ASSERT_EQ(LoadRecoveryLog(s.log, SearchKind::Basic, drives, prompts, Open, loaded),
              LogLoadResult::Loaded);
    EXPECT_EQ(prompts.shown.front(), std::string(MsgLogLetterChangedStart) + "/dev/sdb1" +
                                         MsgLogLetterChangedMiddle + s.image.string() +
                                         MsgLogChangedEnd);
    EXPECT_EQ(loaded.devicePath, s.image.string());
}

TEST(LoadRecoveryLog, ModesMagicAndDamage) {
    // A Deep log in the Basic dialog asks to switch; the log command (no dialog) just loads it.
    {
        // In the Basic dialog a Deep log gives OtherMode with the switch question; with no dialog
        // kind, or with the Deep kind, it loads.
        SmallLog s;
        s.doc.mode = LogModeDeep;
        s.Write();
        DriveContext drives = DrivesWithImage(s.image, 1, s.doc.drive.identity);
        ScriptedPrompts prompts;
        prompts.yesNoAnswers = {true};
        LoadedRecoveryLog loaded;
        EXPECT_EQ(LoadRecoveryLog(s.log, SearchKind::Basic, drives, prompts, Open, loaded),
                  LogLoadResult::OtherMode);
        EXPECT_EQ(prompts.shown, std::vector<std::string>{MsgLogSwitchToDeep});
        ScriptedPrompts quiet;
        EXPECT_EQ(LoadRecoveryLog(s.log, std::nullopt, drives, quiet, Open, loaded),
                  LogLoadResult::Loaded);
        ScriptedPrompts deep;
        EXPECT_EQ(LoadRecoveryLog(s.log, SearchKind::Deep, drives, deep, Open, loaded),
                  LogLoadResult::Loaded);
    }
    // Mode 3: the moved-or-removed message.
    {
        SmallLog s;
        s.doc.mode = 3;
        s.Write();
        DriveContext drives = DrivesWithImage(s.image, 1, s.doc.drive.identity);
        ScriptedPrompts prompts;
        LoadedRecoveryLog loaded;
        EXPECT_EQ(LoadRecoveryLog(s.log, SearchKind::Basic, drives, prompts, Open, loaded),
                  LogLoadResult::MediaMoved);
        EXPECT_EQ(prompts.shown, std::vector<std::string>{MsgLogMediaMoved});
    }
    // Wrong magic; a body cut short keeps the folders read before the cut.
    {
        SmallLog s;
        // 40 folders at depth 1 make the body long enough that a two-thirds cut falls inside the
        // outline.
        for (int i = 1; i <= 40; ++i)
            s.doc.outline.push_back(
                {1, "F" + std::to_string(i),
                 LogNodeRecord{"F" + std::to_string(i), static_cast<std::uint32_t>(i + 2), 0}});
        s.doc.nodeCount = 40;
        s.Write();
        DriveContext drives = DrivesWithImage(s.image, 1, s.doc.drive.identity);
        auto bytes = test::ReadFile(s.log);
        auto bad = bytes;
        // Byte 30 is the low byte of the magic's third unit (22 bytes of "Hard Disk", 4 of prefix,
        // then 4 more), and XOR 0x20 changes a letter's case.
        bad[4 + 2 * 9 + 4 + 4] ^= 0x20; // a letter of the magic text
        test::WriteFile(s.dir / "bad.VKD", bad);
        ScriptedPrompts prompts;
        LoadedRecoveryLog loaded;
        EXPECT_EQ(
            LoadRecoveryLog(s.dir / "bad.VKD", SearchKind::Basic, drives, prompts, Open, loaded),
            LogLoadResult::Invalid);
        EXPECT_EQ(prompts.shown, std::vector<std::string>{MsgLogInvalidSelectDrive});

        // The cut file gives Corrupt but keeps a partial tree of more than 10 and fewer than 40
        // nodes.
        bytes.resize(bytes.size() * 2 / 3);
        test::WriteFile(s.dir / "cut.VKD", bytes);
        ScriptedPrompts cutPrompts;
        LoadedRecoveryLog partial;
        EXPECT_EQ(LoadRecoveryLog(s.dir / "cut.VKD", SearchKind::Basic, drives, cutPrompts, Open,
                                  partial),
                  LogLoadResult::Corrupt);
        EXPECT_EQ(cutPrompts.shown, std::vector<std::string>{MsgLogCorrupted});
        ASSERT_TRUE(partial.context);
        EXPECT_GT(partial.context->tree.NodeCount(), 10u);
        EXPECT_LT(partial.context->tree.NodeCount(), 40u);
        // A missing file gives CannotOpen.
        EXPECT_EQ(LoadRecoveryLog(s.dir / "none.VKD", SearchKind::Basic, drives, cutPrompts, Open,
                                  partial),
                  LogLoadResult::CannotOpen);
    }
}

} // namespace
} // namespace vos

namespace vos {
namespace {

// Logs are files people exchange: parameters no medium can have are refused before anything
// walks them (a root of 0xFFFFFFFF sectors or clusters of 2^31 sectors once hung the loader).
TEST(HostileLog, AbsurdParametersAreRefusedAsInvalid) {
    // Each case starts from a real scan of a fresh fixture, spoils one value of the document and
    // writes it. The loader must then answer Corrupt with the corrupted message, set a problem
    // text and leave no results.
    struct Case {
        const char* fixture;
        const char* what;
        std::function<void(RecoveryLogDocument&)> spoil;
    };
    // 3 is not a power of two, 2^31 sectors per cluster is a value no medium uses, and swapping
    // start and end makes the partition run backwards.
    const std::vector<Case> cases = {
        {"fat16", "root sectors 0xFFFFFFFF", [](auto& d) { d.scanParams.RootSec = 0xFFFFFFFFu; }},
        {"fat16", "2^31 sectors per cluster", [](auto& d) { d.scanParams.SPC = 1u << 31; }},
        {"fat16", "cluster size not a power of two", [](auto& d) { d.scanParams.SPC = 3; }},
        {"fat16", "sectors per FAT beyond the partition",
         [](auto& d) { d.scanParams.SPF = 0xFFFFFFFFu; }},
        {"fat16", "root directory beyond the medium",
         [](auto& d) { d.scanParams.RootStartSec = 0xFFFFFFF0u; }},
        {"fat16", "partition beyond the medium", [](auto& d) { d.endSector = 0xFFFFFFF0u; }},
        {"fat16", "partition ending before it starts",
         [](auto& d) { std::swap(d.startSector, d.endSector); }},
        {"fat32", "first FAT beyond the partition",
         [](auto& d) { d.scanParams.firstFAT = 0xFFFFFFF0u; }},
        {"ntfs", "MFT beyond the medium", [](auto& d) { d.scanParams.MftStartSec = 0xFFFFFFF0u; }},
        {"ntfs", "2^31 sectors per cluster", [](auto& d) { d.scanParams.SPC = 1u << 31; }},
        {"ntfs", "a file record beyond the medium",
         [](auto& d) {
             // ASSERT here returns from the lambda only; the NTFS fixture must yield at least one
             // row for the spoil to apply.
             ASSERT_FALSE(d.ntfsRows.empty());
             // The row's first field holds three '|'-separated numbers, and the middle one becomes
             // 99999999999.
             d.ntfsRows[0][0] = "5|99999999999|1";
         }},
        {"ntfs", "a file record sector too large for 64 bits (once wrapped onto sector 1)",
         [](auto& d) {
             ASSERT_FALSE(d.ntfsRows.empty());
             // 18446744073709551617 is 2^64 + 1, two more than UINT64_MAX, so reduced to 64 bits
             // it would be 1.
             d.ntfsRows[0][0] = "5|18446744073709551617|1";
         }},
    };
    // SCOPED_TRACE labels every failure with the fixture and the spoiled value.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.what);
        test::TempDir dir;
        const auto image = test::UnpackBasicFixture(dir, c.fixture);
        auto disk = FileSectorSource::Open(image.string());
        ASSERT_TRUE(disk);
        DiskPartitionList list;
        WalkPartitionTable(*disk, disk->SectorCount(), list);
        ASSERT_GE(list.PartitionCount, 1);
        // The selection comes from the partition table walk, as in LogRoundTrip.
        SearchContext scanned(
            *disk, {list.FileSystems[0], list.Entries[0].StartSector, list.Entries[0].EndSector},
            MakeFileSystemReader);
        ASSERT_EQ(RunBasicScan(scanned, NullObserver()).result, BasicScanResult::Completed);
        const std::string signature = "Disk Image File Device||  1.00 MB||2048||3";
        RecoveryLogDocument doc = BuildRecoveryLogDocument(scanned, PhysicalFacts(signature, 3));
        c.spoil(doc);
        std::string error;
        // The writer accepts every spoiled document, so the refusal has to come from the loader.
        ASSERT_TRUE(WriteRecoveryLogFile(dir / "bad.VKD", doc, &error)) << error;

        DriveContext drives = DrivesWithImage(image, 3, signature);
        ScriptedPrompts prompts;
        LoadedRecoveryLog loaded;
        EXPECT_EQ(
            LoadRecoveryLog(dir / "bad.VKD", SearchKind::Basic, drives, prompts, Open, loaded),
            LogLoadResult::Corrupt);
        EXPECT_EQ(prompts.shown, std::vector<std::string>{MsgLogCorrupted});
        EXPECT_FALSE(loaded.problem.empty());
        EXPECT_EQ(loaded.Results(), nullptr); // nothing was rebuilt from it
    }
}

} // namespace
} // namespace vos
