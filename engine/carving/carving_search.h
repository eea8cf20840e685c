// The three carving searches without their windows: Photo Search (GNDR/THDR names, first matching
// record per sector), Video Search and Signature Search (names per extension, every matching
// record). A search runs the general pass and, unless told not to or stopped, the thorough pass,
// writes each carved file below the destination as its bytes arrive, keeps the file-type table
// and tells its observer about every finished file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/carving/carving_engine.h"
#include "engine/carving/definitions.h"
#include "engine/carving/formats/preview_picture.h"
#include "engine/discovery/selection.h" // MsgEndSectorNotAboveStart

namespace vos {

enum class CarvingMode { Photo = 3, Video = 4, Signature = 5 };

struct CarvingModeInfo {
    const char* searchName;   // "Photo", "Video", "Signature"
    const char* summaryEntry; // "Photo Search"
    const char* generalFile;
    const char* advancedFile;
};
const CarvingModeInfo& InfoFor(CarvingMode mode);

inline constexpr const char* ProductFolder = "Vosterine Mobile Phone Recovery";
inline constexpr const char* GeneralPassFolder = "General\\";
inline constexpr const char* ThoroughPassFolder = "Omitted\\";
inline constexpr const char* PhotoGeneralPrefix = "GNDR";
inline constexpr const char* PhotoThoroughPrefix = "THDR";

// Pass descriptions.
inline constexpr const char* MsgPhotoGeneralPass =
    "(Currently performing Search based on:  General Recovery Procedure)";
inline constexpr const char* MsgPhotoThoroughPass =
    "(Currently performing Search based on:  Thorough Scanning Algorithm)";
std::string SearchPassDescription(CarvingMode mode, bool thorough);

// Status lines.
inline constexpr const char* MsgScanRunning =
    "To Stop recovery, click on 'Stop' Button or please wait for the process to be completed.";
inline constexpr const char* MsgScanEnded =
    "To view the recovered Data, please click on 'Open Containing Folder' button. Or Click on "
    "\xE2\x80\x98"
    "Back\xE2\x80\x99 Button to select another disk for recovery.";
inline constexpr const char* MsgSelectExtension =
    "Please select at least one Extension type to continue recovery process?";
// "The results of Primary Scanning are saved in folder: ..." with the search name.
std::string OutputFolderNote(CarvingMode mode);

// One row of the file-type table.
struct FileTypeRow {
    std::string fileTypes;       // extension without dot ("File Types"; Photo: "Extension")
    std::uint64_t found = 0;     // "No. of files found"
    std::string nameOfFile;      // last found file
    std::string pathOfFileSaved; // its output path
    std::uint64_t lastFileNo = 0;
    std::uint64_t count = 0; // files of the running pass
    std::string folderName;
    std::string iconIndex;
};

class FileTypeTable {
public:
    // Row whose "File Types" equals `extension` (no dot) without regard to case; -1 when none.
    int Find(std::string_view extension) const;
    // Appends a row unless one exists; returns its index.
    int Add(std::string extension);
    // Before a pass: "Count" back to 0 and "FolderName" back to the extension.
    void ResetForPass();
    void Clear() { rows_.clear(); }
    std::vector<FileTypeRow>& Rows() { return rows_; }
    const std::vector<FileTypeRow>& Rows() const { return rows_; }

private:
    std::vector<FileTypeRow> rows_;
};

// The type folder of a carved file's name: the text after its last '.', followed by the part
// before that dot that starts at its first '_' (when a '_' stands after the first character).
std::string TypeFolderForName(std::string_view fileName);

// A name taken from the definition files made safe for the local disk: no '/', '\\' or NUL,
// never "." or "..", at most 200 bytes.
std::string SafeNameComponent(std::string_view name);

struct CarvedFileReport {
    CarvingMode mode = CarvingMode::Photo;
    bool thorough = false;
    std::string fileName;
    std::string extension; // without the dot
    std::filesystem::path path;
    std::uint64_t startSector = 0;
    std::uint64_t size = 0;
    bool stopping = false; // finished because the search was stopped
    bool written = false;  // the output file holds all its bytes
    bool damaged = false;  // cut short or partly bad: it may not open whole
    // Up to the first 256 KiB of the file, for a picture preview (Photo Search only).
    std::vector<std::uint8_t> prefix;
    // The small picture the format check made of a whole photo, when it made one (Photo Search).
    PreviewPicture preview;
};

class CarvingSearchObserver : public ScanObserver {
public:
    virtual void OnCarvedFile(const CarvedFileReport& /*report*/) {}
};

struct CarvingSearchOptions {
    std::uint64_t start = 0;
    std::uint64_t end = 0; // inclusive
    bool thorough = true;  // run the thorough pass after the general one
    std::filesystem::path destination;
    std::string deviceName;
    std::uint32_t blocksPerRead = 8;
    // Photo Search only: keep only these extensions (case ignored); empty keeps all.
    std::vector<std::string> photoTypes;
    // Every file runs from its header to the next header (or its type's maximum size), with no
    // format-aware end.
    bool keepTails = false;
};

struct CarvingSearchResult {
    Outcome outcome = Outcome::Completed;
    bool definitionFailed = false; // a definition file could not be opened (see definitionError)
    DefinitionError definitionError;
    bool outputFailed = false;
    std::string outputError; // the first output file that could not be written, with the reason
    bool cancelled = false;  // "Cancel Searching" at the media-removed prompt
    bool thoroughRan = false;
    std::uint64_t generalFound = 0;
    std::uint64_t thoroughFound = 0;
    std::uint64_t damagedFound = 0;    // files of both passes marked damaged
    std::uint64_t thoroughSkipped = 0; // headers the general pass had already recovered
    std::uint64_t unreadableSectors = 0;
};

inline constexpr std::size_t PreviewPrefixBytes = 262144;

class CarvingSearch {
public:
    CarvingSearch(CarvingMode mode, CarvingDefinitions& definitions);

    // Video and Signature Search: fills the extension list from both files (rows kept with their
    // check marks). Photo Search has no extension list; returns true.
    bool PrepareExtensionList(DefinitionError& error);

    // Runs the search. Returns with definitionFailed set (and nothing run past that point) when a
    // definition file cannot be opened.
    CarvingSearchResult Run(const MediumOpener& open, const CarvingSearchOptions& options,
                            CarvingSearchObserver& observer, std::stop_token stop,
                            MediaRemovedPrompt* prompt);

    CarvingMode Mode() const { return mode_; }
    const FileTypeTable& Table() const { return table_; }
    std::uint64_t GeneralFound() const { return generalFound_; }
    std::uint64_t ThoroughFound() const { return thoroughFound_; }
    // destination/Vosterine Mobile Phone Recovery/<Mode> Search/General (or Omitted).
    std::filesystem::path OutputFolder(const std::filesystem::path& destination,
                                       bool thorough) const;

private:
    friend class SearchHooks;
    CarvingMode mode_;
    CarvingDefinitions& definitions_;
    FileTypeTable table_;
    std::uint64_t generalFound_ = 0;
    std::uint64_t thoroughFound_ = 0;
    // The sectors of the general pass's files (start, end past the last; a damaged file only
    // its start sector), sorted by start, with the furthest end up to each: the thorough pass
    // starts no file inside them.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> generalSectors_;
    std::vector<std::uint64_t> generalReach_;
};

} // namespace vos
