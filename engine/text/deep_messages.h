// Texts the Deep search shows to the user, byte for byte as the product words them.
#pragma once

// The texts the Basic and Deep dialogs share (the range summary, the log and exit questions).
#include "engine/text/basic_messages.h"

namespace vos {

// The trailing space lets whatever follows be appended directly.
inline constexpr const char* StatusCompleted = "Completed ";
inline constexpr const char* DeepSearchModeName = "Deep Search";

// Same text as MsgSelectDriveFirst in basic_messages.h.
inline constexpr const char* MsgSelectDrive =
    "First you need to select Physical or Logical Drive from the Tree, which you want to recover.";
// Split before "End" because E is a hex digit and would extend the hex escape before it. Adjacent
// literals join, so the splits leave the text unchanged.
inline constexpr const char* MsgEndNotAboveStart =
    "The value of \xE2\x80\x98"
    "End Sector\xE2\x80\x99 cannot be less than or equal to the "
    "\xE2\x80\x98"
    "Start Sector\xE2\x80\x99 of the Drive.";
inline constexpr const char* MsgSelectFileSystem =
    "Select file system type for recovery of selected drive.";
// Same text as MsgScanRunningBack in basic_messages.h.
inline constexpr const char* MsgStillScanningBack =
    "Disk scanning process is still going on.\n\nPlease allow the scanning process to be "
    "completed or you can also cancel the scanning by clicking on \xE2\x80\x98Stop\xE2\x80\x99 "
    "button.";
// Quotes here are plain ASCII apostrophes, unlike the escaped quote bytes in the other messages.
inline constexpr const char* InstructionResults =
    "Select Files and Folders from left Panel Directories Tree and Click on 'Save' button to save "
    "recovered Files and Folders.";
inline constexpr const char* InstructionDrivePage =
    "Select the Drive (from which you want to recover data) from the List of available Physical "
    "or Logical Drives in the left Panel. In case of Deleted or missing Partitions, click on "
    "'Search More Partitions' button to find lost drives. Select the Drive and click 'Next' "
    "Button to continue...";
// Same text as MsgSaveLogNotAvailable in basic_messages.h.
inline constexpr const char* MsgSaveLogBeforeScan =
    "To save the Log (index of recovered files and folders) of recovery, first you need to scan "
    "the drive and recover the lost data.";
// Same text as MsgSaveNotAvailable in save_messages.h.
inline constexpr const char* MsgSaveBeforeScan =
    "Saving function is not available at this step.\n\nTo save recovered data, first you need to "
    "scan the drive and recover the lost data.\n\nSelect the Drive from tree and click next to "
    "continue.";
inline constexpr const char* MsgSaveWhileScanning =
    "Disk scanning process is still going on.\n\nTo save recovered data, please allow the "
    "scanning process to be completed.";
// Split at different points from MsgLoadLogNotNow, yet the joined bytes are the same. The break
// before "Back" is needed because B is a hex digit.
inline constexpr const char* MsgLoadLogAfterScan =
    "Recovery log cannot be loaded at this stage.\n\nIf you have previously saved Log (index of "
    "recovered files and folders) file of Vosterine Recovery and want to load the recovery "
    "results from Log instead , click on \xE2\x80\x98"
    "Back\xE2\x80\x99 button and load Log from "
    "previous screen.";
// Split before "End Sector" because E is a hex digit. The other quoted words begin with non-hex
// letters and stay in one literal.
inline constexpr const char* MsgSectorRangeHelp =
    "\xE2\x80\x98Sector Range\xE2\x80\x99 option provides facility to specify the range of start "
    "and end sectors of storage media within which you want to perform searching for lost data. "
    "Please drag Left and Right edges of Slider to enter sector range or you can also enter these "
    "values in \xE2\x80\x98Start Sector\xE2\x80\x99 and \xE2\x80\x98"
    "End Sector\xE2\x80\x99 "
    "fields manually.";

} // namespace vos
