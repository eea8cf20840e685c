// The Deep Search dialog without a toolkit: what "Next" checks and says, how the sector range
// typed for a volume read through its disk is translated onto the disk, the partitions recorded
// in DeepDriveTable for the log, the scan with its stop, and what "Back", "Save", "Save Log",
// "Load Log", "Refresh Tree" and closing answer in each state. The desktop dialog and the tests
// drive the same flow; it talks to the user through UserPrompts and SelectionPrompts.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "engine/core/scan_observer.h"
#include "engine/core/user_prompts.h"
#include "engine/deep/deep_search.h"
#include "engine/discovery/selection.h"

namespace vos {

// The scan range of a volume read through its disk: Start and End move the volume's extent on
// the disk by their distance from Min and Max; the end never passes the disk's last sector.
std::pair<std::uint64_t, std::uint64_t> TranslateVolumeRange(const RangeFields& fields,
                                                             std::uint64_t volumeStartOnDisk,
                                                             std::uint64_t volumeEndOnDisk,
                                                             std::uint64_t diskSectors);

// Reads a range edit: surrounding blanks trimmed, decimal digits only. Empty when it is not one.
std::optional<std::uint64_t> ParseSectorEdit(const std::string& text);

class DeepSearchFlow {
public:
    DeepSearchFlow(DriveContext& drives, CurrentSelection& selection,
                   SelectionPrompts& selectionPrompts, UserPrompts& prompts)
        : drives_(drives), selection_(selection), selectionPrompts_(selectionPrompts),
          prompts_(prompts) {}

    enum class NextResult {
        Ignored, // a partition search runs, or a scan already ran: nothing happens
        Refused, // a message said what is missing; the drive page stays
        Cancelled,
        Ready, // Request() holds the scan; call RunScan
    };
    // "Next" on the drive page: `range` holds the four edits as the selection set them (Min and
    // Max); `startText` and `endText` the Start and End edits as typed; `fileSystem` the
    // drop-down's choice ("FAT16", "FAT32", "NTFS" or "Unknown").
    NextResult OnNext(const RangeFields& range, const std::string& startText,
                      const std::string& endText, const std::string& fileSystem,
                      bool partitionSearchRunning = false);

    // The device to open and the scan that "Next" prepared.
    const std::string& DevicePath() const { return devicePath_; }
    const DeepScanRequest& Request() const { return request_; }
    // "Search Range : S to E" of the results page summary.
    std::string SearchRangeText() const;

    // Runs the prepared scan on `device` (opened from DevicePath()). A stop requested meanwhile
    // ends the range scan between chunks; what was found is assembled and kept.
    DeepScanResult RunScan(SectorSource& device, ScanObserver& observer);
    void RequestStop() { stop_.request_stop(); }

    // "Back": while a worker runs, the still-scanning message (false); on the results page,
    // everything is emptied and the drive page shown (false); on the drive page, true (close).
    bool OnBack(bool workerRunning);
    // "Save", "Save Log", "Load Log", "Refresh Tree": true when the action may go on; otherwise
    // the message of the state was shown.
    bool OnSave(bool workerRunning);
    bool OnSaveLog(bool workerRunning);
    bool OnLoadLog(bool workerRunning);
    bool OnRefreshTree(bool workerRunning);
    // Closing the dialog: asks about the log (after a scan, no log loaded, no worker), then
    // about exiting. `saveLog` tells whether the log should be saved first.
    bool OnClose(bool workerRunning, bool logLoaded, bool& saveLog);

    // A loaded log puts the dialog on the results page.
    void MarkLogLoaded() { DeepScanCount = 10; }

    std::uint64_t DeepScanCount = 0; // 0: the drive page
    // Kept across scans until a search mode is chosen again; RunScan gives the search a copy.
    DeepDriveTable DriveTable;
    std::unique_ptr<DeepSearch> search;
    std::uint64_t DriveStartSector = 0;
    std::uint64_t DriveEndSector = 0;
    std::string InstructionText;

private:
    void AppendDriveRows();

    DriveContext& drives_;
    CurrentSelection& selection_;
    SelectionPrompts& selectionPrompts_;
    UserPrompts& prompts_;
    std::string devicePath_;
    DeepScanRequest request_;
    std::stop_source stop_;
};

} // namespace vos
