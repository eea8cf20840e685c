// The characters a file name on FAT or NTFS never holds (the separators and wildcards Windows
// reserves); names read from media that hold them are rejected (FAT) or cleaned (NTFS).
#pragma once

namespace vos {

inline bool IsReservedNameChar(char c) {
    switch (c) {
    case '"':
    case '\\':
    case '/':
    case '?':
    case '*':
    case '<':
    case '>':
    case '|':
    case ':':
        return true;
    default:
        return false;
    }
}

} // namespace vos
