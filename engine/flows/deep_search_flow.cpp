/*
 * Drives the Deep Search dialog's pages: a drive-choice page whose Next checks and resolves the
 * range, a scan on a worker, and a results page with saving and loading of logs. Each form of
 * OnNext fills request_ and the drive table and sets prepared_. StartScan opens the device and
 * launches ScanWorker, whose RunScan builds the DeepSearch, stores lastResult_ and moves to
 * Results. Press decides each button's effect from the state and prepared_, while LoadLog and
 * SaveLog run on their own runner slots. state_, lastResult_ and logSaveRunning_ are read and
 * written under mutex_ because workers change them.
 */
#include "engine/flows/deep_search_flow.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>

#include "engine/deep/deep_log.h"
#include "engine/flows/log_load_flow.h"
#include "engine/log/recovery_log.h"
#include "engine/partitions/recognised_file_systems.h"
#include "engine/text/basic_messages.h"
#include "engine/text/deep_messages.h"
#include "engine/text/log_messages.h"

namespace vos {
namespace {

// Answers the scan choice from the answer asked before the range checks.
class AnsweredScanChoice : public SelectionPrompts {
public:
    // Passes every question to the wrapped prompts except ChooseScan, which returns the answer
    // already given, so ResolveSelection does not ask the user a second time.
    AnsweredScanChoice(SelectionPrompts& inner, int choice) : inner_(inner), choice_(choice) {}
    bool SearchEntireDrive() override { return inner_.SearchEntireDrive(); }
    int ChooseScan(const std::string&) override { return choice_; }
    void ShowNotPossibleInBasic() override { inner_.ShowNotPossibleInBasic(); }

private:
    SelectionPrompts& inner_;
    int choice_;
};

// Folds a 128-bit value into the 64-bit range: a negative value gives 0, and anything above the
// largest 64-bit value gives that value.
std::uint64_t Clamp(__int128 v) {
    if (v < 0) return 0;
    if (v > static_cast<__int128>(~0ULL)) return ~0ULL;
    return static_cast<std::uint64_t>(v);
}

} // namespace

// Moves field positions onto disk sectors. The typed start is offset from the fields' min, and the
// typed end is taken back from the volume end by its distance to the fields' max. For example,
// volume 2048..10000 with fields min 0, max 7952, start 100 and end 7900 gives 2148..9948. A
// nonzero diskSectors caps the end, and the 128-bit sums let a start below min clamp to 0 instead
// of wrapping.
std::pair<std::uint64_t, std::uint64_t> TranslateVolumeRange(const RangeFields& f,
                                                             std::uint64_t volumeStart,
                                                             std::uint64_t volumeEnd,
                                                             std::uint64_t diskSectors) {
    const __int128 start = static_cast<__int128>(volumeStart) + f.start - f.min;
    __int128 end = static_cast<__int128>(volumeEnd) - (static_cast<__int128>(f.max) - f.end);
    if (diskSectors != 0) end = std::min<__int128>(end, diskSectors);
    return {Clamp(start), Clamp(end)};
}

std::optional<std::uint64_t> ParseSectorEdit(const std::string& text) {
    const auto b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    const auto e = text.find_last_not_of(" \t");
    const std::string digits = text.substr(b, e - b + 1);
    // 20 digits hold the largest 64-bit value; longer texts are refused before the loop, leading
    // zeros included, so 21 zeros give nothing.
    if (digits.size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (~0ULL - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

const char* DeepFlowStateName(DeepFlowState state) {
    switch (state) {
    case DeepFlowState::DriveChoice:
        return "drive choice";
    case DeepFlowState::Scanning:
        return "scanning";
    case DeepFlowState::LoadingLog:
        return "loading log";
    case DeepFlowState::Results:
        return "results";
    }
    // Reached only by a value outside the named states, which gives an empty name.
    return "";
}

const char* DeepButtonName(DeepButton button) {
    switch (button) {
    case DeepButton::Next:
        return "Next";
    case DeepButton::Back:
        return "Back";
    case DeepButton::Stop:
        return "Stop";
    case DeepButton::Save:
        return "Save";
    case DeepButton::SaveLog:
        return "Save Log";
    case DeepButton::LoadLog:
        return "Load Log";
    case DeepButton::RefreshTree:
        return "Refresh Tree";
    case DeepButton::Close:
        return "Close";
    }
    // Reached only by a value outside the named buttons, which gives an empty name.
    return "";
}

DeepSearchFlow::DeepSearchFlow(DriveContext& drives, CurrentSelection& selection,
                               SelectionPrompts& selectionPrompts, UserPrompts& prompts,
                               DeepFlowOptions options)
    : drives_(drives), selection_(selection), selectionPrompts_(selectionPrompts),
      prompts_(prompts), options_(std::move(options)),
      runner_(options_.workers, SlotCount,
              [this](std::string_view text) { prompts_.ShowMessage(text); }) {
    // With no opener given, OpenReadOnly is used, so StartScan and log loading can call
    // options_.open without checking it.
    if (!options_.open) options_.open = OpenReadOnly;
}

DeepSearchFlow::~DeepSearchFlow() {
    // The stop is requested first, so a running scan can end early; all slots are joined before
    // search is dropped.
    stop_.request_stop();
    Wait();
    search.reset(); // it reads device_
}

// Joins the scan slot, then the log-load slot, then the log-save slot. Back, Close and the
// destructor rely on this before they reset members or exit.
void DeepSearchFlow::Wait() {
    runner_.JoinInOrder({ScanSlot, LogLoadSlot, LogSaveSlot});
}

bool DeepSearchFlow::LogWorkRunning() const {
    return runner_.Running(LogLoadSlot) || runner_.Running(LogSaveSlot);
}

DeepFlowState DeepSearchFlow::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

DeepScanResult DeepSearchFlow::LastResult() const {
    std::lock_guard lock(mutex_);
    return lastResult_;
}

// The lock covers only the write, and the view is told outside it, so a view that calls State()
// from OnStateChanged does not block on mutex_.
void DeepSearchFlow::SetState(DeepFlowState state) {
    {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    if (options_.view) options_.view->OnStateChanged(state);
}

void DeepSearchFlow::SetInstruction(const char* text) {
    InstructionText = text;
    if (options_.view) options_.view->OnInstruction(text);
}

// Shared by the forms of OnNext. An end equal to the start is refused (start 5, end 5), and then
// the file system must be one that IsSearchable accepts. Each refusal shows its message here, so
// callers just pass the result on.
DeepSearchFlow::NextResult DeepSearchFlow::CheckRangeAndFileSystem(std::uint64_t start,
                                                                   std::uint64_t end,
                                                                   FileSystemKind fileSystem) {
    if (start >= end) {
        prompts_.ShowMessage(MsgEndNotAboveStart);
        return NextResult::Refused;
    }
    if (!IsSearchable(fileSystem)) {
        prompts_.ShowMessage(MsgSelectFileSystem);
        return NextResult::Refused;
    }
    return NextResult::Ready;
}

DeepSearchFlow::NextResult DeepSearchFlow::OnNext(const std::string& devicePath,
                                                  const DeepScanRequest& request,
                                                  const DeepDriveTable& driveRows) {
    // Ignored while a scan is already prepared or the flow is off the drive page. The rows are
    // added after any already in DriveTable, and the fresh stop source clears a stop left from an
    // earlier scan.
    if (prepared_ || State() != DeepFlowState::DriveChoice) return NextResult::Ignored;
    if (const NextResult r =
            CheckRangeAndFileSystem(request.startSector, request.endSector, request.fileSystem);
        r != NextResult::Ready)
        return r;
    devicePath_ = devicePath;
    request_ = request;
    DriveStartSector = request.driveStartSector;
    DriveEndSector = request.driveEndSector;
    for (const auto& row : driveRows.rows) DriveTable.rows.push_back(row);
    prepared_ = true;
    stop_ = std::stop_source();
    return NextResult::Ready;
}

DeepSearchFlow::NextResult DeepSearchFlow::OnNext(const RangeFields& range,
                                                  const std::string& startText,
                                                  const std::string& endText,
                                                  FileSystemKind fileSystem,
                                                  bool partitionSearchRunning) {
    // Next does nothing and shows nothing while a partition search runs.
    if (partitionSearchRunning) return NextResult::Ignored;
    const DriveItemId item = selection_.SelectedItem;
    if (!drives_.tree.Valid(item) || item == drives_.myComputer || item == drives_.physicalDrives ||
        item == drives_.logicalDrives) {
        prompts_.ShowMessage(MsgSelectDrive);
        return NextResult::Refused;
    }
    // Stays 0 for items outside the logical drives; if ResolveSelection asks, AnsweredScanChoice
    // returns 0.
    int scanChoice = 0;
    if (drives_.tree.Parent(item) == drives_.logicalDrives) {
        const VolumeRecord* volume = drives_.VolumeByItem(item);
        scanChoice = selectionPrompts_.ChooseScan(volume ? volume->info.DriveName : "");
        if (scanChoice != 1 && scanChoice != 2) return NextResult::Cancelled;
    }
    // Tested after the scan question, so for a logical drive that question is asked even when the
    // press is then ignored.
    if (prepared_ || State() != DeepFlowState::DriveChoice) return NextResult::Ignored;
    const auto start = ParseSectorEdit(startText);
    const auto end = ParseSectorEdit(endText);
    // A blank, non-numeric or over-long field gets the same message as an inverted range.
    if (!start || !end) {
        prompts_.ShowMessage(MsgEndNotAboveStart);
        return NextResult::Refused;
    }
    if (const NextResult r = CheckRangeAndFileSystem(*start, *end, fileSystem);
        r != NextResult::Ready)
        return r;
    // ResolveSelection fills selection_ with the device path, sectors and kind used below, taking
    // the scan choice given above instead of asking again.
    AnsweredScanChoice answered(selectionPrompts_, scanChoice);
    ResolveOptions options;
    options.deepFileSystem = fileSystem;
    if (ResolveSelection(drives_, selection_, answered, options) != ResolveStatus::Ready) {
        prompts_.ShowMessage(MsgSelectDrive);
        return NextResult::Refused;
    }
    devicePath_ = selection_.CurrentDevicePath;
    // The drive's own first and end sector, as its properties give them.
    DriveStartSector = selection_.StartSector;
    DriveEndSector = selection_.EndSector;
    RangeFields typed = range;
    typed.start = *start;
    typed.end = *end;
    std::uint64_t scanStart = *start, scanEnd = *end;
    // For a volume read through its disk, the typed positions are moved onto disk sectors by
    // TranslateVolumeRange, and the drive end becomes the disk's sector count.
    if (selection_.VolumeReadThroughDisk) {
        std::tie(scanStart, scanEnd) =
            TranslateVolumeRange(typed, selection_.StartSector, selection_.EndSector,
                                 selection_.CurrentDiskTotalSectors);
        DriveEndSector = selection_.CurrentDiskTotalSectors;
    } else if (selection_.SelectionKind == KindRecognised) {
        if (const VolumeRecord* v = drives_.VolumeByItem(drives_.tree.Parent(item)))
            DriveEndSector = v->info.TotalBytes / SectorSize;
    }
    // selection_ is rewritten with the scan range, so later readers of the selection see the
    // translated sectors.
    selection_.StartSector = scanStart;
    selection_.EndSector = scanEnd;
    // Rebuilt from scratch, so nothing another form of OnNext stored in request_ survives.
    request_ = {};
    request_.fileSystem = fileSystem;
    request_.startSector = scanStart;
    request_.endSector = scanEnd;
    request_.driveStartSector = DriveStartSector;
    request_.driveEndSector = DriveEndSector;
    // A whole disk puts NTFS cluster 0 at its first partition.
    if (selection_.SelectionKind == KindHardDisk)
        if (const DiskRecord* disk = drives_.DiskByNumber(selection_.CurrentDiskIndex))
            if (disk->partitions.PartitionCount > 0)
                request_.driveStartSector = disk->partitions.Entries[0].StartSector;
    // Reads selection_ as updated above.
    AppendDriveRows();
    prepared_ = true;
    stop_ = std::stop_source();
    return NextResult::Ready;
}

DeepSearchFlow::NextResult DeepSearchFlow::OnNext(const std::string& devicePath,
                                                  const SearchTarget& target,
                                                  std::uint64_t diskSectors) {
    // Builds the request from a target already resolved for a disk or a partition and hands it to
    // the first form, so the same state checks apply. A partition (number above 0) is its own
    // drive; otherwise the drive starts at the first partition's start, or at 0 when there is
    // none, and ends at diskSectors.
    const DiskPartitionList& list = target.partitions;
    DeepScanRequest request;
    request.fileSystem = target.selection.fileSystem;
    request.startSector = target.selection.startSector;
    request.endSector = target.selection.endSector;
    const bool partition = target.number > 0;
    request.driveStartSector = partition                 ? request.startSector
                               : list.PartitionCount > 0 ? list.Entries[0].StartSector
                                                         : 0;
    request.driveEndSector = partition ? request.endSector : diskSectors;
    DeepDriveTable rows;
    std::vector<std::uint64_t> starts, ends;
    for (int i = 0; i < list.PartitionCount; ++i) {
        starts.push_back(list.Entries[static_cast<std::size_t>(i)].StartSector);
        ends.push_back(list.Entries[static_cast<std::size_t>(i)].EndSector);
    }
    // Every partition in the list goes into the table, whether or not one was chosen.
    rows.AppendDiskPartitions(0, starts, ends, diskSectors);
    return OnNext(devicePath, request, rows);
}

// For a recognised file system, adds one row per found file system whose source key matches the
// parent volume, with each end capped at the volume's sector count and an unreadable sector text
// counted as 0. For a disk, a partition or a volume read through its disk, adds the disk's
// partitions. Other kinds add nothing, as does a missing volume or disk record.
void DeepSearchFlow::AppendDriveRows() {
    const std::string& kind = selection_.SelectionKind;
    if (kind == KindRecognised) {
        const VolumeRecord* v = drives_.VolumeByItem(drives_.tree.Parent(selection_.SelectedItem));
        if (!v) return;
        const std::string key = VolumeSourceKey(v->info.VolumePath);
        const std::uint64_t volumeSectors = v->info.TotalBytes / SectorSize;
        for (const RecognisedFileSystem& r : drives_.FoundFileSystems) {
            if (r.SourceKey != key) continue;
            const std::uint64_t st = ParseSectorEdit(r.StartSector).value_or(0);
            const std::uint64_t en = ParseSectorEdit(r.EndSector).value_or(0);
            DriveTable.Append(key, st, std::min(en, volumeSectors), st, volumeSectors);
        }
        return;
    }
    if (kind != KindHardDisk && kind != KindPartition && !selection_.VolumeReadThroughDisk) return;
    const DiskRecord* disk = drives_.DiskByNumber(selection_.CurrentDiskIndex);
    if (!disk) return;
    std::vector<std::uint64_t> starts, ends;
    const DiskPartitionList& list = disk->partitions;
    for (int i = 0; i < list.PartitionCount; ++i) {
        starts.push_back(list.Entries[static_cast<std::size_t>(i)].StartSector);
        ends.push_back(list.Entries[static_cast<std::size_t>(i)].EndSector);
    }
    DriveTable.AppendDiskPartitions(disk->info.Number, starts, ends, disk->info.TotalSectorCount);
}

// Built from request_ as OnNext left it.
std::string DeepSearchFlow::SearchRangeText() const {
    return std::string(SearchRangePrefix) + std::to_string(request_.startSector) + SearchRangeJoin +
           std::to_string(request_.endSector);
}

// Runs on the scan worker. A new DeepSearch is made for each scan and copies DriveTable, so a log
// saved from it stores this scan's drives. The instruction and the result are set before the state
// turns to Results, so a view that reacts to Results finds both. A stopped scan also lands on
// Results once Run returns.
DeepScanResult DeepSearchFlow::RunScan(SectorSource& device, ScanObserver& observer) {
    search = std::make_unique<DeepSearch>(device, request_);
    search->drives = DriveTable; // what the log of this scan stores
    const DeepScanResult r = search->Run(observer, stop_.get_token());
    SetInstruction(InstructionResults);
    {
        std::lock_guard lock(mutex_);
        lastResult_ = r;
    }
    SetState(DeepFlowState::Results);
    return r;
}

// The device is opened on the calling thread before the worker starts, so a failed open is
// reported at once, with the errno text when error is set. device_ is then read by the worker
// through *device_.
ButtonEffect DeepSearchFlow::StartScan() {
    if (!prepared_ || State() != DeepFlowState::DriveChoice) return ButtonEffect::None;
    int error = 0;
    device_ = options_.open(devicePath_, error);
    if (!device_) {
        prompts_.ShowMessage(fmt::format(MsgCannotOpenDeviceFormat, devicePath_,
                                         error != 0 ? std::strerror(error) : "no such device"));
        prepared_ = false; // Next checks the page again
        return ButtonEffect::None;
    }
    // The view gets the range text before the state change.
    if (options_.view) options_.view->OnRangeText(SearchRangeText());
    SetState(DeepFlowState::Scanning);
    runner_.Launch(ScanSlot, [this] { ScanWorker(); });
    return ButtonEffect::Started;
}

void DeepSearchFlow::ScanWorker() {
    // The observer passes progress to prompts_ and to the view, if any.
    ViewObserver observer(prompts_, options_.view);
    RunScan(*device_, observer);
}

ButtonEffect DeepSearchFlow::Press(DeepButton button) {
    // A single read of the state decides every case. Running means a scan or a log load is under
    // way; scanned means Next has prepared a scan or the flow has left the drive page. Proceed
    // tells the caller to carry out the action, and None means refused, usually with a message
    // already shown.
    const DeepFlowState state = State();
    // A log being loaded keeps the buttons as a scan does.
    const bool running = state == DeepFlowState::Scanning || state == DeepFlowState::LoadingLog;
    const bool scanned = prepared_ || state != DeepFlowState::DriveChoice;
    switch (button) {
    case DeepButton::Next: {
        // Uses the page values held in edits_ and starts the scan as soon as they pass.
        const NextResult r =
            OnNext(edits_.range, edits_.startText, edits_.endText, edits_.fileSystem);
        if (r != NextResult::Ready) return ButtonEffect::None;
        return StartScan();
    }
    case DeepButton::Stop:
        if (!running) return ButtonEffect::None;
        stop_.request_stop();
        return ButtonEffect::Started;
    case DeepButton::Back:
        if (running) {
            prompts_.ShowMessage(MsgStillScanningBack);
            return ButtonEffect::None;
        }
        // Back from a later page waits for every worker, then drops the search and the device and
        // returns to the drive page; from an untouched drive page it closes the dialog.
        if (scanned) {
            Wait();
            search.reset();
            device_.reset();
            prepared_ = false;
            logLoaded_ = false;
            SetInstruction(InstructionDrivePage);
            SetState(DeepFlowState::DriveChoice);
            return ButtonEffect::Done;
        }
        return ButtonEffect::CloseDialog;
    case DeepButton::Save:
        // Save and Save Log go ahead only once Next has prepared a scan or the flow has left the
        // drive page, and not while work runs.
        if (!scanned) {
            prompts_.ShowMessage(MsgSaveBeforeScan);
            return ButtonEffect::None;
        }
        if (running) {
            prompts_.ShowMessage(MsgSaveWhileScanning);
            return ButtonEffect::None;
        }
        return ButtonEffect::Proceed;
    case DeepButton::SaveLog:
        if (!scanned) {
            prompts_.ShowMessage(MsgSaveLogBeforeScan);
            return ButtonEffect::None;
        }
        if (running) {
            prompts_.ShowMessage(MsgSaveLogWhileScanning);
            return ButtonEffect::None;
        }
        return ButtonEffect::Proceed;
    case DeepButton::LoadLog:
        if (running) {
            prompts_.ShowMessage(MsgLoadLogWhileScanning);
            return ButtonEffect::None;
        }
        // Loading a log is allowed only from the untouched drive page, as is refreshing the tree.
        if (scanned) {
            prompts_.ShowMessage(MsgLoadLogAfterScan);
            return ButtonEffect::None;
        }
        return ButtonEffect::Proceed;
    case DeepButton::RefreshTree:
        if (running || scanned) {
            prompts_.ShowMessage(MsgRefreshRefused);
            return ButtonEffect::None;
        }
        return ButtonEffect::Proceed;
    case DeepButton::Close:
        closeWantsLog_ = false;
        // The save offer comes only when something was scanned, it did not come from a loaded log,
        // and nothing runs; the log is then written on the calling thread, not on the log-save
        // slot.
        if (scanned && !logLoaded_ && !running)
            closeWantsLog_ = prompts_.AskYesNo(MsgAskSaveLogOnClose);
        // The log is written before the exit question, so a "No" there keeps it written too.
        if (closeWantsLog_ && options_.chooseSavePath)
            if (const std::optional<std::filesystem::path> path = options_.chooseSavePath())
                WriteLog(*path);
        // The default answer is No, which leaves the flow as it was.
        if (!prompts_.AskYesNo(MsgAskExit, /*defaultNo=*/true)) return ButtonEffect::None;
        // Ending the program ends the scan; what it found is not kept.
        stop_.request_stop();
        Wait();
        return ButtonEffect::ExitProgram;
    }
    return ButtonEffect::None;
}

void DeepSearchFlow::MarkLogLoaded() {
    // Keeps Close from offering to save a log that was just loaded.
    logLoaded_ = true;
    SetInstruction(InstructionResults);
    SetState(DeepFlowState::Results);
}

ButtonEffect DeepSearchFlow::LoadLog(std::optional<std::filesystem::path> path) {
    // Goes through Press, so the refusals and messages match the button. With no path and no
    // chooser nothing happens; otherwise the state becomes LoadingLog before the worker starts, so
    // a second press is refused as running.
    if (Press(DeepButton::LoadLog) != ButtonEffect::Proceed) return ButtonEffect::None;
    if (!path && !options_.chooseLoadPath) return ButtonEffect::None;
    SetState(DeepFlowState::LoadingLog);
    runner_.Launch(LogLoadSlot, [this, path] { LoadLogWorker(path); });
    return ButtonEffect::Started;
}

void DeepSearchFlow::LoadLogWorker(std::optional<std::filesystem::path> path) {
    // The chooser is asked on the worker, and cancelling it returns to the drive page.
    if (!path) path = options_.chooseLoadPath();
    if (!path) {
        SetState(DeepFlowState::DriveChoice);
        return;
    }
    if (options_.view) options_.view->OnTitle(MsgLogLoadingTree);
    LoadedRecoveryLog loaded;
    const LogLoadResult result =
        LoadRecoveryLog(*path, SearchKind::Deep, drives_, prompts_, options_.open, loaded);
    if (options_.view) options_.view->OnTitle("");
    // An unreadable file gets its message here, and the calls below still set the next state.
    if (result == LogLoadResult::CannotOpen) {
        prompts_.ShowMessage(fmt::format(MsgCannotReadLogFormat, path->string()));
    }
    if (StepAfterLoad(result, loaded) == LogLoadStep::SwitchDialog) {
        // A Basic Search log, and the user chose to switch: that dialog loads it.
        SetState(DeepFlowState::DriveChoice);
        if (options_.switchToBasic) options_.switchToBasic(*path);
        return;
    }
    // A result that is not kept, or a log without deep results, returns to the drive page and
    // leaves the current search as it was.
    if (!KeepLoadedResults(result, loaded) || !loaded.deep) {
        SetState(DeepFlowState::DriveChoice);
        return;
    }
    // The results read the medium the log was checked against.
    search.reset();
    device_ = std::move(loaded.device);
    devicePath_ = loaded.devicePath;
    search = std::move(loaded.deep);
    MarkLogLoaded();
}

ButtonEffect DeepSearchFlow::SaveLog() {
    if (Press(DeepButton::SaveLog) != ButtonEffect::Proceed) return ButtonEffect::None;
    {
        std::lock_guard lock(mutex_);
        // Tested and set under the lock, so two quick presses launch one save; SaveLogWorker
        // clears the flag.
        if (logSaveRunning_ || !options_.chooseSavePath) return ButtonEffect::None;
        logSaveRunning_ = true;
    }
    runner_.Launch(LogSaveSlot, [this] { SaveLogWorker(); });
    return ButtonEffect::Started;
}

void DeepSearchFlow::SaveLogWorker() {
    // A cancelled chooser writes nothing, but the worker still clears the flag and tells the view
    // that the save ended.
    if (const std::optional<std::filesystem::path> path = options_.chooseSavePath())
        WriteLog(*path);
    {
        std::lock_guard lock(mutex_);
        logSaveRunning_ = false;
    }
    if (options_.view) options_.view->OnLogSaveEnded();
}

bool DeepSearchFlow::WriteLog(const std::filesystem::path& path) {
    // Needs a search from a scan or a loaded log, and DescribeLogDrive must find devicePath_ among
    // the listed drives. Shows the outcome and returns whether the file was written.
    if (!search) return false;
    std::optional<LogDriveFacts> facts =
        DescribeLogDrive(drives_, devicePath_, search->ctx.selection);
    if (!facts) {
        prompts_.ShowMessage(fmt::format(MsgLogDriveNotListedFormat, devicePath_));
        return false;
    }
    // The kind of item chosen in the drive tree, as the loader checks it.
    if (!selection_.SelectionKind.empty()) facts->selectionKind = selection_.SelectionKind;
    std::string error;
    if (!WriteRecoveryLogFile(path, BuildDeepRecoveryLogDocument(*search, *facts), &error)) {
        prompts_.ShowMessage(error);
        return false;
    }
    prompts_.ShowMessage(MsgLogSaved);
    return true;
}

} // namespace vos
