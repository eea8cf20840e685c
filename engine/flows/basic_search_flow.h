// The Basic Search dialog without its windows: the drive page, the scan and its stop, the results
// page and log loading, with what every button does in every state and the messages it shows.
// A front end shows the pages and forwards the buttons; the user is asked through UserPrompts.
// Workers (scan, stop, log loading and saving, partition search, save) run on their own threads,
// or queued on the calling thread so that tests drive every step in a fixed order. With threads,
// the prompts and the view are called from the workers: a GUI passes them to its own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "engine/basic/basic_scan.h"
#include "engine/core/scan_observer.h"
#include "engine/core/user_prompts.h"
#include "engine/deep/deep_log.h"
#include "engine/discovery/drive_context.h"
#include "engine/discovery/selection.h"
#include "engine/flows/flow_runner.h"
#include "engine/output/extraction.h"
#include "engine/output/save_items.h"
#include "engine/output/temporary_copies.h"
#include "engine/results/search_context.h"

namespace vos {

enum class BasicFlowState {
    DriveChoice, // the drive tree and its properties
    Scanning,    // the scan worker runs; only Stop acts
    Stopping,    // the stop worker assembles what was found
    LoadingLog,  // a recovery log is being loaded
    Results,     // the result tree and the listing
};
const char* BasicFlowStateName(BasicFlowState state);

enum class BasicButton {
    Next,
    Back,
    Stop,
    Save,
    SaveLog,
    LoadLog,
    RefreshTree,
    SearchMorePartitions,
    StopSearchingPartitions,
    Close, // closing the dialog window
};
const char* BasicButtonName(BasicButton button);

// The recovery log as the flow uses it. The flow decides when a log is saved or loaded and what
// the dialog does afterwards; these operations do the file work. The loader shows its own
// messages (not a log, corrupt, media moved, the drive-letter and disk-number questions, loaded).
class RecoveryLogOperations {
public:
    virtual ~RecoveryLogOperations() = default;
    // The save and open file dialogs ("VKD Files (*.VKD)|*.VKD|"); nullopt when cancelled.
    virtual std::optional<std::filesystem::path> ChooseSavePath() = 0;
    virtual std::optional<std::filesystem::path> ChooseLoadPath() = 0;
    // Writes the log of `results`; false with the words for the error in `error`.
    virtual bool SaveLog(const std::filesystem::path& path, const DriveContext& drives,
                         const CurrentSelection& selection, const SearchContext& results,
                         std::string& error) = 0;
    virtual LogLoadResult LoadLog(const std::filesystem::path& path, const DriveContext& drives,
                                  UserPrompts& prompts, const SourceOpener& open,
                                  LoadedRecoveryLog& out) = 0;
};

// The log operations of the engine (WriteRecoveryLogFile, LoadRecoveryLog); the file dialogs are
// the front end's.
class EngineRecoveryLog : public RecoveryLogOperations {
public:
    using PathChooser = std::function<std::optional<std::filesystem::path>()>;
    EngineRecoveryLog(PathChooser chooseSave, PathChooser chooseLoad)
        : chooseSave_(std::move(chooseSave)), chooseLoad_(std::move(chooseLoad)) {}
    std::optional<std::filesystem::path> ChooseSavePath() override;
    std::optional<std::filesystem::path> ChooseLoadPath() override;
    bool SaveLog(const std::filesystem::path& path, const DriveContext& drives,
                 const CurrentSelection& selection, const SearchContext& results,
                 std::string& error) override;
    LogLoadResult LoadLog(const std::filesystem::path& path, const DriveContext& drives,
                          UserPrompts& prompts, const SourceOpener& open,
                          LoadedRecoveryLog& out) override;

private:
    PathChooser chooseSave_, chooseLoad_;
};

// Labels and pages the front end shows; the scan's status, sector and progress come through the
// ScanObserver part. Called from worker threads in WorkerMode::Threaded.
class BasicFlowView : public ScanObserver {
public:
    virtual void OnStateChanged(BasicFlowState /*state*/) {}
    virtual void OnRangeText(std::string_view /*text*/) {}  // "Search Range : S to E"
    virtual void OnCountsText(std::string_view /*text*/) {} // "%llu Folders, %llu Files"
    virtual void OnTitle(std::string_view /*text*/) {}      // empty: the dialog's own title
    // A save started by Save ended (completed, stopped or cancelled) with these totals.
    virtual void OnSaveEnded(const SaveSummary& /*summary*/) {}
    // The log writer started by Save Log has ended (written, failed or cancelled).
    virtual void OnLogSaveEnded() {}
};

struct BasicFlowOptions {
    DriveSources sources;
    WorkerMode workers = WorkerMode::Threaded;
    BasicFlowView* view = nullptr;
    RecoveryLogOperations* log = nullptr;
    // Save: the destination folder dialog (nullopt: cancelled) and the replace question.
    std::function<std::optional<std::filesystem::path>()> chooseSaveDestination;
    ReplacePrompt* replace = nullptr;
    // The saving window's counting, file and item progress (none: only the view's status).
    SaveProgress* saveProgress = nullptr;
    // Open: where temporary copies go and how they are handed to the desktop (xdg-open when
    // empty).
    TemporaryCopies* temporaryCopies = nullptr;
    ProgramRunner opener;
    // Load Log with a Deep Search log, answered Yes: the Deep dialog loads it.
    std::function<void(const std::filesystem::path&)> switchToDeep;
    // False: no automatic lost partition search after a tree build (tests of other steps).
    bool automaticPartitionSearch = true;
};

class BasicSearchFlow {
public:
    BasicSearchFlow(UserPrompts& prompts, BasicFlowOptions options);
    ~BasicSearchFlow(); // stops and joins every worker
    BasicSearchFlow(const BasicSearchFlow&) = delete;
    BasicSearchFlow& operator=(const BasicSearchFlow&) = delete;

    // Builds the drive tree (the dialog's start) and starts the automatic lost partition search
    // for a removable disk without partition items.
    void Start();

    // The selection-change handler of the drive tree; ignored (an empty view) away from the
    // drive choice or while a partition search runs.
    SelectionView SelectDrive(DriveItemId item);

    ButtonEffect Press(BasicButton button);
    ButtonEffect Next();
    // A batch session's "Next": the device and the partition's range were named without the
    // drive tree (the command line resolves them); the scan starts as Next starts it.
    ButtonEffect Next(const std::string& devicePath, const PartitionSelection& range);
    ButtonEffect Back();
    ButtonEffect Stop();
    ButtonEffect Save();
    ButtonEffect SaveLog();
    ButtonEffect LoadLog();
    ButtonEffect RefreshTree();
    ButtonEffect SearchMorePartitions();
    ButtonEffect StopSearchingPartitions();
    ButtonEffect Close();

    // Save with the items marked in the tree and the listing; Save() takes the whole tree.
    ButtonEffect Save(const SaveSelection& items);

    // Selecting a folder of the result tree lists it; false while a scan or load runs.
    bool SelectFolder(TreeHandle node);
    // Open (double-click) of listing row `row`: a folder row selects its node; a file row is
    // copied to a temporary copy and handed to the desktop. False when nothing was done.
    bool OpenRow(std::size_t row);

    // Waits for every worker to end (Threaded mode; Inline has none left).
    void Wait();

    BasicFlowState State() const;
    int ScanCount() const;
    // A lost partition search (the button's or the automatic one) runs on its worker.
    bool PartitionSearchRunning() const;
    bool LogSaved() const;
    std::string RangeText() const;
    std::string CountsText() const;
    // The results of the scan or load; nullptr at the drive choice.
    SearchContext* Results() { return results_.get(); }
    const FolderListing& Listing() const { return listing_; }
    TreeHandle SelectedFolder() const { return selectedFolder_; }
    DriveContext& Drives() { return drives_; }
    CurrentSelection& Selection() { return selection_; }
    const BasicScanReport& LastScan() const { return lastScan_; }
    const SaveSummary& LastSave() const { return lastSave_; }
    // "Skip" and "Stop" of the running save.
    ExtractionControl& SaveControl() { return saveControl_; }
    // The stop of the running scan (Stop and Close raise it).
    std::stop_source& ScanStopSource() { return scanStop_; }

private:
    class ForwardingObserver;
    // The flow's workers, one slot per kind.
    enum Slot : std::size_t {
        ScanSlot,
        StopSlot,
        LoadSlot,
        LogSaveSlot,
        SaveSlot,
        PartitionSlot,
        SlotCount
    };

    void SetState(BasicFlowState state);
    ButtonEffect BeginScan(); // Next after the selection is resolved
    bool Busy() const;        // a scan, stop or load runs (mutex_ held)
    void ShowCounts(const std::string& text);
    void ScanWorker();
    void StopWorker();
    void FinishScan();
    void LoadWorker();
    void SaveLogWorker();
    void SaveWorker(std::filesystem::path destination, SaveSelection items);
    void PartitionSearchWorker(std::optional<PartitionSearchMode> mode);
    void ReturnToDriveChoice();
    bool OpenResults();
    void JoinPartitionSearch();

    UserPrompts& prompts_;
    BasicFlowOptions options_;
    std::unique_ptr<ForwardingObserver> observer_;

    DriveContext drives_;
    CurrentSelection selection_;
    std::unique_ptr<SectorSource> device_;
    std::unique_ptr<SearchContext> results_;
    FolderListing listing_;
    TreeHandle selectedFolder_ = NoTreeNode;
    BasicScanReport lastScan_;
    SaveSummary lastSave_;
    std::string rangeText_;
    std::string countsText_;
    int startedPartitionSearches_ = 0;

    mutable std::mutex mutex_;
    BasicFlowState state_ = BasicFlowState::DriveChoice;
    int scanCount_ = 0;
    bool logSaved_ = false;
    bool logSaveRunning_ = false;
    bool saveRunning_ = false;
    bool partitionSearchRunning_ = false;
    bool listingRunning_ = false;
    bool scanEnded_ = false; // the scan worker is finishing on its own

    std::stop_source scanStop_;
    std::stop_source partitionStop_;
    ExtractionControl saveControl_;

    // Declared last: destroyed first, joining whatever still runs.
    FlowRunner runner_;
};

} // namespace vos
