/*
 * Validates the Deep search page's inputs, turns them into a DeepScanRequest, and decides which of
 * the page's other buttons may act. OnNext checks the selected drive item and asks for the scan
 * choice on a logical drive. It then parses the typed sectors, checks the file system name and
 * resolves the selection with the choice already given. Last, it moves a volume range onto its
 * disk when needed, records the drive rows and counts the scan. RunScan then builds the DeepSearch
 * from that request. DeepScanCount is the shared state: OnBack resets it, and the save, log,
 * refresh and close handlers check it.
 */
#include "engine/deep/deep_search_flow.h"

#include <algorithm>

#include "engine/partitions/recognised_file_systems.h"
#include "engine/text/deep_messages.h"

namespace vos {
namespace {

// Answers the scan choice from the answer asked before the range checks.
class AnsweredScanChoice : public SelectionPrompts {
public:
    // Holds a reference to inner, so inner must outlive the wrapper; in OnNext the wrapper is a
    // local of the same call.
    AnsweredScanChoice(SelectionPrompts& inner, int choice) : inner_(inner), choice_(choice) {}
    bool SearchEntireDrive() override { return inner_.SearchEntireDrive(); }
    // Ignores the drive name and returns the stored answer, so ResolveSelection does not ask the
    // user a second time; it passes 0 when the item was not a logical drive.
    int ChooseScan(const std::string&) override { return choice_; }
    void ShowNotPossibleInBasic() override { inner_.ShowNotPossibleInBasic(); }

private:
    SelectionPrompts& inner_;
    int choice_;
};

// Narrows a signed 128-bit value to the 64-bit unsigned range: a negative value becomes 0 and a
// value above 2^64-1 becomes 2^64-1.
std::uint64_t Clamp(__int128 v) {
    if (v < 0) return 0;
    if (v > static_cast<__int128>(~0ULL)) return ~0ULL;
    return static_cast<std::uint64_t>(v);
}

} // namespace

// Moves a typed range from the volume's field numbers onto the disk. The start shifts by
// volumeStart minus the field minimum, and the end is pulled back from volumeEnd by its distance
// below the field maximum. Example: volume 2048..10240, fields 0..8192, typed 100..8000 gives
// 2148..10048. The sums are done in 128 bits, so a negative or oversized result is clamped instead
// of wrapping; a nonzero diskSectors also caps the end.
std::pair<std::uint64_t, std::uint64_t> TranslateVolumeRange(const RangeFields& f,
                                                             std::uint64_t volumeStart,
                                                             std::uint64_t volumeEnd,
                                                             std::uint64_t diskSectors) {
    const __int128 start = static_cast<__int128>(volumeStart) + f.start - f.min;
    __int128 end = static_cast<__int128>(volumeEnd) - (static_cast<__int128>(f.max) - f.end);
    if (diskSectors != 0) end = std::min<__int128>(end, diskSectors);
    return {Clamp(start), Clamp(end)};
}

// Trims spaces and tabs at both ends, then accepts only decimal digits. Blank text, any other
// character (a sign or an inner space), more than 20 digits, or a value above 2^64-1 gives
// nullopt. The overflow test runs before each multiply, so "18446744073709551616" is rejected
// instead of wrapping.
std::optional<std::uint64_t> ParseSectorEdit(const std::string& text) {
    const auto b = text.find_first_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    const auto e = text.find_last_not_of(" \t");
    const std::string digits = text.substr(b, e - b + 1);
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

DeepSearchFlow::NextResult DeepSearchFlow::OnNext(const RangeFields& range,
                                                  const std::string& startText,
                                                  const std::string& endText,
                                                  const std::string& fileSystem,
                                                  bool partitionSearchRunning) {
    // The checks run in a fixed order, and the scan-choice prompt comes before the DeepScanCount
    // check, so a repeated Next on a logical drive still asks before being ignored.
    if (partitionSearchRunning) return NextResult::Ignored;
    const DriveItemId item = selection_.SelectedItem;
    // The three group items are not drives, so they are refused just like an invalid item.
    if (!drives_.tree.Valid(item) || item == drives_.myComputer || item == drives_.physicalDrives ||
        item == drives_.logicalDrives) {
        prompts_.ShowMessage(MsgSelectDrive);
        return NextResult::Refused;
    }
    int scanChoice = 0;
    if (drives_.tree.Parent(item) == drives_.logicalDrives) {
        const VolumeRecord* volume = drives_.VolumeByItem(item);
        scanChoice = selectionPrompts_.ChooseScan(volume ? volume->info.DriveName : "");
        if (scanChoice != 1 && scanChoice != 2) return NextResult::Cancelled;
    }
    // Once a scan is counted, Next does nothing until OnBack resets the count.
    if (DeepScanCount > 0) return NextResult::Ignored;
    const auto start = ParseSectorEdit(startText);
    const auto end = ParseSectorEdit(endText);
    // An end equal to the start is refused too, because the end sector is exclusive.
    if (!start || !end || *start >= *end) {
        prompts_.ShowMessage(MsgEndNotAboveStart);
        return NextResult::Refused;
    }
    if (fileSystem != FsFat12 && fileSystem != FsFat16 && fileSystem != FsFat32 &&
        fileSystem != FsNtfs && fileSystem != FsExfat) {
        prompts_.ShowMessage(MsgSelectFileSystem);
        return NextResult::Refused;
    }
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
    // A volume read through its disk gets its typed range moved onto disk sector numbers, and its
    // drive end becomes the disk's total sector count.
    if (selection_.VolumeReadThroughDisk) {
        std::tie(scanStart, scanEnd) =
            TranslateVolumeRange(typed, selection_.StartSector, selection_.EndSector,
                                 selection_.CurrentDiskTotalSectors);
        DriveEndSector = selection_.CurrentDiskTotalSectors;
    } else if (selection_.SelectionKind == KindRecognised) {
        // For a recognised file system, the drive end comes from the parent volume's byte size
        // divided by SectorSize.
        if (const VolumeRecord* v = drives_.VolumeByItem(drives_.tree.Parent(item)))
            DriveEndSector = v->info.TotalBytes / SectorSize;
    }
    // Overwrites the selection's own sectors with the scan range, so later readers of selection_
    // see the range scanned, not the drive's edges.
    selection_.StartSector = scanStart;
    selection_.EndSector = scanEnd;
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
    // Rows are appended on every Next that reaches Ready, so DriveTable grows across scans.
    AppendDriveRows();
    ++DeepScanCount;
    // A stop_source stays stopped once asked, so each scan gets a fresh one; otherwise a stop from
    // an earlier scan would end this one at once.
    stop_ = std::stop_source();
    return NextResult::Ready;
}

// For a recognised file system, adds one row per found file system whose SourceKey matches the
// parent volume's key. The end is cut to the volume's sector count, and unreadable sector text
// counts as 0. A disk, a partition or a volume read through its disk adds its disk's partition
// list. Any other kind adds nothing.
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

std::string DeepSearchFlow::SearchRangeText() const {
    return std::string(SearchRangePrefix) + std::to_string(request_.startSector) + SearchRangeJoin +
           std::to_string(request_.endSector);
}

// Replaces any earlier search and runs on the calling thread under stop_'s token; the instruction
// text switches to the results text whatever the result is.
DeepScanResult DeepSearchFlow::RunScan(SectorSource& device, ScanObserver& observer) {
    search = std::make_unique<DeepSearch>(device, request_);
    search->drives = DriveTable; // what the log of this scan stores
    const DeepScanResult r = search->Run(observer, stop_.get_token());
    InstructionText = InstructionResults;
    return r;
}

// While a scan is counted, the first Back drops the search and returns to the drive page but stays
// on this page (false); only a second Back leaves.
bool DeepSearchFlow::OnBack(bool workerRunning) {
    if (workerRunning) {
        prompts_.ShowMessage(MsgStillScanningBack);
        return false;
    }
    if (DeepScanCount > 0) {
        search.reset();
        DeepScanCount = 0;
        InstructionText = InstructionDrivePage;
        return false;
    }
    return true;
}

// The no-scan check comes before the running check, so before any scan the message is always the
// no-scan one.
bool DeepSearchFlow::OnSave(bool workerRunning) {
    if (DeepScanCount == 0) {
        prompts_.ShowMessage(MsgSaveBeforeScan);
        return false;
    }
    if (workerRunning) {
        prompts_.ShowMessage(MsgSaveWhileScanning);
        return false;
    }
    return true;
}

bool DeepSearchFlow::OnSaveLog(bool workerRunning) {
    if (DeepScanCount == 0) {
        prompts_.ShowMessage(MsgSaveLogBeforeScan);
        return false;
    }
    if (workerRunning) {
        prompts_.ShowMessage(MsgSaveLogWhileScanning);
        return false;
    }
    return true;
}

// A log can be loaded only before any scan on this page, and only when no worker runs.
bool DeepSearchFlow::OnLoadLog(bool workerRunning) {
    if (workerRunning) {
        prompts_.ShowMessage(MsgLoadLogWhileScanning);
        return false;
    }
    if (DeepScanCount > 0) {
        prompts_.ShowMessage(MsgLoadLogAfterScan);
        return false;
    }
    return true;
}

bool DeepSearchFlow::OnRefreshTree(bool workerRunning) {
    if (workerRunning || DeepScanCount > 0) {
        prompts_.ShowMessage(MsgRefreshRefused);
        return false;
    }
    return true;
}

// Offers to save the log only after a scan that was not loaded from a log and has finished. The
// returned value is the answer to the exit question, which defaults to No; the log answer comes
// back through saveLog.
bool DeepSearchFlow::OnClose(bool workerRunning, bool logLoaded, bool& saveLog) {
    saveLog = false;
    if (DeepScanCount > 0 && !logLoaded && !workerRunning)
        saveLog = prompts_.AskYesNo(MsgAskSaveLogOnClose);
    return prompts_.AskYesNo(MsgAskExit, /*defaultNo=*/true);
}

} // namespace vos
