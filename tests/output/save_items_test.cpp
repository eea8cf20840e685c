#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

#include "basic/tiny_fat.h"
#include "engine/basic/basic_scan.h"
#include "engine/output/save_items.h"
#include "engine/recovery/file_system_readers.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TinyFat16;

TEST(SaveItems, SafeNames) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {{"photo.jpg", "photo.jpg"},
                          {"a/b", "a_b"},
                          {"..", "_.."},
                          {".", "_."},
                          {"", "_"},
                          {"../../etc", ".._.._etc"},
                          {std::string("nul\0x", 5), "nul_x"},
                          {"tab\there", "tab_here"},
                          {"Été", "Été"}};
    for (const Case& c : cases) EXPECT_EQ(SafeName(c.in), c.out) << c.in;
    // Long names are cut without splitting a UTF-8 sequence.
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\xC3\xA9";
    const std::string cut = SafeName(longName);
    EXPECT_LE(cut.size(), MaxSafeNameBytes);
    EXPECT_EQ(cut.size() % 2, 0u);
}

TEST(SaveItems, RenameNamesAndConflictPolicies) {
    EXPECT_EQ(RenameCandidate("/d/photo.jpg", 0), fs::path("/d/photo_qv_0.jpg"));
    EXPECT_EQ(RenameCandidate("/d/README", 3), fs::path("/d/README_qv_3"));
    EXPECT_EQ(RenameCandidate("/d/a.b.c", 1), fs::path("/d/a.b_qv_1.c"));
    TempDir dir;
    test::WriteFile(dir / "photo.jpg", {1});
    auto prepare = [](const fs::path& p, ConflictPolicy policy) {
        SaveConflictState state = ConflictStateFor(policy);
        return PrepareSaveTarget(p, state, nullptr);
    };
    EXPECT_EQ(prepare(dir / "new.jpg", ConflictPolicy::Skip), dir / "new.jpg");
    EXPECT_EQ(prepare(dir / "photo.jpg", ConflictPolicy::Rename), dir / "photo_qv_0.jpg");
    test::WriteFile(dir / "photo_qv_0.jpg", {1});
    EXPECT_EQ(prepare(dir / "photo.jpg", ConflictPolicy::Rename), dir / "photo_qv_1.jpg");
    EXPECT_FALSE(prepare(dir / "photo.jpg", ConflictPolicy::Skip));
    EXPECT_EQ(prepare(dir / "photo.jpg", ConflictPolicy::Overwrite), dir / "photo.jpg");
    // A link is never written through, even when overwriting.
    fs::create_symlink("/etc/passwd", dir / "link.txt");
    EXPECT_EQ(prepare(dir / "link.txt", ConflictPolicy::Overwrite), dir / "link_qv_0.txt");
}

TEST(SaveItems, HostileNamesOnTheMediumStayInsideTheDestination) {
    // A folder and files whose long names hold "/", ".." and "." .
    TinyFat16 fat;
    auto root = fat.Root();
    TinyFat16::LongEntry(root, 0, 0x41, u"..");
    TinyFat16::Entry(root, 32, "DOTDOT     ", 0x10, 10, 0);
    TinyFat16::LongEntry(root, 64, 0x41, u"../../escape");
    TinyFat16::Entry(root, 96, "ESCAPE  TXT", 0x20, 20, 5);
    TinyFat16::LongEntry(root, 128, 0x41, u"/abs.txt");
    TinyFat16::Entry(root, 160, "ABS     TXT", 0x20, 21, 5);
    fat.MakeDir(10, 0);
    fat.SetFat(10, 0xFFFF);
    TinyFat16::LongEntry(fat.Cluster(10), 64, 0x41, u"..");
    TinyFat16::Entry(fat.Cluster(10), 96, "UP      TXT", 0x20, 22, 5);
    for (std::uint32_t c : {20u, 21u, 22u}) {
        fat.SetFat(c, 0xFFFF);
        test::PutText(fat.Cluster(c), 0, "hello");
    }
    SearchContext ctx(fat.image, {FileSystemKind::Fat16, 0, TinyFat16::Sectors},
                      MakeFileSystemReader);
    RunBasicScan(ctx, NullObserver());
    TempDir dir;
    const fs::path dest = dir / "dest";
    ExtractionControl control;
    std::vector<fs::path> written;
    const SaveSummary s =
        SaveRecoveredTree(ctx, dest, ConflictPolicy::Rename, control, NullObserver(), nullptr,
                          [&](const SavedItem& i) { written.push_back(i.written); });
    EXPECT_EQ(s.filesSaved, 3u);
    // Everything that exists below the temporary folder is inside dest.
    for (const auto& e : fs::recursive_directory_iterator(dir.Path())) {
        const std::string rel = fs::relative(e.path(), dest).string();
        EXPECT_EQ(rel.rfind("..", 0) == 0 && rel.size() > 2 && rel[2] == '/', false) << e.path();
        EXPECT_NE(rel, "..") << e.path();
    }
    EXPECT_TRUE(fs::exists(dest / "_.." / "...TXT")); // ".." takes the short name's extension
    EXPECT_TRUE(fs::exists(dest / ".._.._escape"));
    EXPECT_TRUE(fs::exists(dest / "_abs.txt"));
}

// A root folder with two files whose names become the same local name: "x/y" ("first") and "x_y"
// ("second").
struct TwoFilesOneName {
    TinyFat16 fat;
    SearchContext ctx{
        Fill(fat), {FileSystemKind::Fat16, 0, TinyFat16::Sectors}, MakeFileSystemReader};
    TwoFilesOneName() { RunBasicScan(ctx, NullObserver()); }

    static SectorSource& Fill(TinyFat16& fat) {
        auto root = fat.Root();
        TinyFat16::LongEntry(root, 0, 0x41, u"x/y");
        TinyFat16::Entry(root, 32, "X_Y        ", 0x20, 20, 5);
        TinyFat16::LongEntry(root, 64, 0x41, u"x_y");
        TinyFat16::Entry(root, 96, "X_Y~1      ", 0x20, 21, 6);
        fat.SetFat(20, 0xFFFF);
        fat.SetFat(21, 0xFFFF);
        test::PutText(fat.Cluster(20), 0, "first");
        test::PutText(fat.Cluster(21), 0, "second");
        return fat.image;
    }
};

std::string Text(const fs::path& p) {
    const auto bytes = test::ReadFile(p);
    return std::string(bytes.begin(), bytes.end());
}

// The files and links in `dir` (not its folders), by name, with their content or target.
std::map<std::string, std::string> Contents(const fs::path& dir) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_directory(ec) && !e.is_symlink(ec)) continue;
        std::string& content = out[e.path().filename().string()];
        if (fs::is_symlink(e.symlink_status()))
            content = "->" + fs::read_symlink(e.path()).string();
        else
            content = Text(e.path());
    }
    return out;
}

// A save of the whole tree with one policy, into unnamed files where the destination holds them
// or (unnamedFiles false, as on vfat, exfat and FUSE destinations) under temporary names.
SaveSummary SaveAll(SearchContext& ctx, const fs::path& dest, ConflictPolicy policy,
                    bool unnamedFiles, ExtractionObserver* fileObserver = nullptr) {
    SaveConflictState conflicts = ConflictStateFor(policy);
    SaveSelection everything;
    everything.folders.push_back(ctx.tree.EnsureRoot());
    ExtractionControl control;
    SaveOptions options;
    options.unnamedFiles = unnamedFiles;
    return SaveRecoveredItems(ctx, dest, everything, conflicts, nullptr, control, NullObserver(),
                              fileObserver, {}, nullptr, options);
}

std::string Way(bool unnamedFiles) {
    return unnamedFiles ? " unnamed files" : " temporary names";
}

// Two recovered files that meet under one local name follow the conflict answer, whether the
// destination is made by the save (its own names are known without asking the disk) or was
// there already, and whichever way the files are written.
TEST(SaveItems, FilesMeetingUnderOneNameFollowTheConflictAnswer) {
    struct Case {
        ConflictPolicy policy;
        std::map<std::string, std::string> expected;
        std::uint64_t saved, skipped;
    };
    const Case cases[] = {
        {ConflictPolicy::Rename, {{"x_y", "first"}, {"x_y_qv_0", "second"}}, 2, 0},
        {ConflictPolicy::Skip, {{"x_y", "first"}}, 1, 1},
        {ConflictPolicy::Overwrite, {{"x_y", "second"}}, 2, 0},
    };
    for (const Case& c : cases)
        for (bool existing : {false, true})
            for (bool unnamedFiles : {true, false}) {
                TwoFilesOneName card;
                TempDir dir;
                const fs::path dest = dir / "dest";
                if (existing) fs::create_directory(dest);
                const SaveSummary s = SaveAll(card.ctx, dest, c.policy, unnamedFiles);
                const std::string what = std::to_string(static_cast<int>(c.policy)) +
                                         (existing ? " existing" : " new") + Way(unnamedFiles);
                EXPECT_EQ(s.filesSaved, c.saved) << what;
                EXPECT_EQ(s.filesSkipped, c.skipped) << what;
                EXPECT_EQ(Contents(dest), c.expected) << what;
            }
}

// Another program creates the file's name while the file is being copied: the finished copy never
// replaces it unless overwriting was the answer, and no temporary file is left behind.
TEST(SaveItems, ANameTakenDuringTheCopyIsAConflictToo) {
    struct Planter : ExtractionObserver {
        fs::path where;
        bool planted = false;
        void Begin(std::uint64_t, std::uint32_t) override {
            if (!planted) test::WriteFile(where, {'p', 'l', 'a', 'n', 't'});
            planted = true;
        }
    };
    struct Case {
        ConflictPolicy policy;
        std::map<std::string, std::string> expected;
        std::uint64_t saved, skipped;
    };
    const Case cases[] = {
        {ConflictPolicy::Rename,
         {{"x_y", "plant"}, {"x_y_qv_0", "first"}, {"x_y_qv_1", "second"}},
         2,
         0},
        {ConflictPolicy::Skip, {{"x_y", "plant"}}, 0, 2},
        {ConflictPolicy::Overwrite, {{"x_y", "second"}}, 2, 0},
    };
    for (const Case& c : cases)
        for (bool unnamedFiles : {true, false}) {
            TwoFilesOneName card;
            TempDir dir;
            const fs::path dest = dir / "dest";
            Planter planter;
            planter.where = dest / "x_y";
            const SaveSummary s = SaveAll(card.ctx, dest, c.policy, unnamedFiles, &planter);
            const std::string policy =
                std::to_string(static_cast<int>(c.policy)) + Way(unnamedFiles);
            EXPECT_EQ(s.filesSaved, c.saved) << policy;
            EXPECT_EQ(s.filesSkipped, c.skipped) << policy;
            EXPECT_EQ(s.filesFailed, 0u) << policy;
            EXPECT_EQ(Contents(dest), c.expected) << policy;
        }
}

// Leftovers under the names the save writes its temporary files to (an earlier run's, a planted
// link) are passed over: never removed, followed or written through, by the temporary files of
// a destination without unnamed files and by the temporary link of a file that replaces another.
TEST(SaveItems, TemporaryNamesInTheWayAreLeftAlone) {
    for (bool unnamedFiles : {true, false}) {
        TwoFilesOneName card;
        TempDir dir;
        const fs::path dest = dir / "dest";
        fs::create_directory(dest);
        test::WriteFile(dir / "outside.txt", {'o', 'u', 't'});
        const std::string prefix = ".vosterine-partial-" + std::to_string(::getpid()) + "-";
        test::WriteFile(dest / (prefix + "1"), {'o', 'l', 'd'});
        fs::create_symlink(dir / "outside.txt", dest / (prefix + "2"));
        const SaveSummary s = SaveAll(card.ctx, dest, ConflictPolicy::Rename, unnamedFiles);
        EXPECT_EQ(s.filesSaved, 2u) << Way(unnamedFiles);
        const std::map<std::string, std::string> expected = {
            {prefix + "1", "old"},
            {prefix + "2", "->" + (dir / "outside.txt").string()},
            {"x_y", "first"},
            {"x_y_qv_0", "second"}};
        EXPECT_EQ(Contents(dest), expected) << Way(unnamedFiles);
        // Overwriting: the second file replaces the first through a temporary name of its own.
        const SaveSummary again = SaveAll(card.ctx, dest, ConflictPolicy::Overwrite, unnamedFiles);
        EXPECT_EQ(again.filesSaved, 2u) << Way(unnamedFiles);
        EXPECT_EQ(again.filesFailed, 0u) << Way(unnamedFiles);
        std::map<std::string, std::string> overwritten = expected;
        overwritten["x_y"] = "second";
        EXPECT_EQ(Contents(dest), overwritten) << Way(unnamedFiles);
        EXPECT_EQ(Text(dir / "outside.txt"), "out") << Way(unnamedFiles);
    }
}

} // namespace
} // namespace vos
