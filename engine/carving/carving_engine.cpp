#include "engine/carving/carving_engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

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
    void EndOfBlock(const std::uint8_t* data);
    void StartFile(const FileType1& record, std::uint64_t offset, std::uint64_t sector,
                   std::uint64_t indexInSector);
    void FinishEarlier(const std::uint8_t* data, std::uint64_t offset, std::uint64_t sector);
    void Append(CarvedFile& file, const std::uint8_t* bytes, std::uint64_t count);
    void Report(CarvedFile& file, bool stopping);
    void FinishAll(bool stopping);
    bool StopNow() const { return stopFlag_ || stop_.stop_requested(); }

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
    if (count == 0) return;
    file.size += count;
    if (!hooks_.AppendData(file, ByteSpan(bytes, count))) {
        result_.outputFailed = true;
        stopFlag_ = true;
    }
}

void PassRunner::Report(CarvedFile& file, bool stopping) {
    hooks_.ReportCarvedFile(file, stopping);
    ++result_.filesReported;
}

void PassRunner::FinishAll(bool stopping) {
    for (auto& f : pending_) Report(f, stopping);
    pending_.clear();
}

// A header at `offset` of the block ends every file that began in an earlier sector: its data
// runs up to the header (no maximum-size test here).
void PassRunner::FinishEarlier(const std::uint8_t* data, std::uint64_t offset,
                               std::uint64_t sector) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        CarvedFile& f = pending_[i];
        if (f.startSector == sector) {
            if (kept != i) pending_[kept] = std::move(f);
            ++kept;
            continue;
        }
        if (offset > f.startOffset) Append(f, data + f.startOffset, offset - f.startOffset);
        Report(f, false);
    }
    pending_.resize(kept);
}

void PassRunner::StartFile(const FileType1& record, std::uint64_t offset, std::uint64_t sector,
                           std::uint64_t indexInSector) {
    CarvedFile f;
    f.extension = record.extension;
    f.maxSize = record.maxSize;
    f.indexInSector = indexInSector;
    f.fileName = hooks_.NameNewFile(record);
    f.startOffset = offset;
    f.record = &record;
    f.startSector = sector;
    f.maxSizeBytes = ParseMaxSize(record.maxSize);
    if (!hooks_.BeginFile(f)) {
        result_.outputFailed = true;
        stopFlag_ = true;
        hooks_.ReportCarvedFile(f, true);
        ++result_.filesReported;
        return;
    }
    pending_.push_back(std::move(f));
}

PassRunner::Step PassRunner::SweepBlock(std::uint64_t block, const std::uint8_t* data) {
    observer_.OnSector(block, pass_.end);
    for (std::uint64_t s = 0; s < CarveBlockSectors; ++s) {
        if (StopNow()) return Step::Stop;
        const std::uint64_t offset = s * SectorSize;
        const std::uint64_t sector = block + s;
        std::uint64_t started = 0;
        index_.ForEachMatch(data + offset, [&](const FileType1& record) {
            if (pendingFlag_) FinishEarlier(data, offset, sector);
            StartFile(record, offset, sector, started);
            ++started;
            return !firstOnly_ && !stopFlag_;
        });
        if (started > 0) pendingFlag_ = true;
    }
    if (StopNow()) return Step::Stop;
    EndOfBlock(data);
    return StopNow() ? Step::Stop : Step::Go;
}

// The pending files take the rest of the block, as long as each stays within its maximum size.
void PassRunner::EndOfBlock(const std::uint8_t* data) {
    if (!pendingFlag_) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        CarvedFile& f = pending_[i];
        const std::uint64_t tail = CarveBlockBytes - f.startOffset;
        const std::uint64_t len = std::min(tail, f.maxSizeBytes);
        f.bytesTaken = f.bytesTaken > UINT64_MAX - len ? UINT64_MAX : f.bytesTaken + len;
        bool finished = false;
        if (f.bytesTaken > f.maxSizeBytes) {
            finished =
                true; // these bytes would take it over its maximum: it ends at the block start
        } else {
            Append(f, data + f.startOffset, len);
            f.startOffset = 0;
            // Cut short by its maximum inside this block: the file is complete. Keeping it open
            // would glue the start of a later block onto it and leave a gap in its bytes.
            finished = len < tail;
        }
        if (finished) {
            Report(f, false);
        } else {
            if (kept != i) pending_[kept] = std::move(f);
            ++kept;
        }
    }
    pending_.resize(kept);
}

CarvingPassResult PassRunner::Run() {
    observer_.OnStatus(pass_.description);
    observer_.OnSector(pass_.start, pass_.end);
    ProgressBar bar;
    bar.SetProgressRange(pass_.start, pass_.end, CarveBlockSectors);
    observer_.OnProgress(0, bar);

    if (!OpenMedium()) {
        result_.mediumOpened = false;
        const MediaRemovedAnswer answer =
            prompt_ ? prompt_->Ask(pass_.deviceName, pass_.start) : MediaRemovedAnswer{};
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
    std::uint64_t end = pass_.end;
    if (source_ && source_->SectorCount() > 0 && end >= source_->SectorCount())
        end = source_->SectorCount() - 1;
    if (end >= pass_.start) {
        // Blocks left in the range from `b` on (each block start not above the end sector).
        auto blocksLeft = [&](std::uint64_t b) { return (end - b) / CarveBlockSectors + 1; };
        auto chunkOf = [&](int which, std::uint32_t count) {
            return MutableByteSpan(buffers[which].data(), std::size_t{count} * CarveBlockBytes);
        };
        ReadAhead reader; // reads the next chunk while this one is tested and written
        std::uint64_t block = pass_.start;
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
                if (bar.StepProgress(pass_.start, pass_.end, b)) observer_.OnProgress(0, bar);
            }
            if (stopped || !more) {
                if (nextIssued && !early) reader.Wait();
                break;
            }
            block = nextBlock;
            count = nextCount;
            cur ^= 1;
            issued = nextIssued;
        }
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
