// Recovery logs of finished searches: the document of a search's results (selection, partition
// parameters, folder tree, NTFS file rows), putting a loaded document's results back into a
// search, and loading a log with the check that the drive it was made from is attached.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/user_prompts.h"
#include "engine/discovery/drive_context.h"
#include "engine/log/log_format.h"
#include "engine/results/search_context.h"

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

// Puts a document's results into `ctx` (emptied first): the scan's parameters and file system,
// the NTFS file rows and the folder tree. The folders placed before a malformed outline entry
// stay. The selection of `ctx` must already be the logged one.
void RestoreSearchResults(const RecoveryLogDocument& doc, SearchContext& ctx);

// An opened log with the medium it reads and, for a Basic log, the search state rebuilt from it.
// A Deep log's results are rebuilt by the Deep search (LoadRecoveryLog in deep/deep_log.h), which
// knows its found file systems.
struct OpenedRecoveryLog {
    RecoveryLogDocument doc;
    std::string devicePath;
    int diskNumber = -1; // PHY logs: the (possibly changed) disk number
    std::unique_ptr<SectorSource> device;
    std::unique_ptr<SearchContext> context; // a Basic log's results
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

// Opens `path`: checks the magic and the mode (`dialog` names the search dialog that loads it;
// nullopt accepts both modes without asking), finds the drive among `drives` (asking when its
// drive letter or disk number changed), opens it with `open`, and rebuilds a Basic log's results
// (a Deep log's document is read whole; its results are left to the caller). Every message goes
// through `prompts`, with the texts the search dialogs show.
LogLoadResult OpenRecoveryLog(const std::filesystem::path& path, std::optional<SearchKind> dialog,
                              const DriveContext& drives, UserPrompts& prompts,
                              const SourceOpener& open, OpenedRecoveryLog& out);

} // namespace vos
