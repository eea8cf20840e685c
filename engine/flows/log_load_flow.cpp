#include "engine/flows/log_load_flow.h"

namespace vos {

bool KeepLoadedResults(LogLoadResult result, const LoadedRecoveryLog& loaded) {
    // A Basic log rebuilds a search context, a Deep log a Deep search: either counts.
    const SearchContext* results = loaded.Results();
    return results && loaded.device &&
           (result == LogLoadResult::Loaded ||
            (result == LogLoadResult::Corrupt && results->tree.NodeCount() > 0));
}

LogLoadStep StepAfterLoad(LogLoadResult result, const LoadedRecoveryLog& loaded) {
    if (result == LogLoadResult::OtherMode) return LogLoadStep::SwitchDialog;
    if (result == LogLoadResult::Loaded || (result == LogLoadResult::Corrupt && loaded.Results() &&
                                            loaded.Results()->tree.NodeCount() > 0))
        return LogLoadStep::ShowResults;
    return LogLoadStep::StayOnDrivePage;
}

SearchKind LogSwitchTarget(SearchKind dialog) {
    return dialog == SearchKind::Deep ? SearchKind::Basic : SearchKind::Deep;
}

LogLoadFlow::LogLoadFlow(UserPrompts& prompts, DriveSources sources, SearchKind kind)
    : prompts_(prompts), sources_(std::move(sources)) {
    if (!sources_.open) sources_.open = OpenReadOnly;
    BuildDriveTree(drives_, kind, sources_);
}

LogLoadOutcome LogLoadFlow::Load(const std::filesystem::path& path,
                                 std::optional<SearchKind> dialog) {
    loaded_ = LoadedRecoveryLog{};
    LogLoadOutcome outcome;
    outcome.result = LoadRecoveryLog(path, dialog, drives_, prompts_, sources_.open, loaded_);
    outcome.step = StepAfterLoad(outcome.result, loaded_);
    return outcome;
}

} // namespace vos
