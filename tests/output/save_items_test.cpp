#include <gtest/gtest.h>

#include "basic/tiny_fat.h"
#include "engine/basic/basic_scan.h"
#include "engine/output/save_items.h"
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
    SearchContext ctx(fat.image, {FileSystemKind::Fat16, 0, TinyFat16::Sectors});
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

} // namespace
} // namespace vos
