// The file systems the searches know, as a value. The text forms ("FAT12", "NTFS", "exFAT", ...)
// are what the drive tree, the views and the recovery log show; code compares kinds, and text is
// produced or read only at those edges.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace vos {

enum class FileSystemKind {
    None,    // nothing named ("" in texts): no partition, no --fs given
    Unknown, // a range whose file system is not known ("Unknown")
    Fat12,
    Fat16,
    Fat32,
    Ntfs,
    Exfat,
};

// The text shown and stored for `kind`: "", "Unknown", "FAT12", "FAT16", "FAT32", "NTFS", "exFAT".
constexpr std::string_view FileSystemName(FileSystemKind kind) {
    switch (kind) {
    case FileSystemKind::None:
        return "";
    case FileSystemKind::Unknown:
        return "Unknown";
    case FileSystemKind::Fat12:
        return "FAT12";
    case FileSystemKind::Fat16:
        return "FAT16";
    case FileSystemKind::Fat32:
        return "FAT32";
    case FileSystemKind::Ntfs:
        return "NTFS";
    case FileSystemKind::Exfat:
        return "exFAT";
    }
    return "";
}

// The kind a text names, byte for byte as FileSystemName writes it (case-sensitive, "" is None).
// Returns nullopt for any other text ("ext4", "fat32", "FAT").
std::optional<FileSystemKind> ParseFileSystemName(std::string_view name);

constexpr bool IsFat(FileSystemKind k) {
    return k == FileSystemKind::Fat12 || k == FileSystemKind::Fat16 || k == FileSystemKind::Fat32;
}

// One of the five file systems a search can read (FAT12, FAT16, FAT32, NTFS, exFAT).
constexpr bool IsSearchable(FileSystemKind k) {
    return IsFat(k) || k == FileSystemKind::Ntfs || k == FileSystemKind::Exfat;
}

// Writes the name; "(none)" for None. For logs of tests and failure messages.
inline std::ostream& operator<<(std::ostream& out, FileSystemKind kind) {
    return out << (kind == FileSystemKind::None ? std::string_view("(none)")
                                                : FileSystemName(kind));
}

} // namespace vos
