/*
 * Runs a carving search as up to two passes of the carving engine, and turns each carved file into
 * an output file, a file-type table row and an observer report. Run clears the search state, fills
 * the table, and calls RunCarvingPass with a new SearchHooks for each pass. The hooks name each
 * file, create it under the pass folder, stream its bytes in through a descriptor, and on report
 * close it and update the table and counters. The general pass records the sector span of each
 * file it reports; before the thorough pass, Run sorts these spans and builds running maximum
 * ends, which SkipHeaderAt uses to start no file inside them. Photo Search takes definitions from
 * the general and advance sets filtered by type, while Video and Signature Search load, per pass,
 * only records whose extension is checked.
 */
#include "engine/carving/carving_search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <unordered_map>

#include "engine/core/file_io.h"

namespace vos {

namespace fs = std::filesystem;

// Photo and Video get their own entries; Signature, and any other value, falls through to the
// signature entry, so a reference to a static is always returned.
const CarvingModeInfo& InfoFor(CarvingMode mode) {
    static const CarvingModeInfo photo{"Photo", "Photo Search", PhotoGeneralFile,
                                       PhotoAdvancedFile};
    static const CarvingModeInfo video{"Video", "Video Search", VideoGeneralFile,
                                       VideoAdvancedFile};
    static const CarvingModeInfo signature{"Signature", "Signature Search", SignatureGeneralFile,
                                           SignatureAdvancedFile};
    switch (mode) {
    case CarvingMode::Photo:
        return photo;
    case CarvingMode::Video:
        return video;
    case CarvingMode::Signature:
        break;
    }
    return signature;
}

std::string SearchPassDescription(CarvingMode mode, bool thorough) {
    // Photo Search uses the fixed pass messages; the other modes build the text from the search
    // name, so Video thorough ends in "Thorough Video Scanning Algorithm)".
    if (mode == CarvingMode::Photo) return thorough ? MsgPhotoThoroughPass : MsgPhotoGeneralPass;
    const std::string name = InfoFor(mode).searchName;
    return thorough ? "(Searching files based on:  Thorough " + name + " Scanning Algorithm)"
                    : "(Searching files based on:  General " + name + " Recovery Procedure)";
}

// The note names both pass folders with the mode's search name, matching the General and Omitted
// folders that OutputFolder builds.
std::string OutputFolderNote(CarvingMode mode) {
    const std::string name = InfoFor(mode).searchName;
    return "The results of Primary Scanning are saved in folder: Vosterine Mobile Phone Recovery "
           ">> " +
           name +
           " Search >> General, in selected location by user and (if selected) Thorough Scanning "
           "results "
           "are saved in folder: Vosterine Mobile Phone Recovery >> " +
           name + " Search >> Omitted, in the same path.";
}

// Linear scan ignoring case, so "jpg" finds a row stored as "JPG"; the first match wins, and Add
// keeps matches unique.
int FileTypeTable::Find(std::string_view extension) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (EqualsIgnoreCase(rows_[i].fileTypes, extension)) return static_cast<int>(i);
    return -1;
}

// Returns the existing index on a case-insensitive match, so no two rows differ only in case; a
// new row starts with its folder name equal to the extension and every count at zero.
int FileTypeTable::Add(std::string extension) {
    const int found = Find(extension);
    if (found >= 0) return found;
    FileTypeRow row;
    row.folderName = extension;
    row.fileTypes = std::move(extension);
    rows_.push_back(std::move(row));
    return static_cast<int>(rows_.size() - 1);
}

// Only the per-pass count and folder name reset; found, lastFileNo and the last file's name and
// path carry over, so Video and Signature numbering runs on into the thorough pass.
void FileTypeTable::ResetForPass() {
    for (auto& r : rows_) {
        r.count = 0;
        r.folderName = r.fileTypes;
    }
}

// Example: "abc_12.JPG" gives "JPG" plus "_12", that is "JPG_12"; "_x.jpg" gives "jpg" because the
// '_' search starts at index 1; a name with no dot comes back whole.
std::string TypeFolderForName(std::string_view fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return std::string(fileName);
    std::string folder(fileName.substr(dot + 1));
    const std::string_view stem = fileName.substr(0, dot);
    const auto underscore = stem.find('_', 1);
    if (underscore != std::string_view::npos) folder += stem.substr(underscore);
    return folder;
}

// The name is cut to 200 bytes before separators and NUL become '_'; an empty result becomes "_"
// and "." or ".." get a leading '_', so the component never names the folder itself or its parent,
// e.g. "a/b" gives "a_b".
std::string SafeNameComponent(std::string_view name) {
    std::string out;
    for (char c : name.substr(0, 200))
        out.push_back((c == '/' || c == '\\' || c == '\0') ? '_' : c);
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

namespace {

// Only one leading dot is removed, so "..jpg" gives ".jpg".
std::string WithoutDot(std::string_view extension) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    return std::string(extension);
}

} // namespace

// The hooks of one pass of a search: names, output files, counters, reports.
class SearchHooks final : public CarvingHooks {
public:
    // The hooks keep references to the search, observer and result, so they must not outlive Run,
    // which makes one per pass.
    SearchHooks(CarvingSearch& search, bool thorough, fs::path passFolder,
                CarvingSearchObserver& observer, CarvingSearchResult& result)
        : search_(search), thorough_(thorough), passFolder_(std::move(passFolder)),
          observer_(observer), result_(result) {}
    // Closes every descriptor still registered in prefixes_, that is, files begun but neither
    // reported nor discarded when the pass ended.
    ~SearchHooks() override {
        for (auto& [fd, prefix] : prefixes_) ::close(fd);
    }

    // Photo Search takes the first matching record per sector; the other modes take every match.
    bool FirstMatchOnly() const override { return search_.mode_ == CarvingMode::Photo; }

    // Photo names use this pass's counter with the GNDR or THDR prefix, so numbering restarts at 1
    // each pass; other modes count per extension row in lastFileNo, which ResetForPass keeps, so
    // numbers continue across passes. The extension is made path-safe before it enters the name.
    std::string NameNewFile(const FileType1& record) override {
        const std::string extension = SafeNameComponent(WithoutDot(record.extension));
        if (search_.mode_ == CarvingMode::Photo) {
            ++fileCounter_;
            return BuildCarvedFileName(thorough_ ? PhotoThoroughPrefix : PhotoGeneralPrefix,
                                       extension, "", fileCounter_);
        }
        auto& rows = search_.table_.Rows();
        const int row = search_.table_.Add(WithoutDot(record.extension));
        auto& r = rows[static_cast<std::size_t>(row)];
        ++r.lastFileNo;
        return BuildCarvedFileName(extension, extension, "", r.lastFileNo);
    }

    // Photo files go to their table row's folder name, or the bare extension when no row matches;
    // other modes derive the folder from the file name. madeFolders_ limits folder creation to
    // once per folder per pass.
    bool BeginFile(CarvedFile& file) override {
        std::string typeFolder;
        if (search_.mode_ == CarvingMode::Photo) {
            const int row = search_.table_.Find(WithoutDot(file.extension));
            typeFolder = row >= 0 ? search_.table_.Rows()[static_cast<std::size_t>(row)].folderName
                                  : WithoutDot(file.extension);
        } else {
            typeFolder = TypeFolderForName(file.fileName);
        }
        const fs::path folder = passFolder_ / SafeNameComponent(typeFolder);
        if (!madeFolders_.count(folder.string())) {
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (ec) return Fail(folder, ec.value());
            madeFolders_.insert(folder.string());
        }
        const fs::path path = folder / file.fileName;
        // Created exclusively: a file or link already there (the folder is new to this search)
        // is reported, never followed nor truncated.
        int error = 0;
        const int fd = CreateNewFile(path, error);
        if (fd < 0) return Fail(path, error);
        file.filePath = path.string();
        file.sinkHandle = fd;
        // Registers the descriptor with an empty prefix so TruncateFile, ReportCarvedFile and the
        // destructor find it.
        prefixes_[fd];
        return true;
    }

    bool AppendData(CarvedFile& file, ByteSpan bytes) override {
        if (file.sinkHandle < 0) return false;
        if (search_.mode_ == CarvingMode::Photo) {
            auto& prefix = prefixes_[file.sinkHandle];
            // Only Photo files keep a preview prefix, capped at PreviewPrefixBytes: with 262000
            // bytes kept and 1000 arriving, room is 144 and only those 144 are copied, while all
            // 1000 are written.
            const std::size_t room =
                PreviewPrefixBytes - std::min(PreviewPrefixBytes, prefix.size());
            const std::size_t take = std::min(room, bytes.size());
            prefix.insert(prefix.end(), bytes.begin(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(take));
        }
        // WriteAll returns a nonzero errno on failure, which Fail records before returning false.
        if (const int error = WriteAll(file.sinkHandle, bytes.data(), bytes.size()))
            return Fail(file.filePath, error);
        return true;
    }

    bool TruncateFile(CarvedFile& file, std::uint64_t size) override {
        if (file.sinkHandle < 0) return false;
        if (::ftruncate(file.sinkHandle, static_cast<off_t>(size)) != 0)
            return Fail(file.filePath, errno);
        // Moving the offset to the new size makes later appends continue at the cut instead of
        // past it; a kept prefix longer than the new size is trimmed to match.
        if (::lseek(file.sinkHandle, static_cast<off_t>(size), SEEK_SET) < 0)
            return Fail(file.filePath, errno);
        auto it = prefixes_.find(file.sinkHandle);
        if (it != prefixes_.end() && it->second.size() > size) it->second.resize(size);
        return true;
    }

    bool SkipHeaderAt(std::uint64_t sector) override {
        if (!thorough_) return false;
        const auto& done = search_.generalSectors_;
        // upper_bound with (sector, UINT64_MAX) lands past every span starting at or before
        // sector, so the entry before it is the last such span.
        auto it = std::upper_bound(done.begin(), done.end(), std::make_pair(sector, UINT64_MAX));
        if (it == done.begin()) return false;
        const auto index = static_cast<std::size_t>(it - done.begin()) - 1;
        // The running reach tells whether any earlier span extends past sector. With spans
        // (10,14),(12,13) and reach 14,14: sector 13 is skipped, sector 14 is not, and sector 5
        // hits begin and is not.
        if (search_.generalReach_[index] <= sector) return false;
        ++result_.thoroughSkipped;
        return true;
    }

    // The partial output is closed and deleted; setting sinkHandle to -1 makes later AppendData or
    // TruncateFile calls on this file return false and a second discard do nothing.
    void DiscardFile(CarvedFile& file) override {
        if (file.sinkHandle < 0) return;
        prefixes_.erase(file.sinkHandle);
        ::close(file.sinkHandle);
        file.sinkHandle = -1;
        ::unlink(file.filePath.c_str());
    }

    // written is true only while an output file is open and turns false if closing it fails. The
    // row is found again through Add, because a file's extension may have no row yet.
    void ReportCarvedFile(CarvedFile& file, bool stopping) override {
        CarvedFileReport report;
        report.written = file.sinkHandle >= 0;
        if (file.sinkHandle >= 0) {
            auto it = prefixes_.find(file.sinkHandle);
            if (it != prefixes_.end()) {
                report.prefix = std::move(it->second);
                prefixes_.erase(it);
            }
            if (::close(file.sinkHandle) != 0) report.written = Fail(file.filePath, errno);
            file.sinkHandle = -1;
        }
        if (thorough_)
            ++search_.thoroughFound_;
        else
            ++search_.generalFound_;
        const std::string extension = WithoutDot(file.extension);
        const int row = search_.table_.Add(extension);
        auto& r = search_.table_.Rows()[static_cast<std::size_t>(row)];
        ++r.found;
        ++r.count;
        r.nameOfFile = file.fileName;
        r.pathOfFileSaved = file.filePath;
        report.mode = search_.mode_;
        report.thorough = thorough_;
        report.fileName = file.fileName;
        report.extension = extension;
        report.path = file.filePath;
        report.startSector = file.startSector;
        report.size = file.size;
        report.stopping = stopping;
        report.damaged = file.damaged;
        if (search_.mode_ == CarvingMode::Photo && !file.damaged && file.reader)
            if (const PreviewPicture* preview = file.reader->Preview()) report.preview = *preview;
        if (file.damaged) ++result_.damagedFound;
        // Only the general pass records spans. A whole file covers its size rounded up to 512-byte
        // sectors, at least one: 1000 bytes from sector 100 gives (100,102). A damaged file, or
        // one without a reader, covers only its start sector.
        if (!thorough_) {
            const std::uint64_t sectors = file.damaged || !file.reader
                                              ? 1
                                              : std::max<std::uint64_t>(1, (file.size + 511) / 512);
            search_.generalSectors_.emplace_back(file.startSector, file.startSector + sectors);
        }
        observer_.OnCarvedFile(report);
        // The count sent is the row's running total across both passes, not the per-pass count.
        observer_.OnCount(r.fileTypes, r.found);
    }

private:
    // Keeps only the first failure's path and errno text; it always returns false, so callers can
    // return its value directly.
    bool Fail(const fs::path& path, int error) {
        if (!result_.outputFailed) {
            result_.outputFailed = true;
            result_.outputError = path.string() + ": " + std::strerror(error);
        }
        return false;
    }

    CarvingSearch& search_;
    bool thorough_;
    fs::path passFolder_;
    CarvingSearchObserver& observer_;
    CarvingSearchResult& result_;
    // Photo file number for this pass only; each new hooks object starts it at 0.
    std::uint64_t fileCounter_ = 0;
    // Folders already created in this pass, keyed by path string.
    std::set<std::string> madeFolders_;
    // Open output descriptors mapped to the bytes kept for a preview; every begun file gets an
    // entry, but only Photo Search fills it.
    std::unordered_map<int, std::vector<std::uint8_t>> prefixes_;
};

CarvingSearch::CarvingSearch(CarvingMode mode, CarvingDefinitions& definitions)
    : mode_(mode), definitions_(definitions) {}

// Photo Search has no extension list; other modes read their general file, then their advanced
// file, inserting from row 0.
bool CarvingSearch::PrepareExtensionList(DefinitionError& error) {
    if (mode_ == CarvingMode::Photo) return true;
    const auto& info = InfoFor(mode_);
    return definitions_.FillExtensionList(info.generalFile, info.advancedFile, 0, error);
}

// Example: destination /out, Video, thorough gives /out/ProductFolder/Video Search/Omitted, with
// ProductFolder's text in its place.
fs::path CarvingSearch::OutputFolder(const fs::path& destination, bool thorough) const {
    return destination / ProductFolder / (std::string(InfoFor(mode_).searchName) + " Search") /
           (thorough ? "Omitted" : "General");
}

namespace {

// An empty type list returns the whole set; otherwise a record is kept at most once when its
// extension, minus one leading dot and ignoring case, matches any listed type, and Add rebuilds
// the positions for the kept records.
DefinitionSet FilterByType(const DefinitionSet& set, const std::vector<std::string>& types) {
    if (types.empty()) return set;
    DefinitionSet out;
    for (const auto& r : set.types) {
        const std::string ext = WithoutDot(r.extension);
        for (const auto& t : types) {
            if (EqualsIgnoreCase(ext, WithoutDot(t))) {
                out.Add(r);
                break;
            }
        }
    }
    return out;
}

} // namespace

CarvingSearchResult CarvingSearch::Run(const MediumOpener& open,
                                       const CarvingSearchOptions& options,
                                       CarvingSearchObserver& observer, std::stop_token stop,
                                       MediaRemovedPrompt* prompt) {
    // All per-search state is cleared first, so a CarvingSearch can run again without table rows,
    // counts or spans from the last run.
    CarvingSearchResult result;
    table_.Clear();
    generalFound_ = thoroughFound_ = 0;
    generalSectors_.clear();
    generalReach_.clear();
    // A range whose end is not above its start is refused with a message and a Stopped outcome
    // before any pass or output.
    if (options.end <= options.start) {
        observer.OnMessage(MsgEndSectorNotAboveStart);
        result.outcome = Outcome::Stopped;
        return result;
    }
    const auto& info = InfoFor(mode_);
    observer.OnStatus(MsgScanRunning);

    // Runs one pass and returns true only if it completed; a non-completed outcome is stored in
    // result, so a later pass's outcome overwrites an earlier one.
    auto runPass = [&](bool thorough, const DefinitionSet& set) {
        if (thorough) table_.ResetForPass();
        CarvingPass pass;
        pass.open = open;
        pass.deviceName = options.deviceName;
        pass.sectors = SectorRange::Closed(options.start, options.end);
        pass.passFolder = thorough ? ThoroughPassFolder : GeneralPassFolder;
        pass.description = SearchPassDescription(mode_, thorough);
        pass.definitions = &set;
        pass.blocksPerRead = options.blocksPerRead;
        pass.keepTails = options.keepTails;
        // Before the thorough pass, the general spans are sorted by start and each gets the
        // furthest end up to it: (10,14),(12,13),(20,21) give reach 14,14,21.
        if (thorough) {
            std::sort(generalSectors_.begin(), generalSectors_.end());
            generalReach_.clear();
            std::uint64_t reach = 0;
            for (const auto& [first, past] : generalSectors_)
                generalReach_.push_back(reach = std::max(reach, past));
        }
        // The hooks live only for this call, so any descriptors left open are closed before the
        // next pass starts.
        SearchHooks hooks(*this, thorough, OutputFolder(options.destination, thorough), observer,
                          result);
        const CarvingPassResult r = RunCarvingPass(pass, hooks, observer, stop, prompt);
        result.unreadableSectors += r.unreadableSectors;
        if (r.cancelled) result.cancelled = true;
        if (r.outcome != Outcome::Completed) result.outcome = r.outcome;
        return r.outcome == Outcome::Completed;
    };

    if (mode_ == CarvingMode::Photo) {
        const DefinitionSet general = FilterByType(definitions_.GeneralTypes(), options.photoTypes);
        const DefinitionSet advance = FilterByType(definitions_.AdvanceTypes(), options.photoTypes);
        // Filling the table in definition order gives every type a row, with zero counts, before
        // any file is found; records with an empty extension are left out.
        for (const DefinitionSet* set : {&general, &advance})
            for (const auto& r : set->types)
                if (!WithoutDot(r.extension).empty()) table_.Add(WithoutDot(r.extension));
        const bool done = runPass(false, general);
        // The thorough pass runs only after a completed general pass, when asked for and not
        // stopped.
        if (done && options.thorough && !stop.stop_requested()) {
            result.thoroughRan = true;
            runPass(true, advance);
        }
    } else {
        auto& list = definitions_.Extensions();
        // Checked extensions are added upper-cased; with none checked there is nothing to search.
        for (const auto& row : list.Rows())
            if (row.checked) table_.Add(ToUpperAscii(row.extension));
        if (table_.Rows().empty()) {
            observer.OnMessage(MsgSelectExtension);
            result.outcome = Outcome::Stopped;
            return result;
        }
        auto& search = definitions_.SearchTypes();
        // The search set is emptied before each load and after each pass, so general and advanced
        // records never mix.
        search.Clear();
        if (!definitions_.LoadSearchDefinitions(info.generalFile, result.definitionError)) {
            result.definitionFailed = true;
            return result;
        }
        const bool done = runPass(false, search);
        search.Clear();
        if (done && options.thorough && !stop.stop_requested()) {
            if (!definitions_.LoadSearchDefinitions(info.advancedFile, result.definitionError)) {
                result.definitionFailed = true;
                search.Clear();
                // On a failed advanced load only generalFound is filled; thoroughFound keeps its
                // zero.
                result.generalFound = generalFound_;
                return result;
            }
            // The thorough pass is skipped when no checked extension has an advanced record.
            if (!search.types.empty()) {
                result.thoroughRan = true;
                runPass(true, search);
            }
            search.Clear();
        }
    }
    result.generalFound = generalFound_;
    result.thoroughFound = thoroughFound_;
    // An output failure turns a completed outcome into Stopped; other outcomes stay.
    if (result.outputFailed && result.outcome == Outcome::Completed)
        result.outcome = Outcome::Stopped;
    observer.OnStatus(MsgScanEnded);
    return result;
}

} // namespace vos
