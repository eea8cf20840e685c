// The current selection of a search dialog: what selecting a drive-tree item shows (the
// properties rows, the overview rows, the sector range fields) and how Next turns the selection
// into a device path, a file system and a sector range, asking the user through SelectionPrompts.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/discovery/drive_context.h"

namespace vos {

inline constexpr const char* KindMyComputer = "My Computer";
inline constexpr const char* KindPhysicalDrives = "Physical Drives";
inline constexpr const char* KindLogicalDrives = "Logical Drives";
inline constexpr const char* KindHardDisk = "Hard Disk";
inline constexpr const char* KindPartition = "part";
inline constexpr const char* KindLogical = "Logical";
inline constexpr const char* KindRecognised = "Recognised";

inline constexpr const char* NoticeTitle = "Vosterine Mobile Phone Recovery";
inline constexpr const char* MsgWholeDiskNotice =
    "Please select the Partition to start searching for lost data or use search more partitions "
    "option to find the missing or deleted partitions.\n\nBesides this, you can also use the "
    "advanced search mode of Vosterine - Recovery to select Entire Drive or Custom Disk Range or "
    "even cross File System selection to search the missing data.";
inline constexpr const char* WholeDiskGoButton = "Search Entire Drive as a single Partition";
inline constexpr const char* WholeDiskBackButton = "OK, Go Back";
inline constexpr const char* LogicalScanButton = "Perform Logical Scan";
inline constexpr const char* PhysicalScanButton = "Perform Physical Scan";
inline constexpr const char* MsgNotPossibleInBasic =
    "Recovery is not possible in Basic Search Mode, use other search mode to recover your data.";
inline constexpr const char* MsgRefreshRefused =
    "Disk scanning process is in progress.\n\nYou can refresh the list of Drives only before "
    "starting the scanning process.";
// Next refuses a range whose end does not lie above its start.
inline constexpr const char* MsgEndSectorNotAboveStart =
    "The value of \xE2\x80\x98"
    "End Sector\xE2\x80\x99 cannot be less than or equal to the \xE2\x80\x98"
    "Start Sector\xE2\x80\x99 of the Drive.";
// The heading of the logical-or-physical choice for a drive.
std::string LogicalScanHeading(const std::string& drive);

struct CurrentSelection {
    std::string SelectionKind;
    std::uint16_t CurrentDiskIndex = 0;
    std::uint64_t CurrentDiskTotalSectors = 0;
    std::string SelectedDiskSignature;
    SearchGeometry Geometry; // cylinders, heads, sectors per track of the selected disk
    std::string CurrentVolumePath;
    std::string CurrentDevicePath;
    FileSystemKind CurrentFileSystem = FileSystemKind::None;
    // A volume's file system that no search reads, as the host names it ("ext4", "FAT"); empty
    // when CurrentFileSystem says it all.
    std::string ForeignFileSystemName;
    std::uint64_t StartSector = 0;
    std::uint64_t EndSector = 0;
    bool VolumeReadThroughDisk = false;
    std::string LastSelectedText;
    std::uint64_t CurrentSizeBytes = 0; // size of the selected disk or volume
    DriveItemId SelectedItem = NoDriveItem;

    // The selection's file system as the views show it.
    std::string FileSystemText() const {
        return ForeignFileSystemName.empty() ? std::string(FileSystemName(CurrentFileSystem))
                                             : ForeignFileSystemName;
    }
};

struct PropertyRow {
    std::string name;
    std::string value;
    bool operator==(const PropertyRow&) const = default;
};
// For test failure messages.
inline std::ostream& operator<<(std::ostream& out, const PropertyRow& r) {
    return out << '"' << r.name << "\" = \"" << r.value << '"';
}

struct OverviewRow {
    int number = 0; // from 1
    std::string diskName, model, capacityAndMedia;
};

// The four range edits (start, end, min, max) of the Deep, Photo, Video and Signature dialogs.
struct RangeFields {
    std::uint64_t start = 0, end = 0, min = 0, max = 0;
    bool operator==(const RangeFields&) const = default;
};

struct SelectionView {
    bool unchanged = false;    // the same disk or partition as last time: nothing to refresh
    bool showOverview = false; // a group item: the overview panel instead of the list
    std::vector<PropertyRow> properties;
    std::vector<OverviewRow> overview;
    std::optional<RangeFields> range;
    std::optional<FileSystemKind> deepFileSystem;     // the Deep dialog's file-system preset
    std::vector<RecognisedFileSystem> recognisedRows; // a "Recognised" item: its volume's rows
};

std::vector<PropertyRow> DiskPropertyRows(const DiskInfo& info);
std::vector<PropertyRow> VolumePropertyRows(const VolumeInfo& info);
// Rows of partition `index` (0-based) of disk `diskNumber`.
std::vector<PropertyRow> PartitionPropertyRows(int diskNumber, int index,
                                               const DiskPartitionList& list, SearchKind kind);
// Rows of a partition that no search reads (its type, extent and size).
std::vector<PropertyRow> OtherPartitionPropertyRows(int diskNumber,
                                                    const OtherPartition& partition);
std::vector<OverviewRow> PhysicalDrivesOverview(const DriveContext& context);

// The selection-change handler: updates `selection` and says what the dialog shows. An item that
// is not selectable (a partition no search reads) changes nothing.
SelectionView SelectDriveItem(DriveContext& context, DriveItemId item, CurrentSelection& selection);

// Answers of the user to the notices that Next may show.
class SelectionPrompts {
public:
    virtual ~SelectionPrompts() = default;
    // Whole disk in Basic Search: true for "Search Entire Drive as a single Partition".
    virtual bool SearchEntireDrive() = 0;
    // A volume: 1 "Perform Logical Scan", 2 "Perform Physical Scan", 0 cancel.
    virtual int ChooseScan(const std::string& drive) = 0;
    // The file system cannot be searched in Basic Search.
    virtual void ShowNotPossibleInBasic() = 0;
};

enum class ResolveStatus { Ready, Cancelled, Unsupported, NothingSelected };

struct ResolveOptions {
    FileSystemKind deepFileSystem = FileSystemKind::None; // Deep: the drop-down's file system
    std::optional<RangeFields> rangeFields; // Photo, Video, Signature: their own range
};

// Turns the selection into CurrentDevicePath, CurrentFileSystem, StartSector and EndSector.
ResolveStatus ResolveSelection(DriveContext& context, CurrentSelection& selection,
                               SelectionPrompts& prompts, const ResolveOptions& options = {});

// The file system of a whole disk: that of its partition items when they all name one, else the
// one guessed from the size of sectors 63 to the end.
FileSystemKind WholeDiskFileSystem(const DriveContext& context, const DiskRecord& disk);

} // namespace vos
