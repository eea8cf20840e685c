// What a copy of one file's content is asked to do and how it ends: the destination and size,
// the flags a front end raises while it runs, the progress it reports, and its outcome. Shared by
// the file-system readers that copy files and the code that writes the bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vos {

class OutputFile;

// Flags the front end raises while a file is copied; the copy reads them between blocks.
struct ExtractionControl {
    std::atomic<bool> SkipCurrentFile{false}; // ends the current file, cleared afterwards
    std::atomic<bool> SaveCancelled{false};   // ends the file and the whole save; stays set
};

// Progress of one file (saves only): the file's byte bar and its "written / total Bytes" text.
class ExtractionObserver {
public:
    virtual ~ExtractionObserver() = default;
    virtual void Begin(std::uint64_t /*total*/, std::uint32_t /*step*/) {}
    virtual void Advance(std::uint64_t /*written*/, std::uint64_t /*total*/) {}
    virtual void ShowBytes(std::uint64_t /*written*/, std::uint64_t /*total*/) {}
    virtual void Complete(std::uint64_t /*total*/) {}
};

enum class ExtractStatus {
    Written,      // the whole content was written
    Incomplete,   // the clusters or runs ended before the size: a shorter file was written
    Stopped,      // skipped or cancelled; the output holds what was written
    NoFile,       // nothing to copy (unreadable record, resident data beyond the record, no runs)
    CreateFailed, // the output could not be created
    NoSpace,      // the output ran out of space; SaveCancelled is raised for a save
    WriteFailed,  // another write error; the output is incomplete
    NoParameters, // zero cluster size: nothing can be located
    Unreadable,   // written to its full size, but parts of the medium could not be read: zeros
                  // there (ExtractionRequest::unreadableBytes says how many)
    MediumGone,   // the medium stopped answering while the file was copied; the save ends
};

struct ExtractionRequest {
    std::filesystem::path destination;
    std::string displayName;
    std::uint64_t size = 0;
    std::uint64_t locator = 0; // FAT: first cluster; NTFS: absolute sector of the file record
    bool save = false;         // saves report progress and stop the save when space runs out
    // Filled by the copy: bytes of the file that could not be read from the medium (written as
    // zeros, so every other byte stays at its offset).
    mutable std::uint64_t unreadableBytes = 0;
    // Set by the copy once it has created `destination` (a copy that ends before, on a record
    // that is no file or a name already taken, leaves whatever is there alone).
    mutable bool outputCreated = false;
    // A file the caller opened for the copy (a save's unnamed file, named once it is complete):
    // the copy writes into it instead of creating `destination`, and leaves it open for the caller
    // to name and close. Its failure to open (Ok() false) counts as the create failing.
    OutputFile* output = nullptr;
};

} // namespace vos
