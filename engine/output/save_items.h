// Saving a recovered tree below a destination folder: one local folder per recovered folder, the
// files of each extracted into it. Names from the medium are made safe first, so nothing is ever
// created outside the destination; a name that exists already is renamed ("_qv_N"), skipped or
// overwritten as asked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/scan_observer.h"
#include "engine/output/extraction.h"
#include "engine/output/save_target.h"
#include "engine/results/search_context.h"

namespace vos {

enum class ConflictPolicy { Rename, Skip, Overwrite };

// Longest name (in bytes) created on the local disk.
inline constexpr std::size_t MaxSafeNameBytes = 255;

// A name that can be created as one entry of a local folder: "/" and control bytes become "_",
// "." and ".." (and an empty name) become "_", and the name is cut to MaxSafeNameBytes without
// splitting a UTF-8 sequence.
std::string SafeName(std::string_view name);

// True for the files NTFS keeps for itself in its root folder ($MFT, $MFTMirr, $LogFile, $Volume,
// $AttrDef, $Bitmap, $Boot, $BadClus, $Secure, $UpCase, $Quota) and for its $Extend folder.
// Other names starting with "$" ($RECYCLE.BIN, a user's "$notes.txt") are no system files.
bool IsNtfsSystemName(std::string_view name, std::uint64_t parentNumber);

// The standing answer of the replace question that a policy stands for (rename, skip or
// overwrite every conflict without asking).
SaveConflictState ConflictStateFor(ConflictPolicy policy);

struct SavedItem {
    std::string treePath; // path in the recovered tree ("Root/DCIM/a.jpg" without "Root/")
    std::filesystem::path written;
    bool isFolder = false;
    bool deleted = false;
    std::uint64_t size = 0;
    ExtractStatus status = ExtractStatus::Written;
    bool skipped = false; // name conflict with the skip policy
    // Bytes of the file the medium could not give (written as zeros), and why a file or folder
    // was not saved whole, in words ("" when it was).
    std::uint64_t unreadableBytes = 0;
    std::string problem;
};

struct SaveSummary {
    std::uint64_t filesToSave = 0, filesSaved = 0;
    std::uint64_t foldersToSave = 0, foldersSaved = 0;
    std::uint64_t filesSkipped = 0; // conflicts skipped
    std::uint64_t filesFailed = 0;  // not written or incomplete
    bool cancelled = false;         // SaveCancelled ended the save (out of space, user)
    bool mediumGone = false;        // the medium stopped answering during the save
    // Every file and folder not saved whole, by name, with what went wrong.
    std::vector<SavedItem> notSavedWhole;
};

// Why an item was not saved whole, in words: the status, the unreadable bytes, and the reason the
// system gave for a folder or file that could not be created or written (`error` is an errno).
std::string ProblemText(ExtractStatus status, std::uint64_t unreadableBytes, int error);

// Writes every folder and file of the tree below `destination` (created when missing; "Root" is
// the destination itself). `onItem` is told about every folder and file handled.
// What a save takes: folders (each with everything below it; "Root" stands for the whole tree and
// is the destination itself) and files chosen on their own (rows of a listing), which go straight
// into the destination.
struct SaveSelection {
    std::vector<TreeHandle> folders;
    std::vector<ListingRow> files;
};

// What a save of listing rows takes: a folder row stands for its folder with everything below it
// (rows whose folder is not in the tree are left out), a file row for that file.
SaveSelection SelectionOfRows(const ResultTree& tree, const std::vector<ListingRow>& rows);

// What a saving window follows besides each file's bytes (the ExtractionObserver part): the
// counting before anything is written, and every file as it starts. Called on the saving thread.
class SaveProgress : public ExtractionObserver {
public:
    // Folders and files counted so far; `done` once the count is complete (the totals).
    virtual void Counted(std::uint64_t /*files*/, std::uint64_t /*folders*/, bool /*done*/) {}
    // A file is about to be written to `target` (its name settled); `filesSaved` counts it.
    virtual void FileStarted(const std::string& /*name*/, const std::filesystem::path& /*target*/,
                             std::uint64_t /*filesSaved*/, std::uint64_t /*filesToSave*/) {}
    // A folder or file was handled (written, skipped or failed).
    virtual void ItemDone(const SavedItem& /*item*/, const SaveSummary& /*sofar*/) {}
};

// How a save writes its files. Each file is written unseen and takes its name only once it is
// complete: where the destination can hold unnamed files, in one (named by a link: one change to
// the folder per file); elsewhere, and with `unnamedFiles` false, under a temporary name beside
// its target that is renamed when complete.
struct SaveOptions {
    bool unnamedFiles = true;
    // Where unnamed files can be named, small files are copied ahead on a second thread and named
    // here in their turn (see SavePrefetcher); the result is the same either way. Saving many
    // small files is kernel work on both sides: with a second core free, 100,000 files are saved
    // in about two thirds of the time. On a machine whose cores are all busy it costs a little more
    // CPU time (the hand-overs) for no gain; tests turn it off to check both ways give the same.
    bool copyAhead = true;
    // Where the copies made ahead are created (empty: the destination). A folder of the save on
    // another file system takes its files copied in their turn.
    std::filesystem::path prefetchFolder;
};

// Writes the chosen items below `destination` (created when missing), counting them first. A
// cancel raised while counting ends the save before anything is written.
SaveSummary SaveRecoveredItems(SearchContext& ctx, const std::filesystem::path& destination,
                               const SaveSelection& selection, SaveConflictState& conflicts,
                               ReplacePrompt* prompt, ExtractionControl& control,
                               ScanObserver& observer, ExtractionObserver* fileObserver = nullptr,
                               const std::function<void(const SavedItem&)>& onItem = {},
                               SaveProgress* progress = nullptr, const SaveOptions& options = {});

// Conflicts follow `conflicts` and, where it has no standing answer, the prompt (none: skip);
// a cancelled replace question ends the save.
SaveSummary SaveRecoveredTree(SearchContext& ctx, const std::filesystem::path& destination,
                              SaveConflictState& conflicts, ReplacePrompt* prompt,
                              ExtractionControl& control, ScanObserver& observer,
                              ExtractionObserver* fileObserver = nullptr,
                              const std::function<void(const SavedItem&)>& onItem = {});
// The same with one policy for every conflict.
SaveSummary SaveRecoveredTree(SearchContext& ctx, const std::filesystem::path& destination,
                              ConflictPolicy policy, ExtractionControl& control,
                              ScanObserver& observer, ExtractionObserver* fileObserver = nullptr,
                              const std::function<void(const SavedItem&)>& onItem = {});

} // namespace vos
