#include "engine/fs/fat/fat_entries.h"
#include "engine/fs/name_chars.h"

#include <array>
#include <cctype>

namespace vos {

EntryKind ClassifyEntry(ByteSpan entry) {
    const std::uint8_t first = ReadU8(entry, 0);
    if (first == 0) return EntryKind::End;
    if (first == '.' && ReadU8(entry, 3) == ' ') return EntryKind::Dot;
    if (ReadU8(entry, 11) == AttrLongName) return EntryKind::LongName;
    return EntryKind::Short;
}

std::uint32_t EntryFirstCluster(ByteSpan entry, bool fat32) {
    const std::uint32_t low = ReadU16(entry, 26);
    if (!fat32) return low;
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
        if (i == 8) out.name += '.';
        out.name += static_cast<char>(b);
    }
    if (!out.name.empty() && static_cast<std::uint8_t>(out.name[0]) == DeletedMark) {
        out.name[0] = '_';
        out.deleted = true;
    }
    return out;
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
    static constexpr std::array<std::size_t, 13> UnitOffsets = {1,  3,  5,  7,  9,  14, 16,
                                                                18, 20, 22, 24, 28, 30};
    std::array<std::uint8_t, SectorSize> copy{};
    for (std::size_t i = 0; i < SectorSize && i < sectorData.size(); ++i) copy[i] = sectorData[i];
    std::ptrdiff_t p = static_cast<std::ptrdiff_t>(entryOffset);
    std::uint64_t current = sectorNumber;
    std::u16string name;
    unsigned count = 0;
    // 255 units fill at most 20 entries; a run of entries of padding only must end too.
    for (int entries = 0; entries < 64; ++entries) {
        p -= static_cast<std::ptrdiff_t>(DirEntrySize);
        if (p < 0) {
            std::uint64_t previous = 0;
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
            if (name.empty()) return {};
        }
        if (count > 255) break;
    }
    return Utf16ToUtf8(name);
}

std::string NameExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    if (dot + 1 < name.size() && (name[dot + 1] == ' ' || name[dot + 1] == '\\')) return {};
    std::string_view ext = name.substr(dot);
    while (!ext.empty() && std::isspace(static_cast<unsigned char>(ext.back())))
        ext.remove_suffix(1);
    if (ext.size() <= 1) return {};
    return std::string(ext);
}

std::string ChooseEntryName(const ShortName& shortName, const std::string& longName) {
    if (longName.empty()) return shortName.name;
    if (NameExtension(longName).empty()) {
        const std::string ext = NameExtension(shortName.name);
        if (!ext.empty()) return longName + ext;
    }
    return longName;
}

} // namespace vos
