/*
 * Tests temporary copies kept in a private folder: names built from a counter and the item's
 * extension, creating the folder and counting the names it hands out, cleaning it, and opening a
 * file with the desktop opener. NextCopyPath returns the next name and advances the counter. After
 * the first call the folder exists with owner-only permissions. CleanTemporaryCopies works only
 * inside that folder. OpenWithShell takes an injected runner, so no program is started.
 */
#include <gtest/gtest.h>

#include "engine/output/temporary_copies.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

TEST(TemporaryCopies, NamesFromCounterAndExtension) {
    struct Case {
        std::uint32_t n;
        const char* item;
        const char* copy;
    };
    // Spaces are trimmed from the extension ("name. txt " gives ".txt"), a trailing dot leaves
    // none, and a "/" is dropped from it ("x.a/b" gives ".ab").
    const Case cases[] = {{0, "photo.jpg", "JXN0.jpg"}, {1, "clip.MP4", "JXN1.MP4"},
                          {7, "README", "JXN7"},        {8, "name. txt ", "JXN8.txt"},
                          {9, "trailing.", "JXN9"},     {2, "x.a/b", "JXN2.ab"}};
    for (const auto& c : cases) EXPECT_EQ(TemporaryCopies::CopyName(c.n, c.item), c.copy) << c.item;
}

TEST(TemporaryCopies, PrivateFolderCountsAndCleansOnlyItsOwnCopies) {
    test::TempDir dir;
    TemporaryCopies copies(dir / "private");
    const auto first = copies.NextCopyPath("photo.jpg");
    EXPECT_EQ(first, dir / "private" / "JXN0.jpg");
    EXPECT_EQ(copies.NextCopyPath("README"), dir / "private" / "JXN1");
    EXPECT_EQ(copies.OpenCounter(), 2u);
    EXPECT_EQ(std::filesystem::status(dir / "private").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    test::WriteFile(first, {1, 2});
    test::WriteFile(dir / "private" / "myJXNnotes.txt", {1});
    test::WriteFile(dir / "private" / ".JXN-hidden", {1});
    test::WriteFile(dir / "private" / "keep.txt", {1});
    std::filesystem::create_directory(dir / "private" / "JXNdir");
    test::WriteFile(dir / "JXN-outside.txt", {1}); // another program's file beside the folder
    // The two files removed are JXN0.jpg and myJXNnotes.txt. The dot-file, the folder named
    // JXNdir, keep.txt and the file beside the private folder all stay.
    EXPECT_EQ(copies.CleanTemporaryCopies(), 2);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(dir / "private" / ".JXN-hidden"));
    EXPECT_TRUE(std::filesystem::exists(dir / "private" / "keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(dir / "private" / "JXNdir"));
    EXPECT_TRUE(std::filesystem::exists(dir / "JXN-outside.txt"));
}

TEST(TemporaryCopies, RefusesAFolderThatIsNotAFolder) {
    test::TempDir dir;
    test::WriteFile(dir / "taken", {1});
    TemporaryCopies copies(dir / "taken");
    // A file already holds the folder's name, so an empty path comes back instead of a copy path.
    EXPECT_TRUE(copies.NextCopyPath("a.jpg").empty());
}

TEST(OpenWithShell, Results) {
    test::TempDir dir;
    test::WriteFile(dir / "a.jpg", {1});
    std::string ranProgram, ranArgument;
    // Builds a fake runner that records its program and argument and returns the given status.
    // Status 0 maps to Opened, 3 to NoProgram and -1 to Failed.
    auto runner = [&](int status) {
        return [&, status](const std::string& program, const std::string& argument) {
            ranProgram = program;
            ranArgument = argument;
            return status;
        };
    };
    // A missing file is reported before any program runs, so nothing is recorded.
    EXPECT_EQ(OpenWithShell(dir / "missing.jpg", runner(0)), OpenResult::DoesNotExist);
    EXPECT_TRUE(ranProgram.empty());
    EXPECT_EQ(OpenWithShell(dir / "a.jpg", runner(0)), OpenResult::Opened);
    EXPECT_EQ(ranProgram, "xdg-open");
    EXPECT_EQ(ranArgument, (dir / "a.jpg").string());
    EXPECT_EQ(OpenWithShell(dir / "a.jpg", runner(3)), OpenResult::NoProgram);
    EXPECT_EQ(OpenWithShell(dir / "a.jpg", runner(-1)), OpenResult::Failed);
    EXPECT_EQ(OpenResultMessage(OpenResult::DoesNotExist), "Does not exist.");
}

} // namespace
} // namespace vos
