#include "engine/carving/carving_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "engine/carving/extension_list.h"
#include "engine/carving/read_ahead.h"
#include "engine/core/progress.h"

namespace vos {

std::string BuildCarvedFileName(std::string_view prefix, std::string_view extension,
                                std::string_view suffix, std::uint64_t counter) {
    if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
    const char* zeros = "";
    if (counter <= 0xFFFFFFFFULL) {
        if (counter < 10)
            zeros = "0000";
        else if (counter < 100)
            zeros = "000";
        else if (counter < 1000)
            zeros = "00";
        else if (counter < 10000)
            zeros = "0";
    }
    std::string name;
    name.reserve(prefix.size() + suffix.size() + extension.size() + 26);
    name.append(prefix).append(zeros).append(std::to_string(counter)).append(suffix);
    name.push_back('.');
    name.append(extension);
    return name;
}

namespace {

// A source the caller owns, handed to a pass without giving it away.
class BorrowedSource final : public SectorSource {
public:
    explicit BorrowedSource(SectorSource& base) : base_(base) {}
    ReadResult Read(std::uint64_t firstSector, MutableByteSpan buffer) override {
        return base_.Read(firstSector, buffer);
    }
    std::uint64_t SectorCount() const override { return base_.SectorCount(); }
    const std::string& Name() const override { return base_.Name(); }

private:
    SectorSource& base_;
};

// With "Apply this action until the searching completes", a block that still cannot be read after
// this many silent retries is taken as zeros and the pass goes on (a medium gone for good must
// not keep the pass retrying forever).
constexpr int SilentRetries = 3;

class PassRunner {
public:
    PassRunner(const CarvingPass& pass, CarvingHooks& hooks, ScanObserver& observer,
               std::stop_token stop, MediaRemovedPrompt* prompt)
        : pass_(pass), hooks_(hooks), observer_(observer), stop_(std::move(stop)), prompt_(prompt),
          index_(pass.definitions ? SignatureIndex(*pass.definitions) : SignatureIndex({}, {})),
          firstOnly_(hooks.FirstMatchOnly()) {}

    CarvingPassResult Run();

private:
    enum class Step { Go, Stop };
    bool OpenMedium();
    bool ReadBlock(std::uint64_t block, MutableByteSpan buffer);
    bool Salvage(std::uint64_t block, MutableByteSpan buffer);
    Step SweepBlock(std::uint64_t block, const std::uint8_t* data);
    void EndOfBlock(std::uint64_t block, const std::uint8_t* data);
    void StartFile(const FileType1& record, std::uint64_t offset, std::uint64_t sector,
                   std::uint64_t indexInSector);
    void FinishEarlier(const std::uint8_t* data, std::uint64_t offset, std::uint64_t sector);
    std::uint64_t ReachHeader(const std::uint8_t* data, std::uint64_t offset, std::uint64_t sector);
    void Resolve(CarvedFile& file);
    std::uint64_t FeedFrom(CarvedFile& file);
    void FeedUpTo(CarvedFile& file, const std::uint8_t* data, std::uint64_t upTo);
    void CutSuspendedWithoutSuccessor();
    void Append(CarvedFile& file, const std::uint8_t* bytes, std::uint64_t count);
    void Give(CarvedFile& file, const std::uint8_t* bytes, std::uint64_t count);
    void Settle(CarvedFile& file, const std::uint8_t* bytes, std::uint64_t count,
                std::uint64_t before);
    void Cut(CarvedFile& file);
    bool Begin(CarvedFile& file);
    void ReportDone(bool stopping);
    void Report(CarvedFile& file, bool stopping);
    void FinishAll(bool stopping);
    void RunPastTheRange(std::uint64_t block);
    bool Formats() const { return !pass_.keepTails; }
    bool StopNow() const { return stopFlag_ || stop_.stop_requested(); }

    struct BegunHere {
        std::string family;
        std::string extension;
    };

    const CarvingPass& pass_;
    CarvingHooks& hooks_;
    ScanObserver& observer_;
    std::stop_token stop_;
    MediaRemovedPrompt* prompt_;
    SignatureIndex index_;
    bool firstOnly_;
    std::unique_ptr<SectorSource> source_;
    std::vector<CarvedFile> pending_;
    bool pendingFlag_ = false;
    bool applyToAll_ = false;
    bool stopFlag_ = false; // set by "Cancel Searching" and by output failures
    CarvingPassResult result_;
    std::uint64_t end_ = 0;           // no file starts past this sector
    std::uint64_t mediumSectors_ = 0; // 0 when the medium's size is not known
    std::uint64_t begunSector_ = UINT64_MAX;
    std::uint64_t nextId_ = 0;
    std::uint64_t insideOf_ = 0;       // the file the current sector's header lies inside
    std::uint64_t block_ = 0;          // the block being swept
    std::vector<BegunHere> begunHere_; // files begun at begunSector_ (one per family and type)
};

bool PassRunner::OpenMedium() {
    int error = 0;
    source_ = pass_.open ? pass_.open(error) : nullptr;
    return source_ != nullptr;
}

// A block that failed to read: open the medium again and read it again; when that fails too,
// read it sector by sector so that one bad sector costs 512 bytes, not the whole block. Returns
// false when nothing of the block can be read (the medium is gone).
bool PassRunner::Salvage(std::uint64_t block, MutableByteSpan buffer) {
    std::fill(buffer.begin(), buffer.end(), 0);
    if (!OpenMedium()) return false;
    if (source_->Read(block, buffer).Ok()) return true;
    std::uint64_t good = 0;
    const std::uint64_t sectors = buffer.size() / SectorSize;
    for (std::uint64_t s = 0; s < sectors; ++s) {
        if (source_->Read(block + s, buffer.subspan(s * SectorSize, SectorSize)).Ok()) ++good;
    }
    if (good == 0) {
        std::fill(buffer.begin(), buffer.end(), 0);
        return false;
    }
    result_.unreadableSectors += sectors - good;
    return true;
}

// Returns false when the pass must stop ("Cancel Searching"). Otherwise the buffer holds the
// block, with zeros where it could not be read.
bool PassRunner::ReadBlock(std::uint64_t block, MutableByteSpan buffer) {
    if (source_ && source_->Read(block, buffer).Ok()) return true;
    int silent = 0;
    for (;;) {
        if (Salvage(block, buffer)) return true;
        if (applyToAll_) {
            if (++silent <= SilentRetries) continue;
            result_.unreadableSectors += buffer.size() / SectorSize;
            return true;
        }
        const MediaRemovedAnswer answer =
            prompt_ ? prompt_->Ask(pass_.deviceName, block) : MediaRemovedAnswer{};
        switch (answer.choice) {
        case MediaRemovedChoice::CancelSearching:
            result_.cancelled = true;
            stopFlag_ = true;
            return false;
        case MediaRemovedChoice::RetryAndContinue:
            applyToAll_ = answer.applyToAll;
            continue;
        case MediaRemovedChoice::Closed:
            result_.unreadableSectors += buffer.size() / SectorSize;
            return true;
        }
    }
}

void PassRunner::Append(CarvedFile& file, const std::uint8_t* bytes, std::uint64_t count) {
    if (count == 0 || stopFlag_) return;
    file.size += count;
    if (!hooks_.AppendData(file, ByteSpan(bytes, count))) {
        result_.outputFailed = true;
        stopFlag_ = true;
    }
}

void PassRunner::Report(CarvedFile& file, bool stopping) {
    if (file.reader && file.reader->Damaged()) file.damaged = true;
    hooks_.ReportCarvedFile(file, stopping);
    ++result_.filesReported;
}

// A finished file that had headers inside it. Whole, it held them: the files they started are
// part of it and are removed. Damaged, it keeps its bytes up to the first of them (as if that
// header had ended it) and they are files of their own.
void PassRunner::Resolve(CarvedFile& f) {
    if (f.inner == 0) return;
    const bool damaged = f.damaged || (f.reader && f.reader->Damaged());
    if (damaged && f.begun && f.size > f.innerAt) {
        if (!hooks_.TruncateFile(f, f.innerAt)) {
            result_.outputFailed = true;
            stopFlag_ = true;
        }
        f.size = f.innerAt;
    }
    for (auto& g : pending_) {
        if (g.insideOf != f.id) continue;
        g.insideOf = 0;
        if (damaged) continue;
        if (g.begun && !g.dropped) hooks_.DiscardFile(g);
        g.done = g.dropped = true;
        g.inner = 0;
    }
    f.inner = 0;
}

// Reports the files whose end is known and forgets the dropped ones, keeping the others in order.
// A file found inside another that still runs waits for that one's end.
void PassRunner::ReportDone(bool stopping) {
    for (std::size_t i = 0; i < pending_.size(); ++i)
        if (pending_[i].done) Resolve(pending_[i]);
    // Pictures waiting for a file that has ended: after a whole one they go on from the sector
    // after it; otherwise they end where they were cut.
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        const CarvedFile& g = pending_[i];
        if (!g.done) continue;
        for (auto& f : pending_) {
            if (!f.suspended || f.waitFor != g.id) continue;
            f.suspended = false;
            const bool whole = g.begun && !g.dropped && !g.damaged &&
                               !(g.reader && g.reader->Damaged()) && g.size > 0;
            if (whole) {
                f.joined = f.resumedNow = true;
                f.reader->Joined();
                f.resumeSector = g.startSector + (g.size + SectorSize - 1) / SectorSize;
                f.startOffset = 0;
            } else {
                Cut(f);
            }
        }
    }
    // A joined picture that its reader does not confirm ends where it was cut.
    for (auto& f : pending_) {
        if (!f.done || !f.joined) continue;
        f.joined = false;
        if ((f.damaged || f.reader->Damaged()) && f.begun && f.size > f.joinAt) {
            if (!hooks_.TruncateFile(f, f.joinAt)) {
                result_.outputFailed = true;
                stopFlag_ = true;
            }
            f.size = f.joinAt;
        }
    }
    auto waiting = [&](const CarvedFile& g) {
        if (g.insideOf == 0) return false;
        for (const auto& f : pending_)
            if (f.id == g.insideOf && !f.done) return true;
        return false;
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        CarvedFile& f = pending_[i];
        if (f.done && !waiting(f)) {
            if (f.begun && !f.dropped) Report(f, stopping);
            continue;
        }
        if (kept != i) pending_[kept] = std::move(f);
        ++kept;
    }
    pending_.resize(kept);
}

void PassRunner::FinishAll(bool stopping) {
    for (auto& f : pending_) {
        f.suspended = false;
        if (f.reader)
            Cut(f);
        else
            f.done = true;
    }
    ReportDone(stopping);
}

// Names the file and begins its sink once its reader has recognised it. Files of one family found
// at one sector are one file: a second one of the same type, or one whose contents belong to
// another record that matched there (a ZIP that holds a document), is dropped. Returns false when
// the file was dropped or its output could not be begun.
bool PassRunner::Begin(CarvedFile& f) {
    const std::string family(f.reader->Family());
    const std::string& refined = f.reader->Refined();
    const std::string extension = refined.empty() ? f.record->extension : "." + refined;
    if (begunSector_ != f.startSector) {
        begunSector_ = f.startSector;
        begunHere_.clear();
    }
    bool duplicate = false;
    for (const auto& b : begunHere_)
        duplicate = duplicate || (b.family == family && EqualsIgnoreCase(b.extension, extension));
    if (!refined.empty()) {
        for (const auto& other : pending_)
            if (&other != &f && !other.done && other.startSector == f.startSector && other.reader &&
                other.reader->Family() == family &&
                EqualsIgnoreCase(other.record->extension, extension))
                duplicate = true;
    }
    if (duplicate) {
        f.done = f.dropped = true;
        std::vector<std::uint8_t>().swap(f.held);
        return false;
    }
    f.extension = extension;
    FileType1 named = *f.record;
    named.extension = extension;
    f.fileName = hooks_.NameNewFile(named);
    begunHere_.push_back({family, extension});
    if (!hooks_.BeginFile(f)) {
        result_.outputFailed = true;
        stopFlag_ = true;
        hooks_.ReportCarvedFile(f, true);
        ++result_.filesReported;
        f.done = f.dropped = true;
        return false;
    }
    f.begun = true;
    return true;
}

// After the reader took `count` bytes (from stream offset `before`): write what belongs to the
// file, hold it while the header is not yet recognised, or drop a file that is not the format.
void PassRunner::Settle(CarvedFile& f, const std::uint8_t* bytes, std::uint64_t count,
                        std::uint64_t before) {
    FormatReader& r = *f.reader;
    const FormatState state = r.State();
    if (state == FormatState::Invalid) {
        // Recognised by size alone and then found not to be the format: keep what was written.
        if (f.begun) f.damaged = true;
        f.done = true;
        f.dropped = !f.begun;
        std::vector<std::uint8_t>().swap(f.held);
        return;
    }
    std::uint64_t keep = state == FormatState::Ended ? r.End() : before + count;
    // A picture tried after another file never loses the piece it had before it.
    if (f.joined && keep < f.joinAt) keep = f.joinAt;
    if (!f.begun) {
        if (state == FormatState::Ended || r.Accepted() || before + count > HoldBytes) {
            if (!Begin(f)) return;
            Append(f, f.held.data(), std::min<std::uint64_t>(f.held.size(), keep));
            std::vector<std::uint8_t>().swap(f.held);
            if (keep > before) Append(f, bytes, std::min(count, keep - before));
        } else if (count > 0) {
            f.held.insert(f.held.end(), bytes, bytes + count);
        }
    } else if (keep > before) {
        Append(f, bytes, std::min(count, keep - before));
    } else if (keep < f.size) {
        if (!hooks_.TruncateFile(f, keep)) {
            result_.outputFailed = true;
            stopFlag_ = true;
        }
        f.size = keep;
    }
    if (state == FormatState::Ended) f.done = true;
}

void PassRunner::Give(CarvedFile& f, const std::uint8_t* bytes, std::uint64_t count) {
    if (f.done || count == 0) return;
    if (!f.reader) return Append(f, bytes, count);
    const std::uint64_t before = f.reader->Position();
    f.reader->Feed(ByteSpan(bytes, count));
    Settle(f, bytes, count, before);
}

// No more bytes come for the file: its reader says where it ends, or that it is cut short.
void PassRunner::Cut(CarvedFile& f) {
    if (f.done) return;
    if (f.reader) {
        const std::uint64_t before = f.reader->Position();
        f.reader->Finish();
        Settle(f, nullptr, 0, before);
    }
    f.done = true;
}

// Where in the current block a file's next bytes begin: after a join, not before the sector
// where it goes on; UINT64_MAX when that lies in a later block.
std::uint64_t PassRunner::FeedFrom(CarvedFile& f) {
    if (f.resumeSector == 0) return f.startOffset;
    if (f.resumeSector >= block_ + CarveBlockSectors) return UINT64_MAX;
    std::uint64_t from = f.startOffset;
    if (f.resumeSector > block_) from = std::max(from, (f.resumeSector - block_) * SectorSize);
    f.resumeSector = 0;
    f.startOffset = from;
    return from;
}

void PassRunner::FeedUpTo(CarvedFile& f, const std::uint8_t* data, std::uint64_t upTo) {
    const std::uint64_t from = FeedFrom(f);
    if (from == UINT64_MAX) return;
    if (upTo > from) Give(f, data + from, upTo - from);
    f.startOffset = std::max(from, upTo);
}

// A picture suspended at a header that started no file is not going on after another file.
void PassRunner::CutSuspendedWithoutSuccessor() {
    bool any = false;
    for (auto& f : pending_) {
        if (!f.suspended || f.waitFor <= nextId_) continue;
        f.suspended = false;
        Cut(f);
        any = true;
    }
    if (any) ReportDone(false);
}

// A header at `offset` of the block ends every file that began in an earlier sector: its data
// runs up to the header (no maximum-size test here). A picture whose reader can go on after the
// file that starts here waits for that file instead.
void PassRunner::FinishEarlier(const std::uint8_t* data, std::uint64_t offset,
                               std::uint64_t sector) {
    for (auto& f : pending_) {
        if (f.startSector == sector || f.done) continue;
        if (!f.reader) {
            if (offset > f.startOffset) Append(f, data + f.startOffset, offset - f.startOffset);
            f.done = true;
        } else if (f.suspended) {
            f.suspended = false; // a second header before the file it waited for ended
            Cut(f);
        } else {
            FeedUpTo(f, data, offset);
            if (!f.done && f.begun && f.reader->CanJoin()) {
                f.suspended = true;
                f.waitFor = nextId_ + 1;
                f.joinAt = f.size;
                continue;
            }
            Cut(f);
        }
    }
    ReportDone(false);
}

// Format-aware carving: the files with readers take the block up to the header. Returns the
// number of a file the header lies inside (its structure, which its reader checks, runs past
// it); the files that do not hold it end here. 0 when it lies inside none.
std::uint64_t PassRunner::ReachHeader(const std::uint8_t* data, std::uint64_t offset,
                                      std::uint64_t sector) {
    std::uint64_t inside = 0;
    for (auto& f : pending_) {
        if (f.startSector == sector || f.done || !f.reader || f.suspended) continue;
        FeedUpTo(f, data, offset);
        if (f.done || !f.reader->VerifiesContent() ||
            f.reader->CoveredUpTo() <= f.reader->Position())
            continue;
        // A file that seems to hold several other files was cut short: it ends at the first.
        if (f.inner == 0) f.innerAt = f.reader->Position();
        if (++f.inner > 2) {
            f.damaged = true;
            f.done = true;
            continue;
        }
        if (inside == 0) inside = f.id;
    }
    if (inside != 0) {
        for (auto& f : pending_) {
            if (f.startSector == sector || f.done || f.id == inside || f.suspended) continue;
            if (f.reader && f.inner > 0) continue; // it holds the header too
            if (!f.reader) {
                if (offset > f.startOffset) Append(f, data + f.startOffset, offset - f.startOffset);
                f.done = true;
            } else {
                Cut(f);
            }
        }
    }
    ReportDone(false);
    return inside;
}

void PassRunner::StartFile(const FileType1& record, std::uint64_t offset, std::uint64_t sector,
                           std::uint64_t indexInSector) {
    CarvedFile f;
    f.extension = record.extension;
    f.maxSize = record.maxSize;
    f.indexInSector = indexInSector;
    f.startOffset = offset;
    f.record = &record;
    f.startSector = sector;
    f.maxSizeBytes = ParseMaxSize(record.maxSize);
    f.id = ++nextId_;
    f.insideOf = insideOf_;
    if (Formats()) f.reader = MakeFormatReader(record.extension);
    if (f.reader) { // named and begun once the reader recognises it
        pending_.push_back(std::move(f));
        return;
    }
    f.fileName = hooks_.NameNewFile(record);
    if (!hooks_.BeginFile(f)) {
        result_.outputFailed = true;
        stopFlag_ = true;
        hooks_.ReportCarvedFile(f, true);
        ++result_.filesReported;
        return;
    }
    f.begun = true;
    pending_.push_back(std::move(f));
}

PassRunner::Step PassRunner::SweepBlock(std::uint64_t block, const std::uint8_t* data) {
    observer_.OnSector(block, pass_.sectors.Last());
    block_ = block;
    for (std::uint64_t s = 0; s < CarveBlockSectors; ++s) {
        if (StopNow()) return Step::Stop;
        const std::uint64_t offset = s * SectorSize;
        const std::uint64_t sector = block + s;
        std::uint64_t started = 0;
        bool seen = false;
        index_.ForEachMatch(data + offset, [&](const FileType1& record) {
            if (!seen) {
                seen = true;
                // Past the range a header still ends the files before it, but starts none.
                const bool skip = sector > end_ || hooks_.SkipHeaderAt(sector);
                insideOf_ = 0;
                if (pendingFlag_) {
                    if (Formats()) insideOf_ = ReachHeader(data, offset, sector);
                    if (insideOf_ == 0) FinishEarlier(data, offset, sector);
                }
                if (skip) return false;
            }
            StartFile(record, offset, sector, started);
            ++started;
            return !firstOnly_ && !stopFlag_;
        });
        if (started > 0) pendingFlag_ = true;
        if (seen && Formats()) CutSuspendedWithoutSuccessor();
    }
    if (StopNow()) return Step::Stop;
    EndOfBlock(block, data);
    return StopNow() ? Step::Stop : Step::Go;
}

// The pending files take the rest of the block. A file without a reader stays within its
// maximum size by the block rule; one with a reader is cut short (damaged) at the larger of its
// maximum size and what its structure says it needs.
void PassRunner::EndOfBlock(std::uint64_t block, const std::uint8_t* data) {
    if (!pendingFlag_) return;
    std::uint64_t valid = CarveBlockBytes; // bytes of the block that lie on the medium
    if (Formats() && mediumSectors_ > block)
        valid = std::min<std::uint64_t>(valid, (mediumSectors_ - block) * SectorSize);
    auto feed = [&](CarvedFile& f) {
        const std::uint64_t from = FeedFrom(f);
        if (from != UINT64_MAX && valid > from) {
            std::uint64_t len = valid - from;
            const std::uint64_t limit = std::max(f.maxSizeBytes, f.reader->CoveredUpTo());
            const std::uint64_t at = f.reader->Position();
            const bool over = at + len > limit;
            if (over) len = limit > at ? limit - at : 0;
            Give(f, data + from, len);
            if (over) Cut(f);
        }
        f.startOffset = 0;
    };
    for (auto& f : pending_) {
        if (f.done || f.suspended) continue;
        f.resumedNow = false;
        if (f.reader) {
            feed(f);
            continue;
        }
        const std::uint64_t tail = CarveBlockBytes - f.startOffset;
        const std::uint64_t len = std::min(tail, f.maxSizeBytes);
        f.bytesTaken = f.bytesTaken > UINT64_MAX - len ? UINT64_MAX : f.bytesTaken + len;
        if (f.bytesTaken > f.maxSizeBytes) {
            f.done = true; // these bytes would take it over its maximum: it ends at the block start
        } else {
            Append(f, data + f.startOffset, len);
            f.startOffset = 0;
            // Cut short by its maximum inside this block: the file is complete. Keeping it open
            // would glue the start of a later block onto it and leave a gap in its bytes.
            f.done = len < tail;
        }
    }
    ReportDone(false);
    // Pictures that go on after a file that ended in this block take the rest of it.
    for (int round = 0; round < 4; ++round) {
        bool any = false;
        for (auto& f : pending_) {
            if (f.done || !f.resumedNow) continue;
            f.resumedNow = false;
            feed(f);
            any = true;
        }
        if (!any) break;
        ReportDone(false);
    }
}

// Files that start inside the range and run past its end: the blocks after it are read, one at
// a time, until every such file has ended (or the medium has).
void PassRunner::RunPastTheRange(std::uint64_t block) {
    std::vector<std::uint8_t> buffer(CarveBlockBytes);
    auto running = [&] {
        for (const auto& f : pending_)
            if (f.reader && !f.done) return true;
        return false;
    };
    while (running() && block < mediumSectors_ && !StopNow()) {
        std::fill(buffer.begin(), buffer.end(), 0);
        if (!source_ || !source_->Read(block, buffer).Ok()) {
            if (!ReadBlock(block, buffer)) return;
        }
        if (SweepBlock(block, buffer.data()) == Step::Stop) return;
        block += CarveBlockSectors;
    }
}

CarvingPassResult PassRunner::Run() {
    observer_.OnStatus(pass_.description);
    const std::uint64_t first = pass_.sectors.First();
    const std::uint64_t last = pass_.sectors.Empty() ? first : pass_.sectors.Last();
    observer_.OnSector(first, last);
    ProgressBar bar;
    bar.SetProgressRange(first, last, CarveBlockSectors);
    observer_.OnProgress(0, bar);

    if (!OpenMedium()) {
        result_.mediumOpened = false;
        const MediaRemovedAnswer answer =
            prompt_ ? prompt_->Ask(pass_.deviceName, first) : MediaRemovedAnswer{};
        if (answer.choice == MediaRemovedChoice::CancelSearching) {
            result_.cancelled = true;
            result_.outcome = Outcome::DeviceError;
            return result_;
        }
        if (answer.choice == MediaRemovedChoice::RetryAndContinue) applyToAll_ = answer.applyToAll;
    }

    const std::uint32_t perRead =
        std::max<std::uint32_t>(1, std::min<std::uint32_t>(pass_.blocksPerRead, 64));
    std::vector<std::uint8_t> buffers[2] = {
        std::vector<std::uint8_t>(std::size_t{perRead} * CarveBlockBytes),
        std::vector<std::uint8_t>(std::size_t{perRead} * CarveBlockBytes)};
    bool stopped = false;
    // Past the end of the medium there is nothing to carve: a range that runs beyond it is cut
    // there (its last block is still read whole), so no file is padded with made-up zeros.
    std::uint64_t end = last;
    if (source_ && source_->SectorCount() > 0 && end >= source_->SectorCount())
        end = source_->SectorCount() - 1;
    end_ = end;
    mediumSectors_ = source_ ? source_->SectorCount() : 0;
    std::uint64_t after = 0; // the first block after the range
    if (!pass_.sectors.Empty() && end >= first) {
        // Blocks left in the range from `b` on (each block start not above the end sector).
        auto blocksLeft = [&](std::uint64_t b) { return (end - b) / CarveBlockSectors + 1; };
        auto chunkOf = [&](int which, std::uint32_t count) {
            return MutableByteSpan(buffers[which].data(), std::size_t{count} * CarveBlockBytes);
        };
        ReadAhead reader; // reads the next chunk while this one is tested and written
        std::uint64_t block = first;
        std::uint32_t count =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(blocksLeft(block), perRead));
        int cur = 0;
        bool issued = source_ != nullptr;
        if (issued) reader.Start(*source_, block, chunkOf(cur, count));
        bool early = false; // the current chunk's result was collected ahead of time
        ReadResult earlyResult;
        for (;;) {
            const bool ok = issued && (early ? earlyResult : reader.Wait()).Ok();
            early = false;
            const std::uint64_t left = blocksLeft(block);
            const std::uint64_t advance = std::uint64_t{count} * CarveBlockSectors;
            const bool more = count < left && end - block >= advance;
            const std::uint64_t nextBlock = more ? block + advance : 0;
            const std::uint32_t nextCount =
                more ? static_cast<std::uint32_t>(
                           std::min<std::uint64_t>(blocksLeft(nextBlock), perRead))
                     : 0;
            bool nextIssued = more && !StopNow() && source_ != nullptr;
            if (nextIssued) reader.Start(*source_, nextBlock, chunkOf(cur ^ 1, nextCount));
            MutableByteSpan chunk = chunkOf(cur, count);
            for (std::uint32_t done = 0; done < count; ++done) {
                const std::uint64_t b = block + std::uint64_t{done} * CarveBlockSectors;
                MutableByteSpan one =
                    chunk.subspan(std::size_t{done} * CarveBlockBytes, CarveBlockBytes);
                if (StopNow()) {
                    stopped = true;
                    break;
                }
                if (!ok) {
                    // Recovery reopens and rereads the medium: the background read must be over.
                    if (nextIssued && !early) {
                        earlyResult = reader.Wait();
                        early = true;
                    }
                    if (!ReadBlock(b, one)) {
                        stopped = true;
                        break;
                    }
                }
                ++result_.blocksSwept;
                if (SweepBlock(b, one.data()) == Step::Stop) {
                    stopped = true;
                    break;
                }
                if (bar.StepProgress(first, last, b)) observer_.OnProgress(0, bar);
            }
            if (stopped || !more) {
                if (nextIssued && !early) reader.Wait();
                after = block + std::uint64_t{count} * CarveBlockSectors;
                break;
            }
            block = nextBlock;
            count = nextCount;
            cur ^= 1;
            issued = nextIssued;
        }
    }
    if (!stopped && Formats() && after > 0) {
        RunPastTheRange(after);
        stopped = StopNow();
    }
    FinishAll(stopped);
    if (!stopped) {
        ProgressBar full; // the range is done: the bar shows its end
        full.SetProgressRange(0, 1, 1);
        full.StepProgress(0, 1, 1);
        observer_.OnProgress(0, full);
    }
    source_.reset();
    if (result_.cancelled)
        result_.outcome = Outcome::DeviceError;
    else if (stopped)
        result_.outcome = Outcome::Stopped;
    return result_;
}

} // namespace

MediumOpener OpenerForPath(std::string path) {
    return [path = std::move(path)](int& error) -> std::unique_ptr<SectorSource> {
        return FileSectorSource::Open(path, &error);
    };
}

MediumOpener OpenerForSource(SectorSource& source) {
    return [&source](int& error) -> std::unique_ptr<SectorSource> {
        error = 0;
        return std::make_unique<BorrowedSource>(source);
    };
}

CarvingPassResult RunCarvingPass(const CarvingPass& pass, CarvingHooks& hooks,
                                 ScanObserver& observer, std::stop_token stop,
                                 MediaRemovedPrompt* prompt) {
    PassRunner runner(pass, hooks, observer, std::move(stop), prompt);
    return runner.Run();
}

} // namespace vos
