// Recovering from a failing card: one unreadable sector costs that sector's bytes of one file,
// which is named; a card pulled out ends the scan as "media removed" and keeps what was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "basic/fixtures.h"
#include "engine/basic/basic_scan.h"
#include "engine/carving/carving_engine.h"
#include "engine/core/careful_read.h"
#include "engine/deep/deep_search.h"
#include "engine/log/log_format.h"
#include "engine/log/recovery_log.h"
#include "engine/output/save_items.h"
#include "engine/partitions/partition_table.h"
#include "engine/recovery/file_system_readers.h"
#include "support/faulty_image.h"

namespace vos {
namespace {

namespace fs = std::filesystem;

struct SaveRun {
    SaveSummary summary;
    std::vector<std::string> missing;
    std::uint64_t folders = 0;
};

SaveRun SaveAll(SearchContext& ctx, const fs::path& dest,
                const std::vector<test::ExpectedFile>& expected) {
    SaveRun run;
    ExtractionControl control;
    run.summary = SaveRecoveredTree(ctx, dest, ConflictPolicy::Rename, control, NullObserver());
    run.missing = test::MissingFiles(expected, dest);
    run.folders = ctx.tree.NodeCount();
    return run;
}

// A sector of the medium that holds the second sector of a file's content: found by looking the
// saved bytes up in the image, so it works the same on FAT and NTFS.
struct Victim {
    test::ExpectedFile file;
    std::uint64_t sector = 0;
    std::vector<std::uint8_t> content;
};

std::optional<Victim> PickVictim(const std::vector<std::uint8_t>& image, const fs::path& saved,
                                 const std::vector<test::ExpectedFile>& expected) {
    for (const test::ExpectedFile& e : expected) {
        if (e.deleted || e.size < 3 * SectorSize || e.path.find('*') != std::string::npos) continue;
        const fs::path path = saved / e.path;
        if (!fs::exists(path)) continue;
        Victim v{e, 0, test::ReadFile(path)};
        const std::uint8_t* probe = v.content.data() + SectorSize;
        if (std::all_of(probe, probe + SectorSize, [](std::uint8_t b) { return b == 0; })) continue;
        int hits = 0;
        for (std::uint64_t s = 0; s * SectorSize + SectorSize <= image.size(); ++s)
            if (std::memcmp(image.data() + s * SectorSize, probe, SectorSize) == 0) {
                v.sector = s;
                ++hits;
            }
        if (hits == 1) return v;
    }
    return std::nullopt;
}

struct FixtureCase {
    const char* folder;
    const char* name;
    FileSystemKind fileSystem;
    bool deep;
};

// "Basic_fat32", "Deep_ntfs_noboot": the test name of a case.
std::string FixtureCaseName(const ::testing::TestParamInfo<FixtureCase>& info) {
    std::string n = std::string(info.param.deep ? "Deep_" : "Basic_") + info.param.name;
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
}

class OneBadSector : public ::testing::TestWithParam<FixtureCase> {};

// One search of `device` as the case says, with a save below `dest`.
SaveRun Search(const FixtureCase& c, SectorSource& device, const fs::path& dest,
               const std::vector<test::ExpectedFile>& expected, std::string* result) {
    if (c.deep) {
        DeepSearch deep(device, {c.fileSystem, 0, device.SectorCount(), 0, device.SectorCount()});
        const DeepScanResult r = deep.Run(NullObserver());
        *result = r == DeepScanResult::Completed ? "completed" : "other";
        return SaveAll(deep.ctx, dest, expected);
    }
    // The fixture's first partition, as `vosterine basic` takes it.
    DiskPartitionList list;
    WalkPartitionTable(device, device.SectorCount(), list);
    PartitionSelection selection{c.fileSystem, 0, device.SectorCount()};
    if (list.PartitionCount > 0)
        selection = {c.fileSystem, list.Entries[0].StartSector, list.Entries[0].EndSector};
    SearchContext ctx(device, selection, MakeFileSystemReader);
    const BasicScanReport r = RunBasicScan(ctx, NullObserver());
    *result = r.result == BasicScanResult::Completed ? "completed" : "other";
    return SaveAll(ctx, dest, expected);
}

TEST_P(OneBadSector, CostsThatSectorOfOneFileWhichIsNamed) {
    const FixtureCase c = GetParam();
    test::TempDir dir;
    const fs::path image = test::UnpackFixture(dir, c.folder, c.name);
    const auto expected = test::ReadManifest(c.folder, c.name);
    auto file = FileSectorSource::Open(image.string());
    ASSERT_TRUE(file);

    std::string result;
    const SaveRun clean = Search(c, *file, dir / "clean", expected, &result);
    ASSERT_EQ(result, "completed");
    const auto victim = PickVictim(test::ReadFile(image), dir / "clean", expected);
    ASSERT_TRUE(victim) << "no file of three sectors or more with a unique second sector";

    test::FaultyImage faulty(*file);
    faulty.FailSector(victim->sector);
    CarefulSource careful(faulty);
    const SaveRun damaged = Search(c, careful, dir / "damaged", expected, &result);
    EXPECT_EQ(result, "completed");
    EXPECT_EQ(damaged.folders, clean.folders);
    // The one file, and nothing else, is missing...
    std::vector<std::string> want = clean.missing;
    want.push_back(victim->file.path);
    std::sort(want.begin(), want.end());
    std::vector<std::string> got = damaged.missing;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    // ... it is written whole but for the 512 bytes of the bad sector ...
    std::vector<std::uint8_t> wantBytes = victim->content;
    std::fill(wantBytes.begin() + SectorSize, wantBytes.begin() + 2 * SectorSize, 0);
    EXPECT_EQ(test::ReadFile(dir / "damaged" / victim->file.path), wantBytes);
    // ... and named as not saved whole, with how much could not be read.
    ASSERT_EQ(damaged.summary.notSavedWhole.size(), 1u);
    const SavedItem& named = damaged.summary.notSavedWhole[0];
    EXPECT_EQ(named.treePath, victim->file.path);
    EXPECT_EQ(named.status, ExtractStatus::Unreadable);
    EXPECT_EQ(named.unreadableBytes, SectorSize);
    EXPECT_NE(named.problem.find("512 bytes could not be read"), std::string::npos);
    EXPECT_EQ(damaged.summary.filesFailed, clean.summary.filesFailed + 1);
    EXPECT_EQ(careful.Faults()->BadRanges(),
              (std::vector<SectorRange>{SectorRange::FromCount(victim->sector, 1)}));

    if (c.deep) return;
    // The same save from a recovery log of the clean search, loaded over the failing card (what
    // `vosterine log FILE --save` does): the file is named there too.
    DiskPartitionList list;
    WalkPartitionTable(*file, file->SectorCount(), list);
    PartitionSelection selection{c.fileSystem, 0, file->SectorCount()};
    if (list.PartitionCount > 0)
        selection = {c.fileSystem, list.Entries[0].StartSector, list.Entries[0].EndSector};
    SearchContext scanned(*file, selection, MakeFileSystemReader);
    RunBasicScan(scanned, NullObserver());
    RecoveryLogReader reader(EncodeRecoveryLog(BuildRecoveryLogDocument(scanned, LogDriveFacts{})));
    RecoveryLogDocument doc;
    ASSERT_EQ(reader.ReadHead(doc), RecoveryLogReader::HeadResult::Ok);
    ASSERT_TRUE(reader.ReadDriveBlock(doc));
    ASSERT_TRUE(reader.ReadBody(doc));
    SearchContext restored(careful, selection, MakeFileSystemReader);
    RestoreSearchResults(doc, restored);
    const SaveRun fromLog = SaveAll(restored, dir / "from-log", expected);
    ASSERT_EQ(fromLog.summary.notSavedWhole.size(), 1u);
    EXPECT_EQ(fromLog.summary.notSavedWhole[0].treePath, victim->file.path);
    EXPECT_EQ(fromLog.summary.notSavedWhole[0].unreadableBytes, SectorSize);
    EXPECT_EQ(test::ReadFile(dir / "from-log" / victim->file.path), wantBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, OneBadSector,
    ::testing::Values(FixtureCase{"basic", "fat16", FileSystemKind::Fat16, false},
                      FixtureCase{"basic", "fat32", FileSystemKind::Fat32, false},
                      FixtureCase{"basic", "ntfs", FileSystemKind::Ntfs, false},
                      FixtureCase{"deep", "fat32-noboot", FileSystemKind::Fat32, true},
                      FixtureCase{"deep", "ntfs-noboot", FileSystemKind::Ntfs, true}),
    FixtureCaseName);

// A card pulled out while files are saved: the file being copied is not left cut off under its
// real name; it is named, and the save ends saying why.
TEST(SaveFromFailingMedia, ACardPulledDuringTheSaveLeavesNoCutOffFile) {
    test::TempDir dir;
    const fs::path image = test::UnpackFixture(dir, "basic", "ntfs");
    auto file = FileSectorSource::Open(image.string());
    ASSERT_TRUE(file);
    DiskPartitionList list;
    WalkPartitionTable(*file, file->SectorCount(), list);
    ASSERT_GE(list.PartitionCount, 1);
    for (int error : {ENODEV, EIO}) {
        SCOPED_TRACE(error == ENODEV ? "ENODEV" : "EIO");
        test::FaultyImage faulty(*file);
        CarefulSource careful(faulty);
        SearchContext ctx(
            careful, {FileSystemKind::Ntfs, list.Entries[0].StartSector, list.Entries[0].EndSector},
            MakeFileSystemReader);
        ASSERT_EQ(RunBasicScan(ctx, NullObserver()).result, BasicScanResult::Completed);
        faulty.DisappearAfter(faulty.Reads(), error);
        const fs::path out = dir / (error == ENODEV ? "out-enodev" : "out-eio");
        ExtractionControl control;
        const SaveSummary s =
            SaveRecoveredTree(ctx, out, ConflictPolicy::Rename, control, NullObserver());
        EXPECT_TRUE(s.mediumGone);
        EXPECT_TRUE(s.cancelled);
        EXPECT_EQ(s.filesSaved, 0u);
        ASSERT_FALSE(s.notSavedWhole.empty());
        const SavedItem& last = s.notSavedWhole.back();
        EXPECT_EQ(last.status, ExtractStatus::MediumGone);
        EXPECT_NE(last.problem.find("stopped answering"), std::string::npos);
        // Nothing cut off under a real name, no temporary file left behind.
        for (const SavedItem& item : s.notSavedWhole)
            if (!item.isFolder) {
                EXPECT_FALSE(fs::exists(item.written)) << item.written;
            }
        for (const auto& e : fs::recursive_directory_iterator(out))
            EXPECT_TRUE(e.is_directory()) << e.path();
    }
}

// A destination that cannot take the files: each one is named with the system's reason.
TEST(SaveFromFailingMedia, AnUnwritableDestinationSaysWhy) {
    test::TempDir dir;
    const fs::path image = test::UnpackFixture(dir, "basic", "fat16");
    auto file = FileSectorSource::Open(image.string());
    ASSERT_TRUE(file);
    DiskPartitionList list;
    WalkPartitionTable(*file, file->SectorCount(), list);
    ASSERT_GE(list.PartitionCount, 1);
    SearchContext ctx(
        *file, {FileSystemKind::Fat16, list.Entries[0].StartSector, list.Entries[0].EndSector},
        MakeFileSystemReader);
    ASSERT_EQ(RunBasicScan(ctx, NullObserver()).result, BasicScanResult::Completed);
    ExtractionControl control;
    // Nothing can be created below /sys, not even by root.
    const SaveSummary s = SaveRecoveredTree(ctx, "/sys/vosterine-test-destination",
                                            ConflictPolicy::Rename, control, NullObserver());
    EXPECT_EQ(s.filesSaved, 0u);
    ASSERT_GT(s.filesFailed, 0u);
    ASSERT_FALSE(s.notSavedWhole.empty());
    for (const SavedItem& item : s.notSavedWhole) {
        EXPECT_NE(item.problem.find("could not be created"), std::string::npos) << item.problem;
        EXPECT_NE(item.problem.find(": "), std::string::npos) << "no reason: " << item.problem;
    }
}

// A card pulled out half-way: every read from then on fails (the device gone, or a reader that
// answers EIO for everything).
class PulledCard : public ::testing::TestWithParam<FixtureCase> {};

struct MessageLog : ScanObserver {
    std::vector<std::string> messages;
    void OnMessage(std::string_view text) override { messages.emplace_back(text); }
};

TEST_P(PulledCard, EndsAsMediaRemovedKeepingWhatWasFound) {
    const FixtureCase c = GetParam();
    test::TempDir dir;
    const fs::path image = test::UnpackFixture(dir, c.folder, c.name);
    auto file = FileSectorSource::Open(image.string());
    ASSERT_TRUE(file);
    DiskPartitionList list;
    WalkPartitionTable(*file, file->SectorCount(), list);
    PartitionSelection selection{c.fileSystem, 0, file->SectorCount()};
    if (!c.deep && list.PartitionCount > 0)
        selection = {c.fileSystem, list.Entries[0].StartSector, list.Entries[0].EndSector};
    auto run = [&](SectorSource& device, MessageLog& log, std::string& result) {
        if (c.deep) {
            DeepSearch deep(device, {c.fileSystem, selection.startSector, selection.endSector, 0,
                                     device.SectorCount()});
            const DeepScanResult r = deep.Run(log);
            result = r == DeepScanResult::Completed      ? "completed"
                     : r == DeepScanResult::MediaRemoved ? "media removed"
                                                         : "other";
            return deep.ctx.tree.NodeCount();
        }
        SearchContext ctx(device, selection, MakeFileSystemReader);
        const BasicScanReport r = RunBasicScan(ctx, log);
        result = r.result == BasicScanResult::Completed      ? "completed"
                 : r.result == BasicScanResult::MediaRemoved ? "media removed"
                                                             : "other";
        return ctx.tree.NodeCount();
    };
    test::FaultyImage counting(*file);
    MessageLog cleanLog;
    std::string result;
    const std::uint64_t cleanFolders = run(counting, cleanLog, result);
    ASSERT_EQ(result, "completed");
    const std::uint64_t reads = counting.Reads();
    for (int error : {ENODEV, EIO}) {
        SCOPED_TRACE(error == ENODEV ? "ENODEV" : "EIO");
        for (std::uint64_t after : {std::uint64_t{0}, reads / 2}) {
            SCOPED_TRACE("pulled after " + std::to_string(after) + " of " + std::to_string(reads) +
                         " reads");
            test::FaultyImage faulty(*file);
            faulty.DisappearAfter(after, error);
            CarefulSource careful(faulty);
            MessageLog log;
            const std::uint64_t folders = run(careful, log, result);
            EXPECT_EQ(result, "media removed");
            EXPECT_LE(folders, cleanFolders);
            const bool told = std::any_of(log.messages.begin(), log.messages.end(), [](auto& m) {
                return m.find(MsgMediaRemovedHeading) != std::string::npos;
            });
            EXPECT_TRUE(told);
            // Nothing near a full retry of the rest of the card once it is known to be gone.
            EXPECT_LT(faulty.Reads(), after + 4 * GoneAfterFailedSectors + 16);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, PulledCard,
    ::testing::Values(FixtureCase{"basic", "fat32", FileSystemKind::Fat32, false},
                      FixtureCase{"basic", "ntfs", FileSystemKind::Ntfs, false},
                      FixtureCase{"deep", "fat32-noboot", FileSystemKind::Fat32, true},
                      FixtureCase{"deep", "ntfs-noboot", FileSystemKind::Ntfs, true}),
    FixtureCaseName);

} // namespace
} // namespace vos
