// What the "Search More Partitions" button of a search dialog does around the lost partition
// search: which selections it accepts and what it says otherwise, the search on the selected disk
// (or, in Deep Search, volume) with the completion's selection, and the automatic search after a
// partition without a usable NTFS boot record.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "engine/discovery/selection.h"
#include "engine/partitions/boot_record.h"
#include "engine/partitions/lost_partition_search.h"
#include "engine/partitions/recognised_file_systems.h"

namespace vos {

// "No physical storage area found in Drive(Drive - <name> ).\n\n..."
std::string NoStorageAreaMessage(int diskNumber);
std::string NoStorageAreaMessageForDrive(const std::string& driveName);

struct SearchMoreCheck {
    bool start = false;                // the search may start (after the mode is chosen)
    std::string message;               // what to show instead, if anything
    bool selectPhysicalDrives = false; // select the "Physical Drives" item after the message
};

// The checks of the button: nothing while `busy` (a build, scan, save or log operation runs);
// a message when the selection is not a physical disk (Deep Search: nor a volume) or the disk
// has no capacity.
SearchMoreCheck CheckSearchMorePartitions(const DriveContext& context,
                                          const CurrentSelection& selection, bool busy);

struct SearchMoreResult {
    LostPartitionResult disk; // when a disk was searched
    RecogniseResult volume;   // when a volume was searched (Deep Search)
    bool searchedVolume = false;
    std::string message;
    SelectionView view; // the selection made at completion (the first partition)
};

// Searches the selected disk in `mode` (zeroing the found count) and selects its first partition
// at completion, as the dialog does; in Deep Search a selected volume is searched for recognised
// file systems instead, into the context's FoundFileSystems.
SearchMoreResult RunSearchMorePartitions(DriveContext& context, CurrentSelection& selection,
                                         PartitionSearchMode mode, const SourceOpener& open,
                                         ScanObserver& observer = NullObserver(),
                                         std::stop_token stop = {});

// True when a failed NTFS boot record should start the automatic search: the selected item is a
// disk without partition items and no search has been started in the dialog yet.
bool AutomaticSearchAllowed(const DriveContext& context, DriveItemId selected, int startedSearches);

// Reads the boot record of the selection; when an NTFS one is missing altogether and the rules
// allow it, runs the automatic lost partition search on the disk, takes its first candidate as
// the selection and returns the result of reading that candidate's boot record.
bool ReadBootRecordOrSearch(DriveContext& context, CurrentSelection& selection,
                            SectorSource& device, PartitionParams& params, int startedSearches,
                            PartitionSearchMode mode = PartitionSearchMode::Standard);

} // namespace vos
