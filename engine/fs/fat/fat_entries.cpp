/*
 * Decodes 32-byte FAT directory entries and judges whether a raw block looks like directory
 * content. ClassifyEntry sorts an entry by its first byte and attribute; BuildShortName and
 * EntryFirstCluster read the 8.3 name and start cluster; ReadLongFileName walks backwards through
 * the long-name entries before a short entry, pulling earlier sectors through a callback;
 * ChooseEntryName merges both names. ClassifyDirectoryBlock applies stricter per-entry checks to a
 * whole block, which is how DirectoryClusters decides whether a free cluster continues a deleted
 * folder. No state is shared; each function works only on the bytes passed in.
 */
#include "engine/fs/fat/fat_entries.h"
#include "engine/fs/name_chars.h"

#include <array>
#include <cctype>

namespace vos {

EntryKind ClassifyEntry(ByteSpan entry) {
    const std::uint8_t first = ReadU8(entry, 0);
    if (first == 0) return EntryKind::End;
    // Both "." and ".." are padded with spaces, so byte 3 is a space in each.
    if (first == '.' && ReadU8(entry, 3) == ' ') return EntryKind::Dot;
    if (ReadU8(entry, 11) == AttrLongName) return EntryKind::LongName;
    return EntryKind::Short;
}

std::uint32_t EntryFirstCluster(ByteSpan entry, bool fat32) {
    const std::uint32_t low = ReadU16(entry, 26);
    if (!fat32) return low;
    // The high word counts only on FAT32: high 0x0001 and low 0x0002 give cluster 0x00010002; on
    // FAT16 the word at 20 is ignored.
    return (static_cast<std::uint32_t>(ReadU16(entry, 20)) << 16) | low;
}

ShortName BuildShortName(ByteSpan entry) {
    ShortName out;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::uint8_t b = ReadU8(entry, i);
        if (b != ' ') out.name += static_cast<char>(b);
    }
    for (std::size_t i = 8; i < 11; ++i) {
        const std::uint8_t b = ReadU8(entry, i);
        if (b == ' ') continue;
        // The dot is added only when byte 8 is not a space, so "README  TXT" becomes "README.TXT".
        if (i == 8) out.name += '.';
        out.name += static_cast<char>(b);
    }
    // Case flags: the base name and the extension are each stored upper case and shown lower case
    // when their flag is set (names of mixed case get a long name instead).
    const std::uint8_t caseFlags = ReadU8(entry, 12);
    const std::size_t dot = out.name.find('.');
    const std::size_t baseEnd = dot == std::string::npos ? out.name.size() : dot;
    for (std::size_t i = 0; i < out.name.size(); ++i) {
        // Example: flags 0x08 turn "README.TXT" into "readme.TXT"; 0x18 gives "readme.txt".
        const bool lower = i < baseEnd ? (caseFlags & 0x08) != 0 : (caseFlags & 0x10) != 0;
        if (lower && out.name[i] >= 'A' && out.name[i] <= 'Z')
            out.name[i] = static_cast<char>(out.name[i] - 'A' + 'a');
    }
    // Runs after lowercasing, which never touches 0xE5 because it lies outside A-Z.
    if (!out.name.empty() && static_cast<std::uint8_t>(out.name[0]) == DeletedMark) {
        out.name[0] = '_';
        out.deleted = true;
    }
    return out;
}

namespace {

// A zero date is accepted as unset. Seconds are stored halved in bits 0-4 (so below 30), minutes
// in bits 5-10, hours in bits 11-15: time 0x6000 is 12:00:00.
bool ValidDateTime(std::uint16_t date, std::uint16_t time) {
    if (date != 0) {
        const unsigned day = date & 0x1F, month = (date >> 5) & 0x0F;
        if (day == 0 || month == 0 || month > 12) return false;
    }
    const unsigned seconds2 = time & 0x1F, minutes = (time >> 5) & 0x3F, hours = time >> 11;
    return seconds2 < 30 && minutes < 60 && hours < 24;
}

// A short entry as a file system writes it (the dot entries are told apart by the caller).
bool WellFormedShortEntry(ByteSpan e, bool fat32, std::uint64_t clusterLimit) {
    const std::uint8_t attr = ReadU8(e, 11);
    // Attribute bits 0x40 and 0x80 are undefined, so either one being set rejects the entry.
    if (attr & 0xC0) return false;
    if (ReadU8(e, 12) & ~0x18) return false; // only the two case flags are defined
    for (std::size_t i = 0; i < 11; ++i) {
        const std::uint8_t b = ReadU8(e, i);
        // 0xE5 (deleted) and 0x05 are markers rather than name characters, so the character tests
        // skip them in byte 0.
        if (i == 0 && (b == DeletedMark || b == 0x05)) continue;
        if (b < 0x20 || b == 0x7F) return false;
        if (i == 0 && b == ' ') return false;
        switch (b) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|':
        case '.':
        case '+':
        case ',':
        case ';':
        case '=':
        case '[':
        case ']':
            return false;
        default:
            break;
        }
    }
    // The write date and time (24/22) are always checked; the creation pair (16/14) only when its
    // date is set.
    if (!ValidDateTime(ReadU16(e, 24), ReadU16(e, 22))) return false;
    if (ReadU16(e, 16) != 0 && !ValidDateTime(ReadU16(e, 16), ReadU16(e, 14))) return false;
    const std::uint32_t cluster = EntryFirstCluster(e, fat32);
    // Cluster 0 means the entry has no cluster; any other value must name a data cluster below the
    // limit.
    return cluster == 0 || (cluster >= 2 && cluster < clusterLimit);
}

bool WellFormedLongNameEntry(ByteSpan e) {
    // In a long-name entry, byte 12 (type) and the cluster word at 26 must both be zero.
    if (ReadU8(e, 12) != 0 || ReadU16(e, 26) != 0) return false;
    const std::uint8_t seq = ReadU8(e, 0);
    if (seq == DeletedMark) return true;
    if (seq & 0xA0) return false; // bit 0x40 marks the last part; 0x80 and 0x20 are never set
    const unsigned n = seq & 0x1F;
    // Twenty parts of 13 units give 260 units, enough for a 255-unit name.
    return n >= 1 && n <= 20;
}

} // namespace

DirectoryBlock ClassifyDirectoryBlock(ByteSpan block, bool fat32, std::uint64_t clusterLimit) {
    std::size_t entries = 0;
    for (std::size_t off = 0; off + DirEntrySize <= block.size(); off += DirEntrySize) {
        const ByteSpan e = block.subspan(off, DirEntrySize);
        switch (ClassifyEntry(e)) {
        case EntryKind::End:
            // A block whose very first entry is the end mark cannot be told apart from zeroed
            // space.
            if (entries == 0) return DirectoryBlock::NotEntries;
            // Every byte after the end mark must be zero, as it is in a directory that was written
            // normally.
            for (std::size_t i = off; i < block.size(); ++i)
                if (block[i] != 0) return DirectoryBlock::NotEntries;
            return DirectoryBlock::EntriesThenEnd;
        case EntryKind::Dot:
            return DirectoryBlock::NotEntries;
        case EntryKind::LongName:
            if (!WellFormedLongNameEntry(e)) return DirectoryBlock::NotEntries;
            break;
        case EntryKind::Short:
            if (!WellFormedShortEntry(e, fat32, clusterLimit)) return DirectoryBlock::NotEntries;
            break;
        }
        ++entries;
    }
    // A block shorter than 32 bytes has no entries and is also rejected.
    return entries == 0 ? DirectoryBlock::NotEntries : DirectoryBlock::Entries;
}

bool HoldsEndOfDirectory(ByteSpan block) {
    for (std::size_t off = 0; off + DirEntrySize <= block.size(); off += DirEntrySize)
        if (ReadU8(block, off) == 0) return true;
    return false;
}

bool IsAcceptableName(std::string_view name) {
    for (char ch : name) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c <= 31) return false; // NUL never belongs to a name either
        if (c >= 0x80) return false;
        if (IsReservedNameChar(ch)) return false;
    }
    return true;
}

std::string ReadLongFileName(ByteSpan sectorData, std::size_t entryOffset,
                             std::uint64_t sectorNumber, const PreviousSectorFetch& fetch) {
    // Byte offsets of the 13 UTF-16 units in a long-name entry: five from 1, six from 14, two from
    // 28.
    static constexpr std::array<std::size_t, 13> UnitOffsets = {1,  3,  5,  7,  9,  14, 16,
                                                                18, 20, 22, 24, 28, 30};
    // The entry lies inside the sector (the long name is read from the entries before it).
    if (entryOffset > SectorSize || entryOffset > sectorData.size()) return {};
    // A copy is used so that fetch can overwrite it with earlier sectors while the caller's data
    // stays untouched.
    std::array<std::uint8_t, SectorSize> copy{};
    for (std::size_t i = 0; i < SectorSize && i < sectorData.size(); ++i) copy[i] = sectorData[i];
    std::ptrdiff_t p = static_cast<std::ptrdiff_t>(entryOffset);
    std::uint64_t current = sectorNumber;
    std::u16string name;
    unsigned count = 0;
    // 255 units fill at most 20 entries; a run of entries of padding only must end too.
    for (int entries = 0; entries < 64; ++entries) {
        // Long-name parts come before their short entry in reverse order, so stepping back reads
        // them first part first and units append in name order.
        p -= static_cast<std::ptrdiff_t>(DirEntrySize);
        if (p < 0) {
            std::uint64_t previous = 0;
            // After fetch, reading resumes at the last entry of the earlier sector.
            if (!fetch || !fetch(current, previous, copy)) break;
            current = previous;
            p = static_cast<std::ptrdiff_t>(SectorSize - DirEntrySize);
        }
        const ByteSpan entry(copy.data() + p, DirEntrySize);
        if (ReadU8(entry, 11) != AttrLongName) break;
        for (std::size_t off : UnitOffsets) {
            const std::uint16_t u = ReadU16(entry, off);
            if (u == 0xFFFF) {
                // padding: adds nothing, not counted
            } else if (u == 0) {
                ++count;
            } else {
                name.push_back(static_cast<char16_t>(u));
                ++count;
            }
            // The first unit read must be a real character; a leading 0 or 0xFFFF means no long
            // name.
            if (name.empty()) return {};
        }
        if (count > 255) break;
    }
    return Utf16ToUtf8(name);
}

std::string NameExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    // "a. b" and "a.\x" have no extension.
    if (dot + 1 < name.size() && (name[dot + 1] == ' ' || name[dot + 1] == '\\')) return {};
    std::string_view ext = name.substr(dot);
    while (!ext.empty() && std::isspace(static_cast<unsigned char>(ext.back())))
        ext.remove_suffix(1);
    // A trailing "." alone, as in "name.", is not an extension.
    if (ext.size() <= 1) return {};
    return std::string(ext);
}

std::string ChooseEntryName(const ShortName& shortName, const std::string& longName) {
    if (longName.empty()) return shortName.name;
    if (NameExtension(longName).empty()) {
        const std::string ext = NameExtension(shortName.name);
        // Example: long name "Report" and short "REPORT~1.DOC" give "Report.DOC".
        if (!ext.empty()) return longName + ext;
    }
    return longName;
}

} // namespace vos
