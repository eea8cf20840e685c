// What the drive page of a search dialog drives: the Basic Search flow, or (Deep, Photo, Video and
// Signature Search) the engine's drive tree, selection and partition search wrapped the same way.
// Every call is made on the windows' thread; partition searches run on workers that talk back
// through the prompts and the flow view.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/bridge/qt_flow_view.h"
#include "app/bridge/qt_prompts.h"
#include "app/bridge/qt_save_progress.h"
#include "app/bridge/results_backend.h"
#include "engine/discovery/drive_context.h"
#include "engine/discovery/selection.h"
#include "engine/flows/basic_search_flow.h"
#include "engine/output/temporary_copies.h"

namespace vos::app {

// The drive page's range edits and the Deep file-system choice, as typed.
struct DrivePageInputs {
    RangeFields range;
    std::string startText, endText;
    std::string fileSystem; // the drop-down's text: "FAT16", "FAT32", "NTFS", "exFAT", "Unknown"

    FileSystemKind FileSystem() const {
        return ParseFileSystemName(fileSystem).value_or(FileSystemKind::None);
    }
};

class DrivePageBackend {
public:
    DrivePageBackend(SearchKind kind, QtPrompts& prompts, DriveSources sources)
        : kind_(kind), prompts_(prompts), sources_(std::move(sources)) {}
    virtual ~DrivePageBackend() = default;

    SearchKind Kind() const { return kind_; }
    QtFlowView& View() { return view_; }
    QtPrompts& Prompts() { return prompts_; }
    const DriveSources& Sources() const { return sources_; }

    // Builds the tree (and starts the automatic partition search where the mode has one).
    virtual void Start() = 0;
    // The tree and its records; read only while no partition search runs.
    virtual const DriveContext& Drives() = 0;
    virtual SelectionView Select(DriveItemId item) = 0;
    virtual ButtonEffect RefreshTree() = 0;
    virtual ButtonEffect SearchMorePartitions() = 0;
    virtual ButtonEffect StopSearchingPartitions() = 0;
    virtual bool PartitionSearchRunning() const = 0;
    // "Retry" of the no-media notice: true when a disk or volume is now listed.
    virtual bool RetryNoMedia() = 0;
    // Adds a disk image as a removable disk and rebuilds the tree.
    virtual void AddImage(const std::string& path) = 0;
    virtual ButtonEffect Next(const DrivePageInputs& inputs) = 0;
    virtual ButtonEffect Back() = 0;
    virtual ButtonEffect Close() = 0;
    virtual CurrentSelection& Selection() = 0;
    // What the page shows for the current selection (after a partition search selected one).
    SelectionView CurrentView() {
        CurrentSelection& s = Selection();
        s.LastSelectedText.clear();
        return Select(s.SelectedItem);
    }
    // Stop of the running scan, and the recovery log buttons (modes that have them).
    virtual ButtonEffect StopScan() { return ButtonEffect::None; }
    virtual bool HasLogs() const { return false; }
    virtual ButtonEffect SaveLog() { return ButtonEffect::None; }
    virtual ButtonEffect LoadLog() { return ButtonEffect::None; }
    // The text that Next leaves for the page ("Search Range : S to E"), if any.
    virtual std::string RangeText() const { return {}; }
    // Called when a loaded log belongs to the other search mode and the user chose to switch:
    // the window of `kind` loads `path`. It may be called on a worker.
    using ModeSwitch = std::function<void(SearchKind kind, const std::string& path)>;
    void SetModeSwitch(ModeSwitch switchMode) { switchMode_ = std::move(switchMode); }

protected:
    SearchKind kind_;
    QtPrompts& prompts_;
    DriveSources sources_;
    QtFlowView view_;
    ModeSwitch switchMode_;
};

// Basic Search: everything goes through BasicSearchFlow.
class BasicDriveBackend : public DrivePageBackend, public ResultsBackend {
public:
    BasicDriveBackend(QtPrompts& prompts, DriveSources sources, TemporaryCopies* copies);
    ~BasicDriveBackend() override;

    void Start() override;
    const DriveContext& Drives() override { return flow_->Drives(); }
    SelectionView Select(DriveItemId item) override { return flow_->SelectDrive(item); }
    ButtonEffect RefreshTree() override {
        QtPrompts::Joining joining(prompts_); // joins a finished partition search
        return flow_->Press(BasicButton::RefreshTree);
    }
    ButtonEffect SearchMorePartitions() override {
        return flow_->Press(BasicButton::SearchMorePartitions);
    }
    ButtonEffect StopSearchingPartitions() override {
        return flow_->Press(BasicButton::StopSearchingPartitions);
    }
    bool PartitionSearchRunning() const override { return flow_->PartitionSearchRunning(); }
    bool RetryNoMedia() override;
    void AddImage(const std::string& path) override;
    ButtonEffect Next(const DrivePageInputs&) override { return flow_->Press(BasicButton::Next); }
    ButtonEffect Back() override { return flow_->Press(BasicButton::Back); }
    ButtonEffect Close() override {
        QtPrompts::Joining joining(prompts_); // Yes stops and joins every worker
        return flow_->Press(BasicButton::Close);
    }
    std::string RangeText() const override { return flow_->RangeText(); }
    CurrentSelection& Selection() override { return flow_->Selection(); }
    ButtonEffect StopScan() override { return flow_->Press(BasicButton::Stop); }
    bool HasLogs() const override { return true; }
    ButtonEffect SaveLog() override { return flow_->Press(BasicButton::SaveLog); }
    ButtonEffect LoadLog() override { return flow_->Press(BasicButton::LoadLog); }

    // Loads the recovery log at `path` as "Load Log" does with that file chosen.
    ButtonEffect LoadLog(const std::string& path);
    using DrivePageBackend::LoadLog;
    BasicSearchFlow& Flow() { return *flow_; }
    // The result views' side.
    SearchContext* Results() override;
    bool ListFolder(TreeHandle node) override { return flow_->SelectFolder(node); }
    const FolderListing& Listing() const override { return flow_->Listing(); }
    bool OpenRow(std::size_t row) override { return flow_->OpenRow(row); }
    ResultsEffect Save(const SaveSelection& items) override;
    ExtractionControl& SaveControl() override { return flow_->SaveControl(); }
    QtSaveProgress& SaveProgress() override { return saveProgress_; }
    QString SaveDestination() const override { return saveDestination_; }
    // The replace question.
    QtReplacePrompt& Replace() { return replace_; }
    // Replaces the "Save As" window (tests): returns the folder, or "" for Cancel.
    void SetDestinationChooser(std::function<QString()> choose) { chooseDestination_ = choose; }
    // Replaces the file dialog of "Save Log" (tests): returns the path, or "" for Cancel.
    void SetLogPathChooser(std::function<QString()> choose) { chooseLogPath_ = choose; }
    // Replaces the file dialog of "Load Log" (tests): returns the path, or "" for Cancel.
    void SetLoadPathChooser(std::function<QString()> choose) { chooseLoadPath_ = choose; }

private:
    void MakeFlow();

    QtSaveProgress saveProgress_;
    QtReplacePrompt replace_{prompts_};
    QString saveDestination_;
    std::function<QString()> chooseDestination_;
    std::function<QString()> chooseLogPath_;
    std::function<QString()> chooseLoadPath_;
    TemporaryCopies* copies_;
    std::optional<std::string> pendingLog_;
    std::unique_ptr<EngineRecoveryLog> log_;
    std::unique_ptr<BasicSearchFlow> flow_;
};

// Deep, Photo, Video and Signature Search: the drive page over the engine's drive tree.
class DrivePageSession : public DrivePageBackend {
public:
    DrivePageSession(SearchKind kind, QtPrompts& prompts, DriveSources sources);
    ~DrivePageSession() override;

    void Start() override;
    const DriveContext& Drives() override { return drives_; }
    SelectionView Select(DriveItemId item) override;
    ButtonEffect RefreshTree() override;
    ButtonEffect SearchMorePartitions() override;
    ButtonEffect StopSearchingPartitions() override;
    bool PartitionSearchRunning() const override { return running_; }
    bool RetryNoMedia() override { return vos::RetryNoMedia(drives_, sources_); }
    void AddImage(const std::string& path) override;
    ButtonEffect Next(const DrivePageInputs& inputs) override;
    ButtonEffect Back() override;
    ButtonEffect Close() override;
    std::string RangeText() const override { return rangeText_; }
    CurrentSelection& Selection() override { return selection_; }

protected:
    void Launch(std::function<void(std::stop_token)> work);

    DriveContext drives_;
    CurrentSelection selection_;
    std::string rangeText_;
    std::atomic<bool> running_{false};
    std::jthread worker_;
};

std::unique_ptr<DrivePageBackend> MakeDrivePageBackend(SearchKind kind, QtPrompts& prompts,
                                                       DriveSources sources,
                                                       TemporaryCopies* copies);

} // namespace vos::app
