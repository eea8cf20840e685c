/*
 * Finds the kind whose FileSystemName text equals `name` byte for byte, trying each kind in turn.
 */
#include "engine/core/file_system_kind.h"

namespace vos {

std::optional<FileSystemKind> ParseFileSystemName(std::string_view name) {
    for (FileSystemKind k : {FileSystemKind::None, FileSystemKind::Unknown, FileSystemKind::Fat12,
                             FileSystemKind::Fat16, FileSystemKind::Fat32, FileSystemKind::Ntfs,
                             FileSystemKind::Exfat})
        if (FileSystemName(k) == name) return k;
    // Reached only when no listed kind's text equals `name`.
    return std::nullopt;
}

} // namespace vos
