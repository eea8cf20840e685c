// The byte layout of recovery logs (".VKD"): little-endian numbers, counted UTF-16 texts and raw
// UTF-16 lines, in a fixed field order shared by Basic and Deep logs. This module converts between
// that layout and a plain document; building the document from a finished scan, and placing a
// loaded outline into the result tree, belong to the search flows.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/byte_cursor.h"
#include "engine/partitions/partition_params.h"

namespace vos {

inline constexpr std::uint32_t LogModeBasic = 1;
inline constexpr std::uint32_t LogModeDeep = 2;

// The folder record written after an outline line (a FolderNode's fields in log order).
struct LogNodeRecord {
    std::string name;
    std::uint32_t self = 0;
    std::uint32_t parent = 0;
    std::uint64_t date = 0;
    std::uint64_t time = 0;
    std::uint32_t deleted = 0;
    std::uint64_t cluster0Start = 0; // Deep logs only
    bool operator==(const LogNodeRecord&) const = default;
};

// One node of the tree outline in pre-order. Depth 0 is the top node "Root"; a child of "Root" has
// depth 1. A node without a record is written with an all-zero record (empty name).
struct LogOutlineNode {
    int depth = 0;
    std::string text;
    std::optional<LogNodeRecord> record;
    bool operator==(const LogOutlineNode&) const = default;
};

// The drive block: "PHY" with the disk's signature text and index, or "LOG" with the volume path
// and the volume's end sector.
struct LogDriveBlock {
    std::string tag;      // LogTagPhysical or LogTagLogical
    std::string identity; // PHY: DiskSignatures text; LOG: volume path
    std::uint16_t diskIndex = 0;
    std::uint64_t volumeEndSector = 0;
    bool operator==(const LogDriveBlock&) const = default;
};

using LogFoundFileSystemRow = std::array<std::string, 12>;
using LogNtfsRow = std::array<std::string, 6>;
using LogDeepDriveRow = std::array<std::string, 6>;

// The kind a log's file-system text names; None for a text that names none (the checks refuse
// such a log before anything is read with it).
inline FileSystemKind LoggedFileSystem(std::string_view name) {
    return ParseFileSystemName(name).value_or(FileSystemKind::None);
}

// The document holds the file-system fields as the log stores them, so that a log naming an
// unknown file system can be reported with that name.
struct RecoveryLogDocument {

    std::string selectionKind;     // 1
    std::string selectionIdentity; // 3 (not used when loading)
    std::uint32_t mode = LogModeBasic;
    LogDriveBlock drive;                                 // 5
    std::uint16_t diskIndexCopy = 0;                     // 6
    std::uint32_t selectionFlag = 0;                     // 7
    std::string fileSystem;                              // 8
    std::string searchMode;                              // 9
    std::uint64_t startSector = 0;                       // 10
    std::uint64_t endSector = 0;                         // 11
    std::uint64_t propertiesStartSector = 0;             // 12
    std::uint64_t propertiesEndSector = 0;               // 13
    PartitionParams params;                              // 14-25
    PartitionParams scanParams;                          // 26-37
    std::string scanFileSystem;                          // 38
    std::vector<LogFoundFileSystemRow> foundFileSystems; // 39 (Deep FAT)
    std::uint64_t nodeCount = 0;                         // 40
    std::vector<LogOutlineNode> outline;                 // 41, outline[0] is "Root"
    std::vector<LogNtfsRow> ntfsRows;                    // 43 (NTFS)
    std::uint32_t ntfsCounter = 0;                       // 44
    std::vector<LogDeepDriveRow> deepDriveRows;          // 45 (Deep NTFS)

    bool IsDeep() const { return mode == LogModeDeep; }
    bool HasDeepFatBlock() const {
        return IsDeep() && LoggedFileSystem(fileSystem) != FileSystemKind::Ntfs;
    }
    bool HasNtfsRows() const { return LoggedFileSystem(scanFileSystem) == FileSystemKind::Ntfs; }
    bool operator==(const RecoveryLogDocument&) const = default;
};

// The bytes of a log for `doc`. Sector fields stored as 32 bits keep their low 32 bits.
std::vector<std::uint8_t> EncodeRecoveryLog(const RecoveryLogDocument& doc);

// Writes the log to a temporary file beside `path` and renames it over `path` only once it is
// complete, so a failed write never destroys an earlier good log. Returns false with the
// system's words for the error in `error`.
bool WriteRecoveryLogFile(const std::filesystem::path& path, const RecoveryLogDocument& doc,
                          std::string* error);

// Reads a log in the order the loader needs: the head (kind, magic, mode), the drive block, then
// the body. Every count and length is checked against the bytes that remain before anything is
// allocated; a read past the end makes the step fail.
class RecoveryLogReader {
public:
    explicit RecoveryLogReader(std::vector<std::uint8_t> bytes)
        : bytes_(std::make_unique<const std::vector<std::uint8_t>>(std::move(bytes))),
          cursor_(*bytes_) {}
    // Reads the bytes of `path`; false when it cannot be opened.
    static std::optional<RecoveryLogReader> Open(const std::filesystem::path& path);

    enum class HeadResult { Ok, BadMagic, Truncated };
    // Fields 1 to 4 into `doc`.
    HeadResult ReadHead(RecoveryLogDocument& doc);
    // Field 5. False when the file ends inside it.
    bool ReadDriveBlock(RecoveryLogDocument& doc);
    // Fields 6 to 45. False when the file ends early or a text is malformed; what was read
    // before the error (outline nodes included) stays in `doc`.
    bool ReadBody(RecoveryLogDocument& doc);

private:
    bool ReadU16(std::uint16_t& v);
    bool ReadU32(std::uint32_t& v);
    bool ReadU64(std::uint64_t& v);
    bool ReadText(std::string& text);
    bool ReadLine(std::string& line);
    bool ReadParams(PartitionParams& p);
    bool ReadRecord(LogNodeRecord& r, bool deep);
    template <std::size_t N> bool ReadRow(std::array<std::string, N>& row);

    // On the heap, so that the cursor's view of them survives moving the reader.
    std::unique_ptr<const std::vector<std::uint8_t>> bytes_;
    ByteCursor cursor_;
};

// Loads a whole log in one go (head, drive block and body), for tools and tests.
enum class LogLoadStatus { Ok, CannotOpen, BadMagic, Corrupt };
LogLoadStatus LoadRecoveryLogDocument(const std::filesystem::path& path, RecoveryLogDocument& doc);

} // namespace vos
