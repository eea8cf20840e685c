/*
 * Decides whether the search for more partitions may start for the current selection, runs it, and
 * runs the automatic lost partition search through a hook that ReadBootRecord may call.
 * CheckSearchMorePartitions is the gate: its result either allows the start or carries the message
 * to show. RunSearchMorePartitions then works on the same context and selection. Its results go
 * into the shared DriveContext tree, and for a disk the CurrentSelection moves to the first
 * partition found. ReadBootRecordOrSearch lets the hook search only when AutomaticSearchAllowed
 * holds, then takes the sectors and params of the candidate it found.
 */
#include "engine/flows/partition_search_flow.h"

#include <fmt/format.h>

namespace vos {

std::string NoStorageAreaMessage(int diskNumber) {
    return fmt::format(MsgNoStorageAreaFormat, diskNumber);
}

std::string NoStorageAreaMessageForDrive(const std::string& driveName) {
    return "No physical storage area found in Drive(Drive - " + driveName +
           " ).\n\nIf you have connected your storage using any usb hub or extension, check "
           "storage "
           "connections or connect the storage media directly to your computer.";
}

SearchMoreCheck CheckSearchMorePartitions(const DriveContext& c, const CurrentSelection& s,
                                          bool busy) {
    SearchMoreCheck check;
    // A busy caller gets a default check, with start false and an empty message, so nothing
    // happens and nothing is shown.
    if (busy) return check;
    const bool deep = c.kind == SearchKind::Deep;
    const bool disk = s.SelectionKind == KindHardDisk;
    // A logical volume counts only in Deep Search. In other kinds a volume selection falls through
    // to the physical-disk message.
    const bool volume = deep && s.SelectionKind == KindLogical;
    if (!disk && !volume) {
        check.message = deep ? MsgSelectPhysicalOrLogical : MsgSelectPhysicalDisk;
        // Only outside Deep Search does the check also steer the selection back to the physical
        // drives item.
        check.selectPhysicalDrives = !deep;
        return check;
    }
    if (disk) {
        const DiskRecord* record = c.DiskByNumber(s.CurrentDiskIndex);
        // A missing record, an empty Capacity string or a zero sector count all mean there is no
        // storage area. The message quotes the selected index, not the record's number.
        if (!record || record->info.Capacity.empty() || record->info.TotalSectorCount == 0) {
            check.message = NoStorageAreaMessage(s.CurrentDiskIndex);
            return check;
        }
    } else {
        // Only a matching volume whose TotalBytes is zero blocks the start. A path that matches no
        // volume still lets the search start.
        for (const auto& v : c.volumes)
            if (v.info.VolumePath == s.CurrentVolumePath && v.info.TotalBytes == 0) {
                check.message = NoStorageAreaMessageForDrive(v.info.DriveName);
                return check;
            }
    }
    check.start = true;
    return check;
}

SearchMoreResult RunSearchMorePartitions(DriveContext& c, CurrentSelection& s,
                                         PartitionSearchMode mode, const SourceOpener& open,
                                         ScanObserver& observer, std::stop_token stop) {
    SearchMoreResult out;
    int error = 0;
    // Only a logical selection takes the volume branch. Any other kind is searched as the disk at
    // CurrentDiskIndex.
    if (s.SelectionKind == KindLogical) {
        VolumeRecord* volume = c.VolumeByItem(s.SelectedItem);
        if (!volume) return out;
        // With no opener, or an opener that returns nothing, the volume gets the lost-partition
        // message instead of a scan.
        auto source = open ? open(volume->info.VolumePath, error) : nullptr;
        out.searchedVolume = true;
        // The scan spans the whole volume: TotalBytes / SectorSize is the end, e.g. 1073741824
        // bytes with 512-byte sectors give 2097152 sectors.
        if (source)
            out.volume = RecogniseFileSystemsToTree(
                *source, 0, volume->info.TotalBytes / SectorSize,
                VolumeSourceKey(volume->info.VolumePath), volume->info.DriveName,
                c.FoundFileSystems, c.tree, volume->item, observer, stop);
        else
            out.volume.message = LostPartitionMessage(0, "Drive", volume->info.DriveName);
        out.message = out.volume.message;
        return out;
    }
    DiskRecord* disk = c.DiskByNumber(s.CurrentDiskIndex);
    if (!disk) return out;
    LostPartitionRequest request;
    request.mode = mode;
    request.diskNumber = disk->info.Number;
    // Here the geometry comes from the selection, unlike the automatic search, which builds it
    // from the disk record.
    request.geometry = s.Geometry;
    request.totalSectors = disk->info.TotalSectorCount;
    // If the open fails, source.get() is null and the search is still called with it.
    auto source = open ? open(disk->info.Path, error) : nullptr;
    out.disk = SearchLostPartitionsToTree(source.get(), request, disk->partitions, c.tree,
                                          disk->item, observer, stop);
    out.message = out.disk.message;
    // Completion: the first partition becomes the selection, with its properties.
    if (out.disk.selectedIndex >= 0) {
        // selectedIndex indexes the partition list the search just filled. A negative value leaves
        // the view at its default.
        const DriveItemId first =
            disk->partitions.Entries[static_cast<std::size_t>(out.disk.selectedIndex)].TreeItem;
        s.LastSelectedText.clear();
        out.view = SelectDriveItem(c, first, s);
    }
    return out;
}

bool AutomaticSearchAllowed(const DriveContext& c, DriveItemId selected, int startedSearches) {
    // An invalid item fails before Parent is asked. startedSearches <= 0 means no search has
    // started in the dialog yet.
    return c.tree.Valid(selected) && c.tree.Parent(selected) == c.physicalDrives &&
           !c.tree.HasSelectableChildren(selected) && startedSearches <= 0;
}

bool ReadBootRecordOrSearch(DriveContext& c, CurrentSelection& s, SectorSource& device,
                            PartitionParams& params, int startedSearches,
                            PartitionSearchMode mode) {
    bool searched = false;
    LostPartitionResult found;
    // The hook captures by reference, so found and searched carry its outcome back here after
    // ReadBootRecord returns.
    const NoBootRecordHook hook = [&] {
        if (!AutomaticSearchAllowed(c, s.SelectedItem, startedSearches)) return;
        DiskRecord* disk = c.DiskByItem(s.SelectedItem);
        if (!disk) return;
        LostPartitionRequest request;
        request.mode = mode;
        request.diskNumber = disk->info.Number;
        // Geometry comes from the disk record's cylinders, heads and sectors per track, not from
        // the selection.
        request.geometry = {disk->info.Cylinders, disk->info.Heads,
                            disk->info.SectorsPerTrackValue};
        request.totalSectors = disk->info.TotalSectorCount;
        request.automatic = true;
        // No observer or stop token is passed, so the call uses the defaults of
        // SearchLostPartitionsToTree.
        found = SearchLostPartitionsToTree(&device, request, disk->partitions, c.tree, disk->item);
        searched = true;
    };
    const PartitionSelection selection{s.CurrentFileSystem, s.StartSector, s.EndSector};
    // When the first read succeeds, any result from the hook is ignored.
    if (ReadBootRecord(device, selection, params, hook)) return true;
    // Failure stands when the hook did not search or its search produced no candidate selection.
    if (!searched || !found.selection) return false;
    // The selection's file system and bounds and the params are replaced by the candidate's. The
    // result is whether the candidate's boot record was read well.
    s.CurrentFileSystem = found.selection->fileSystem;
    s.StartSector = found.selection->startSector;
    s.EndSector = found.selection->endSector;
    params = found.params;
    return found.bootRecordOk;
}

} // namespace vos
