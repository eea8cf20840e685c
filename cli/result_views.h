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

// Prints one JSON document on stdout as it is made, byte for byte as PrintJson prints the whole
// document: top-level fields one after another, and a result tree written folder by folder, so a
// tree of any size needs only one folder's listing in memory at a time. Stdout is flushed after
// each field.
class JsonDocumentStream {
public:
    // An error that ends the command before End() leaves the document unclosed, so a script
    // reading it fails rather than taking a partial tree for the whole one.
    JsonDocumentStream() = default;
    JsonDocumentStream(const JsonDocumentStream&) = delete;
    JsonDocumentStream& operator=(const JsonDocumentStream&) = delete;
    // Every field of `fields`, in order; `fields` is emptied.
    void Fields(Json& fields);
    // `key`: the tree below the root of `ctx`, shaped as FolderJson shapes it.
    void TreeField(const std::string& key, SearchContext& ctx, bool withFiles);
    void End();

private:
    void Key(const std::string& key);
    void Folder(SearchContext& ctx, TreeHandle h, bool withFiles, bool parentDeleted, int level);
    bool open_ = false;
    bool first_ = true;
};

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
