// Texts of saving recovered items from a Basic or Deep search, byte for byte as the product words
// them: when saving is not possible yet, and the information shown before the destination is
// chosen. The destination checks and the totals are in save_destination.h.
#pragma once

namespace vos {

inline constexpr const char* MsgSaveNotAvailable =
    "Saving function is not available at this step.\n\nTo save recovered data, first you need to "
    "scan the drive and recover the lost data.\n\nSelect the Drive from tree and click next to "
    "continue.";
inline constexpr const char* MsgSaveWhileScanning =
    "Disk scanning process is still going on.\n\nTo save recovered data, please allow the scanning "
    "process to be completed.";

// The information shown before the destination is chosen, and its one button.
inline constexpr const char* MsgSaveInformation =
    "Please read this information carefully before selecting the Destination path to save the "
    "recovered data.";
inline constexpr const char* MsgSaveNote1 =
    "1. Please select only different drive to save the recovered data. Saving data in same "
    "drive/volume (from which you are trying to recover data) may cause overwriting and your data "
    "may be lost forever. ";
inline constexpr const char* MsgSaveNote2 =
    "2. You should have sufficient admin user access privileges of your Computer to run Software "
    "on it. (Only applicable, in case of such users who have multiple Windows user accounts in "
    "same Computer).";
inline constexpr const char* MsgSaveNote3 =
    "3. You should have sufficient free disk space in Destination Drive that you select to save "
    "the recovered data. ";
inline constexpr const char* SaveContinueButton = "Continue...";

} // namespace vos
