// Deep Search behind its window: the drive page of the other modes with the Deep flow's checks of
// "Next" (file system, range, the volume-to-disk translation), the flow's scan with its Stop, and
// the result views over the search's results (listing, opening, saving). Every call is made on the
// windows' thread; the scan runs on the flow's worker and the save on this backend's.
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
    ButtonEffect SaveLog() override;
    ButtonEffect LoadLog() override;
    // Loads the log at `path` as "Load Log" does with that file chosen.
    ButtonEffect LoadLog(const std::string& path);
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

private:
    // The Deep flow's view as the windows' QtFlowView: its pages map onto the Basic ones.
    class ViewAdapter : public DeepFlowView {
    public:
        explicit ViewAdapter(QtFlowView& view) : view_(view) {}
        void OnStateChanged(DeepFlowState state) override;
        void OnRangeText(std::string_view text) override { view_.OnRangeText(text); }
        void OnInstruction(std::string_view text) override { view_.OnStatus(text); }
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
    // Writes the log of the results to a file the user names; false when nothing was written.
    bool WriteLog();

    ViewAdapter adapter_{view_};
    std::unique_ptr<DeepSearchFlow> flow_;
    FolderListing listing_;
    TemporaryCopies* copies_;
    ProgramRunner opener_;
    QtSaveProgress saveProgress_;
    QtReplacePrompt replace_{prompts_};
    QString saveDestination_;
    std::function<QString()> chooseDestination_;
    ExtractionControl saveControl_;
    std::atomic<bool> saving_{false};
    std::unique_ptr<SectorSource> logDevice_; // the medium a loaded log's results read
    std::jthread saveThread_;
};

} // namespace vos::app
