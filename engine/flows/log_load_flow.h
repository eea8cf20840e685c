// Loading a recovery log as the search dialogs and the `log` command do: the drive list the log
// is checked against (disk images given by the user count as removable disks), the questions
// when the drive's letter or disk number changed (asked through UserPrompts: a dialog's message
// boxes, a terminal, or a batch session's standing answer), and what the front end shows next.
#pragma once

#include <filesystem>
#include <optional>

#include "engine/core/user_prompts.h"
#include "engine/deep/deep_log.h"
#include "engine/discovery/drive_context.h"

namespace vos {

// What the front end does after a load.
enum class LogLoadStep {
    ShowResults,     // the result tree of the log (complete, or as far as a corrupt log went)
    SwitchDialog,    // a log of the other search mode: the other dialog loads it
    StayOnDrivePage, // nothing to show; the loader or the flow has said why
};

// True when the results of a load are shown: it loaded, or it was corrupt after some folders had
// been placed (they stay; Back empties them).
bool KeepLoadedResults(LogLoadResult result, const LoadedRecoveryLog& loaded);

struct LogLoadOutcome {
    LogLoadResult result = LogLoadResult::CannotOpen;
    LogLoadStep step = LogLoadStep::StayOnDrivePage;
};

class LogLoadFlow {
public:
    // Builds the drive list the log is checked against.
    LogLoadFlow(UserPrompts& prompts, DriveSources sources, SearchKind kind = SearchKind::Basic);

    // Loads `path` in the dialog of `dialog` (nullopt: either mode without asking).
    LogLoadOutcome Load(const std::filesystem::path& path, std::optional<SearchKind> dialog);

    LoadedRecoveryLog& Loaded() { return loaded_; }
    const DriveContext& Drives() const { return drives_; }

private:
    UserPrompts& prompts_;
    DriveSources sources_;
    DriveContext drives_;
    LoadedRecoveryLog loaded_;
};

} // namespace vos
