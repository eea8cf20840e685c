// Recovery logs of Deep searches: the document of a finished Deep search (its tree, the found
// file systems and the drive table), and loading any log so that a Deep one comes back as a Deep
// search whose found file systems list their folders. The log codec below knows nothing of Deep.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "engine/deep/deep_search.h"
#include "engine/log/recovery_log.h"

namespace vos {

// The document of a finished Deep search: its tree (every record with its Cluster0Start), the
// found FAT file systems and the partitions of the drive behind it.
RecoveryLogDocument BuildDeepRecoveryLogDocument(const DeepSearch& deep,
                                                 const LogDriveFacts& facts);

// A loaded log with the medium it reads and the search state rebuilt from it.
struct LoadedRecoveryLog : OpenedRecoveryLog {
    std::unique_ptr<DeepSearch> deep; // a Deep log's results (its found file systems too)
    // The results whichever the mode; null when nothing could be rebuilt.
    SearchContext* Results() { return context ? context.get() : deep ? &deep->ctx : nullptr; }
    const SearchContext* Results() const {
        return context ? context.get() : deep ? &deep->ctx : nullptr;
    }
};

// Loads `path` as OpenRecoveryLog does and rebuilds the results whichever the mode: a Deep log
// as a Deep search with its found file systems and drive table. The results are rebuilt whenever
// the medium opened, also from a log that ends early (what was read before the damage stays).
LogLoadResult LoadRecoveryLog(const std::filesystem::path& path, std::optional<SearchKind> dialog,
                              const DriveContext& drives, UserPrompts& prompts,
                              const SourceOpener& open, LoadedRecoveryLog& out);

} // namespace vos
