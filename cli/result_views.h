// The views of a metadata search's results on a terminal and in JSON, and saving them: shared by
// the commands that rebuild a folder tree (basic, deep) and the one that loads a recovery log.
#pragma once

#include <string>

#include "cli/common.h"
#include "engine/deep/deep_search.h"
#include "engine/log/log_format.h"
#include "engine/output/save_items.h"
#include "engine/results/search_context.h"

namespace vos::cli {

// "written", "incomplete", "out of space", ...
const char* StatusText(ExtractStatus s);

// One listing row as JSON.
Json RowJson(const ListingRow& r);

// The tree below `h` as nested JSON (folders depth first), with every folder's files when asked.
Json FolderJson(SearchContext& ctx, TreeHandle h, bool withFiles, bool parentDeleted);

// The tree indented, deleted folders marked.
void PrintTree(SearchContext& ctx);

// Every folder's listing with its counts and the columns Name, Type, Size, Date, Time.
void PrintListings(SearchContext& ctx);

// Writes the whole tree below `destination` (progress on a terminal, Ctrl-C ends the save after
// the current file) and reports it: a summary line, or `out["save"]` in JSON. Returns ExitOk, or
// ExitNothing when files failed, the save was cancelled, or there was nothing to save.
int SaveResults(SearchContext& ctx, const std::string& destination, ConflictPolicy policy,
                bool json, InterruptWatcher& watcher, Json& out);

// Writes the recovery log of the results in `ctx` (read from `device`) to `logPath`, describing
// the drive as the drive list does. Reports it in text or as `out["log"]`; ExitNothing with the
// reason on stderr when the log cannot be written.
int SaveLogOfResults(const SearchContext& ctx, const std::string& device,
                     const std::string& logPath, std::uint32_t mode, bool json, Json& out);
// The same for a Deep search (its found file systems and drive table are logged too).
int SaveLogOfResults(const DeepSearch& deep, const std::string& device, const std::string& logPath,
                     bool json, Json& out);

// Refuses (CliError, exit code 2) a save destination that is not a usable folder or lies on the
// medium being recovered.
void CheckDestinationOrThrow(const std::string& destination, const std::string& device);

// The conflict policy named on the command line ("rename", "skip", "overwrite").
ConflictPolicy ConflictPolicyNamed(const std::string& name);

} // namespace vos::cli
