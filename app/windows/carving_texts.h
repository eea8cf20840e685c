// Texts of the Photo, Video and Signature Search windows, byte for byte as the product words them.
#pragma once

namespace vos::app {

inline constexpr const char* ThoroughCheckText = "Also perform Thorough Scanning Algorithm Search";
inline constexpr const char* ProceduresExplanation =
    "\nVosterine Primary scanning Algorithm emphasizes on recovery of file types that are created "
    "by world\xE2\x80\x99s most of the Digital Camera, Mobile Phones, digital gadgets and Editing "
    "or Organizing tools.\n\nVosterine Thorough Scanning Algorithm Search Empowers the recovery "
    "procedure to find additional and exceptional files structures that are not recoverable in "
    "General Recovery Procedure (most likely due to exceptional internal structure of such "
    "files). However, enabling the Thorough Scanning Algorithm Search doubles the time taken by "
    "Primary Recovery procedure.";
inline constexpr const char* PhotoBrowseLabel =
    "Browse path where the recovered data will be saved by Vosterine Mobile Phone Recovery";
inline constexpr const char* SignatureBrowseLabel =
    " Browse path where the recovered data will be saved by Vosterine Mobile Phone Recovery";
inline constexpr const char* BrowseText = "Browse";
inline constexpr const char* BrowseTitle =
    "Browse the Destination path where the recovered data will be saved : ";
inline constexpr const char* StopText = "Stop";
inline constexpr const char* OpenContainingFolderText = "Open Containing Folder";
inline constexpr const char* CheckAllText = "Check All";
inline constexpr const char* UncheckAllText = "Uncheck All";
inline constexpr const char* ExtensionColumn = "Extension";
inline constexpr const char* DescriptionColumn = "Description";
inline constexpr const char* PhotoClearedNote =
    "To maintain the speed of recovery, thumbnails preview window is cleared after every 2000 "
    "thumbnails.";
inline constexpr const char* ClearingPreviewText = "Clearing current preview window...";
// The file-type table of Video and Signature Search: two shown columns, six kept hidden.
inline constexpr const char* FileTypeColumns[] = {
    "File Types", "No. of files found", "Name of file", "Path of file saved", "LastfileNo",
    "Count",      "FolderName",         "ICON_INDX"};
// This program's own: the check box for keeping what follows a file's recognised end.
inline constexpr const char* KeepTailsText =
    "Write each file up to the next file found (keep the bytes after its end)";
inline constexpr const char* FoundFilesCaption = "Found files";
inline constexpr const char* CurrentSectorCaption = "Current sector";

} // namespace vos::app
