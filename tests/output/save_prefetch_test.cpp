// Saves whose small files are copied ahead on a second thread: the same files, names and bytes as
// a save copying each file in its turn, whatever the conflicts, cancels and folders.
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

#include "basic/tiny_fat.h"
#include "engine/basic/basic_scan.h"
#include "engine/output/save_items.h"
#include "engine/output/save_prefetch.h"
#include "engine/recovery/file_system_readers.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TinyFat16;

// A FAT16 card (4 KiB clusters) with small files in the root and in folder "DIR", and between
// them one file larger than what is copied ahead. Every file's bytes tell it apart.
struct MixedCard {
    static constexpr int SmallFiles = 24;
    static constexpr std::uint32_t BigFirst = 400;
    static constexpr std::uint32_t BigClusters = PrefetchMaxFileBytes / 4096 + 8;
    TinyFat16 fat{8};
    SearchContext ctx{
        Fill(fat), {FileSystemKind::Fat16, 0, TinyFat16::Sectors}, MakeFileSystemReader};
    MixedCard() { RunBasicScan(ctx, NullObserver()); }

    static void Pattern(TinyFat16& fat, std::uint32_t cluster, std::uint8_t seed) {
        for (std::uint64_t s = 0; s < 8; ++s) {
            MutableByteSpan sector = fat.image.SectorBytes(fat.ClusterSector(cluster) + s);
            for (std::size_t b = 0; b < sector.size(); ++b)
                sector[b] = static_cast<std::uint8_t>(seed + b * 7 + s + cluster);
        }
    }
    static std::string Name(const char* stem, int k) {
        std::string n = std::string(stem) + std::to_string(100 + k);
        n.resize(8, ' ');
        return n + "DAT";
    }
    static SectorSource& Fill(TinyFat16& fat) {
        auto root = fat.Root();
        // Folder DIR at cluster 2, its files at clusters 40..; root files at clusters 3...
        TinyFat16::Entry(root, 0, "DIR        ", 0x10, 2, 0);
        fat.MakeDir(2, 0);
        fat.SetFat(2, 0xFFFF);
        for (int k = 0; k < SmallFiles; ++k) {
            const auto rootCluster = static_cast<std::uint16_t>(3 + k);
            const auto dirCluster = static_cast<std::uint16_t>(40 + k);
            const std::size_t at = static_cast<std::size_t>(k + 1) * 32;
            // Root entries after the folder, with the large file in the middle.
            TinyFat16::Entry(fat.image.SectorBytes(fat.params.RootStartSec + at / 512), at % 512,
                             Name("ROOT", k), 0x20, rootCluster, 100 + k * 37);
            MutableByteSpan dirSector =
                fat.image.SectorBytes(fat.ClusterSector(2) + (at + 32) / 512);
            TinyFat16::Entry(dirSector, (at + 32) % 512, Name("SUB", k), 0x20, dirCluster,
                             3000 + k * 11);
            for (std::uint16_t c : {rootCluster, dirCluster}) {
                fat.SetFat(c, 0xFFFF);
                Pattern(fat, c, static_cast<std::uint8_t>(k));
            }
        }
        const std::size_t bigAt = static_cast<std::size_t>(SmallFiles + 1) * 32;
        TinyFat16::Entry(fat.image.SectorBytes(fat.params.RootStartSec + bigAt / 512), bigAt % 512,
                         "BIG     DAT", 0x20, BigFirst, BigClusters * 4096 - 100);
        for (std::uint32_t c = BigFirst; c < BigFirst + BigClusters; ++c) {
            fat.SetFat(c,
                       c + 1 < BigFirst + BigClusters ? static_cast<std::uint16_t>(c + 1) : 0xFFFF);
            Pattern(fat, c, 0x55);
        }
        return fat.image;
    }
};

// Every file below `dir` by its path relative to `dir`, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> Tree(const fs::path& dir) {
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out[fs::relative(e.path(), dir).string()] = test::ReadFile(e.path());
    return out;
}

struct SaveRun {
    SaveSummary summary;
    std::map<std::string, std::vector<std::uint8_t>> files;
};

SaveRun Save(SearchContext& ctx, const fs::path& dest, ConflictPolicy policy, bool copyAhead,
             const fs::path& prefetchFolder = {}, SaveProgress* progress = nullptr,
             ExtractionControl* givenControl = nullptr) {
    SaveConflictState conflicts = ConflictStateFor(policy);
    SaveSelection everything;
    everything.folders.push_back(ctx.tree.EnsureRoot());
    ExtractionControl ownControl;
    ExtractionControl& control = givenControl ? *givenControl : ownControl;
    SaveOptions options;
    options.copyAhead = copyAhead;
    options.prefetchFolder = prefetchFolder;
    SaveRun run;
    run.summary = SaveRecoveredItems(ctx, dest, everything, conflicts, nullptr, control,
                                     NullObserver(), nullptr, {}, progress, options);
    run.files = Tree(dest);
    return run;
}

// Names already in the destination: some root files, some of the folder's, and the large file.
void PlantConflicts(const fs::path& dest) {
    fs::create_directories(dest / "DIR");
    test::WriteFile(dest / "ROOT100.DAT", {'o', 'l', 'd'});
    test::WriteFile(dest / "ROOT117.DAT", {'o', 'l', 'd'});
    test::WriteFile(dest / "BIG.DAT", {'o', 'l', 'd'});
    test::WriteFile(dest / "DIR" / "SUB105.DAT", {'o', 'l', 'd'});
}

void ExpectSameSave(const SaveRun& ahead, const SaveRun& inTurn, const std::string& what) {
    EXPECT_EQ(ahead.summary.filesSaved, inTurn.summary.filesSaved) << what;
    EXPECT_EQ(ahead.summary.filesSkipped, inTurn.summary.filesSkipped) << what;
    EXPECT_EQ(ahead.summary.filesFailed, inTurn.summary.filesFailed) << what;
    EXPECT_EQ(ahead.summary.foldersSaved, inTurn.summary.foldersSaved) << what;
    EXPECT_EQ(ahead.files.size(), inTurn.files.size()) << what;
    EXPECT_TRUE(ahead.files == inTurn.files) << what;
}

// Conflicts answered rename, skip or overwrite give the same files and bytes with copies made
// ahead as with each file copied in its turn, into a new destination or one holding some names.
TEST(SavePrefetch, CopiesAheadGiveTheSameSaveAsCopiesInTurn) {
    MixedCard card;
    for (ConflictPolicy policy :
         {ConflictPolicy::Rename, ConflictPolicy::Skip, ConflictPolicy::Overwrite})
        for (bool planted : {false, true}) {
            const std::string what =
                std::to_string(static_cast<int>(policy)) + (planted ? " planted" : " new");
            TempDir a, b;
            if (planted) {
                PlantConflicts(a / "dest");
                PlantConflicts(b / "dest");
            }
            const SaveRun ahead = Save(card.ctx, a / "dest", policy, true);
            const SaveRun inTurn = Save(card.ctx, b / "dest", policy, false);
            EXPECT_EQ(ahead.summary.filesToSave, 2u * MixedCard::SmallFiles + 1) << what;
            ExpectSameSave(ahead, inTurn, what);
            EXPECT_EQ(ahead.files.count("BIG.DAT"), 1u) << what;
            if (planted && policy == ConflictPolicy::Skip) {
                EXPECT_EQ(ahead.summary.filesSkipped, 4u) << what;
            }
            if (planted && policy == ConflictPolicy::Rename) {
                EXPECT_EQ(ahead.files.count("DIR/SUB105_qv_0.DAT"), 1u) << what;
            }
        }
}

// A cancel in the middle of a save leaves only files saved whole under their names: no copy made
// ahead shows under any name, and the save reports itself cancelled.
TEST(SavePrefetch, ACancelMidSaveLeavesNoStrayFile) {
    struct CancelAfter : SaveProgress {
        ExtractionControl* control = nullptr;
        std::uint64_t after = 0, seen = 0;
        std::vector<std::string> saved;
        void ItemDone(const SavedItem& item, const SaveSummary&) override {
            if (!item.isFolder && item.status == ExtractStatus::Written && !item.skipped)
                saved.push_back(item.written.string());
            if (++seen == after) control->SaveCancelled = true;
        }
    };
    MixedCard card;
    TempDir whole;
    const SaveRun all = Save(card.ctx, whole / "dest", ConflictPolicy::Rename, false);
    for (std::uint64_t after : {1u, 5u, 26u, 30u}) {
        TempDir dir;
        ExtractionControl control;
        CancelAfter cancel;
        cancel.control = &control;
        cancel.after = after;
        const SaveRun run =
            Save(card.ctx, dir / "dest", ConflictPolicy::Rename, true, {}, &cancel, &control);
        const std::string what = "after " + std::to_string(after);
        EXPECT_TRUE(run.summary.cancelled) << what;
        EXPECT_LT(run.summary.filesSaved, all.summary.filesSaved) << what;
        EXPECT_EQ(run.files.size(), run.summary.filesSaved) << what;
        EXPECT_EQ(run.files.size(), cancel.saved.size()) << what;
        for (const auto& [name, bytes] : run.files) {
            ASSERT_EQ(all.files.count(name), 1u) << what << " " << name;
            EXPECT_TRUE(bytes == all.files.at(name)) << what << " " << name;
        }
    }
}

// Copies made ahead on another file system than a folder of the save cannot be linked into it:
// those files are copied in their turn, and the save is the same.
TEST(SavePrefetch, AFolderOnAnotherFileSystemTakesItsFilesCopiedInTurn) {
    struct stat tmp {
    }, shm{};
    TempDir dir;
    const fs::path elsewhere = "/dev/shm";
    if (::stat(dir.Path().c_str(), &tmp) != 0 || ::stat(elsewhere.c_str(), &shm) != 0 ||
        tmp.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    MixedCard card;
    for (ConflictPolicy policy : {ConflictPolicy::Rename, ConflictPolicy::Overwrite}) {
        TempDir a, b;
        PlantConflicts(a / "dest");
        PlantConflicts(b / "dest");
        const SaveRun across = Save(card.ctx, a / "dest", policy, true, elsewhere);
        const SaveRun inTurn = Save(card.ctx, b / "dest", policy, false);
        const std::string what = std::to_string(static_cast<int>(policy));
        ExpectSameSave(across, inTurn, what);
        EXPECT_EQ(across.summary.filesFailed, 0u) << what;
    }
}

// The copies ahead read the medium on their own thread while the saving thread names files and
// copies the large one: run under ThreadSanitizer, repeated so the threads meet.
TEST(ThreadedSavePrefetch, CopiesAheadAndInTurnShareTheReaders) {
    MixedCard card;
    TempDir first;
    const SaveRun expected = Save(card.ctx, first / "dest", ConflictPolicy::Rename, false);
    for (int round = 0; round < 4; ++round) {
        TempDir dir;
        const SaveRun run = Save(card.ctx, dir / "dest", ConflictPolicy::Rename, true);
        ExpectSameSave(run, expected, "round " + std::to_string(round));
    }
}

} // namespace
} // namespace vos
