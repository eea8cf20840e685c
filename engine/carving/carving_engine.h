// The carving engine: one pass sweeps a sector range block by block, tests every sector start
// against the signature index, and cuts the medium into carved files. A file of a type with a
// format reader ends where its own structure ends (a header that is not that format gives no
// file; a file cut short by the next header or the end of the medium keeps the bytes up to there
// and is marked damaged; a header inside a file's structure starts no file). With keepTails, and
// for types without a reader, a file runs from the sector of its header to the sector of the next
// header, or ends at a block boundary when its type's maximum size would be exceeded. Bytes go to
// the caller's hooks as they are appended, so memory holds one read buffer (and, per file not yet
// recognised, at most HoldBytes) whatever the files' sizes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/carving/definitions.h"
#include "engine/carving/formats/format_reader.h"
#include "engine/carving/signature_index.h"
#include "engine/core/scan_observer.h"
#include "engine/core/sector_range.h"
#include "engine/core/sector_source.h"

namespace vos {

inline constexpr std::uint32_t CarveBlockBytes = 262144; // one block: 512 sectors
inline constexpr std::uint32_t CarveBlockSectors = 512;

// Progress texts of a pass.
inline constexpr const char* FmtSectorsScannedOfTotal = "sectors scanned of total %llu";
inline constexpr const char* FmtCurrentSector = "%llu";

// The media-removed prompt.
inline constexpr const char* MsgMediaRemovedTitle = "Vosterine Mobile Phone Recovery";
inline constexpr const char* MsgMediaRemovedHeading =
    "The selected storage device is no longer available.";
inline constexpr const char* MsgMediaRemovedText =
    "The drive(from which you are trying recover data) either has been removed or no longer "
    "available.";
inline constexpr const char* MsgMediaRemovedAdvice =
    "Make sure that the storage media is connected properly. If you are connecting the storage "
    "media "
    "through a USB hub or extension cable connect the media to system USB ports directly.";
inline constexpr const char* MsgCancelSearching = "Cancel Searching";
inline constexpr const char* MsgRetryAndContinue = "Retry and Continue...";
inline constexpr const char* MsgApplyUntilComplete =
    "Apply this action until the searching completes";

// Returns the file name: prefix, the counter with at least five digits, suffix, '.', extension
// without its leading dot. GNDR00001.JPG, JPG00042.JPG, GNDR123456.JPG.
std::string BuildCarvedFileName(std::string_view prefix, std::string_view extension,
                                std::string_view suffix, std::uint64_t counter);

// A file that has been started and not yet finished.
struct CarvedFile {
    std::string extension;           // the record's extension, with its dot
    std::string maxSize;             // the record's maximum size text
    std::uint64_t indexInSector = 0; // files started earlier in the same sector
    std::string fileName;
    std::string filePath;          // filled by the search's sink
    std::uint64_t startOffset = 0; // where its data begins in the current block; 0 once it runs on

    const FileType1* record = nullptr;
    std::uint64_t startSector = 0;
    std::uint64_t maxSizeBytes = 0;
    std::uint64_t bytesTaken = 0; // counted by the block-end rule against maxSizeBytes
    std::uint64_t size = 0;       // bytes handed to the sink so far
    int sinkHandle = -1;          // the sink's own handle (an output file)
    bool damaged = false;         // cut short or partly bad (see FormatReader::Damaged)

    // Format-aware carving: the file's reader, whether its sink was begun, and the bytes read
    // before its header was recognised.
    std::unique_ptr<FormatReader> reader;
    bool begun = false;
    bool done = false;    // its end is known; it is reported (or dropped) next
    bool dropped = false; // not a file after all: never begun, never reported
    std::vector<std::uint8_t> held;
    // A header found inside this file: where it stands in the file (0: none) and how many.
    std::uint64_t innerAt = 0;
    int inner = 0;
    std::uint64_t id = 0;       // this file's number in the pass
    std::uint64_t insideOf = 0; // the file this one was found inside, while that one runs on
    // A picture cut by another file's header waits for that file's end and goes on after it.
    bool suspended = false;
    std::uint64_t waitFor = 0;      // the number of the file it waits for
    std::uint64_t joinAt = 0;       // its size when it was cut
    std::uint64_t resumeSector = 0; // where its bytes go on (0: where they were)
    bool joined = false;
    bool resumedNow = false;
};

// Bytes a file may run before its reader recognises the header; past this it is kept as it is.
inline constexpr std::uint64_t HoldBytes = 1u << 20;

// What the calling search supplies.
class CarvingHooks {
public:
    virtual ~CarvingHooks() = default;
    // Photo Search keeps only the first matching record of a sector; the others keep all.
    virtual bool FirstMatchOnly() const = 0;
    // The name of a new file of `record` (raises the search's counter).
    virtual std::string NameNewFile(const FileType1& record) = 0;
    // A new file begins: open its sink. False stops the pass (the output cannot be written).
    virtual bool BeginFile(CarvedFile& file) = 0;
    // Bytes appended to the file. False stops the pass.
    virtual bool AppendData(CarvedFile& file, ByteSpan bytes) = 0;
    // The file is finished (its sink must be closed here). `stopping` is true when the pass
    // finishes it because it was stopped.
    virtual void ReportCarvedFile(CarvedFile& file, bool stopping) = 0;
    // The file's end lies before bytes already appended: keep its first `size` bytes.
    virtual bool TruncateFile(CarvedFile& /*file*/, std::uint64_t /*size*/) { return true; }
    // The file, begun and never reported, was part of another file: remove its output.
    virtual void DiscardFile(CarvedFile& /*file*/) {}
    // A header at `sector` starts no file (an earlier pass already recovered one there); it still
    // ends the files before it.
    virtual bool SkipHeaderAt(std::uint64_t /*sector*/) { return false; }
};

// The prompt shown when the medium cannot be opened or read.
enum class MediaRemovedChoice {
    CancelSearching,  // the pass stops
    RetryAndContinue, // open the medium again and read the block again
    Closed,           // neither button: go on with the block as it is (zeros)
};
struct MediaRemovedAnswer {
    MediaRemovedChoice choice = MediaRemovedChoice::CancelSearching;
    bool applyToAll = false; // with RetryAndContinue: later failures retry without asking
};
class MediaRemovedPrompt {
public:
    virtual ~MediaRemovedPrompt() = default;
    // `sector` is the block being read (or the range start when the medium would not open).
    virtual MediaRemovedAnswer Ask(const std::string& device, std::uint64_t sector) = 0;
};

// Opens the medium for a pass; nullptr with `error` (errno) when it cannot.
using MediumOpener = std::function<std::unique_ptr<SectorSource>(int& error)>;
MediumOpener OpenerForPath(std::string path);
// Uses a source the caller owns (tests, partitions already opened).
MediumOpener OpenerForSource(SectorSource& source);

struct CarvingPass {
    MediumOpener open;
    std::string deviceName;  // for the prompt and messages
    SectorRange sectors;     // the sectors searched
    std::string passFolder;  // "General\" or "Omitted\"
    std::string description; // the pass description the search shows
    const DefinitionSet* definitions = nullptr;
    std::uint32_t blocksPerRead = 8; // blocks fetched by one read (one block = 256 KiB)
    // Every file runs to the next header or its maximum size, with no format reader.
    bool keepTails = false;
};

struct CarvingPassResult {
    Outcome outcome = Outcome::Completed;
    bool cancelled = false;    // "Cancel Searching" was chosen at the media-removed prompt
    bool outputFailed = false; // a hook could not write; the pass stopped
    bool mediumOpened = true;
    std::uint64_t filesReported = 0;
    std::uint64_t blocksSwept = 0;
    std::uint64_t unreadableSectors = 0; // read as zeros
};

// Sweeps [start, end] once. No file starts past `end`; a file that starts inside the range may
// run past it (with keepTails, to the end of the last block). Never throws on medium errors;
// stops at the next sector or block when `stop` is requested and hands the pending files, with
// what they hold, to ReportCarvedFile.
CarvingPassResult RunCarvingPass(const CarvingPass& pass, CarvingHooks& hooks,
                                 ScanObserver& observer, std::stop_token stop,
                                 MediaRemovedPrompt* prompt);

} // namespace vos
