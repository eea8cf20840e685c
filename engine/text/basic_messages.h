// Texts the Basic recovery shows to the user, byte for byte as the product words them.
#pragma once

namespace vos {

// Name of the folder under which the loose FAT directory clusters that no folder reaches are
// placed (see looseDirectorySectors).
inline constexpr const char* OrphanFolderName = "KWX_Miscellaneous";
// Text of the result tree's top node, whose children are the root directories of RootReaders.
inline constexpr const char* RootNodeText = "Root";
inline constexpr const char* FolderTypeText = "FOLDER";
// Takes the folder count, then the file count. For example, 3 and 12 give "3 Folders, 12 Files".
inline constexpr const char* CountsFormat = "{} Folders, {} Files";
inline constexpr const char* StatusSearchingLostDirectories =
    "Searching Lost Directories. Please wait...";
inline constexpr const char* StatusStoringDirectoryInfo =
    "Storing Directory Information. Please wait...";
inline constexpr const char* StatusValidatingPartition = "Validating Partition ...";
// Its one placeholder takes the total. The text starts in lower case and has no count of its own,
// so it reads as the tail of a line that already gives the number scanned.
inline constexpr const char* StatusSectorsScannedFormat = "sectors scanned of total {}";
// The "\n\n" puts a blank line between the headline and the explanation, as in the other
// multi-part messages.
inline constexpr const char* MsgOutOfSpace =
    "Unable to continue saving recovered data.\n\nEither Destination Drive is inaccessible or "
    "there is no free space available in drive to save recovered data.";

// The Basic Search dialog: its buttons' answers, questions and labels.
inline constexpr const char* BasicSearchTitle = "Basic Search";
inline constexpr const char* HintSelectDrive = "Select drive to start recovery...";
// Same text as MsgSelectDrive in deep_messages.h.
inline constexpr const char* MsgSelectDriveFirst =
    "First you need to select Physical or Logical Drive from the Tree, which you want to recover.";
// Same text as MsgStillScanningBack in deep_messages.h.
inline constexpr const char* MsgScanRunningBack =
    "Disk scanning process is still going on.\n\nPlease allow the scanning process to be "
    "completed or you can also cancel the scanning by clicking on \xE2\x80\x98Stop\xE2\x80\x99 "
    "button.";
// Same text as MsgSaveLogBeforeScan in deep_messages.h.
inline constexpr const char* MsgSaveLogNotAvailable =
    "To save the Log (index of recovered files and folders) of recovery, first you need to scan "
    "the drive and recover the lost data.";
inline constexpr const char* MsgSaveLogWhileScanning =
    "Disk scanning process is still going on.\n\nTo save the Log (index of recovered files and "
    "folders) of recovery, please allow the scanning process to be completed.";
inline constexpr const char* MsgLoadLogWhileScanning =
    "Disk scanning process is still going on.\n\nIf you have previously saved Log (index of "
    "recovered files and folders) file of Vosterine Recovery and want to load the recovery results "
    "from Log instead of scanning the drive, you can cancel the scanning by clicking on "
    "\xE2\x80\x98Stop\xE2\x80\x99 button.";
// The literal is split before "Back" because B is a hex digit and would otherwise be swallowed
// into the preceding hex escape. "Stop" starts with a non-hex letter and needs no split. The space
// before the comma is part of the wording kept byte for byte.
inline constexpr const char* MsgLoadLogNotNow =
    "Recovery log cannot be loaded at this stage.\n\nIf you have previously saved Log (index of "
    "recovered files and folders) file of Vosterine Recovery and want to load the recovery results "
    "from Log instead , click on \xE2\x80\x98"
    "Back\xE2\x80\x99 button and load Log from previous screen.";
inline constexpr const char* MsgAskSaveLogOnClose =
    "Do you want to save the Recovery scanning Log (index of recovered files and folders) "
    "file?\n\nIf you have previously saved Log file of Vosterine Recovery, you can directly load "
    "the recovery results from Log instead of scanning the drive again.";
inline constexpr const char* MsgAskExit =
    "Do you want to exit from Vosterine Mobile Phone Recovery?";
// Joined as prefix, start sector, SearchRangeJoin, end sector. For example, 0 and 2048 give
// "Search Range : 0 to 2048".
inline constexpr const char* SearchRangePrefix = "Search Range : ";
inline constexpr const char* SearchRangeJoin = " to ";
inline constexpr const char* TitleStopping = "It may take a while, Please wait...";
inline constexpr const char* StatusPopulatingList = "Populating List Items, Please wait....";
// When the chosen device cannot be opened: the path, the system's reason and what to do.
inline constexpr const char* MsgCannotOpenDeviceFormat =
    "Cannot open {} for reading: {}.\n\nReading disks needs root or membership of the "
    "\"disk\" group; check that the media is still attached.";
// Its one placeholder takes the log file's path.
inline constexpr const char* MsgCannotReadLogFormat =
    "Cannot read the recovery log {}.\n\nCheck that the file exists and that you may read it.";
// Its one placeholder takes the path of the device that was not found among the listed ones.
inline constexpr const char* MsgLogDriveNotListedFormat =
    "{} is not a listed removable disk, volume or disk image, so no log is written for it.";

} // namespace vos
