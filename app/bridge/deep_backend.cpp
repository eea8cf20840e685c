/*
 * Runs Deep Search for its window on top of the shared drive-page session. The constructor builds
 * a threaded DeepSearchFlow whose view is a ViewAdapter onto the windows' QtFlowView and whose log
 * file dialogs go through ChooseLogPath. The button methods hand presses to the flow; they refuse
 * while a partition search or a save runs, and they clear the folder listing when a scan or log
 * load starts or Back completes. The result methods use the flow's search context only on the
 * results page. Save copies the chosen items on saveThread_, and saving_, saveControl_ and
 * saveProgress_ are shared between that thread and the window.
 */
#include "app/bridge/deep_backend.h"

#include <QFileDialog>

#include "app/windows/save_dialogs.h"
#include "engine/deep/deep_log.h"
#include "engine/flows/log_load_flow.h"
#include "engine/log/log_format.h"
#include "engine/log/recovery_log.h"
#include "engine/output/open_item.h"
#include "engine/output/save_destination.h"
#include "engine/text/basic_messages.h"
#include "engine/text/log_messages.h"

namespace vos::app {

void DeepDriveBackend::ViewAdapter::OnStateChanged(DeepFlowState state) {
    // Each Deep page maps onto the Basic page of the same name, so the window handles only Basic
    // states.
    switch (state) {
    case DeepFlowState::DriveChoice:
        view_.OnStateChanged(BasicFlowState::DriveChoice);
        break;
    case DeepFlowState::Scanning:
        view_.OnStateChanged(BasicFlowState::Scanning);
        break;
    case DeepFlowState::LoadingLog:
        view_.OnStateChanged(BasicFlowState::LoadingLog);
        break;
    case DeepFlowState::Results:
        view_.OnStateChanged(BasicFlowState::Results);
        break;
    }
}

DeepDriveBackend::DeepDriveBackend(QtPrompts& prompts, DriveSources sources,
                                   TemporaryCopies* copies)
    : DrivePageSession(SearchKind::Deep, prompts, std::move(sources)), copies_(copies),
      opener_(MakeDesktopOpener(prompts)) {
    DeepFlowOptions options;
    options.workers = WorkerMode::Threaded;
    options.view = &adapter_;
    // The flow's opener is replaced only when the sources supply one.
    if (sources_.open) options.open = sources_.open;
    options.chooseLoadPath = [this] { return ChooseLogPath(false); };
    options.chooseSavePath = [this] { return ChooseLogPath(true); };
    // The log's path goes to the mode switcher; with no switchMode_ set, the request is dropped.
    options.switchToBasic = [this](const std::filesystem::path& path) {
        if (switchMode_) switchMode_(LogSwitchTarget(SearchKind::Deep), path.string());
    };
    flow_ = std::make_unique<DeepSearchFlow>(drives_, selection_, prompts_, prompts_, options);
}

DeepDriveBackend::~DeepDriveBackend() {
    // The save is cancelled before its thread is joined, so it ends at its next check. The flow
    // goes last, and Joining lets prompts raised during these waits still be answered.
    QtPrompts::Joining joining(prompts_);
    saveControl_.SaveCancelled = true;
    if (saveThread_.joinable()) saveThread_.join();
    flow_.reset(); // stops and joins the scan
}

ButtonEffect DeepDriveBackend::Next(const DrivePageInputs& inputs) {
    // The page edits are pushed before Next, so the flow checks the fields as they stand now.
    if (PartitionSearchRunning()) return ButtonEffect::None;
    flow_->SetPageEdits({inputs.range, inputs.startText, inputs.endText, inputs.FileSystem()});
    const ButtonEffect effect = flow_->Press(DeepButton::Next);
    // Only a started scan clears the listing; a refused Next keeps the current rows.
    if (effect == ButtonEffect::Started) listing_.Clear();
    return effect;
}

std::optional<std::filesystem::path> DeepDriveBackend::ChooseLogPath(bool save) {
    QString chosen;
    prompts_.OnWindowThread([&] {
        // A test chooser is picked by direction: chooseLogPath_ for saving, chooseLoadPath_ for
        // loading.
        const std::function<QString()>& replaced = save ? chooseLogPath_ : chooseLoadPath_;
        if (replaced)
            chosen = replaced();
        else if (save)
            chosen = QFileDialog::getSaveFileName(prompts_.Window(), QString(), QString(),
                                                  QStringLiteral("VKD Files (*.VKD)"), nullptr,
                                                  QFileDialog::DontUseNativeDialog);
        else
            chosen = QFileDialog::getOpenFileName(prompts_.Window(), QString(), QString(),
                                                  QStringLiteral("VKD Files (*.VKD)"), nullptr,
                                                  QFileDialog::DontUseNativeDialog);
        return 0;
    });
    // An empty choice means Cancel.
    if (chosen.isEmpty()) return std::nullopt;
    // The extension is added only if missing, ignoring case: "run1" becomes "run1.VKD", while
    // "run1.vkd" stays as it is.
    if (save && !chosen.endsWith(".VKD", Qt::CaseInsensitive)) chosen += ".VKD";
    return std::filesystem::path(chosen.toStdString());
}

ButtonEffect DeepDriveBackend::SaveLog() {
    // A log save is refused while recovered items are being saved.
    if (saving_) return ButtonEffect::None;
    return flow_->SaveLog();
}

ButtonEffect DeepDriveBackend::LoadLog() {
    if (PartitionSearchRunning() || saving_) return ButtonEffect::None;
    const ButtonEffect effect = flow_->LoadLog();
    if (effect == ButtonEffect::Started) listing_.Clear();
    return effect;
}

ButtonEffect DeepDriveBackend::LoadLog(const std::string& path) {
    if (PartitionSearchRunning() || saving_) return ButtonEffect::None;
    const ButtonEffect effect = flow_->LoadLog(std::filesystem::path(path));
    if (effect == ButtonEffect::Started) listing_.Clear();
    return effect;
}

ButtonEffect DeepDriveBackend::Back() {
    if (saving_) return ButtonEffect::None; // the saving window is in front
    // A running partition search blocks Back only on the drive-choice page; on the other pages the
    // flow decides.
    if (flow_->State() == DeepFlowState::DriveChoice && PartitionSearchRunning())
        return ButtonEffect::None;
    const ButtonEffect effect = flow_->Press(DeepButton::Back);
    if (effect == ButtonEffect::Done) listing_.Clear();
    return effect;
}

ButtonEffect DeepDriveBackend::RefreshTree() {
    // The flow decides first; only on Proceed is the drive tree rebuilt by the session.
    if (flow_->Press(DeepButton::RefreshTree) != ButtonEffect::Proceed) return ButtonEffect::None;
    return DrivePageSession::RefreshTree();
}

ButtonEffect DeepDriveBackend::Close() {
    ButtonEffect effect;
    {
        // Joining lasts only for the flow's Close press, whose Yes stops and joins the flow's
        // workers.
        QtPrompts::Joining joining(prompts_); // Yes stops and joins the flow's workers
        effect = flow_->Press(DeepButton::Close);
    }
    // Only when the program exits are the save and the partition worker cancelled and joined.
    if (effect != ButtonEffect::ExitProgram) return effect;
    QtPrompts::Joining joining(prompts_);
    saveControl_.SaveCancelled = true;
    if (saveThread_.joinable()) saveThread_.join();
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    return ButtonEffect::ExitProgram;
}

SearchContext* DeepDriveBackend::Results() {
    // Null unless the flow is on its results page and has a search.
    if (flow_->State() != DeepFlowState::Results || !flow_->Search()) return nullptr;
    return &flow_->Search()->ctx;
}

bool DeepDriveBackend::ListFolder(TreeHandle node) {
    SearchContext* results = Results();
    // The node must exist in the result tree. CancelRequested is cleared first, so a cancel set
    // earlier does not cut this listing short.
    if (!results || saving_ || !results->tree.GetNode(node)) return false;
    results->CancelRequested = false;
    flow_->Search()->FillListing(node, listing_);
    view_.OnCountsText(listing_.CountsText());
    return true;
}

bool DeepDriveBackend::OpenRow(std::size_t row) {
    SearchContext* results = Results();
    // A row past the listing's end, no temporary copies, or a running save refuses the open.
    if (!results || !copies_ || saving_ || row >= listing_.Rows().size()) return false;
    const ListingRow item = listing_.Rows()[row];
    // True unless opening yielded Nothing.
    return OpenRecoveredItem(*results, item, *copies_, prompts_, opener_).result !=
           OpenItemResult::Nothing;
}

ResultsEffect DeepDriveBackend::Save(const SaveSelection& items) {
    if (saving_) return ResultsEffect::None;
    if (flow_->Press(DeepButton::Save) != ButtonEffect::Proceed) return ResultsEffect::None;
    SearchContext* results = Results();
    if (!results) return ResultsEffect::None;
    // Runs on the window thread. An accepted path is remembered, so the next "Save As" window
    // opens there. From a test chooser, an empty folder means Cancel.
    auto choose = [this]() -> std::optional<std::filesystem::path> {
        QString chosen;
        bool accepted = false;
        if (chooseDestination_) {
            chosen = chooseDestination_();
            accepted = !chosen.isEmpty();
        } else {
            SaveAsDialog dialog(prompts_.Window(), saveDestination_);
            accepted = dialog.exec() == QDialog::Accepted;
            chosen = dialog.Path();
        }
        if (!accepted) return std::nullopt;
        saveDestination_ = chosen;
        return std::filesystem::path(chosen.toStdString());
    };
    const std::optional<std::filesystem::path> destination =
        AskSaveDestination(prompts_, choose, flow_->DevicePath());
    if (!destination) return ResultsEffect::None;
    // An earlier save thread is joined before the handle is reused, and both control flags are
    // reset so a previous cancel or skip does not end the new save.
    if (saveThread_.joinable()) saveThread_.join();
    saveControl_.SaveCancelled = false;
    saveControl_.SkipCurrentFile = false;
    saving_ = true;
    saveThread_ = std::jthread([this, results, d = *destination, items]() mutable {
        SaveSummary summary;
        try {
            SaveSelection chosen = items;
            // An empty selection saves the whole tree from its root.
            if (chosen.folders.empty() && chosen.files.empty())
                chosen.folders.push_back(results->tree.EnsureRoot());
            SaveConflictState conflicts;
            summary = SaveRecoveredItems(*results, d, chosen, conflicts, &replace_, saveControl_,
                                         NullObserver(), nullptr, {}, &saveProgress_);
        } catch (const std::exception& e) {
            // An exception ends the save as cancelled and shows its text.
            summary.cancelled = true;
            prompts_.ShowMessage(e.what());
        }
        // saving_ is cleared before Finished, so a reaction to the finish already sees no save
        // running.
        saving_ = false;
        saveProgress_.Finished(summary);
    });
    return ResultsEffect::Started;
}

} // namespace vos::app
