// Reading one FAT directory entry: its kind, short name with the deleted mark, first cluster, the
// long name stored in the entries before it, and the filter that tells names from garbage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/bytes.h"
#include "engine/core/sector_source.h"
#include "engine/core/text_encoding.h"

namespace vos {

inline constexpr std::size_t DirEntrySize = 32;
inline constexpr std::uint8_t AttrLongName = 0x0F;
inline constexpr std::uint8_t AttrDirectory = 0x10;
inline constexpr std::uint8_t AttrVolumeLabel = 0x08;
inline constexpr std::uint8_t DeletedMark = 0xE5;

enum class EntryKind { End, Dot, LongName, Short };

// Kind of the 32-byte entry, tested in this order: first byte 0 (end), "." with a space at byte 3
// (dot entry), attribute 0x0F (long-name entry), anything else (short entry).
EntryKind ClassifyEntry(ByteSpan entry);

// First cluster of an entry: the word at 26 (FAT16), or word 20 << 16 | word 26 (FAT32).
std::uint32_t EntryFirstCluster(ByteSpan entry, bool fat32);

struct ShortName {
    std::string name;
    bool deleted = false;
};
// Name bytes 0-7 without spaces, then "." and the extension bytes 8-10 without spaces; a leading
// 0xE5 becomes "_" and marks the entry deleted. Bytes map one to one onto characters.
ShortName BuildShortName(ByteSpan entry);

// False for a name holding a control character (0-31), one of " \ / ? * < > | : or a byte
// 0x80-0xFF: such short entries are garbage, not files.
bool IsAcceptableName(std::string_view name);

// Reads the directory sector that comes before `sector` into the buffer and names it in
// `previous`; false when there is none or it cannot be read.
using PreviousSectorFetch =
    std::function<bool(std::uint64_t sector, std::uint64_t& previous, MutableByteSpan buffer)>;

// Joins the long-name entries that directly precede the entry at `entryOffset` of `sectorData`
// (sector number `sectorNumber`), stepping back into earlier directory sectors through `fetch`.
// Returns UTF-8; empty when there is no long name or it begins with a 0 unit. Stops after 255
// counted units.
std::string ReadLongFileName(ByteSpan sectorData, std::size_t entryOffset,
                             std::uint64_t sectorNumber, const PreviousSectorFetch& fetch);

// The extension of a name for ChooseEntryName: from the last "." (not followed by a space or a
// backslash), trimmed; empty when there is none.
std::string NameExtension(std::string_view name);

// The shown name: the long name when there is one (with the short name's extension appended when
// the long name has none), else the short name.
std::string ChooseEntryName(const ShortName& shortName, const std::string& longName);

} // namespace vos
