// Opening listing rows into temporary copies, saving chosen folders and files, and the checks of
// a save's destination.
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "engine/basic/basic_scan.h"
#include "engine/output/open_item.h"
#include "engine/output/save_destination.h"
#include "engine/output/save_items.h"
#include "engine/recovery/file_system_readers.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// The digest Sha256OfFile must give for the recovered IMG_0001.JPG, checked against each copy and
// each save of that file below; kNotes plays the same part for notes.txt.
constexpr const char* kImg0001 = "c85c0378c0378b6fdb60ee10a5219c9672f2c692d15fb62b367955bd11b82efc";
constexpr const char* kNotes = "8567930c9d641eac54069fbbc16eaf8f0f2e840642d0eb193b25693615d3a7fb";

// The members are initialised in declaration order, so disk is opened before ctx binds to *disk;
// swapping the two fields would hand ctx an empty pointer. The constructor then runs one basic
// scan over sectors 2048 to 32768 as FAT16.
struct ScannedCard {
    std::unique_ptr<FileSectorSource> disk =
        FileSectorSource::Open(test::FixtureImage("images/sample-card.img").string());
    SearchContext ctx{*disk, {FileSystemKind::Fat16, 2048, 32768}, MakeFileSystemReader};
    ScannedCard() {
        // EXPECT rather than ASSERT: a failed scan is recorded, but construction goes on and the
        // test runs against whatever was found.
        EXPECT_EQ(RunBasicScan(ctx, NullObserver()).result, BasicScanResult::Completed);
    }

    // Returns the first node with that name in NodeList order, or NoTreeNode when none matches, so
    // two folders of one name always give the first.
    TreeHandle Folder(const std::string& name) {
        for (const FolderNode& f : ctx.tree.NodeList())
            if (f.Name == name) return f.TreeNode;
        return NoTreeNode;
    }
    // Fills a fresh listing on each call and returns the first row of that name. A name not listed
    // records a failure and returns a default row, so the caller still gets a value.
    ListingRow Row(TreeHandle folder, const std::string& name) {
        FolderListing listing;
        FillFolderListing(ctx, folder, listing);
        for (const auto& r : listing.Rows())
            if (r.Name == name) return r;
        ADD_FAILURE() << name << " not listed";
        return {};
    }
};

TEST(OpenRecoveredItem, CopiesFilesSelectsFoldersAndSaysWhatFailed) {
    ScannedCard card;
    test::TempDir dir;
    TemporaryCopies copies(dir / "tmp");
    ScriptedPrompts prompts;
    std::vector<std::string> opened;
    // Stands in for the program that opens a copy: it records the path it was given and returns 0,
    // which OpenRecoveredItem reports as Opened.
    auto runner = [&](const std::string&, const std::string& path) {
        opened.push_back(path);
        return 0;
    };
    const TreeHandle camera = card.Folder("Camera");
    auto first =
        OpenRecoveredItem(card.ctx, card.Row(camera, "IMG_0001.JPG"), copies, prompts, runner);
    EXPECT_EQ(first.result, OpenItemResult::Opened);
    // Copies take a running number and keep the row's extension: the first is JXN0.JPG and the
    // second JXN1.txt.
    EXPECT_EQ(first.copy, dir / "tmp" / "JXN0.JPG");
    EXPECT_EQ(test::Sha256OfFile(first.copy), kImg0001);
    EXPECT_EQ(opened, std::vector<std::string>{first.copy.string()});
    auto second = OpenRecoveredItem(card.ctx, card.Row(card.Folder("Documents"), "notes.txt"),
                                    copies, prompts, runner);
    EXPECT_EQ(second.copy, dir / "tmp" / "JXN1.txt");
    EXPECT_EQ(test::Sha256OfFile(second.copy), kNotes);

    // A folder row selects its node; nothing is copied.
    auto folder = OpenRecoveredItem(card.ctx, card.Row(card.ctx.tree.Root(), "DCIM"), copies,
                                    prompts, runner);
    EXPECT_EQ(folder.result, OpenItemResult::FolderSelected);
    EXPECT_EQ(folder.selectFolder, card.Folder("DCIM"));
    // Still 2 after the folder row: selecting a folder uses up no number.
    EXPECT_EQ(copies.OpenCounter(), 2u);

    // Nothing to open it with: the message, and the copy stays for the user.
    auto none = OpenRecoveredItem(card.ctx, card.Row(camera, "IMG_0001.JPG"), copies, prompts,
                                  [](const std::string&, const std::string&) { return 3; });
    EXPECT_EQ(none.result, OpenItemResult::NotOpened);
    EXPECT_EQ(prompts.shown, std::vector<std::string>{MsgNoProgramToOpen});
    // Three copies were made, two opened and one not, and all are still on disk, so the cleanup
    // removes 3.
    EXPECT_EQ(copies.CleanTemporaryCopies(), 3);
}

TEST(SaveRecoveredItems, ChosenFoldersAndFilesWithReplaceAnswers) {
    ScannedCard card;
    test::TempDir dir;
    const auto dest = dir / "out";
    std::filesystem::create_directories(dest);
    // A notes.txt already in the destination makes the one conflict of this save. Rename puts the
    // chosen file at notes_qv_0.txt and leaves the old bytes {1,2,3} as they were.
    test::WriteFile(dest / "notes.txt", {1, 2, 3});
    SaveSelection chosen;
    chosen.folders.push_back(card.Folder("Camera"));
    chosen.files.push_back(card.Row(card.Folder("Documents"), "notes.txt"));
    struct RenameAll : ReplacePrompt {
        int asked = 0;
        ReplaceChoice AskReplace(const std::filesystem::path&,
                                 const std::filesystem::path&) override {
            // Counts the questions: one is expected, since only notes.txt meets an existing name.
            ++asked;
            return {ReplaceButton::Rename, true, {}};
        }
    } prompt;
    SaveConflictState conflicts;
    ExtractionControl control;
    const SaveSummary s =
        SaveRecoveredItems(card.ctx, dest, chosen, conflicts, &prompt, control, NullObserver());
    // A chosen file adds to the file count but not the folder count: Camera is the one folder, and
    // its four files plus notes.txt make five.
    EXPECT_EQ(s.foldersToSave, 1u);
    EXPECT_EQ(s.filesToSave,
              5u); // four in Camera (one deleted photo and video included), one chosen
    EXPECT_EQ(s.filesSaved, 5u);
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(test::Sha256OfFile(dest / "Camera" / "IMG_0001.JPG"), kImg0001);
    EXPECT_EQ(test::Sha256OfFile(dest / "notes_qv_0.txt"), kNotes);
    EXPECT_EQ(test::ReadFile(dest / "notes.txt"), (std::vector<std::uint8_t>{1, 2, 3}));
    // Music was not chosen, so the save never creates it.
    EXPECT_FALSE(std::filesystem::exists(dest / "Music"));
    EXPECT_EQ(SaveTotalsBefore(s.filesToSave, s.foldersToSave),
              "( Total selected recovered data to be saved : 5 Files, 1 Folders )");
    EXPECT_EQ(SaveTotalsAfter(s.filesSaved, s.foldersSaved),
              "( recovered saved data : 5 Files, 1 Folders )");
}

TEST(SaveRecoveredItems, CancelInTheReplaceQuestionEndsTheSave) {
    ScannedCard card;
    test::TempDir dir;
    std::filesystem::create_directories(dir / "Camera");
    // The single byte 9 lets the final check prove that Cancel left the existing file untouched.
    test::WriteFile(dir / "Camera" / "IMG_0001.JPG", {9});
    struct Cancel : ReplacePrompt {
        ReplaceChoice AskReplace(const std::filesystem::path&,
                                 const std::filesystem::path&) override {
            return {ReplaceButton::Cancel, false, {}};
        }
    } prompt;
    SaveSelection chosen;
    chosen.folders.push_back(card.Folder("Camera"));
    SaveConflictState conflicts;
    ExtractionControl control;
    const SaveSummary s = SaveRecoveredItems(card.ctx, dir.Path(), chosen, conflicts, &prompt,
                                             control, NullObserver());
    // Cancel ends the whole save rather than only skipping this file, so filesSaved stays 0.
    EXPECT_TRUE(s.cancelled);
    EXPECT_EQ(s.filesSaved, 0u);
    EXPECT_EQ(test::ReadFile(dir / "Camera" / "IMG_0001.JPG"), std::vector<std::uint8_t>{9});
}

// What a saving window is told, and a ticked branch (a folder with the folders below it, as the
// tree's check boxes give it) written once.
TEST(SaveRecoveredItems, TickedBranchIsSavedOnceAndReportsItsProgress) {
    ScannedCard card;
    test::TempDir dir;
    struct Recorder : SaveProgress {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> totals;
        std::vector<std::string> started;
        int items = 0;
        std::uint64_t lastBytes = 0;
        // Only the final count, where done is true, is kept; exactly one is expected, and it must
        // match the summary's totals.
        void Counted(std::uint64_t files, std::uint64_t folders, bool done) override {
            if (done) totals.emplace_back(files, folders);
        }
        void FileStarted(const std::string& name, const std::filesystem::path&, std::uint64_t,
                         std::uint64_t) override {
            started.push_back(name);
        }
        void ItemDone(const SavedItem&, const SaveSummary&) override { ++items; }
        void Complete(std::uint64_t total) override { lastBytes = total; }
    } progress;
    // DCIM and Camera below it, and a listing row of each kind mapped to what it saves.
    FolderListing root;
    FillFolderListing(card.ctx, card.ctx.tree.Root(), root);
    std::vector<ListingRow> rows;
    for (const ListingRow& r : root.Rows())
        if (r.Name == "DCIM") rows.push_back(r);
    rows.push_back(card.Row(card.Folder("Documents"), "notes.txt"));
    // The DCIM row maps to its tree node and the file row to a file entry. Camera is added next
    // although it lies below DCIM, and it must still be written once, under DCIM, never again at
    // the top.
    SaveSelection chosen = SelectionOfRows(card.ctx.tree, rows);
    ASSERT_EQ(chosen.folders, std::vector<TreeHandle>{card.Folder("DCIM")});
    ASSERT_EQ(chosen.files.size(), 1u);
    chosen.folders.push_back(card.Folder("Camera"));
    SaveConflictState conflicts;
    ExtractionControl control;
    // No replace prompt is given: the destination starts empty, so no name can collide.
    const SaveSummary s = SaveRecoveredItems(card.ctx, dir.Path(), chosen, conflicts, nullptr,
                                             control, NullObserver(), nullptr, {}, &progress);
    EXPECT_FALSE(std::filesystem::exists(dir / "Camera"));
    EXPECT_EQ(test::Sha256OfFile(dir / "DCIM" / "Camera" / "IMG_0001.JPG"), kImg0001);
    EXPECT_EQ(test::Sha256OfFile(dir / "notes.txt"), kNotes);
    ASSERT_EQ(progress.totals.size(), 1u);
    EXPECT_EQ(progress.totals[0], std::make_pair(s.filesToSave, s.foldersToSave));
    EXPECT_EQ(progress.started.size(), s.filesSaved);
    // ItemDone fires once for each file and each folder to be saved.
    EXPECT_EQ(progress.items, int(s.filesToSave + s.foldersToSave));
    // The save writes its file count back into the shared conflict state.
    EXPECT_EQ(conflicts.filesToSave, s.filesToSave);

    // "Stop" while counting: nothing is written.
    test::TempDir stopped;
    // With SaveCancelled set before the call, the save stops while counting and creates nothing,
    // not even DCIM.
    control.SaveCancelled = true;
    const SaveSummary none = SaveRecoveredItems(card.ctx, stopped.Path(), chosen, conflicts,
                                                nullptr, control, NullObserver());
    EXPECT_TRUE(none.cancelled);
    EXPECT_EQ(none.filesSaved, 0u);
    EXPECT_FALSE(std::filesystem::exists(stopped / "DCIM"));
}

TEST(CheckSaveDestination, RefusesUnusablePathsAndTheDriveBeingRead) {
    test::TempDir dir;
    test::WriteFile(dir / "file", {1});
    const std::string image = test::FixtureImage("images/sample-card.img").string();
    // An empty path, an existing file, and a path below a file are all Invalid; a nested folder
    // that does not exist yet is Ok.
    EXPECT_EQ(CheckSaveDestination("", image), DestinationCheck::Invalid);
    EXPECT_EQ(CheckSaveDestination(dir / "file", image), DestinationCheck::Invalid);
    EXPECT_EQ(CheckSaveDestination(dir / "file" / "below", image), DestinationCheck::Invalid);
    EXPECT_EQ(CheckSaveDestination(dir / "new" / "folder", image), DestinationCheck::Ok);
    EXPECT_EQ(DestinationCheckMessage(DestinationCheck::SameDrive), std::string(MsgSaveSameDrive));

    // The block device that holds the temporary folder stands for "the drive being recovered".
    struct stat st {};
    // Finds the block device under the temporary folder: st_dev's major:minor leads to its sysfs
    // uevent file, whose DEVNAME line names it.
    ASSERT_EQ(::stat(dir.Path().c_str(), &st), 0);
    std::ifstream uevent("/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                         std::to_string(minor(st.st_dev)) + "/uevent");
    std::string line, name;
    while (std::getline(uevent, line))
        if (line.rfind("DEVNAME=", 0) == 0) name = line.substr(8);
    struct stat dev {};
    // On a folder with no block device behind it (no DEVNAME, or no such node under /dev), there
    // is nothing to compare against, so the check is skipped.
    if (name.empty() || ::stat(("/dev/" + name).c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode))
        GTEST_SKIP() << "the temporary folder is on no block device here";
    // Naming that device as the drive being read must make any folder on it SameDrive.
    EXPECT_EQ(CheckSaveDestination(dir / "out", "/dev/" + name), DestinationCheck::SameDrive);
}

} // namespace
} // namespace vos
