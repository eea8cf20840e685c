// Texts of saving and loading recovery logs, byte for byte as the product words them.
#pragma once

namespace vos {

// Compared as given; its text is not meant for display.
inline constexpr const char* LogMagic = "VosterineWIN7SR2013";
// Begins with the whole of LogMagic, so telling the two apart needs a comparison of whole lines,
// not of prefixes.
inline constexpr const char* LogEndLine = "VosterineWIN7SR2013/:*?\"<>|";
inline constexpr const char* LogRootItemName = "Root_Item";
// Pairs of a description and a pattern separated by '|', with a trailing '|'.
inline constexpr const char* LogFileFilter = "VKD Files (*.VKD)|*.VKD|";
// Given without a leading dot.
inline constexpr const char* LogDefaultExtension = "VKD";
inline constexpr const char* LogTagPhysical = "PHY";
inline constexpr const char* LogTagLogical = "LOG";

inline constexpr const char* MsgLogSaved =
    "The Recovery scanning Log (index of recovered files and folders) has been saved successfully.";
inline constexpr const char* MsgLogLoaded = "The Recovery scanning Log (index of recovered files "
                                            "and folders) has been loaded successfully.";
// Shares its opening sentence with MsgLogCorrupted and differs only in what the user is told to do
// next: pick a drive from the tree rather than browse again or rescan.
inline constexpr const char* MsgLogInvalidSelectDrive =
    "The selected recovery Log (index of recovered files and folders) file is invalid or "
    "corrupted. "
    "Recovery cannot continue with this log file. Please select the correct drive from tree and "
    "continue with recovery.";
inline constexpr const char* MsgLogCorrupted =
    "The selected recovery Log (index of recovered files and folders) file is invalid or "
    "corrupted. "
    "Recovery cannot continue with this log file.\n\nPlease browse the valid Log file or Scan the "
    "disk again.";
// Asked when a log's saved mode differs from the running one; MsgLogSwitchToBasic is the reverse
// case.
inline constexpr const char* MsgLogSwitchToDeep =
    "The Log that you have selected was saved in deep Recovery mode. Do you want to switch to Deep "
    "mode of Vosterine \xE2\x80\x93 Recovery?";
inline constexpr const char* MsgLogSwitchToBasic =
    "The Log that you have selected was saved in basic Recovery mode. Do you want to switch to "
    "Basic mode of Vosterine \xE2\x80\x93 Recovery?";
// The breaks in the middle of the sentence only wrap the source. The joined text reads "(index of
// recovered" and "Recovery for selected".
inline constexpr const char* MsgLogMediaMoved =
    "Original Media has been moved or removed.\n\nThe drive from which selected recovery Log "
    "(index "
    "of recovered files and folders) file was saved, seems to be moved or disconnected. Recovery "
    "for "
    "selected drive cannot continue with this log file. Please select the correct drive from tree "
    "and continue with recovery.";
inline constexpr const char* MsgLogLoadingTree =
    "Please wait, It may take some time to load the tree...";

// "Original Media connection order on Drive letter '" + old + "' has been replaced with media of
// drive letter '" + new + "' since you saved the selected recovery Log.\n\nDo you want to
// continue?"
inline constexpr const char* MsgLogLetterChangedStart =
    "Original Media connection order on Drive letter '";
// Goes between the old and the new drive letter.
inline constexpr const char* MsgLogLetterChangedMiddle =
    "' has been replaced with media of drive letter '";
// Joined as this, the old number, MsgLogDiskChangedMiddle, the new number and MsgLogChangedEnd.
// For example, 1 and 2 give "...Disk number '1' has been replaced with media of disk number '2'
// since you saved...".
inline constexpr const char* MsgLogDiskChangedStart =
    "Original Media connection order on Disk number '";
inline constexpr const char* MsgLogDiskChangedMiddle =
    "' has been replaced with media of disk number '";
// Closes both the drive-letter and the disk-number message. Its leading quote closes the new
// value.
inline constexpr const char* MsgLogChangedEnd =
    "' since you saved the selected recovery Log.\n\nDo you want to continue?";

} // namespace vos
