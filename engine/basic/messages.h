// Texts the Basic recovery shows to the user, byte for byte as the product words them.
#pragma once

namespace vos {

inline constexpr const char* OrphanFolderName = "KWX_Miscellaneous";
inline constexpr const char* RootNodeText = "Root";
inline constexpr const char* FolderTypeText = "FOLDER";
inline constexpr const char* CountsFormat = "%llu Folders, %llu Files";
inline constexpr const char* StatusSearchingLostDirectories =
    "Searching Lost Directories. Please wait...";
inline constexpr const char* StatusStoringDirectoryInfo =
    "Storing Directory Information. Please wait...";
inline constexpr const char* StatusValidatingPartition = "Validating Partition ...";
inline constexpr const char* StatusSectorsScannedFormat = "sectors scanned of total %llu";
inline constexpr const char* MsgOutOfSpace =
    "Unable to continue saving recovered data.\n\nEither Destination Drive is inaccessible or "
    "there is no free space available in drive to save recovered data.";

} // namespace vos
