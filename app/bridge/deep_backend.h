// Deep Search behind its window: the drive page of the other modes with the Deep flow's checks of
// "Next" (file system, range, the volume-to-disk translation), the flow's scan with its Stop, and
// the result views over the search's results (listing, opening, saving). Every call is made on the
// windows' thread; the scan and the recovery log's loading and writing run on the flow's workers,
// the save on this backend's.
#pragma once

#include <memory>
#include <thread>

#include "app/bridge/drive_page_backend.h"
#include "app/bridge/results_backend.h"
#include "engine/flows/deep_search_flow.h"

namespace vos::app {

class DeepDriveBackend : public DrivePageSession, public ResultsBackend {
public:
    DeepDriveBackend(QtPrompts& prompts, DriveSources sources, TemporaryCopies* copies);
    ~DeepDriveBackend() override;

    ButtonEffect Next(const DrivePageInputs& inputs) override;
    ButtonEffect Back() override;
    ButtonEffect Close() override;
    ButtonEffect RefreshTree() override;
    ButtonEffect StopScan() override { return flow_->Press(DeepButton::Stop); }
    bool HasLogs() const override { return true; }
    // Started when the log worker runs (it asks for the file on the windows' thread).
    ButtonEffect SaveLog() override;
    ButtonEffect LoadLog() override;
    // Loads the log at `path` as "Load Log" does with that file chosen; Started when it loads.
    ButtonEffect LoadLog(const std::string& path);
    bool LoadingLog() const { return flow_->State() == DeepFlowState::LoadingLog; }
    DeepSearchFlow& Flow() { return *flow_; }

    SearchContext* Results() override;
    bool ListFolder(TreeHandle node) override;
    const FolderListing& Listing() const override { return listing_; }
    bool OpenRow(std::size_t row) override;
    ResultsEffect Save(const SaveSelection& items) override;
    ExtractionControl& SaveControl() override { return saveControl_; }
    QtSaveProgress& SaveProgress() override { return saveProgress_; }
    QString SaveDestination() const override { return saveDestination_; }
    QtReplacePrompt& Replace() { return replace_; }
    // Replaces the "Save As" window (tests): returns the folder, or "" for Cancel.
    void SetDestinationChooser(std::function<QString()> choose) { chooseDestination_ = choose; }
    // Replace the file dialogs of "Save Log" and "Load Log" (tests): the path, or "" for Cancel.
    void SetLogPathChooser(std::function<QString()> choose) { chooseLogPath_ = choose; }
    void SetLoadPathChooser(std::function<QString()> choose) { chooseLoadPath_ = choose; }

private:
    // The Deep flow's view as the windows' QtFlowView: its pages map onto the Basic ones.
    class ViewAdapter : public DeepFlowView {
    public:
        explicit ViewAdapter(QtFlowView& view) : view_(view) {}
        void OnStateChanged(DeepFlowState state) override;
        void OnRangeText(std::string_view text) override { view_.OnRangeText(text); }
        void OnInstruction(std::string_view text) override { view_.OnInstruction(text); }
        void OnTitle(std::string_view text) override { view_.OnTitle(text); }
        void OnLogSaveEnded() override { view_.OnLogSaveEnded(); }
        void OnStatus(std::string_view text) override { view_.OnStatus(text); }
        void OnSector(std::uint64_t current, std::uint64_t end) override {
            view_.OnSector(current, end);
        }
        void OnProgress(int bar, const ProgressBar& state) override {
            view_.OnProgress(bar, state);
        }
        void OnCount(std::string_view what, std::uint64_t value) override {
            view_.OnCount(what, value);
        }

    private:
        QtFlowView& view_;
    };
    // The log's file dialogs, shown on the windows' thread whichever thread asks.
    std::optional<std::filesystem::path> ChooseLogPath(bool save);

    ViewAdapter adapter_{view_};
    std::unique_ptr<DeepSearchFlow> flow_;
    FolderListing listing_;
    TemporaryCopies* copies_;
    ProgramRunner opener_;
    QtSaveProgress saveProgress_;
    QtReplacePrompt replace_{prompts_};
    QString saveDestination_;
    std::function<QString()> chooseDestination_;
    std::function<QString()> chooseLogPath_, chooseLoadPath_;
    ExtractionControl saveControl_;
    std::atomic<bool> saving_{false};
    std::jthread saveThread_;
};

} // namespace vos::app
