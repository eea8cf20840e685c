// Recovery logs of finished searches: the document of a search's results (selection, partition
// parameters, folder tree, NTFS file rows), putting a loaded document's results back into a
// search, and loading a log with the check that the drive it was made from is attached.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/basic/search_context.h"
#include "engine/core/user_prompts.h"
#include "engine/deep/deep_search.h"
#include "engine/discovery/drive_context.h"
#include "engine/log/log_format.h"

namespace vos {

// What a log records about the scanned drive besides the results.
struct LogDriveFacts {
    std::string selectionKind = "Hard Disk"; // "Hard Disk", "part", "Logical", "Recognised"
    LogDriveBlock drive;                     // PHY: disk signature and number; LOG: volume
    std::uint64_t propertiesStartSector = 0; // the drive's range as its properties give it
    std::uint64_t propertiesEndSector = 0;
};

// The drive facts of `device` as the drive list describes it: a listed disk gives the PHY form
// with its signature and number, a listed volume the LOG form. Nothing when the device is not in
// the list.
std::optional<LogDriveFacts> DescribeLogDrive(const DriveContext& drives, const std::string& device,
                                              const PartitionSelection& selection);

// The document of a finished search in `ctx` (Basic when `mode` is LogModeBasic).
RecoveryLogDocument BuildRecoveryLogDocument(const SearchContext& ctx, const LogDriveFacts& facts,
                                             std::uint32_t mode = LogModeBasic);

// The document of a finished Deep search: its tree (every record with its Cluster0Start), the
// found FAT file systems and the partitions of the drive behind it.
RecoveryLogDocument BuildDeepRecoveryLogDocument(const DeepSearch& deep,
                                                 const LogDriveFacts& facts);

// Puts a document's results into `ctx` (emptied first): the scan's parameters and file system,
// the NTFS file rows and the folder tree. The folders placed before a malformed outline entry
// stay. The selection of `ctx` must already be the logged one.
void RestoreSearchResults(const RecoveryLogDocument& doc, SearchContext& ctx);

// A loaded log with the medium it reads and the search state rebuilt from it.
struct LoadedRecoveryLog {
    RecoveryLogDocument doc;
    std::string devicePath;
    int diskNumber = -1; // PHY logs: the (possibly changed) disk number
    std::unique_ptr<SectorSource> device;
    std::unique_ptr<SearchContext> context; // a Basic log's results
    std::unique_ptr<DeepSearch> deep;       // a Deep log's results (its found file systems too)
    std::string problem; // why the log's parameters were refused (invalid for this medium)
    // The results whichever the mode; null when nothing could be rebuilt.
    SearchContext* Results() { return context ? context.get() : deep ? &deep->ctx : nullptr; }
};

enum class LogLoadResult {
    Loaded,
    CannotOpen,      // the log file cannot be read
    Invalid,         // not a recovery log (wrong magic)
    OtherMode,       // a log of the other search mode; the user chose to switch to it
    MediaMoved,      // the drive it was made from is not attached
    Declined,        // the user answered No to a question
    Corrupt,         // the file ends early or holds malformed values
    DeviceUnreadable // the drive is listed but cannot be opened
};

// Loads `path`: checks the magic and the mode (`dialog` names the search dialog that loads it;
// nullopt accepts both modes without asking), finds the drive among `drives` (asking when its
// drive letter or disk number changed), opens it with `open`, and rebuilds the results. Every
// message goes through `prompts`, with the texts the search dialogs show.
LogLoadResult LoadRecoveryLog(const std::filesystem::path& path, std::optional<SearchKind> dialog,
                              const DriveContext& drives, UserPrompts& prompts,
                              const SourceOpener& open, LoadedRecoveryLog& out);

} // namespace vos
