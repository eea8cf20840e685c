// exFAT directory entries: the 32-byte entries of a directory's content, grouped into entry sets
// (a File entry, its Stream Extension and File Name entries) whose set checksum must hold, plus the
// volume's own entries (allocation bitmap, up-case table, label). Deleted sets (in-use bit
// cleared) are kept and marked. The parser works on bytes only and trusts none of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/bytes.h"

namespace vos {

inline constexpr std::size_t ExfatEntrySize = 32;

// Entry type bytes with the in-use bit set.
inline constexpr std::uint8_t ExfatTypeBitmap = 0x81;
inline constexpr std::uint8_t ExfatTypeUpcase = 0x82;
inline constexpr std::uint8_t ExfatTypeLabel = 0x83;
inline constexpr std::uint8_t ExfatTypeFile = 0x85;
inline constexpr std::uint8_t ExfatTypeGuid = 0xA0;
inline constexpr std::uint8_t ExfatTypeStream = 0xC0;
inline constexpr std::uint8_t ExfatTypeName = 0xC1;
inline constexpr std::uint8_t ExfatInUse = 0x80;

inline constexpr std::uint16_t ExfatAttrReadOnly = 0x01;
inline constexpr std::uint16_t ExfatAttrHidden = 0x02;
inline constexpr std::uint16_t ExfatAttrSystem = 0x04;
inline constexpr std::uint16_t ExfatAttrDirectory = 0x10;
inline constexpr std::uint16_t ExfatAttrArchive = 0x20;

// A directory never grows past 256 MiB; no walk reads more of one.
inline constexpr std::uint64_t ExfatMaxDirectoryBytes = 256ull << 20;

// One exFAT timestamp: the packed DOS date and time (2 s steps), the 10 ms increment (0..199)
// and the UTC offset byte (bit 7 = valid, low 7 bits = signed quarter hours).
struct ExfatTimestamp {
    std::uint32_t Packed = 0;
    std::uint8_t Increment10ms = 0;
    std::uint8_t UtcOffset = 0;

    int Year() const { return 1980 + static_cast<int>(Packed >> 25); }
    int Month() const { return static_cast<int>((Packed >> 21) & 0x0F); }
    int Day() const { return static_cast<int>((Packed >> 16) & 0x1F); }
    int Hour() const { return static_cast<int>((Packed >> 11) & 0x1F); }
    int Minute() const { return static_cast<int>((Packed >> 5) & 0x3F); }
    // Seconds with the 10 ms increment, in hundredths (0..5999 for a well-formed stamp).
    int Centiseconds() const {
        return static_cast<int>(Packed & 0x1F) * 200 + (Increment10ms <= 199 ? Increment10ms : 0);
    }
    bool HasUtcOffset() const { return (UtcOffset & 0x80) != 0; }
    // The offset from UTC in minutes (-960 .. +945), 0 when the stamp carries none.
    int UtcOffsetMinutes() const;
    std::uint16_t DosDate() const { return static_cast<std::uint16_t>(Packed >> 16); }
    std::uint16_t DosTime() const { return static_cast<std::uint16_t>(Packed & 0xFFFF); }
    // "YYYY-MM-DD hh:mm:ss.cc" plus "+hh:mm" when an offset is recorded.
    std::string Text() const;
};

// One file or folder from an entry set.
struct ExfatFileEntry {
    std::string Name; // UTF-8, from the File Name entries (NameLength units)
    std::uint16_t Attributes = 0;
    bool Deleted = false;
    bool NoFatChain = false;
    bool AllocationPossible = false;
    std::uint32_t FirstCluster = 0;
    std::uint64_t DataLength = 0;
    std::uint64_t ValidDataLength = 0;
    std::uint16_t NameHash = 0;
    ExfatTimestamp Created;
    ExfatTimestamp Modified;
    ExfatTimestamp Accessed;
    std::uint64_t EntryOffset = 0; // byte offset of the File entry in the parsed content
    std::uint32_t EntryCount = 0;  // entries in the set (File entry included)
    // The set checksum failed but the set is whole and its name hash matches its name.
    bool ChecksumFailed = false;
    // Found past the end-of-directory entry, where the volume no longer looks: read as deleted.
    bool AfterEnd = false;

    bool IsDirectory() const { return (Attributes & ExfatAttrDirectory) != 0; }
};

// The allocation bitmap or up-case table a root directory names.
struct ExfatVolumeFile {
    std::uint32_t FirstCluster = 0;
    std::uint64_t DataLength = 0;
    std::uint32_t Checksum = 0; // up-case table only
};

struct ExfatDirectoryContent {
    std::vector<ExfatFileEntry> Files; // in directory order, live and deleted
    std::optional<ExfatVolumeFile> Bitmap;
    std::optional<ExfatVolumeFile> Upcase;
    std::optional<std::string> Label;
    std::uint32_t DamagedSets = 0; // File entries whose set was cut short or failed its checksum
    bool EndSeen = false;          // an end-of-directory entry (type 0) was met
};

// The set checksum of the entries in `set` (SecondaryCount + 1 entries), bytes 2 and 3 of the
// first left out. `asInUse` computes it as if every entry still had its in-use bit, which is how
// a deleted set was summed before it was deleted.
std::uint16_t ExfatSetChecksum(ByteSpan set, bool asInUse = false);

// The name hash a Stream Extension stores, over the up-cased UTF-16 name (ASCII letters are
// up-cased here; that covers the names the checks need).
std::uint16_t ExfatNameHash(std::u16string_view upcasedName);

// True for the type bytes directory content is made of (in use or not; 0 ends a directory and
// is not one of them): the volume's own entries, File, Stream Extension, File Name, GUID and
// vendor entries.
bool IsExfatEntryType(std::uint8_t type);

// Whether a set whose checksum fails may still be taken.
enum class ExfatChecksumRule {
    Required,   // only sets whose checksum holds (finding sets in raw sectors)
    OrNameHash, // else a whole set whose stored name hash matches its name (a known folder)
};

// Validates the entry set that starts at `offset` of `data`. Returns the parsed entry with
// EntryCount set, or nothing when the bytes there are not a whole, consistent set: wrong types,
// fewer entries than the set claims, no name, or a checksum that does not match (see the rule).
// The set is the File and Stream Extension entries, the File Name entries that follow, then any
// other secondary entries the writer added (vendor extension and allocation entries), which the
// checksum covers and the name skips. The name is NameLength units long, cut at the first NUL,
// or as long as the name entries hold when NameLength asks for more than they hold.
std::optional<ExfatFileEntry>
ParseExfatEntrySet(ByteSpan data, std::size_t offset,
                   ExfatChecksumRule rule = ExfatChecksumRule::Required);

// Parses a directory's content; sets are read whole or skipped one entry at a time, so a
// truncated or hostile buffer only loses what is damaged. Primary entries of other kinds (volume
// GUID, padding, unknown ones) are stepped over. The end-of-directory entry sets EndSeen; past it
// only whole sets whose checksum holds are taken, marked AfterEnd and deleted (a stray zeroed
// entry must not hide the rest of a folder, and the volume itself no longer lists them).
ExfatDirectoryContent ParseExfatDirectory(ByteSpan data);

} // namespace vos
