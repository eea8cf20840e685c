/*
 * Handles the drive tree of a search dialog in two phases. SelectDriveItem runs on each selection
 * change: it classifies the item by its depth and parent (group item, disk, volume, "Recognised"
 * row or partition), records the kind and item in CurrentSelection, and returns the rows and range
 * fields to show. ResolveSelection runs on Next and works only from the SelectedItem and
 * SelectionKind recorded earlier. It asks the prompts and then writes the device path, file system
 * and sector range. The property-row builders format the disk, volume and partition records for
 * the properties list, and LoadDisk copies one disk's facts into the selection for both phases.
 */
#include "engine/discovery/selection.h"

#include <algorithm>

#include "engine/core/format_size.h"
#include "engine/core/text_parse.h"

namespace vos {

std::string LogicalScanHeading(const std::string& drive) {
    // The drive text sits between spaced parentheses: "E:" gives "... Partition ( E: ) to recover
    // data."
    return "You have selected a Logical Partition ( " + drive + " ) to recover data.";
}

std::vector<PropertyRow> DiskPropertyRows(const DiskInfo& d) {
    // The numbered labels are part of the text, so the 13 rows always appear in this order.
    return {{"1. Model :", d.Model},
            {"2. MediaType :", d.MediaType},
            {"3. Interface Type :", d.InterfaceType},
            {"4. Capacity(size) :", d.Capacity},
            {"5. Cylinders :", d.TotalCylinders},
            {"6. Heads :", d.TotalHeads},
            {"7. Sectors :", d.TotalSectors},
            {"8. Bytes per Sector :", d.BytesPerSector},
            {"9. Sector per Track :", d.SectorsPerTrack},
            {"10. Firmware Revision ID :", d.FirmwareRevision},
            {"11. Serial Number :", d.SerialNumber},
            {"12. System Name :", d.SystemName},
            {"13. Physical Device ID :", d.DeviceID}};
}

std::vector<PropertyRow> VolumePropertyRows(const VolumeInfo& v) {
    return {{"1. Start Sector :", v.StartSectorText},
            {"2. End Sector : ", v.TotalSectorsText},
            {"3. Partition Type : ", v.FileSystemName},
            {"4. Volume : ", v.DriveName},
            {"5. Label : ", v.VolumeLabel},
            {"6. Size : ", v.CapacityText},
            {"7. Free Space : ", v.FreeSpaceText},
            {"8. Search Mode : ", v.SearchModeName},
            {"9. Serial Number : ", v.SerialText}};
}

std::vector<PropertyRow> PartitionPropertyRows(int diskNumber, int index,
                                               const DiskPartitionList& list, SearchKind kind) {
    // An index at or beyond either PartitionCount or MaxListedPartitions gives no rows at all.
    if (index < 0 || index >= list.PartitionCount || index >= MaxListedPartitions) return {};
    const auto& e = list.Entries[static_cast<std::size_t>(index)];
    // A reversed extent gives size 0 instead of wrapping around; for example, start 2048 and end
    // 206848 give 204800 sectors times SectorSize.
    const std::uint64_t sectors = e.EndSector >= e.StartSector ? e.EndSector - e.StartSector : 0;
    return {{"1. Disk Number : ", std::to_string(diskNumber)},
            {"2. Partition Number : ", std::to_string(index + 1)},
            {"3. Partition Type : ",
             std::string(FileSystemName(list.FileSystems[static_cast<std::size_t>(index)]))},
            {"4. Search Mode : ", SearchModeName(kind)},
            {"5. Start Sector : ", std::to_string(e.StartSector)},
            {"6. End Sector : ", std::to_string(e.EndSector)},
            {"7. Size : ", FormatSizeTrimmed(sectors * SectorSize)}};
}

std::vector<PropertyRow> OtherPartitionPropertyRows(int diskNumber, const OtherPartition& p) {
    const std::uint64_t sectors = p.EndSector >= p.StartSector ? p.EndSector - p.StartSector : 0;
    return {{"1. Disk Number : ", std::to_string(diskNumber)},
            {"2. Partition Type : ", p.Type},
            {"3. Start Sector : ", std::to_string(p.StartSector)},
            {"4. End Sector : ", std::to_string(p.EndSector)},
            {"5. Size : ", FormatSizeTrimmed(sectors * SectorSize)}};
}

std::vector<OverviewRow> PhysicalDrivesOverview(const DriveContext& c) {
    std::vector<OverviewRow> rows;
    int n = 0;
    // Rows are numbered from 1 in tree order, one for each DiskRecord whose item matches a child
    // of the Physical Drives item.
    for (DriveItemId child : c.tree.Children(c.physicalDrives))
        for (const auto& d : c.disks)
            if (d.item == child)
                rows.push_back({++n, d.info.DiskName, d.info.Model, d.info.CapacityAndMedia});
    return rows;
}

namespace {

// The file systems a Basic search reads.
bool Searchable(FileSystemKind fs) {
    return IsFat(fs) || fs == FileSystemKind::Ntfs;
}

// The list index of the partition whose item is `item` (the first entry whose item text matches).
int PartitionIndexOf(const DriveContext& c, const DiskRecord& disk, DriveItemId item) {
    const auto& list = disk.partitions;
    // The match is by item text and the first entry wins, so entries sharing a text always resolve
    // to the lowest index. Entries with an invalid item are passed over.
    for (int i = 0; i < list.PartitionCount && i < MaxPartitionEntries; ++i) {
        const DriveItemId entryItem = list.Entries[static_cast<std::size_t>(i)].TreeItem;
        if (c.tree.Valid(entryItem) && c.tree.Text(entryItem) == c.tree.Text(item)) return i;
    }
    return -1;
}

void LoadDisk(CurrentSelection& s, const DiskInfo& info) {
    // The disk number is narrowed to 16 bits for CurrentDiskIndex.
    s.CurrentDiskIndex = static_cast<std::uint16_t>(info.Number);
    s.Geometry = {info.Cylinders, info.Heads, info.SectorsPerTrackValue};
    s.CurrentDiskTotalSectors = info.TotalSectorCount;
    s.SelectedDiskSignature = DiskSignatureText(info);
    s.CurrentSizeBytes = info.SizeBytes;
}

} // namespace

FileSystemKind WholeDiskFileSystem(const DriveContext&, const DiskRecord& disk) {
    const auto& list = disk.partitions;
    // When every listed partition names one file system, that one is the whole disk's: two NTFS
    // partitions give NTFS, while NTFS plus FAT falls through to the size guess.
    if (list.PartitionCount > 0) {
        const FileSystemKind first = list.FileSystems[0];
        bool same = true;
        for (int i = 1; i < list.PartitionCount && i < MaxListedPartitions; ++i)
            same = same && list.FileSystems[static_cast<std::size_t>(i)] == first;
        if (same) return first;
    }
    const std::uint64_t total = disk.info.TotalSectorCount;
    // Guesses from the sectors after the first 63, the same start a Basic whole-disk search uses;
    // a disk of 63 sectors or fewer is guessed from 0.
    return GuessFileSystemFromSize(total > 63 ? total - 63 : 0);
}

SelectionView SelectDriveItem(DriveContext& c, DriveItemId item, CurrentSelection& s) {
    SelectionView view;
    // An invalid or non-selectable item returns an empty view and leaves the selection untouched.
    if (!c.tree.Valid(item) || !c.tree.Item(item).selectable) return view;
    const SearchKind kind = c.kind;
    // Every search kind except Basic shows the range fields.
    const bool ranged = kind != SearchKind::Basic;
    const int depth = c.tree.Depth(item);
    const DriveItemId parent = c.tree.Parent(item);
    const std::string& text = c.tree.Text(item);

    // Depths 0 and 1 are the group items; any text other than the two drive groups counts as My
    // Computer.
    if (depth <= 1) {
        view.showOverview = true;
        s.SelectionKind = text == PhysicalDrivesText  ? KindPhysicalDrives
                          : text == LogicalDrivesText ? KindLogicalDrives
                                                      : KindMyComputer;
        if (s.SelectionKind == KindPhysicalDrives) {
            view.overview = PhysicalDrivesOverview(c);
            // Leaves CurrentSizeBytes at the last disk's size, or unchanged when there are no
            // disks.
            for (const auto& d : c.disks) s.CurrentSizeBytes = d.info.SizeBytes;
        }
        s.SelectedItem = item;
        return view;
    }
    if (depth == 2 && parent == c.physicalDrives) {
        const DiskRecord* disk = c.DiskByItem(item);
        if (!disk) return view;
        // Selecting the same disk text again changes no state and reports nothing to refresh.
        if (text == s.LastSelectedText) {
            view.unchanged = true;
            return view;
        }
        s.SelectionKind = KindHardDisk;
        LoadDisk(s, disk->info);
        view.properties = DiskPropertyRows(disk->info);
        // The range is the whole disk: start 0 and end TotalSectorCount, with the same values as
        // min and max.
        if (ranged)
            view.range =
                RangeFields{0, disk->info.TotalSectorCount, 0, disk->info.TotalSectorCount};
        if (kind == SearchKind::Deep) {
            const auto& list = disk->partitions;
            // The Deep preset comes only from a disk with exactly one partition that Basic can
            // read: one NTFS partition presets NTFS, while two partitions give Unknown.
            const FileSystemKind fs =
                list.PartitionCount == 1 ? list.FileSystems[0] : FileSystemKind::None;
            view.deepFileSystem = Searchable(fs) ? fs : FileSystemKind::Unknown;
        }
        s.LastSelectedText = text;
        s.SelectedItem = item;
        return view;
    }
    if (depth == 2 && parent == c.logicalDrives) {
        const VolumeRecord* volume = c.VolumeByItem(item);
        if (!volume) return view;
        // Volumes have no unchanged check, so reselecting one always refreshes it.
        s.SelectionKind = KindLogical;
        s.CurrentVolumePath = volume->info.VolumePath;
        s.CurrentSizeBytes = volume->info.TotalBytes;
        view.properties = VolumePropertyRows(volume->info);
        if (kind == SearchKind::Deep)
            view.deepFileSystem =
                ParseFileSystemName(volume->info.FileSystemName).value_or(FileSystemKind::Unknown);
        if (ranged) {
            // The volume's size in sectors, rounded down, sets both the range and its maximum.
            const std::uint64_t e = volume->info.TotalBytes / SectorSize;
            view.range = RangeFields{0, e, 0, e};
        }
        s.SelectedItem = item;
        return view;
    }
    // A "Recognised" item two levels under Logical Drives lists only the found rows whose
    // SourceKey matches its volume.
    if (depth == 3 && text.find("Recognised") != std::string::npos &&
        c.tree.Parent(parent) == c.logicalDrives) {
        const VolumeRecord* volume = c.VolumeByItem(parent);
        if (!volume) return view;
        s.SelectionKind = KindRecognised;
        s.CurrentVolumePath = volume->info.VolumePath;
        const std::string key = VolumeSourceKey(volume->info.VolumePath);
        for (const auto& row : c.FoundFileSystems)
            if (row.SourceKey == key) view.recognisedRows.push_back(row);
        s.SelectedItem = item;
        return view;
    }
    if (depth == 3 && c.tree.Parent(parent) == c.physicalDrives) {
        DiskRecord* disk = c.DiskByItem(parent);
        if (!disk) return view;
        const int index = PartitionIndexOf(c, *disk, item);
        if (index < 0) return view;
        // Partition items of different disks share their texts, so the item itself is compared.
        if (item == s.SelectedItem && text == s.LastSelectedText) {
            view.unchanged = true;
            return view;
        }
        // LoadDisk runs first so that the range maximum below uses this partition's own disk size.
        LoadDisk(s, disk->info);
        s.SelectionKind = KindPartition;
        s.CurrentFileSystem = disk->partitions.FileSystems[static_cast<std::size_t>(index)];
        // A partition never carries a foreign file-system name over from an earlier volume.
        s.ForeignFileSystemName.clear();
        view.properties = PartitionPropertyRows(disk->info.Number, index, disk->partitions, kind);
        if (kind == SearchKind::Deep) view.deepFileSystem = s.CurrentFileSystem;
        if (ranged) {
            const auto& e = disk->partitions.Entries[static_cast<std::size_t>(index)];
            // The range is the partition's extent, bounded by 0 and the whole disk.
            view.range = RangeFields{e.StartSector, e.EndSector, 0, s.CurrentDiskTotalSectors};
        }
        s.LastSelectedText = text;
        s.SelectedItem = item;
    }
    // An item that matches no case returns the empty view.
    return view;
}

ResolveStatus ResolveSelection(DriveContext& c, CurrentSelection& s, SelectionPrompts& prompts,
                               const ResolveOptions& options) {
    const SearchKind kind = c.kind;
    const DriveItemId item = s.SelectedItem;
    // Depends on SelectDriveItem having recorded SelectedItem and SelectionKind.
    if (!c.tree.Valid(item) || !c.tree.Item(item).selectable) return ResolveStatus::NothingSelected;
    const DriveItemId parent = c.tree.Parent(item);

    // In Basic, declining the whole-disk notice cancels before any state changes.
    if (parent == c.physicalDrives && kind == SearchKind::Basic && !prompts.SearchEntireDrive())
        return ResolveStatus::Cancelled;
    int scanChoice = 0;
    // Only items directly under Logical Drives are volumes; 1 means a logical scan, 2 a physical
    // scan, and any other answer cancels.
    const VolumeRecord* volume = parent == c.logicalDrives ? c.VolumeByItem(item) : nullptr;
    if (volume) {
        scanChoice = prompts.ChooseScan(volume->info.DriveName);
        if (scanChoice != 1 && scanChoice != 2) return ResolveStatus::Cancelled;
    }

    std::uint64_t start = 0, end = 0;
    FileSystemKind fs = FileSystemKind::None;
    std::string foreign; // a volume's file system no search reads, by the host's name
    // The branch follows the kind recorded at selection time, not a fresh look at the item.
    if (s.SelectionKind == KindPartition) {
        const DiskRecord* disk = c.DiskByItem(parent);
        const int index = disk ? PartitionIndexOf(c, *disk, item) : -1;
        if (index < 0) return ResolveStatus::NothingSelected;
        const auto& e = disk->partitions.Entries[static_cast<std::size_t>(index)];
        s.CurrentDiskIndex = static_cast<std::uint16_t>(disk->info.Number);
        fs = disk->partitions.FileSystems[static_cast<std::size_t>(index)];
        start = e.StartSector;
        end = e.EndSector;
    } else if (s.SelectionKind == KindHardDisk) {
        const DiskRecord* disk = c.DiskByItem(item);
        if (!disk) return ResolveStatus::NothingSelected;
        fs = WholeDiskFileSystem(c, *disk);
        // Basic skips the first 63 sectors; for example, a disk of 7,823,360 sectors is searched
        // from 63 to 7,823,360. Other kinds start at 0.
        start = kind == SearchKind::Basic ? 63 : 0;
        end = disk->info.TotalSectorCount;
    } else if (s.SelectionKind == KindRecognised) {
        // The row whose name begins the item text ("Recognised2 - 100 MB - NTFS").
        const VolumeRecord* owner = c.VolumeByItem(parent);
        const std::string& text = c.tree.Text(item);
        const RecognisedFileSystem* row = nullptr;
        // The loop does not stop, so the last matching row wins. The " - " suffix stops
        // "Recognised1" from matching "Recognised12 - ...".
        for (const auto& r : c.FoundFileSystems)
            if (owner && r.SourceKey == VolumeSourceKey(owner->info.VolumePath) &&
                text.rfind(r.FoundFileSystem + " - ", 0) == 0)
                row = &r;
        if (!row) return ResolveStatus::NothingSelected;
        fs = ParseFileSystemName(row->FileSystemName).value_or(FileSystemKind::None);
        // The row's numbers are this program's own text; one that is not a number selects nothing.
        const auto rowStart = ParseUnsigned<std::uint64_t>(row->StartSector);
        const auto rowEnd = ParseUnsigned<std::uint64_t>(row->EndSector);
        if (!rowStart || !rowEnd) return ResolveStatus::NothingSelected;
        start = *rowStart;
        end = *rowEnd;
        // owner is non-null here because a row is found only through it.
        s.CurrentVolumePath = owner->info.VolumePath;
    } else if (s.SelectionKind == KindLogical && volume) {
        // A name ParseFileSystemName does not know is kept as the foreign name, with fs left as
        // None.
        const std::string name(Trim(volume->info.FileSystemName));
        if (const auto known = ParseFileSystemName(name))
            fs = *known;
        else
            foreign = name;
        // A logical scan starts at sector 0 and ends at the volume size in sectors.
        end = volume->info.TotalBytes / SectorSize;
    } else {
        return ResolveStatus::NothingSelected;
    }
    // The Deep drop-down overrides whatever the selection implied and clears any foreign name.
    if (kind == SearchKind::Deep && options.deepFileSystem != FileSystemKind::None) {
        fs = options.deepFileSystem;
        foreign.clear();
    }
    // Basic refuses a file system it cannot read; for example, an unknown volume name leaves fs
    // None with a foreign name and is refused. Unknown without a foreign name, or an empty range,
    // passes.
    if (kind == SearchKind::Basic && end != 0 &&
        (fs != FileSystemKind::Unknown || !foreign.empty()) && !Searchable(fs)) {
        prompts.ShowNotPossibleInBasic();
        return ResolveStatus::Unsupported;
    }

    // Reset on every call, so only a physical scan of a located volume sets it.
    s.VolumeReadThroughDisk = false;
    if (s.SelectionKind == KindLogical || s.SelectionKind == KindRecognised) {
        s.CurrentDevicePath = s.CurrentVolumePath;
    } else {
        // Disks are read through PhysicalDrivePaths; an index of MaxPhysicalDrives or more gives
        // an empty path.
        s.CurrentDevicePath =
            s.CurrentDiskIndex < MaxPhysicalDrives ? c.PhysicalDrivePaths[s.CurrentDiskIndex] : "";
    }
    // A physical scan of a located volume switches to its disk, taking the disk's path, sizes and
    // signature and the volume's extent, clipped to the disk's end.
    if (volume && scanChoice == 2 && volume->info.Located) {
        if (const DiskRecord* disk = c.DiskByNumber(static_cast<int>(volume->info.DiskNumber))) {
            s.CurrentDiskIndex = static_cast<std::uint16_t>(disk->info.Number);
            s.CurrentDevicePath = c.PhysicalDrivePaths[s.CurrentDiskIndex];
            s.CurrentDiskTotalSectors = disk->info.TotalSectorCount;
            s.CurrentSizeBytes = disk->info.SizeBytes;
            s.SelectedDiskSignature = DiskSignatureText(disk->info);
            start = volume->info.ExtentStartSector;
            end = std::min(volume->info.ExtentEndSector, s.CurrentDiskTotalSectors);
            s.VolumeReadThroughDisk = true;
        }
    }
    // A range read from a disk never runs past that disk. The disk size held is that of the disk
    // selected last, so a volume read through its own path is not cut to another disk's size.
    const bool readsDisk = s.CurrentDevicePath != s.CurrentVolumePath || s.VolumeReadThroughDisk;
    // Clamps only when the range is longer than the disk: start 63 and end 8,000,000 on a
    // 7,823,360-sector disk set end to 7,823,360.
    if (readsDisk && end != 0 && s.CurrentSizeBytes != 0 && end > start &&
        end - start > s.CurrentDiskTotalSectors && s.CurrentDiskTotalSectors != 0)
        end = s.CurrentDiskTotalSectors;
    // Photo, Video and Signature use their own range fields verbatim when given, overriding
    // everything above, including the clamp.
    if (kind == SearchKind::Photo || kind == SearchKind::Video || kind == SearchKind::Signature) {
        if (options.rangeFields) {
            start = options.rangeFields->start;
            end = options.rangeFields->end;
        }
    }
    // These four fields are written only once every check has passed; a Cancelled, Unsupported or
    // NothingSelected return leaves them as they were.
    s.CurrentFileSystem = fs;
    s.ForeignFileSystemName = foreign;
    s.StartSector = start;
    s.EndSector = end;
    return ResolveStatus::Ready;
}

} // namespace vos
