// Signature definition files: the six text files beside the executable that say which header
// bytes mark a file type, where in the first sector they stand, the type's extension, its largest
// size and its description. This module reads them into record lists and the extension list.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/carving/extension_list.h"

namespace vos {

inline constexpr int MaxSignatureBytes = 50;

// The six files. Names carry no folder; the readers put the data folder in front of them.
inline constexpr const char* PhotoGeneralFile = "VKDExt2.dll";
inline constexpr const char* PhotoAdvancedFile = "VKDExt2Adv.dll";
inline constexpr const char* VideoGeneralFile = "VKDVideo.dll";
inline constexpr const char* VideoAdvancedFile = "VKDVideoAdv.dll";
inline constexpr const char* SignatureGeneralFile = "VKDSig.dll";
inline constexpr const char* SignatureAdvancedFile = "VKDSigAdv.dll";

// Which photo pair LoadDefinitionFile fills.
inline constexpr const char* KindGeneral = "General";
inline constexpr const char* KindAdvance = "Advance";

// Shown (followed by the system's reason) when a definition file cannot be opened; the program
// then ends with exit code 0.
inline constexpr const char* MsgCouldntOpenSourceFile = "Couldn't open source file: ";

// One signature record. Two records are equal when position and firstByte are equal.
struct FileType1 {
    std::int32_t position = 0;  // 1-based offset of the signature inside the first sector
    std::int32_t firstByte = 0; // value of the first signature byte
    std::array<std::int32_t, MaxSignatureBytes> signature{};
    std::int32_t signatureLength = 0; // pieces of the hex text; may exceed 50 (never matches then)
    std::string extension;            // ".JPG"
    std::string maxSize;              // decimal text, read as 64 bits where used
    std::string signatureHex;         // line 3 in upper case

    bool operator==(const FileType1& other) const {
        return position == other.position && firstByte == other.firstByte;
    }
    // True when the record can ever match: 1 to 50 signature bytes that lie wholly inside the
    // 512-byte sector. Other records stay in the lists but are never compared.
    bool Usable() const;
};

// A record list with the distinct positions of its records in order of first appearance.
struct DefinitionSet {
    std::vector<FileType1> types;
    std::vector<int> positions;
    void Clear() {
        types.clear();
        positions.clear();
    }
    // Appends the record and its position (when new).
    void Add(const FileType1& record);
};

// --- Value readers (the grammar of the files) -------------------------------------------------

// The text after the last ':' of a line, surrounding white space removed (the whole line when it
// has no ':').
std::string LineValue(std::string_view line);
// Decimal integer as the C library's wtol reads it: leading blanks, a sign, digits up to the first
// other character; 0 without digits. Saturates instead of overflowing.
std::int64_t ReadDecimal(std::string_view text);
// Line 2 (maximum size) as an unsigned 64-bit number; negative text reads as 0.
std::uint64_t ParseMaxSize(std::string_view text);
// Fills signatureHex, signature, signatureLength and firstByte from the hex text of line 3.
void ConvertSignature(std::string_view hexText, FileType1& record);

// Splits definition-file text into lines: a line ends at '\n', one '\r' before it is dropped; a
// last line without '\n' counts. Reading past the last line gives empty text.
class DefinitionLines {
public:
    explicit DefinitionLines(std::string text) : text_(std::move(text)) {}
    // Returns false (and leaves `line` empty) at the end of the text.
    bool Next(std::string& line);
    // A line that is not there reads as empty text.
    std::string NextOrEmpty();

private:
    std::string text_;
    std::size_t pos_ = 0;
};

// Reads lines 2 to 6 of a record whose line 1 value is `extension`.
FileType1 ReadRecord(std::string extension, DefinitionLines& lines);

// Parses a whole file's text into `set` (appending). Used by tests and the readers.
void ParseDefinitions(std::string text, DefinitionSet& set);

// --- The readers ------------------------------------------------------------------------------

// What went wrong when a definition file could not be read.
struct DefinitionError {
    std::filesystem::path path;
    int error = 0; // errno
    // "Couldn't open source file: " + the system's reason and the path.
    std::string Message() const;
};

// The definition lists the program keeps for its whole run, and the folder they are read from.
class CarvingDefinitions {
public:
    explicit CarvingDefinitions(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {}

    // Photo reader: appends every record of `fileName` to the general pair for kind "General",
    // to the advanced pair for "Advance"; any other kind reads the file and keeps nothing.
    // Returns false with `error` filled when the file cannot be opened.
    bool LoadDefinitionFile(std::string_view fileName, std::string_view kind,
                            DefinitionError& error);

    // Adds every extension of both files that the list lacks, in upper case, checked, with the
    // description of its first record; rows already listed keep their check marks.
    bool FillExtensionList(std::string_view generalFile, std::string_view advancedFile,
                           int firstRow, DefinitionError& error);

    // Appends to the search pair the records of `fileName` whose extension row is checked.
    bool LoadSearchDefinitions(std::string_view fileName, DefinitionError& error);

    DefinitionSet& GeneralTypes() { return general_; }
    DefinitionSet& AdvanceTypes() { return advance_; }
    DefinitionSet& SearchTypes() { return search_; }
    ExtensionList& Extensions() { return extensions_; }
    const std::filesystem::path& DataDir() const { return dataDir_; }
    std::filesystem::path PathOf(std::string_view fileName) const;

private:
    bool ReadWhole(std::string_view fileName, std::string& text, DefinitionError& error) const;
    std::filesystem::path dataDir_;
    DefinitionSet general_;
    DefinitionSet advance_;
    DefinitionSet search_;
    ExtensionList extensions_;
};

// The folder that holds the definition files: beside the running executable, or
// ../share/vosterine when only that one holds them.
std::filesystem::path FindDataDirectory();

} // namespace vos
