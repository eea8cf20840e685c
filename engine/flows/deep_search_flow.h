// The Deep Search dialog without a toolkit: what "Next" checks and says, how the sector range
// typed for a volume read through its disk is translated onto the disk, the partitions recorded
// in DeepDriveTable for the log, the scan with its stop, and what "Back", "Save", "Save Log",
// "Load Log", "Refresh Tree" and closing answer in each state. The desktop dialog, the command
// line's `deep` and the tests drive the same flow; it talks to the user through UserPrompts and
// SelectionPrompts and runs its scan through the flows' runner.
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
#include <utility>

#include "engine/core/scan_observer.h"
#include "engine/core/user_prompts.h"
#include "engine/deep/deep_search.h"
#include "engine/discovery/selection.h"
#include "engine/flows/flow_runner.h"
#include "engine/flows/search_target.h"

namespace vos {

// The scan range of a volume read through its disk: Start and End move the volume's extent on
// the disk by their distance from Min and Max; the end never passes the disk's last sector.
std::pair<std::uint64_t, std::uint64_t> TranslateVolumeRange(const RangeFields& fields,
                                                             std::uint64_t volumeStartOnDisk,
                                                             std::uint64_t volumeEndOnDisk,
                                                             std::uint64_t diskSectors);

// Reads a range edit: surrounding blanks trimmed, decimal digits only. Empty when it is not one.
std::optional<std::uint64_t> ParseSectorEdit(const std::string& text);

enum class DeepFlowState {
    DriveChoice, // the drive tree and the range edits
    Scanning,    // the scan worker runs; Stop ends it and keeps what it found
    LoadingLog,  // the log worker loads a recovery log; the buttons answer as during a scan
    Results,     // the result tree (of a scan or a loaded log)
};
const char* DeepFlowStateName(DeepFlowState state);

enum class DeepButton { Next, Back, Stop, Save, SaveLog, LoadLog, RefreshTree, Close };
const char* DeepButtonName(DeepButton button);

// Labels and pages the front end shows; the scan's status, sector and progress come through the
// ScanObserver part. Called from the scan worker in WorkerMode::Threaded.
class DeepFlowView : public ScanObserver {
public:
    virtual void OnStateChanged(DeepFlowState /*state*/) {}
    virtual void OnRangeText(std::string_view /*text*/) {}   // "Search Range : S to E"
    virtual void OnInstruction(std::string_view /*text*/) {} // the instruction line of the page
    virtual void OnTitle(std::string_view /*text*/) {}       // empty: the dialog's own title
    // The log writer started by SaveLog() has ended (written, failed or cancelled).
    virtual void OnLogSaveEnded() {}
};

struct DeepFlowOptions {
    WorkerMode workers = WorkerMode::Threaded;
    DeepFlowView* view = nullptr;
    SourceOpener open = OpenReadOnly;
    // The open and save dialogs of the recovery log ("VKD Files (*.VKD)"), asked from the log
    // workers; nullopt when cancelled.
    std::function<std::optional<std::filesystem::path>()> chooseLoadPath = {};
    std::function<std::optional<std::filesystem::path>()> chooseSavePath = {};
    // A Basic Search log, and the user chose to switch: the Basic dialog loads it. Called from
    // the log worker.
    std::function<void(const std::filesystem::path&)> switchToBasic = {};
};

// What "Next" reads from the drive page: the four range edits as the selection set them (Min and
// Max), the Start and End edits as typed and the file-system drop-down's choice (FAT16, FAT32,
// NTFS, exFAT or Unknown).
struct DeepPageEdits {
    RangeFields range;
    std::string startText;
    std::string endText;
    FileSystemKind fileSystem = FileSystemKind::None;
};

class DeepSearchFlow {
public:
    DeepSearchFlow(DriveContext& drives, CurrentSelection& selection,
                   SelectionPrompts& selectionPrompts, UserPrompts& prompts,
                   DeepFlowOptions options = {});
    ~DeepSearchFlow(); // stops the scan and joins it
    DeepSearchFlow(const DeepSearchFlow&) = delete;
    DeepSearchFlow& operator=(const DeepSearchFlow&) = delete;

    enum class NextResult {
        Ignored, // a partition search runs, or a scan already ran: nothing happens
        Refused, // a message said what is missing; the drive page stays
        Cancelled,
        Ready, // Request() holds the scan; StartScan (or RunScan) runs it
    };
    // The checks of "Next" on the drive page; Ready prepares the scan without starting it.
    NextResult OnNext(const RangeFields& range, const std::string& startText,
                      const std::string& endText, FileSystemKind fileSystem,
                      bool partitionSearchRunning = false);
    // A batch session's "Next": the device and range were chosen without the drive tree (the
    // command line names them); the checks of the range and the file system are the same.
    NextResult OnNext(const std::string& devicePath, const DeepScanRequest& request,
                      const DeepDriveTable& driveRows);
    // The same for a target resolved on the disk (ResolveSearchTarget): a partition is its own
    // drive; a range or the whole disk is read as the disk, whose NTFS cluster 0 lies at its
    // first partition. The disk's partitions go into the drive table for the log.
    NextResult OnNext(const std::string& devicePath, const SearchTarget& target,
                      std::uint64_t diskSectors);

    // The edits "Next" reads when pressed through Press().
    void SetPageEdits(DeepPageEdits edits) { edits_ = std::move(edits); }
    // The button handlers: Next checks the page and starts the scan worker; Stop raises the
    // scan's stop; Save, Save Log and Load Log answer Proceed when the front end may carry them
    // out, None after the state's message; Back empties the results (Done) or closes the dialog
    // (CloseDialog); Close asks about the log and then about exiting (ExitProgram).
    ButtonEffect Press(DeepButton button);
    // Starts the scan prepared by OnNext on the runner. None when nothing is prepared or the
    // device cannot be opened (the message said why).
    ButtonEffect StartScan();
    // "Load Log" carried out: the checks of Press(LoadLog), then the log worker loads `path` (none:
    // it asks with chooseLoadPath) while the state is LoadingLog. Started when the worker runs.
    ButtonEffect LoadLog(std::optional<std::filesystem::path> path = std::nullopt);
    // "Save Log" carried out: the checks of Press(SaveLog), then the log writer asks for the path
    // and writes the log on its worker; a second press while it runs is ignored (None).
    ButtonEffect SaveLog();
    // Writes the log of the results to `path` and says so; false after the error's message.
    bool WriteLog(const std::filesystem::path& path);
    // A log writer or loader is running.
    bool LogWorkRunning() const;

    // Waits for the scan and log workers (Threaded; Inline has none left).
    void Wait();

    // Runs the prepared scan on `device` on the calling thread. A stop requested meanwhile ends
    // the range scan between chunks; what was found is assembled and kept.
    DeepScanResult RunScan(SectorSource& device, ScanObserver& observer);
    void RequestStop() { stop_.request_stop(); }

    DeepFlowState State() const;
    DeepScanResult LastResult() const;
    // Close answered "save the log" first (the flow wrote it through chooseSavePath when set).
    bool CloseWantsLog() const { return closeWantsLog_; }
    // A loaded log puts the dialog on the results page; closing does not offer to save it.
    void MarkLogLoaded();
    // The result of the last scan (nullptr at the drive page). Read it once the scan has ended.
    DeepSearch* Search() { return search.get(); }

    // The device to open and the scan that "Next" prepared.
    const std::string& DevicePath() const { return devicePath_; }
    const DeepScanRequest& Request() const { return request_; }
    // "Search Range : S to E" of the results page summary.
    std::string SearchRangeText() const;

    // Kept across scans until a search mode is chosen again; the search gets a copy.
    DeepDriveTable DriveTable;
    std::unique_ptr<DeepSearch> search;
    std::uint64_t DriveStartSector = 0;
    std::uint64_t DriveEndSector = 0;
    std::string InstructionText;

private:
    enum Slot : std::size_t { ScanSlot, LogLoadSlot, LogSaveSlot, SlotCount };
    void AppendDriveRows();
    NextResult CheckRangeAndFileSystem(std::uint64_t start, std::uint64_t end,
                                       FileSystemKind fileSystem);
    void SetState(DeepFlowState state);
    void SetInstruction(const char* text);
    void ScanWorker();
    void LoadLogWorker(std::optional<std::filesystem::path> path);
    void SaveLogWorker();

    DriveContext& drives_;
    CurrentSelection& selection_;
    SelectionPrompts& selectionPrompts_;
    UserPrompts& prompts_;
    DeepFlowOptions options_;
    DeepPageEdits edits_;
    std::string devicePath_;
    DeepScanRequest request_;
    bool prepared_ = false;
    bool logLoaded_ = false;
    bool closeWantsLog_ = false;
    std::unique_ptr<SectorSource> device_;
    std::stop_source stop_;

    mutable std::mutex mutex_;
    DeepFlowState state_ = DeepFlowState::DriveChoice;
    DeepScanResult lastResult_ = DeepScanResult::NothingFound;
    bool logSaveRunning_ = false;
    // Declared last: destroyed first, joining the scan.
    FlowRunner runner_;
};

} // namespace vos
