// Texts of the windows that give recovered files back: the saving windows (the information before a
// save, "Save As", the counting and saving progress, the replace question), the opening popup and
// the wait popup, byte for byte as the product words them. The engine keeps the messages its flows
// choose; these only a window shows.
#pragma once

namespace vos::app {

// "Save As": the destination folder.
inline constexpr const char* SaveAsTitle = "Save As";
inline constexpr const char* BrowseText = "Browse";
inline constexpr const char* SaveAsOkText = "OK";
inline constexpr const char* SaveAsCancelText = "Cancel";
inline constexpr const char* DestinationCaption = "Destination path";
inline constexpr const char* SaveAsNote =
    "Choose a folder on another drive than the one being recovered. The recovered folders are "
    "made inside it.";

// Counting what a save takes.
inline constexpr const char* CountingText = "Calculating Total Number of Files, Please Wait ...";
inline constexpr const char* TotalFilesCaption = "Total Files :";
inline constexpr const char* TotalFoldersCaption = "Total Folders :";
inline constexpr const char* GatheringText =
    "Gathering Clusters Linking Information. This may take a while, Please wait...";
inline constexpr const char* StopText = "Stop";

// Saving.
inline constexpr const char* SavingTitle = "Saving Files...";
inline constexpr const char* FileNameCaption = "File Name :";
inline constexpr const char* FilePathCaption = "File Path  :";
inline constexpr const char* CurrentFileCaption = " Recovered Current File :";
inline constexpr const char* NoBytesText = "0 / 0 Bytes";
inline constexpr const char* FilesRecoveredCaption = "Total Files Recovered :";
inline constexpr const char* FoldersRecoveredCaption = "Total Folders Recovered :";
inline constexpr const char* NoCountText = "0 / 0";
inline constexpr const char* SkipText = "Skip";
inline constexpr const char* OpenContainingFolderText = "Open Containing Folder";
inline constexpr const char* CloseText = "Close";
inline constexpr const char* SaveStoppedText = "The save was stopped.";
inline constexpr const char* SaveDoneText = "The recovered data has been saved.";
inline constexpr const char* NotSavedWholeCaption = "Not saved whole:";

// The replace question.
inline constexpr const char* ReplaceTitle = "Information";
inline constexpr const char* ReplaceFileNameCaption = "File Name            :";
inline constexpr const char* ReplaceNewNameCaption = "New File Name    :";
inline constexpr const char* OverwriteText = "Overwrite";
inline constexpr const char* RenameText = "Rename";

// Opening a file, and "Open with" when nothing is set to open its kind.
inline constexpr const char* OpenWithTitle = "Open with";
inline constexpr const char* OpenWithText =
    "No program is set to open this kind of file. Choose a program to open it with:";
inline constexpr const char* OpenWithCommandCaption = "Program";

} // namespace vos::app
