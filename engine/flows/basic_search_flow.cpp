/*
 * Runs the Basic Search dialog as a state machine over BasicFlowState: each button arrives through
 * Press and checks state_ and the running flags under mutex_ before it acts. Long work runs in
 * FlowRunner slots. Next opens the device and launches the scan worker, Stop launches a stop
 * worker that joins it, and both paths end in FinishScan, which lists the root folder and enters
 * Results. Save, Save Log and the partition search raise a running flag under the lock before
 * launching and lower it when their worker ends, and the other buttons refuse while a flag is up.
 * scanCount_ tells whether results exist: Back leaves them for the drive choice only when it is
 * nonzero, and a log load counts as a scan from its start.
 */
#include "engine/flows/basic_search_flow.h"

#include <cstring>
#include <fmt/format.h>

#include "engine/flows/log_load_flow.h"
#include "engine/flows/partition_search_flow.h"
#include "engine/output/open_item.h"
#include "engine/output/save_destination.h"
#include "engine/partitions/boot_record.h"
#include "engine/partitions/lost_partition_search.h"
#include "engine/recovery/file_system_readers.h"
#include "engine/text/basic_messages.h"
#include "engine/text/log_messages.h"
#include "engine/text/save_messages.h"

namespace vos {

// A value outside the enumeration gives an empty string.
const char* BasicFlowStateName(BasicFlowState state) {
    switch (state) {
    case BasicFlowState::DriveChoice:
        return "drive choice";
    case BasicFlowState::Scanning:
        return "scanning";
    case BasicFlowState::Stopping:
        return "stopping";
    case BasicFlowState::LoadingLog:
        return "loading log";
    case BasicFlowState::Results:
        return "results";
    }
    return "";
}

// The buttons' captions; a value outside the enumeration gives an empty string.
const char* BasicButtonName(BasicButton button) {
    switch (button) {
    case BasicButton::Next:
        return "Next";
    case BasicButton::Back:
        return "Back";
    case BasicButton::Stop:
        return "Stop";
    case BasicButton::Save:
        return "Save";
    case BasicButton::SaveLog:
        return "Save Log";
    case BasicButton::LoadLog:
        return "Load Log";
    case BasicButton::RefreshTree:
        return "Refresh Tree";
    case BasicButton::SearchMorePartitions:
        return "Search More Partitions";
    case BasicButton::StopSearchingPartitions:
        return "Stop Searching Partitions";
    case BasicButton::Close:
        return "Close";
    }
    return "";
}

// Passes the workers' reports to the view; messages become message boxes.
class BasicSearchFlow::ForwardingObserver : public ScanObserver {
public:
    // view may be null: status, sector, progress and counts are then dropped, while messages still
    // reach the prompts.
    ForwardingObserver(UserPrompts& prompts, BasicFlowView* view)
        : prompts_(prompts), view_(view) {}
    void OnStatus(std::string_view text) override {
        if (view_) view_->OnStatus(text);
    }
    void OnSector(std::uint64_t current, std::uint64_t end) override {
        if (view_) view_->OnSector(current, end);
    }
    void OnProgress(int bar, const ProgressBar& state) override {
        if (view_) view_->OnProgress(bar, state);
    }
    void OnCount(std::string_view what, std::uint64_t value) override {
        if (view_) view_->OnCount(what, value);
    }
    void OnMessage(std::string_view text) override {
        // The reader's words name the dialog's button: the front end words the advice.
        if (text == MsgUnableToCalculateParams)
            prompts_.ShowAdvice(SuggestedAction::SearchMorePartitions, text);
        else
            prompts_.ShowMessage(text);
    }

private:
    UserPrompts& prompts_;
    BasicFlowView* view_;
};

namespace {

// The notices of Next, asked through the flow's prompts.
class NoticePrompts : public SelectionPrompts {
public:
    explicit NoticePrompts(UserPrompts& prompts) : prompts_(prompts) {}
    // Only the first button (go) answers yes; any other index means the whole drive is not
    // searched.
    bool SearchEntireDrive() override {
        return prompts_.ChooseNotice(MsgWholeDiskNotice,
                                     {WholeDiskGoButton, WholeDiskBackButton}) == 0;
    }
    int ChooseScan(const std::string& drive) override {
        const int choice = prompts_.ChooseNotice(LogicalScanHeading(drive),
                                                 {LogicalScanButton, PhysicalScanButton});
        // Maps the notice's button index to the number the selection code takes: logical (0) gives
        // 1, physical (1) gives 2, and any other answer gives 0.
        return choice == 0 ? 1 : choice == 1 ? 2 : 0;
    }
    void ShowNotPossibleInBasic() override { prompts_.ShowMessage(MsgNotPossibleInBasic); }

private:
    UserPrompts& prompts_;
};

} // namespace

// observer_ reads options_.view after the move, which works because options_ is declared, and so
// initialised, before observer_. The runner is given a callback that shows its text as a message
// box.
BasicSearchFlow::BasicSearchFlow(UserPrompts& prompts, BasicFlowOptions options)
    : prompts_(prompts), options_(std::move(options)),
      observer_(std::make_unique<ForwardingObserver>(prompts, options_.view)),
      runner_(options_.workers, SlotCount,
              [this](std::string_view text) { prompts_.ShowMessage(text); }) {
    // Without an opener, devices and logs are opened with OpenReadOnly.
    if (!options_.sources.open) options_.sources.open = OpenReadOnly;
}

// The scan, partition and save stops are all raised before Wait, so running workers are asked to
// end before they are joined.
BasicSearchFlow::~BasicSearchFlow() {
    scanStop_.request_stop();
    partitionStop_.request_stop();
    saveControl_.SaveCancelled = true;
    Wait();
}

void BasicSearchFlow::Wait() {
    // The stop worker joins the scan worker and the scan worker the partition search, so they are
    // joined here in that order: a thread is never joined from two places.
    runner_.JoinInOrder({StopSlot, ScanSlot, LoadSlot, LogSaveSlot, SaveSlot, PartitionSlot});
}

// The view is told outside the lock: a view that calls State() or another getter from
// OnStateChanged would otherwise deadlock on the non-recursive mutex_.
void BasicSearchFlow::SetState(BasicFlowState state) {
    {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    if (options_.view) options_.view->OnStateChanged(state);
}

BasicFlowState BasicSearchFlow::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}
bool BasicSearchFlow::PartitionSearchRunning() const {
    std::lock_guard lock(mutex_);
    return partitionSearchRunning_;
}

int BasicSearchFlow::ScanCount() const {
    std::lock_guard lock(mutex_);
    return scanCount_;
}
bool BasicSearchFlow::LogSaved() const {
    std::lock_guard lock(mutex_);
    return logSaved_;
}
std::string BasicSearchFlow::RangeText() const {
    std::lock_guard lock(mutex_);
    return rangeText_;
}
std::string BasicSearchFlow::CountsText() const {
    std::lock_guard lock(mutex_);
    return countsText_;
}

// Reads state_ without locking; every caller already holds mutex_.
bool BasicSearchFlow::Busy() const {
    return state_ == BasicFlowState::Scanning || state_ == BasicFlowState::Stopping ||
           state_ == BasicFlowState::LoadingLog;
}

// Stored under the lock and shown outside it, as SetState does.
void BasicSearchFlow::ShowCounts(const std::string& text) {
    {
        std::lock_guard lock(mutex_);
        countsText_ = text;
    }
    if (options_.view) options_.view->OnCountsText(text);
}

// Rebuilds the tree and resets the selection to My Computer and the scan count to zero. The
// automatic search starts only when the option is set and AutomaticSearchNeeded agrees.
void BasicSearchFlow::Start() {
    BuildDriveTree(drives_, SearchKind::Basic, options_.sources);
    selection_ = CurrentSelection{};
    selection_.SelectedItem = drives_.myComputer;
    SelectDriveItem(drives_, drives_.myComputer, selection_);
    {
        std::lock_guard lock(mutex_);
        scanCount_ = 0;
    }
    if (!options_.automaticPartitionSearch || !AutomaticSearchNeeded(drives_)) return;
    {
        std::lock_guard lock(mutex_);
        // The flag is raised before the launch, so Next, SelectDrive and Refresh Tree refuse from
        // this moment, not only once the worker is running.
        partitionSearchRunning_ = true;
    }
    // A fresh stop source: a stop raised for an earlier search would otherwise end this one at
    // once.
    partitionStop_ = std::stop_source{};
    runner_.Launch(PartitionSlot, [this] { PartitionSearchWorker(std::nullopt); });
}

SelectionView BasicSearchFlow::SelectDrive(DriveItemId item) {
    {
        std::lock_guard lock(mutex_);
        // A refused selection returns an empty view and leaves selection_ as it was.
        if (state_ != BasicFlowState::DriveChoice || partitionSearchRunning_) return {};
    }
    selection_.SelectedItem = item;
    return SelectDriveItem(drives_, item, selection_);
}

ButtonEffect BasicSearchFlow::Press(BasicButton button) {
    switch (button) {
    case BasicButton::Next:
        return Next();
    case BasicButton::Back:
        return Back();
    case BasicButton::Stop:
        return Stop();
    case BasicButton::Save:
        return Save();
    case BasicButton::SaveLog:
        return SaveLog();
    case BasicButton::LoadLog:
        return LoadLog();
    case BasicButton::RefreshTree:
        return RefreshTree();
    case BasicButton::SearchMorePartitions:
        return SearchMorePartitions();
    case BasicButton::StopSearchingPartitions:
        return StopSearchingPartitions();
    case BasicButton::Close:
        return Close();
    }
    return ButtonEffect::None;
}

// Opens the chosen device and builds the search context over the chosen file system and sector
// range. On failure it shows the open error, using strerror when the opener reported an error
// number and fixed words when it did not, clears results_ and returns false.
bool BasicSearchFlow::OpenResults() {
    int error = 0;
    device_ = options_.sources.open(selection_.CurrentDevicePath, error);
    if (!device_) {
        prompts_.ShowMessage(fmt::format(MsgCannotOpenDeviceFormat, selection_.CurrentDevicePath,
                                         error != 0 ? std::strerror(error) : "no such device"));
        results_.reset();
        return false;
    }
    results_ = std::make_unique<SearchContext>(*device_,
                                               PartitionSelection{selection_.CurrentFileSystem,
                                                                  selection_.StartSector,
                                                                  selection_.EndSector},
                                               MakeFileSystemReader);
    return true;
}

ButtonEffect BasicSearchFlow::Next() {
    {
        std::lock_guard lock(mutex_);
        // A lost partition search keeps the drive page disabled until it completes.
        if (state_ != BasicFlowState::DriveChoice || partitionSearchRunning_)
            return ButtonEffect::None;
    }
    // Group items (My Computer and the physical and logical drive headings) cannot be scanned, and
    // neither can an invalid item or one without a kind.
    const std::string& kind = selection_.SelectionKind;
    if (!drives_.tree.Valid(selection_.SelectedItem) || kind.empty() || kind == KindMyComputer ||
        kind == KindPhysicalDrives || kind == KindLogicalDrives) {
        prompts_.ShowMessage(MsgSelectDriveFirst);
        return ButtonEffect::None;
    }
    NoticePrompts notices(prompts_);
    // ResolveSelection may ask the whole-drive and scan-kind notices through NoticePrompts; only
    // Ready goes on to the scan.
    switch (ResolveSelection(drives_, selection_, notices)) {
    case ResolveStatus::Ready:
        break;
    case ResolveStatus::NothingSelected:
        prompts_.ShowMessage(MsgSelectDriveFirst);
        return ButtonEffect::None;
    case ResolveStatus::Cancelled:
    case ResolveStatus::Unsupported: // the notice has been shown
        return ButtonEffect::None;
    }
    return BeginScan();
}

ButtonEffect BasicSearchFlow::Next(const std::string& devicePath, const PartitionSelection& range) {
    {
        std::lock_guard lock(mutex_);
        if (state_ != BasicFlowState::DriveChoice || partitionSearchRunning_)
            return ButtonEffect::None;
    }
    // Fills the selection from the arguments alone; SelectionKind and the drive tree are left
    // untouched.
    selection_.CurrentDevicePath = devicePath;
    selection_.CurrentFileSystem = range.fileSystem;
    selection_.ForeignFileSystemName.clear();
    selection_.StartSector = range.startSector;
    selection_.EndSector = range.endSector;
    return BeginScan();
}

// The previous results are dropped before the range is checked, so even a refused range leaves the
// results page empty. results_ is released before device_, the source it was built on.
ButtonEffect BasicSearchFlow::BeginScan() {
    results_.reset();
    device_.reset();
    listing_.Clear();
    selectedFolder_ = NoTreeNode;
    lastScan_ = {};
    ShowCounts("");
    // An empty or inverted range has nothing to scan.
    if (selection_.EndSector == 0 || selection_.EndSector <= selection_.StartSector) {
        prompts_.ShowMessage(MsgEndSectorNotAboveStart);
        return ButtonEffect::None;
    }
    if (!OpenResults()) return ButtonEffect::None;

    // For start 2048 and end 1026047 this is SearchRangePrefix, "2048", SearchRangeJoin,
    // "1026047".
    const std::string range = SearchRangePrefix + std::to_string(selection_.StartSector) +
                              SearchRangeJoin + std::to_string(selection_.EndSector);
    {
        std::lock_guard lock(mutex_);
        rangeText_ = range;
        // Counted before the launch, so Back, Save and Save Log treat a scan as existing as soon
        // as it starts.
        ++scanCount_;
        // Lowered for the new scan so that Stop can act on it.
        scanEnded_ = false;
    }
    if (options_.view) {
        options_.view->OnRangeText(range);
        options_.view->OnTitle(BasicSearchTitle);
    }
    ProgressBar bar; // empty until the scan moves it
    bar.SetProgressRange(selection_.StartSector, selection_.EndSector, 512);
    observer_->OnProgress(0, bar);
    observer_->OnStatus(StatusValidatingPartition);
    // A fresh stop source: the stop of the previous scan stays raised otherwise.
    scanStop_ = std::stop_source{};
    // Scanning is set before the worker starts, so a Stop pressed at once finds the state it acts
    // on.
    SetState(BasicFlowState::Scanning);
    runner_.Launch(ScanSlot, [this] { ScanWorker(); });
    return ButtonEffect::Started;
}

void BasicSearchFlow::JoinPartitionSearch() {
    runner_.Join(PartitionSlot);
}

void BasicSearchFlow::ScanWorker() {
    // A lost partition search may still be listing partitions of this disk.
    JoinPartitionSearch();
    // An NTFS partition without any boot record, chosen as a disk that shows no partitions: the
    // lost partition search looks for the partition and the scan reads the one it finds.
    if (selection_.CurrentFileSystem == FileSystemKind::Ntfs &&
        AutomaticSearchAllowed(drives_, selection_.SelectedItem, startedPartitionSearches_)) {
        PartitionParams params;
        ReadBootRecordOrSearch(drives_, selection_, *device_, params, startedPartitionSearches_);
        // selection_ is handed to the boot record reader, so the context's range is set again from
        // it once the reader returns.
        results_->selection = {selection_.CurrentFileSystem, selection_.StartSector,
                               selection_.EndSector};
    }
    // lastScan_ is written on this worker; LastScan reads it without the lock.
    lastScan_ = RunBasicScan(*results_, *observer_, scanStop_.get_token());
    {
        std::lock_guard lock(mutex_);
        // The check and the scanEnded_ flag share a lock with Stop's check, so only one of this
        // worker and the stop worker calls FinishScan.
        if (state_ == BasicFlowState::Stopping) return; // the stop worker finishes
        scanEnded_ = true; // a Stop pressed from now on has nothing to stop
    }
    FinishScan();
}

// The state is changed inside the lock, not through SetState, so the check and the change happen
// in one step against ScanWorker's own check. The view is told afterwards, outside the lock.
ButtonEffect BasicSearchFlow::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != BasicFlowState::Scanning || scanEnded_) return ButtonEffect::None;
        state_ = BasicFlowState::Stopping;
    }
    if (options_.view) options_.view->OnStateChanged(BasicFlowState::Stopping);
    scanStop_.request_stop();
    runner_.Launch(StopSlot, [this] { StopWorker(); });
    return ButtonEffect::Started;
}

// Joins the scan first, so the scan worker no longer touches results_ while what it found is
// assembled.
void BasicSearchFlow::StopWorker() {
    if (options_.view) options_.view->OnTitle(TitleStopping);
    scanStop_.request_stop();
    runner_.Join(ScanSlot);
    if (results_) {
        // What the scan found before the stop, placed like the end of a scan does.
        if (results_->IsFat()) observer_->OnStatus(StatusSearchingLostDirectories);
        StopBasicScan(*results_, *observer_);
        // The NTFS result tree is shown with its root opened.
        if (results_->IsNtfs()) results_->tree.Expand(results_->tree.Root());
    }
    FinishScan();
}

// Lists the root folder of the results, creating the root if needed, shows its counts and enters
// Results last, so the view sees the counts before the page changes. With no results, only the
// state changes.
void BasicSearchFlow::FinishScan() {
    if (options_.view) options_.view->OnTitle("");
    if (results_) {
        const TreeHandle root = results_->tree.EnsureRoot();
        listing_.Clear();
        FillFolderListing(*results_, root, listing_);
        selectedFolder_ = root;
        ShowCounts(listing_.CountsText());
    }
    SetState(BasicFlowState::Results);
}

// Drops all results and resets the scan count and logSaved_, so the next Close offers a log again
// only after a new scan. The selection returns to My Computer, but only when that item is valid in
// the tree.
void BasicSearchFlow::ReturnToDriveChoice() {
    results_.reset();
    device_.reset();
    listing_.Clear();
    selectedFolder_ = NoTreeNode;
    lastScan_ = {};
    {
        std::lock_guard lock(mutex_);
        scanCount_ = 0;
        logSaved_ = false;
        rangeText_.clear();
    }
    ShowCounts("");
    SetState(BasicFlowState::DriveChoice);
    selection_.LastSelectedText.clear();
    selection_.SelectedItem = drives_.myComputer;
    if (drives_.tree.Valid(drives_.myComputer))
        SelectDriveItem(drives_, drives_.myComputer, selection_);
}

// A running scan, stop or load refuses with a message. A save, log save, partition search or
// listing refuses silently. With no scan yet, Back closes the dialog; otherwise it returns to the
// drive page.
ButtonEffect BasicSearchFlow::Back() {
    bool busy = false, other = false;
    int count = 0;
    {
        std::lock_guard lock(mutex_);
        busy = Busy();
        // A listing being filled reads the results that Back would empty.
        other = saveRunning_ || logSaveRunning_ || partitionSearchRunning_ || listingRunning_;
        count = scanCount_;
    }
    if (busy) {
        prompts_.ShowMessage(MsgScanRunningBack);
        return ButtonEffect::None;
    }
    if (other) return ButtonEffect::None; // their own dialogs are in front
    if (count == 0) return ButtonEffect::CloseDialog;
    ReturnToDriveChoice();
    return ButtonEffect::Done;
}

ButtonEffect BasicSearchFlow::Save() {
    return Save(SaveSelection{});
}

// A missing scan and a running scan or load are refused with a message, while a save or listing
// already running is ignored. saveRunning_ is raised only once a destination is chosen, so a
// cancelled dialog leaves nothing to lower.
ButtonEffect BasicSearchFlow::Save(const SaveSelection& items) {
    const char* refusal = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (scanCount_ == 0)
            refusal = MsgSaveNotAvailable;
        else if (Busy())
            refusal = MsgSaveWhileScanning;
        else if (saveRunning_ || listingRunning_)
            return ButtonEffect::None;
    }
    if (refusal) {
        prompts_.ShowMessage(refusal);
        return ButtonEffect::None;
    }
    const std::optional<std::filesystem::path> destination =
        AskSaveDestination(prompts_, options_.chooseSaveDestination, selection_.CurrentDevicePath);
    if (!destination) return ButtonEffect::None;
    {
        std::lock_guard lock(mutex_);
        saveRunning_ = true;
    }
    // A skip or cancel left over from an earlier save, or from the destructor or Close, is cleared
    // here.
    saveControl_.SaveCancelled = false;
    saveControl_.SkipCurrentFile = false;
    // The destination and the marked items are captured by value for the worker.
    runner_.Launch(SaveSlot, [this, d = *destination, items] { SaveWorker(d, items); });
    return ButtonEffect::Started;
}

void BasicSearchFlow::SaveWorker(std::filesystem::path destination, SaveSelection items) {
    SaveConflictState conflicts;
    // The FAT reader is prepared only once per result set.
    if (results_->IsFat() && !results_->fat) results_->PrepareFat();
    // Nothing marked: the whole tree, "Root" being the destination itself.
    if (items.folders.empty() && items.files.empty())
        items.folders.push_back(results_->tree.EnsureRoot());
    lastSave_ = SaveRecoveredItems(*results_, destination, items, conflicts, options_.replace,
                                   saveControl_, *observer_, nullptr, {}, options_.saveProgress);
    // The save counts before it copies but does not report the count, so both totals are shown
    // when it ends.
    observer_->OnStatus(SaveTotalsBefore(lastSave_.filesToSave, lastSave_.foldersToSave));
    observer_->OnStatus(SaveTotalsAfter(lastSave_.filesSaved, lastSave_.foldersSaved));
    {
        std::lock_guard lock(mutex_);
        // Lowered before the view is told, so the view may start another save from OnSaveEnded.
        saveRunning_ = false;
    }
    if (options_.view) options_.view->OnSaveEnded(lastSave_);
}

// The flag is raised under the same lock as the checks, so two quick presses cannot start two
// writers. Without log operations, the press does nothing.
ButtonEffect BasicSearchFlow::SaveLog() {
    const char* refusal = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (scanCount_ == 0)
            refusal = MsgSaveLogNotAvailable;
        else if (Busy())
            refusal = MsgSaveLogWhileScanning;
        else if (logSaveRunning_ || listingRunning_ || !options_.log)
            return ButtonEffect::None;
        else
            logSaveRunning_ = true;
    }
    if (refusal) {
        prompts_.ShowMessage(refusal);
        return ButtonEffect::None;
    }
    runner_.Launch(LogSaveSlot, [this] { SaveLogWorker(); });
    return ButtonEffect::Started;
}

// Runs on the log save slot, or on the caller's thread from Close. A cancelled path dialog or
// missing results leaves logSaved_ as it was. The running flag is always lowered and the view
// told.
void BasicSearchFlow::SaveLogWorker() {
    const std::optional<std::filesystem::path> path = options_.log->ChooseSavePath();
    if (path && results_) {
        std::string error;
        if (options_.log->SaveLog(*path, drives_, selection_, *results_, error)) {
            // Only a log that was written counts as saved: closing still offers to save after a
            // failed write.
            {
                std::lock_guard lock(mutex_);
                logSaved_ = true;
            }
            prompts_.ShowMessage(MsgLogSaved);
        } else {
            prompts_.ShowMessage(error);
        }
    }
    {
        std::lock_guard lock(mutex_);
        logSaveRunning_ = false;
    }
    if (options_.view) options_.view->OnLogSaveEnded();
}

// A log loads only at the drive choice, before any scan, with no partition search running and log
// operations given. The count is raised here and returned to zero by ReturnToDriveChoice if the
// load fails or is cancelled.
ButtonEffect BasicSearchFlow::LoadLog() {
    const char* refusal = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (scanCount_ > 0)
            refusal = Busy() ? MsgLoadLogWhileScanning : MsgLoadLogNotNow;
        else if (state_ != BasicFlowState::DriveChoice || partitionSearchRunning_ || !options_.log)
            return ButtonEffect::None;
        else
            ++scanCount_; // a load counts as a scan from its start: the buttons answer as then
    }
    if (refusal) {
        prompts_.ShowMessage(refusal);
        return ButtonEffect::None;
    }
    SetState(BasicFlowState::LoadingLog);
    runner_.Launch(LoadSlot, [this] { LoadWorker(); });
    return ButtonEffect::Started;
}

void BasicSearchFlow::LoadWorker() {
    ShowCounts("");
    const std::optional<std::filesystem::path> path = options_.log->ChooseLoadPath();
    // A cancelled file dialog goes back to the drive page, which undoes the count raised by
    // LoadLog.
    if (!path) {
        ReturnToDriveChoice();
        return;
    }
    if (options_.view) options_.view->OnTitle(MsgLogLoadingTree);
    LoadedRecoveryLog loaded;
    const LogLoadResult result =
        options_.log->LoadLog(*path, drives_, prompts_, options_.sources.open, loaded);
    if (options_.view) options_.view->OnTitle("");
    // Loaded, or corrupt after some folders were placed (they stay; Back empties them).
    if (KeepLoadedResults(result, loaded) && loaded.context) {
        const RecoveryLogDocument& doc = loaded.doc;
        selection_.SelectionKind = doc.selectionKind;
        selection_.CurrentDevicePath = loaded.devicePath;
        // Only a non-negative disk number replaces the current disk index.
        if (loaded.diskNumber >= 0)
            selection_.CurrentDiskIndex = static_cast<std::uint16_t>(loaded.diskNumber);
        selection_.CurrentFileSystem =
            ParseFileSystemName(doc.fileSystem).value_or(FileSystemKind::None);
        selection_.ForeignFileSystemName.clear();
        selection_.StartSector = doc.startSector;
        selection_.EndSector = doc.endSector;
        device_ = std::move(loaded.device);
        results_ = std::move(loaded.context);
        FinishScan();
        return;
    }
    switch (result) {
    case LogLoadResult::CannotOpen:
        prompts_.ShowMessage(fmt::format(MsgCannotReadLogFormat, path->string()));
        break;
    case LogLoadResult::DeviceUnreadable:
        prompts_.ShowMessage(
            fmt::format(MsgCannotOpenDeviceFormat, loaded.devicePath, "it cannot be read"));
        break;
    // The drive page is restored before the switch callback, so the Basic flow is idle when the
    // Deep dialog takes the log.
    case LogLoadResult::OtherMode: // the user chose to switch to Deep Search
        ReturnToDriveChoice();
        if (options_.switchToDeep) options_.switchToDeep(*path);
        return;
    default: // the loader has said why
        break;
    }
    // Every unkept load ends on the drive page with the scan count back at zero.
    ReturnToDriveChoice();
}

// Refused with a message after any scan, during a load or while a listing fills, and ignored
// silently while a partition search runs. The finished partition worker is joined before Start,
// which may launch a new one in the same slot.
ButtonEffect BasicSearchFlow::RefreshTree() {
    bool refused = false;
    {
        std::lock_guard lock(mutex_);
        refused = scanCount_ > 0 || state_ == BasicFlowState::LoadingLog || listingRunning_;
        if (!refused && partitionSearchRunning_) return ButtonEffect::None; // the tree is disabled
    }
    if (refused) {
        prompts_.ShowMessage(MsgRefreshRefused);
        return ButtonEffect::None;
    }
    JoinPartitionSearch();
    Start();
    return ButtonEffect::Done;
}

ButtonEffect BasicSearchFlow::SearchMorePartitions() {
    bool busy = false;
    {
        std::lock_guard lock(mutex_);
        // The busy answer goes to CheckSearchMorePartitions, which decides whether to refuse, with
        // what words, and whether to move the selection to the physical drives.
        busy = state_ != BasicFlowState::DriveChoice || scanCount_ > 0 || partitionSearchRunning_ ||
               saveRunning_ || logSaveRunning_;
    }
    const SearchMoreCheck check = CheckSearchMorePartitions(drives_, selection_, busy);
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
    // Any answer other than the two mode buttons cancels.
    if (choice != 0 && choice != 1) return ButtonEffect::None;
    const PartitionSearchMode mode =
        choice == 0 ? PartitionSearchMode::Standard : PartitionSearchMode::Advanced;
    {
        std::lock_guard lock(mutex_);
        partitionSearchRunning_ = true;
        // The count of searches started is read by the scan worker through AutomaticSearchAllowed.
        ++startedPartitionSearches_;
    }
    // Waits for the previous worker of the slot, which has already lowered the running flag,
    // before its slot is reused.
    JoinPartitionSearch();
    partitionStop_ = std::stop_source{};
    runner_.Launch(PartitionSlot, [this, mode] { PartitionSearchWorker(mode); });
    return ButtonEffect::Started;
}

// A mode means the Search More Partitions button; none means the automatic search from Start,
// which covers every disk without partitions and then refreshes the tree's images.
void BasicSearchFlow::PartitionSearchWorker(std::optional<PartitionSearchMode> mode) {
    const std::stop_token stop = partitionStop_.get_token();
    if (mode) {
        const SearchMoreResult result = RunSearchMorePartitions(
            drives_, selection_, *mode, options_.sources.open, *observer_, stop);
        if (!result.message.empty()) prompts_.ShowMessage(result.message);
    } else {
        for (const LostPartitionResult& r :
             SearchDisksWithoutPartitions(drives_, options_.sources.open, *observer_, stop))
            if (!r.message.empty()) prompts_.ShowMessage(r.message);
        RefreshTreeImages(drives_.tree);
    }
    // Lowered last, so Next and SelectDrive refuse until the whole search, tree images included,
    // has ended.
    std::lock_guard lock(mutex_);
    partitionSearchRunning_ = false;
}

// Only raises the stop after a yes; the worker lowers the running flag when it ends.
ButtonEffect BasicSearchFlow::StopSearchingPartitions() {
    {
        std::lock_guard lock(mutex_);
        if (!partitionSearchRunning_) return ButtonEffect::None;
    }
    if (!prompts_.AskYesNo(MsgStopSearchingPartitions, true)) return ButtonEffect::None;
    partitionStop_.request_stop();
    return ButtonEffect::Done;
}

ButtonEffect BasicSearchFlow::Close() {
    bool offerLog = false;
    {
        std::lock_guard lock(mutex_);
        // A log is offered only after at least one scan, when none has been saved, nothing is
        // scanning or loading, no log write runs and log operations exist.
        offerLog = scanCount_ >= 1 && !logSaved_ && !Busy() && !logSaveRunning_ && options_.log;
    }
    if (offerLog && prompts_.AskYesNo(MsgAskSaveLogOnClose)) {
        {
            std::lock_guard lock(mutex_);
            logSaveRunning_ = true;
        }
        // Called on this thread, so the log is written and its message shown before the exit
        // question.
        SaveLogWorker(); // before the exit question
    }
    // A no leaves everything running.
    if (!prompts_.AskYesNo(MsgAskExit, true)) return ButtonEffect::None;
    // Stop acts only while the scan has not yet ended on its own; the stop and save flags below
    // cover the other workers before Wait joins them all.
    if (State() == BasicFlowState::Scanning) Stop();
    partitionStop_.request_stop();
    saveControl_.SaveCancelled = true;
    if (results_) results_->CancelRequested = true;
    Wait();
    return ButtonEffect::ExitProgram;
}

// listingRunning_ keeps Save, Save Log, Back and Refresh Tree from acting while the listing fills.
// CancelRequested, which Close raises, is lowered before the listing.
bool BasicSearchFlow::SelectFolder(TreeHandle node) {
    {
        std::lock_guard lock(mutex_);
        if (Busy() || saveRunning_ || listingRunning_ || !results_ || !results_->tree.GetNode(node))
            return false;
        listingRunning_ = true;
    }
    observer_->OnStatus(StatusPopulatingList);
    results_->CancelRequested = false;
    FillFolderListing(*results_, node, listing_);
    selectedFolder_ = node;
    {
        std::lock_guard lock(mutex_);
        listingRunning_ = false;
    }
    ShowCounts(listing_.CountsText());
    return true;
}

bool BasicSearchFlow::OpenRow(std::size_t row) {
    {
        std::lock_guard lock(mutex_);
        if (Busy() || saveRunning_ || !results_) return false;
    }
    // A row past the end, or no temporary copy place, does nothing.
    if (row >= listing_.Rows().size() || !options_.temporaryCopies) return false;
    const ListingRow item = listing_.Rows()[row];
    const OpenItemOutcome outcome =
        OpenRecoveredItem(*results_, item, *options_.temporaryCopies, prompts_, options_.opener);
    // A folder row lists that folder; Opened and NotOpened both count as handled, and only Nothing
    // returns false.
    switch (outcome.result) {
    case OpenItemResult::FolderSelected:
        return SelectFolder(outcome.selectFolder);
    case OpenItemResult::Opened:
    case OpenItemResult::NotOpened:
        return true;
    case OpenItemResult::Nothing:
        break;
    }
    return false;
}

std::optional<std::filesystem::path> EngineRecoveryLog::ChooseSavePath() {
    // A missing chooser is treated like a cancelled dialog.
    return chooseSave_ ? chooseSave_() : std::nullopt;
}

std::optional<std::filesystem::path> EngineRecoveryLog::ChooseLoadPath() {
    return chooseLoad_ ? chooseLoad_() : std::nullopt;
}

// Fails with words naming the device when the drive does not appear in the drive context. An empty
// selection kind keeps the kind that DescribeLogDrive found.
bool EngineRecoveryLog::SaveLog(const std::filesystem::path& path, const DriveContext& drives,
                                const CurrentSelection& selection, const SearchContext& results,
                                std::string& error) {
    std::optional<LogDriveFacts> facts =
        DescribeLogDrive(drives, selection.CurrentDevicePath, results.selection);
    if (!facts) {
        error = fmt::format(MsgLogDriveNotListedFormat, selection.CurrentDevicePath);
        return false;
    }
    // The kind of item chosen in the drive tree, as the loader checks it.
    if (!selection.SelectionKind.empty()) facts->selectionKind = selection.SelectionKind;
    return WriteRecoveryLogFile(path, BuildRecoveryLogDocument(results, *facts, LogModeBasic),
                                &error);
}

LogLoadResult EngineRecoveryLog::LoadLog(const std::filesystem::path& path,
                                         const DriveContext& drives, UserPrompts& prompts,
                                         const SourceOpener& open, LoadedRecoveryLog& out) {
    // The log is read as a Basic Search log.
    return LoadRecoveryLog(path, SearchKind::Basic, drives, prompts, open, out);
}

} // namespace vos
