// The worker steps of a Basic search without any toolkit: partition parameters from the boot
// record (or estimated from the directories for FAT), the metadata scan, and the assembly of the
// result tree, also after a stop. The GUI and the command line drive the same steps.
#pragma once

#include <stop_token>

#include "engine/core/scan_observer.h"
#include "engine/results/folder_listing.h"
#include "engine/results/search_context.h"

namespace vos {

enum class BasicScanResult {
    Completed,
    Stopped,      // stopped by the user; the tree holds what was found before the stop
    NoParameters, // neither the boot record nor the estimate gave a layout ("Root" only)
    Unsupported,  // not FAT16, FAT32 or NTFS: nothing scanned
};

struct BasicScanReport {
    BasicScanResult result = BasicScanResult::Completed;
    bool estimated = false; // FAT parameters came from the directories, not the boot record
};

// Runs the whole Basic scan on ctx (emptied first). The observer gets the status lines, the
// sector being scanned, progress, and the parameter-failure message. When `stop` is raised the
// scan ends after the current unit and what was found is assembled, as a stop does.
BasicScanReport RunBasicScan(SearchContext& ctx, ScanObserver& observer, std::stop_token stop = {});

// Assembles what a stopped scan left in the tables (a second assembly never duplicates folders).
void StopBasicScan(SearchContext& ctx, ScanObserver& observer);

} // namespace vos
