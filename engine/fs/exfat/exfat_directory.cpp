#include "engine/fs/exfat/exfat_directory.h"

#include <algorithm>
#include <fmt/format.h>

#include "engine/core/text_encoding.h"

namespace vos {

int ExfatTimestamp::UtcOffsetMinutes() const {
    if (!HasUtcOffset()) return 0;
    int quarters = UtcOffset & 0x7F;
    if (quarters & 0x40) quarters -= 0x80;
    return quarters * 15;
}

std::string ExfatTimestamp::Text() const {
    const int cs = Centiseconds();
    std::string out = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:02d}", Year(),
                                  Month(), Day(), Hour(), Minute(), cs / 100, cs % 100);
    if (HasUtcOffset()) {
        const int minutes = UtcOffsetMinutes();
        const int magnitude = minutes < 0 ? -minutes : minutes;
        out +=
            fmt::format("{}{:02d}:{:02d}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    }
    return out;
}

std::uint16_t ExfatSetChecksum(ByteSpan set, bool asInUse) {
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (i == 2 || i == 3) continue;
        std::uint8_t byte = set[i];
        if (asInUse && i % ExfatEntrySize == 0) byte |= ExfatInUse;
        sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
    }
    return sum;
}

std::uint16_t ExfatNameHash(std::u16string_view upcasedName) {
    std::uint16_t hash = 0;
    for (char16_t unit : upcasedName) {
        const std::uint16_t u = static_cast<std::uint16_t>(unit);
        for (std::uint8_t byte :
             {static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>(u >> 8)})
            hash = static_cast<std::uint16_t>(((hash & 1) ? 0x8000 : 0) + (hash >> 1) + byte);
    }
    return hash;
}

namespace {

ExfatTimestamp Stamp(ByteSpan e, std::size_t at, std::size_t inc, std::size_t utc) {
    ExfatTimestamp t;
    t.Packed = ReadU32(e, at);
    t.Increment10ms = inc ? ReadU8(e, inc) : 0;
    t.UtcOffset = ReadU8(e, utc);
    return t;
}

} // namespace

bool IsExfatEntryType(std::uint8_t type) {
    switch (type & 0x7F) {
    case ExfatTypeBitmap & 0x7F:
    case ExfatTypeUpcase & 0x7F:
    case ExfatTypeLabel & 0x7F:
    case ExfatTypeFile & 0x7F:
    case ExfatTypeGuid & 0x7F:
    case 0x21: // TexFAT padding
    case ExfatTypeStream & 0x7F:
    case ExfatTypeName & 0x7F:
    case 0x60: // vendor extension
    case 0x61: // vendor allocation
        return true;
    default:
        return false;
    }
}

namespace {

// Up-cases the units the name hash fallback can vouch for: ASCII and Latin-1 letters (the
// volume's up-case table maps them this way). Nothing for names with other letters.
std::optional<std::u16string> SimpleUpcase(const std::u16string& name) {
    std::u16string out = name;
    for (char16_t& u : out) {
        if (u >= u'a' && u <= u'z') {
            u = static_cast<char16_t>(u - 0x20);
        } else if (u >= 0xE0 && u <= 0xFE && u != 0xF7) {
            u = static_cast<char16_t>(u - 0x20);
        } else if (u == 0xFF || u >= 0x100) {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

std::optional<ExfatFileEntry> ParseExfatEntrySet(ByteSpan data, std::size_t offset,
                                                 ExfatChecksumRule rule) {
    if (offset > data.size() || data.size() - offset < 3 * ExfatEntrySize) return std::nullopt;
    const std::uint8_t type = data[offset];
    if ((type & 0x7F) != (ExfatTypeFile & 0x7F)) return std::nullopt;
    const std::uint8_t inUse = type & ExfatInUse;
    // 2 .. 18 for a File entry as written today; a set with vendor entries may count more, up to
    // what the byte holds, as long as its checksum (or name hash) vouches for it.
    const std::uint32_t secondaries = data[offset + 1];
    if (secondaries < 2) return std::nullopt;
    const std::size_t setBytes = (secondaries + 1) * ExfatEntrySize;
    if (data.size() - offset < setBytes) return std::nullopt;
    const ByteSpan set = data.subspan(offset, setBytes);
    const ByteSpan stream = set.subspan(ExfatEntrySize, ExfatEntrySize);
    if (stream[0] != ((ExfatTypeStream & 0x7F) | inUse)) return std::nullopt;
    const std::uint32_t nameLength = stream[3];
    if (nameLength == 0) return std::nullopt;
    // The File Name entries come right after the stream; anything after them must still be a
    // secondary entry of the same state (vendor extension, vendor allocation, unknown benign).
    std::uint32_t nameEntries = 0;
    while (2 + nameEntries <= secondaries &&
           set[(2 + nameEntries) * ExfatEntrySize] == ((ExfatTypeName & 0x7F) | inUse))
        ++nameEntries;
    if (nameEntries == 0) return std::nullopt;
    for (std::uint32_t i = 2 + nameEntries; i <= secondaries; ++i) {
        const std::uint8_t t = set[i * ExfatEntrySize];
        if ((t & 0x40) == 0 || (t & 0x80) != inUse) return std::nullopt;
    }
    std::u16string name;
    const std::uint32_t units = std::min(nameLength, nameEntries * 15);
    name.reserve(units);
    for (std::uint32_t i = 0; i < units; ++i) {
        const std::size_t entry = (2 + i / 15) * ExfatEntrySize;
        const auto unit = static_cast<char16_t>(ReadU16(set, entry + 2 + (i % 15) * 2));
        if (unit == 0) break;
        name.push_back(unit);
    }
    if (name.empty()) return std::nullopt;

    ExfatFileEntry e;
    e.NameHash = ReadU16(stream, 4);
    if (ExfatSetChecksum(set, inUse == 0) != ReadU16(set, 2)) {
        // Some field of the set changed after it was summed (a torn write, a bit flipped).
        // Where the caller allows it, the stored name hash stands in: it still matches only
        // when the name is the one the set was written with.
        if (rule != ExfatChecksumRule::OrNameHash) return std::nullopt;
        const std::optional<std::u16string> upcased = SimpleUpcase(name);
        if (!upcased || ExfatNameHash(*upcased) != e.NameHash) return std::nullopt;
        e.ChecksumFailed = true;
    }
    e.Deleted = inUse == 0;
    e.Attributes = ReadU16(set, 4);
    e.Created = Stamp(set, 8, 20, 22);
    e.Modified = Stamp(set, 12, 21, 23);
    e.Accessed = Stamp(set, 16, 0, 24);
    const std::uint8_t flags = stream[1];
    e.AllocationPossible = (flags & 0x01) != 0;
    e.NoFatChain = (flags & 0x02) != 0;
    e.ValidDataLength = ReadU64(stream, 8);
    e.FirstCluster = ReadU32(stream, 20);
    e.DataLength = ReadU64(stream, 24);
    if (e.ValidDataLength > e.DataLength) e.ValidDataLength = e.DataLength;
    e.Name = Utf16ToUtf8(name);
    e.EntryOffset = offset;
    e.EntryCount = secondaries + 1;
    return e;
}

ExfatDirectoryContent ParseExfatDirectory(ByteSpan data) {
    ExfatDirectoryContent out;
    std::size_t offset = 0;
    while (offset + ExfatEntrySize <= data.size()) {
        const ByteSpan entry = data.subspan(offset, ExfatEntrySize);
        const std::uint8_t type = entry[0];
        if (type == 0) {
            out.EndSeen = true;
            offset += ExfatEntrySize;
            continue;
        }
        if ((type & 0x7F) == (ExfatTypeFile & 0x7F)) {
            const ExfatChecksumRule rule =
                out.EndSeen ? ExfatChecksumRule::Required : ExfatChecksumRule::OrNameHash;
            if (auto file = ParseExfatEntrySet(data, offset, rule)) {
                offset += file->EntryCount * ExfatEntrySize;
                file->AfterEnd = out.EndSeen;
                file->Deleted = file->Deleted || out.EndSeen;
                out.Files.push_back(std::move(*file));
                continue;
            }
            // Past the end, leftovers are no damage the volume holds.
            if (!out.EndSeen) ++out.DamagedSets;
        } else if (out.EndSeen) {
            // The volume's own entries count only before the end.
        } else if (type == ExfatTypeBitmap) {
            // The first bitmap belongs to the first FAT, which is the one in use on one-FAT
            // volumes and the active one as written by every common driver.
            if (!out.Bitmap)
                out.Bitmap = ExfatVolumeFile{ReadU32(entry, 20), ReadU64(entry, 24), 0};
        } else if (type == ExfatTypeUpcase) {
            if (!out.Upcase)
                out.Upcase =
                    ExfatVolumeFile{ReadU32(entry, 20), ReadU64(entry, 24), ReadU32(entry, 4)};
        } else if (type == ExfatTypeLabel) {
            const std::uint32_t count = std::min<std::uint32_t>(entry[1], 11);
            std::u16string label;
            for (std::uint32_t i = 0; i < count; ++i)
                label.push_back(static_cast<char16_t>(ReadU16(entry, 2 + i * 2)));
            out.Label = Utf16ToUtf8(label);
        }
        offset += ExfatEntrySize;
    }
    return out;
}

} // namespace vos
