/*
 * Provides the drive-page backends. BasicDriveBackend wraps a BasicSearchFlow, gives it a recovery
 * log whose file dialogs run on the windows' thread, and rebuilds the flow whenever an image is
 * added. DrivePageSession serves the other kinds: it builds the drive tree, keeps the selection
 * and range text, and runs the automatic and "Search More Partitions" searches on one worker_
 * thread, refusing selection and page buttons while that runs. MakeDrivePageBackend picks
 * BasicDriveBackend, DeepDriveBackend (built on DrivePageSession) or a plain session by kind.
 */
#include "app/bridge/drive_page_backend.h"

#include <QFileDialog>
#include <algorithm>

#include "app/bridge/deep_backend.h"
#include "app/windows/save_dialogs.h"
#include "app/windows/window_texts.h"
#include "engine/flows/carving_page_checks.h"
#include "engine/flows/deep_search_flow.h"
#include "engine/flows/log_load_flow.h"
#include "engine/flows/partition_search_flow.h"
#include "engine/text/basic_messages.h"
#include "engine/text/log_messages.h"

namespace vos::app {
namespace {

// "VKD Files (*.VKD)"; Qt's own file dialog matches it without regard to case, so logs named
// ".vkd" are listed too.
QString LogFilter() {
    return QStringLiteral("VKD Files (*.VKD)");
}

} // namespace

BasicDriveBackend::BasicDriveBackend(QtPrompts& prompts, DriveSources sources,
                                     TemporaryCopies* copies)
    : DrivePageBackend(SearchKind::Basic, prompts, std::move(sources)), copies_(copies) {
    // The save progress is attached to the view before the flow that reports through it is made.
    view_.SetSaveProgress(&saveProgress_);
    // The file dialogs run on the windows' thread even when a worker asks for them.
    auto chooseSave = [this]() -> std::optional<std::filesystem::path> {
        QString chosen;
        prompts_.OnWindowThread([&] {
            chosen = chooseLogPath_
                         ? chooseLogPath_()
                         : QFileDialog::getSaveFileName(prompts_.Window(), QString(), QString(),
                                                        LogFilter(), nullptr,
                                                        QFileDialog::DontUseNativeDialog);
            return 0;
        });
        if (chosen.isEmpty()) return std::nullopt;
        // The extension is appended unless it is already there in any case, so "log" is saved as
        // "log.VKD".
        if (!chosen.endsWith(".VKD", Qt::CaseInsensitive)) chosen += ".VKD";
        return std::filesystem::path(chosen.toStdString());
    };
    auto chooseLoad = [this]() -> std::optional<std::filesystem::path> {
        // A path left by LoadLog(path) is used once in place of the dialog and then cleared, so
        // the next "Load Log" shows the dialog again.
        if (pendingLog_) {
            std::filesystem::path p = *pendingLog_;
            pendingLog_.reset();
            return p;
        }
        QString chosen;
        prompts_.OnWindowThread([&] {
            chosen = chooseLoadPath_
                         ? chooseLoadPath_()
                         : QFileDialog::getOpenFileName(prompts_.Window(), QString(), QString(),
                                                        LogFilter(), nullptr,
                                                        QFileDialog::DontUseNativeDialog);
            return 0;
        });
        if (chosen.isEmpty()) return std::nullopt;
        return std::filesystem::path(chosen.toStdString());
    };
    // The log must exist before MakeFlow, because the flow's options take its pointer.
    log_ = std::make_unique<EngineRecoveryLog>(chooseSave, chooseLoad);
    MakeFlow();
}

BasicDriveBackend::~BasicDriveBackend() {
    QtPrompts::Joining joining(prompts_);
    flow_.reset();
}

void BasicDriveBackend::MakeFlow() {
    BasicFlowOptions options;
    // The sources are copied into the options, so a change to sources_ reaches the flow only
    // through a rebuild.
    options.sources = sources_;
    options.workers = WorkerMode::Threaded;
    options.view = &view_;
    options.log = log_.get();
    options.temporaryCopies = copies_;
    options.chooseSaveDestination = [this]() -> std::optional<std::filesystem::path> {
        QString chosen;
        bool accepted = false;
        // Both the test chooser and the "Save As" window run on the windows' thread, even when a
        // worker asks.
        prompts_.OnWindowThread([&] {
            if (chooseDestination_) {
                chosen = chooseDestination_();
                accepted = !chosen.isEmpty();
                return 0;
            }
            SaveAsDialog dialog(prompts_.Window(), saveDestination_);
            accepted = dialog.exec() == QDialog::Accepted;
            chosen = dialog.Path();
            return 0;
        });
        // Cancel ends the save; an empty path is the flow's to refuse as invalid.
        if (!accepted) return std::nullopt;
        saveDestination_ = chosen;
        return std::filesystem::path(chosen.toStdString());
    };
    options.replace = &replace_;
    options.saveProgress = &saveProgress_;
    options.opener = MakeDesktopOpener(prompts_);
    options.switchToDeep = [this](const std::filesystem::path& path) {
        // The log's path goes to the mode switcher; with no switchMode_ set, the request is
        // dropped.
        if (switchMode_) switchMode_(LogSwitchTarget(SearchKind::Basic), path.string());
    };
    {
        // The old flow is released while Joining is held, so prompts it waits on during teardown
        // can be answered before the new flow is made.
        QtPrompts::Joining joining(prompts_);
        flow_.reset();
    }
    flow_ = std::make_unique<BasicSearchFlow>(prompts_, std::move(options));
}

SearchContext* BasicDriveBackend::Results() {
    // Results are shown (and listed) only on the results page.
    return flow_->State() == BasicFlowState::Results ? flow_->Results() : nullptr;
}

ResultsEffect BasicDriveBackend::Save(const SaveSelection& items) {
    const bool whole = items.folders.empty() && items.files.empty();
    // With nothing selected, this acts as the Save button (the whole results); otherwise only the
    // chosen items are saved.
    const ButtonEffect effect = whole ? flow_->Press(BasicButton::Save) : flow_->Save(items);
    // Every effect other than Started means nothing began.
    return effect == ButtonEffect::Started ? ResultsEffect::Started : ResultsEffect::None;
}

void BasicDriveBackend::Start() {
    flow_->Start();
}

bool BasicDriveBackend::RetryNoMedia() {
    return vos::RetryNoMedia(flow_->Drives(), sources_);
}

void BasicDriveBackend::AddImage(const std::string& path) {
    // A path already listed is not added twice; the flow is still rebuilt and started.
    if (std::find(sources_.images.begin(), sources_.images.end(), path) == sources_.images.end())
        sources_.images.push_back(path);
    MakeFlow();
    flow_->Start();
}

ButtonEffect BasicDriveBackend::LoadLog(const std::string& path) {
    // The path is set before the press so the load chooser returns it. It is cleared if nothing
    // started, so it cannot stand in for a later dialog.
    pendingLog_ = path;
    const ButtonEffect effect = flow_->Press(BasicButton::LoadLog);
    if (effect != ButtonEffect::Started) pendingLog_.reset();
    return effect;
}

DrivePageSession::DrivePageSession(SearchKind kind, QtPrompts& prompts, DriveSources sources)
    : DrivePageBackend(kind, prompts, std::move(sources)) {}

DrivePageSession::~DrivePageSession() {
    // A stop is requested before the join; Joining keeps the worker's prompts answerable
    // meanwhile.
    QtPrompts::Joining joining(prompts_);
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void DrivePageSession::Launch(std::function<void(std::stop_token)> work) {
    // Waits for the previous worker before starting the next, so only one worker runs at a time.
    if (worker_.joinable()) {
        QtPrompts::Joining joining(prompts_);
        worker_.join();
    }
    // running_ is set before the thread exists, so Select, Next and the buttons refuse at once. It
    // is cleared after the work ends, even after an exception.
    running_ = true;
    worker_ = std::jthread([this, work = std::move(work)](std::stop_token stop) {
        try {
            work(stop);
        } catch (...) {
            // A worker never lets an exception out; the search ends with what it listed.
        }
        running_ = false;
    });
}

void DrivePageSession::Start() {
    // Rebuilds the tree, selects My Computer and clears the range text, which drops any earlier
    // selection.
    BuildDriveTree(drives_, kind_, sources_);
    selection_ = CurrentSelection{};
    selection_.SelectedItem = drives_.myComputer;
    SelectDriveItem(drives_, drives_.myComputer, selection_);
    rangeText_.clear();
    // Only Deep Search (like Basic) looks for partitions on disks that show none.
    if (kind_ != SearchKind::Deep || !AutomaticSearchNeeded(drives_)) return;
    Launch([this](std::stop_token stop) {
        // Each result with a non-empty message is shown, and the tree's images are refreshed after
        // the search.
        for (const LostPartitionResult& r :
             SearchDisksWithoutPartitions(drives_, sources_.open, view_, stop))
            if (!r.message.empty()) prompts_.ShowMessage(r.message);
        RefreshTreeImages(drives_.tree);
    });
}

SelectionView DrivePageSession::Select(DriveItemId item) {
    // While a search runs, the selection is left unchanged and an empty view is returned.
    if (running_) return {};
    selection_.SelectedItem = item;
    return SelectDriveItem(drives_, item, selection_);
}

ButtonEffect DrivePageSession::RefreshTree() {
    if (running_) return ButtonEffect::None;
    Start();
    return ButtonEffect::Done;
}

ButtonEffect DrivePageSession::SearchMorePartitions() {
    // A refused check may show a message and may move the selection to the physical drives node.
    const SearchMoreCheck check = CheckSearchMorePartitions(drives_, selection_, running_);
    if (!check.start) {
        if (!check.message.empty()) prompts_.ShowMessage(check.message);
        if (check.selectPhysicalDrives) {
            selection_.SelectedItem = drives_.physicalDrives;
            SelectDriveItem(drives_, drives_.physicalDrives, selection_);
        }
        return ButtonEffect::None;
    }
    const std::string question = std::string(MsgSearchModeQuestion) + "\n\n" + MsgSearchModeHint;
    const int choice = prompts_.ChooseNotice(question, {StandardModeName, AdvancedModeName});
    // Any answer other than the two choices, such as closing the notice, starts nothing.
    if (choice != 0 && choice != 1) return ButtonEffect::None;
    const PartitionSearchMode mode =
        choice == 0 ? PartitionSearchMode::Standard : PartitionSearchMode::Advanced;
    Launch([this, mode](std::stop_token stop) {
        const SearchMoreResult result =
            RunSearchMorePartitions(drives_, selection_, mode, sources_.open, view_, stop);
        if (!result.message.empty()) prompts_.ShowMessage(result.message);
    });
    return ButtonEffect::Started;
}

ButtonEffect DrivePageSession::StopSearchingPartitions() {
    if (!running_) return ButtonEffect::None;
    if (!prompts_.AskYesNo(MsgStopSearchingPartitions, true)) return ButtonEffect::None;
    // Only requests the stop; the worker ends at its next check, and Done is returned without
    // waiting.
    worker_.request_stop();
    return ButtonEffect::Done;
}

void DrivePageSession::AddImage(const std::string& path) {
    if (running_) return;
    if (std::find(sources_.images.begin(), sources_.images.end(), path) == sources_.images.end())
        sources_.images.push_back(path);
    Start();
}

ButtonEffect DrivePageSession::Next(const DrivePageInputs& inputs) {
    if (running_) return ButtonEffect::None;
    const std::string& kind = selection_.SelectionKind;
    // The selection must be a real item and not the My Computer, physical or logical drives group
    // node.
    if (!drives_.tree.Valid(selection_.SelectedItem) || kind.empty() || kind == KindMyComputer ||
        kind == KindPhysicalDrives || kind == KindLogicalDrives) {
        prompts_.ShowMessage(MsgSelectDriveFirst);
        return ButtonEffect::None;
    }
    if (kind_ == SearchKind::Deep) {
        // A temporary flow is used only to check the inputs and derive the range text.
        DeepSearchFlow deep(drives_, selection_, prompts_, prompts_);
        if (deep.OnNext(inputs.range, inputs.startText, inputs.endText, inputs.FileSystem()) !=
            DeepSearchFlow::NextResult::Ready)
            return ButtonEffect::None;
        rangeText_ = deep.SearchRangeText();
        return ButtonEffect::Started;
    }
    ResolveOptions options;
    options.rangeFields = inputs.range;
    if (ResolveSelection(drives_, selection_, prompts_, options) != ResolveStatus::Ready)
        return ButtonEffect::None;
    if (CarvingModeOf(kind_)) {
        // For carving kinds, the typed fields are checked as well; a non-empty text is the refusal
        // to show.
        const std::string refused = CheckDrivePageRange(inputs.startText, inputs.endText);
        if (!refused.empty()) {
            prompts_.ShowMessage(refused);
            return ButtonEffect::None;
        }
    }
    // With StartSector 0 and EndSector 1023, this becomes SearchRangePrefix, "0", SearchRangeJoin,
    // "1023".
    rangeText_ = std::string(SearchRangePrefix) + std::to_string(selection_.StartSector) +
                 SearchRangeJoin + std::to_string(selection_.EndSector);
    return ButtonEffect::Started;
}

ButtonEffect DrivePageSession::Back() {
    if (running_) return ButtonEffect::None;
    // With no search running, Back closes the dialog.
    return ButtonEffect::CloseDialog;
}

ButtonEffect DrivePageSession::Close() {
    // On Yes, the worker is stopped and joined before the exit is reported.
    if (!prompts_.AskYesNo(MsgAskExit, true)) return ButtonEffect::None;
    QtPrompts::Joining joining(prompts_);
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
    return ButtonEffect::ExitProgram;
}

std::unique_ptr<DrivePageBackend> MakeDrivePageBackend(SearchKind kind, QtPrompts& prompts,
                                                       DriveSources sources,
                                                       TemporaryCopies* copies) {
    // Basic and Deep get their own backends; every other kind gets a plain session.
    if (kind == SearchKind::Basic)
        return std::make_unique<BasicDriveBackend>(prompts, std::move(sources), copies);
    if (kind == SearchKind::Deep)
        return std::make_unique<DeepDriveBackend>(prompts, std::move(sources), copies);
    return std::make_unique<DrivePageSession>(kind, prompts, std::move(sources));
}

} // namespace vos::app
