/*
 * Wraps LoadRecoveryLog with a drive list that is built once, at construction, and turns each
 * result into the front end's next step. Every Load resets the held LoadedRecoveryLog, so a
 * previous load's results are dropped.
 */
#include "engine/flows/log_load_flow.h"

namespace vos {

bool KeepLoadedResults(LogLoadResult result, const LoadedRecoveryLog& loaded) {
    // Both context and device must be set; a Corrupt log counts only when at least one tree node
    // was placed.
    return loaded.context && loaded.device &&
           (result == LogLoadResult::Loaded ||
            (result == LogLoadResult::Corrupt && loaded.context->tree.NodeCount() > 0));
}

LogLoadFlow::LogLoadFlow(UserPrompts& prompts, DriveSources sources, SearchKind kind)
    : prompts_(prompts), sources_(std::move(sources)) {
    // With no opener given, drives are opened read-only.
    if (!sources_.open) sources_.open = OpenReadOnly;
    BuildDriveTree(drives_, kind, sources_);
}

LogLoadOutcome LogLoadFlow::Load(const std::filesystem::path& path,
                                 std::optional<SearchKind> dialog) {
    loaded_ = LoadedRecoveryLog{};
    LogLoadOutcome outcome;
    outcome.result = LoadRecoveryLog(path, dialog, drives_, prompts_, sources_.open, loaded_);
    // OtherMode switches dialogs; Loaded, or Corrupt with nodes, shows results; every other result
    // keeps StayOnDrivePage.
    if (outcome.result == LogLoadResult::OtherMode)
        outcome.step = LogLoadStep::SwitchDialog;
    else if (outcome.result == LogLoadResult::Loaded ||
             (outcome.result == LogLoadResult::Corrupt && loaded_.Results() &&
              loaded_.Results()->tree.NodeCount() > 0))
        outcome.step = LogLoadStep::ShowResults;
    return outcome;
}

} // namespace vos
