// Where a saved file goes when a file of its name already exists: overwrite, skip or rename
// ("photo_qv_0.jpg"), asked once per file or applied to every later conflict of the save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/file_io.h"

namespace vos {

inline constexpr const char* MsgReplaceApplyToAll = "Apply the answer to all the files";

// The answer that stands for the rest of a save; the values are the ones the replace dialog sets.
enum class ReplaceAnswer : int {
    Overwrite = 0, // overwrite this file, ask again next time
    Skip = 1,      // skip this file
    OverwriteAll = 2,
    SkipAll = 3,
    Rename = 4, // rename this file, ask again next time
    RenameAll = 5,
};

// The buttons of the replace question.
enum class ReplaceButton { Overwrite, Rename, Skip, Cancel };

struct ReplaceChoice {
    ReplaceButton button = ReplaceButton::Skip;
    bool applyToAll = false;
    // The name the user settled on: the existing path for Overwrite, the proposed rename for
    // Rename (a front end may let the user edit it). Empty means "as proposed".
    std::filesystem::path target;
};

// Asks what to do with a file whose destination exists, showing the existing path and the first
// free rename name.
class ReplacePrompt {
public:
    virtual ~ReplacePrompt() = default;
    virtual ReplaceChoice AskReplace(const std::filesystem::path& existing,
                                     const std::filesystem::path& proposedRename) = 0;
};

// The state of one save that the conflicts share.
struct SaveConflictState {
    ReplaceAnswer answer = ReplaceAnswer::Overwrite;
    std::uint64_t renameCounter = 0; // the first number tried for "_qv_%llu"
    bool cancelled = false;          // the replace question was cancelled: the save ends
    std::uint64_t filesSaved = 0;
    std::uint64_t filesToSave = 0;
};

// "folder/base_qv_N.ext", or "folder/name_qv_N" for a name without a dot.
std::filesystem::path RenameCandidate(const std::filesystem::path& destination, std::uint64_t n);

// The first rename candidate, counting from `start`, that names no existing file.
std::filesystem::path FirstFreeRename(const std::filesystem::path& destination,
                                      std::uint64_t start);

// Where a saved file goes: `replaces` when whatever is at `path` may be replaced (the user chose
// to overwrite it, or named the path); otherwise the path was free when it was chosen and the
// file must not replace anything that turns up there meanwhile.
struct SaveTarget {
    std::filesystem::path path;
    bool replaces = false;
};

// Decides where a saved file goes when `existing` stands at `destination` (what the caller knows
// is there; nothing asked of the disk unless a rename name is needed). Returns nullopt when the
// file is skipped (or the save was cancelled: state.cancelled is then set). Without a prompt a
// conflict that needs an answer is skipped. Only a plain file is ever overwritten: a folder or a
// link in the way gets a rename name. Counts the file as saved when it will be written.
std::optional<SaveTarget> PrepareSaveTarget(const std::filesystem::path& destination,
                                            EntryKind existing, SaveConflictState& state,
                                            ReplacePrompt* prompt);

// Decides the path a saved file is written to, looking up what stands there. Returns nullopt when
// the file is skipped (or the save was cancelled: state.cancelled is then set). Without a prompt a
// conflict that needs an answer is skipped. Counts the file as saved when it will be written.
std::optional<std::filesystem::path> PrepareSaveTarget(const std::filesystem::path& destination,
                                                       SaveConflictState& state,
                                                       ReplacePrompt* prompt);

// "%llu / %llu" of files saved and files to save (both the total when the first is larger).
std::string SavedFilesText(std::uint64_t saved, std::uint64_t total);

// A path of at most 70 characters unchanged; a longer one with a space before every separator so
// the label can wrap.
std::string ShowSavePath(const std::string& path);

} // namespace vos
