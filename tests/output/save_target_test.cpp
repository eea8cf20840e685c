/*
 * Tests how a save chooses the path for a recovered file whose name is already taken, and the
 * short texts shown while saving. ScriptedReplace hands out queued answers and records each
 * question, so a test can tell an answer that stands from one just given. One SaveConflictState is
 * passed by reference through successive PrepareSaveTarget calls, so its standing answer, its
 * cancel flag and its count of files saved carry from one file to the next. Some tests pass the
 * kind of entry already at the name instead of letting the call look at the disk.
 */
#include <gtest/gtest.h>

#include <deque>

#include "engine/output/save_target.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// Prompt driven by a queue: each call takes the front answer, so a test must queue at least one
// answer for every question it lets be asked.
class ScriptedReplace : public ReplacePrompt {
public:
    std::deque<ReplaceChoice> answers;
    // Counts questions; a standing "all" answer shows here as no increase.
    int asked = 0;
    std::filesystem::path lastExisting, lastProposed;
    ReplaceChoice AskReplace(const std::filesystem::path& existing,
                             const std::filesystem::path& proposed) override {
        ++asked;
        lastExisting = existing;
        lastProposed = proposed;
        ReplaceChoice c = answers.front();
        answers.pop_front();
        return c;
    }
};

void Touch(const std::filesystem::path& p) {
    test::WriteFile(p, {1});
}

// The suffix "_qv_<n>" goes before the last extension only: "archive.tar.gz" with n = 1 gives
// "archive.tar_qv_1.gz". A name without a dot takes it at the end, and ".hidden" is treated as all
// extension, giving "_qv_0.hidden".
TEST(RenameNames, Candidates) {
    struct Case {
        const char* name;
        std::uint64_t n;
        const char* renamed;
    };
    const Case cases[] = {{"photo.jpg", 0, "photo_qv_0.jpg"},
                          {"photo.jpg", 12, "photo_qv_12.jpg"},
                          {"README", 3, "README_qv_3"},
                          {"archive.tar.gz", 1, "archive.tar_qv_1.gz"},
                          {".hidden", 0, "_qv_0.hidden"}};
    for (const auto& c : cases)
        EXPECT_EQ(RenameCandidate(std::filesystem::path("/d") / c.name, c.n),
                  std::filesystem::path("/d") / c.renamed)
            << c.name;
}

TEST(PrepareSaveTarget, RenameAllAppliesWithoutAskingAgain) {
    test::TempDir dir;
    Touch(dir / "photo.jpg");
    ScriptedReplace prompt;
    // The second field marks the choice as applying to every later conflict, which turns Rename
    // into the standing RenameAll.
    prompt.answers.push_back({ReplaceButton::Rename, true, {}});
    SaveConflictState state;
    auto first = PrepareSaveTarget(dir / "photo.jpg", state, &prompt);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, dir / "photo_qv_0.jpg");
    EXPECT_EQ(prompt.lastExisting, dir / "photo.jpg");
    EXPECT_EQ(prompt.lastProposed, dir / "photo_qv_0.jpg");
    // Taking the first renamed name makes photo_qv_0.jpg exist too, so the next rename must move
    // on to n = 1.
    Touch(*first);
    auto second = PrepareSaveTarget(dir / "photo.jpg", state, &prompt);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, dir / "photo_qv_1.jpg");
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(state.answer, ReplaceAnswer::RenameAll);
    // filesSaved counts the targets handed out: one per call that returned a path.
    EXPECT_EQ(state.filesSaved, 2u);
    // No conflict: the path as it is, no question.
    EXPECT_EQ(PrepareSaveTarget(dir / "new.jpg", state, &prompt), dir / "new.jpg");
}

// Each row answers one conflict on a.txt, then meets the same conflict again. Only OverwriteAll
// and SkipAll answer the second conflict without a question. Cancel returns no target, sets
// cancelled and leaves SkipAll standing.
TEST(PrepareSaveTarget, AnswersTable) {
    struct Case {
        const char* name;
        ReplaceChoice choice;
        bool written;
        ReplaceAnswer after;
        bool cancelled;
    };
    const Case cases[] = {
        {"overwrite once",
         {ReplaceButton::Overwrite, false, {}},
         true,
         ReplaceAnswer::Overwrite,
         false},
        {"overwrite all",
         {ReplaceButton::Overwrite, true, {}},
         true,
         ReplaceAnswer::OverwriteAll,
         false},
        {"skip once", {ReplaceButton::Skip, false, {}}, false, ReplaceAnswer::Skip, false},
        {"skip all", {ReplaceButton::Skip, true, {}}, false, ReplaceAnswer::SkipAll, false},
        {"rename once", {ReplaceButton::Rename, false, {}}, true, ReplaceAnswer::Rename, false},
        {"cancel", {ReplaceButton::Cancel, false, {}}, false, ReplaceAnswer::SkipAll, true},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        Touch(dir / "a.txt");
        ScriptedReplace prompt;
        prompt.answers.push_back(c.choice);
        // Queued twice so that a second question, when one is asked, has an answer to take.
        prompt.answers.push_back(c.choice);
        SaveConflictState state;
        const auto target = PrepareSaveTarget(dir / "a.txt", state, &prompt);
        EXPECT_EQ(target.has_value(), c.written) << c.name;
        EXPECT_EQ(state.answer, c.after) << c.name;
        EXPECT_EQ(state.cancelled, c.cancelled) << c.name;
        // "All" answers stand for the next conflict without a question.
        PrepareSaveTarget(dir / "a.txt", state, &prompt);
        const bool standing =
            c.after == ReplaceAnswer::OverwriteAll || c.after == ReplaceAnswer::SkipAll;
        EXPECT_EQ(prompt.asked, standing ? 1 : 2) << c.name;
    }
}

// Without a prompt, a conflict with no standing answer gives no target, while a standing RenameAll
// still renames without asking.
TEST(PrepareSaveTarget, WithoutPromptConflictsAreSkipped) {
    test::TempDir dir;
    Touch(dir / "a.txt");
    SaveConflictState state;
    EXPECT_FALSE(PrepareSaveTarget(dir / "a.txt", state, nullptr));
    state.answer = ReplaceAnswer::RenameAll;
    EXPECT_EQ(PrepareSaveTarget(dir / "a.txt", state, nullptr), dir / "a_qv_0.txt");
}

// With what stands at the name already known (a folder the save made itself), no lookup is needed;
// the answer also says whether the file may replace what is there or must find the name free.
TEST(PrepareSaveTarget, KnownEntriesAndWhatMayBeReplaced) {
    test::TempDir dir;
    const auto dest = dir / "a.txt";
    // The directory stays empty, so every result follows from the given EntryKind rather than from
    // the disk. OverwriteAll replaces only a file: a link or a folder at the name gets the renamed
    // path with replaces false. A free name is used as it is, with nothing to replace. A typed
    // name is returned with replaces true.
    struct Case {
        const char* name;
        EntryKind existing;
        ReplaceAnswer answer;
        ReplaceChoice choice; // when asked
        std::optional<std::filesystem::path> path;
        bool replaces;
    };
    const auto typed = dir / "typed.txt";
    const Case cases[] = {
        {"free name", EntryKind::None, ReplaceAnswer::Overwrite, {}, dest, false},
        {"overwrite all, a file", EntryKind::File, ReplaceAnswer::OverwriteAll, {}, dest, true},
        {"overwrite all, a link",
         EntryKind::Other,
         ReplaceAnswer::OverwriteAll,
         {},
         dir / "a_qv_0.txt",
         false},
        {"overwrite all, a folder",
         EntryKind::Folder,
         ReplaceAnswer::OverwriteAll,
         {},
         dir / "a_qv_0.txt",
         false},
        {"rename all", EntryKind::File, ReplaceAnswer::RenameAll, {}, dir / "a_qv_0.txt", false},
        {"skip all", EntryKind::File, ReplaceAnswer::SkipAll, {}, std::nullopt, false},
        {"asked: overwrite",
         EntryKind::File,
         ReplaceAnswer::Overwrite,
         {ReplaceButton::Overwrite, false, {}},
         dest,
         true},
        {"asked: rename as proposed",
         EntryKind::File,
         ReplaceAnswer::Rename,
         {ReplaceButton::Rename, false, {}},
         dir / "a_qv_0.txt",
         false},
        {"asked: rename to a typed name",
         EntryKind::File,
         ReplaceAnswer::Rename,
         {ReplaceButton::Rename, false, typed},
         typed,
         true},
    };
    for (const Case& c : cases) {
        ScriptedReplace prompt;
        prompt.answers.push_back(c.choice);
        SaveConflictState state;
        state.answer = c.answer;
        const auto target = PrepareSaveTarget(dest, c.existing, state, &prompt);
        ASSERT_EQ(target.has_value(), c.path.has_value()) << c.name;
        // The counter moves only when a path is handed out, so the skip row leaves it at 0.
        EXPECT_EQ(state.filesSaved, target ? 1u : 0u) << c.name;
        if (!target) continue;
        EXPECT_EQ(target->path, *c.path) << c.name;
        EXPECT_EQ(target->replaces, c.replaces) << c.name;
    }
}

// The counter is capped at the total, so 11 of 10 shows "10 / 10". The short path comes back
// unchanged. The long one (91 characters) gets a space before every "/".
TEST(SaveTexts, CountersAndPaths) {
    EXPECT_EQ(SavedFilesText(3, 10), "3 / 10");
    EXPECT_EQ(SavedFilesText(11, 10), "10 / 10");
    const std::string shortPath = "/media/usb/recovered/photo.jpg";
    EXPECT_EQ(ShowSavePath(shortPath), shortPath);
    const std::string longPath = "/media/usb/recovered/" + std::string(60, 'x') + "/photo.jpg";
    EXPECT_EQ(ShowSavePath(longPath),
              " /media /usb /recovered /" + std::string(60, 'x') + " /photo.jpg");
}

} // namespace
} // namespace vos
