// Reading failing media the way ddrescue does: a multi-sector read that fails is read again sector
// by sector, every sector that reads is kept, and the ones that do not are zeroed and remembered as
// ranges. A medium that stops answering altogether (the device is gone, or nothing reads any more,
// not even a sector that read before) is marked gone, and every later read fails at once with
// ENODEV instead of retrying sector by sector across the rest of the card.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/core/sector_range.h"
#include "engine/core/sector_source.h"

namespace vos {

// What went wrong while reading one medium: the unreadable sectors as sorted, merged ranges, and
// whether the medium is gone. Shared by the scan and a save running after it (thread-safe).
class ReadFaults {
public:
    void AddBad(SectorRange range);
    std::vector<SectorRange> BadRanges() const;
    std::uint64_t BadSectorCount() const;
    // Number of unreadable sectors in `range`.
    std::uint64_t BadSectorsIn(SectorRange range) const;

    bool Gone() const;
    void MarkGone();

    // Bookkeeping of the reader: the last sector that read, and how many failed since.
    void NoteGood(std::uint64_t sector);
    std::optional<std::uint64_t> LastGood() const;
    std::uint64_t FailuresSinceGood() const;
    void NoteFailures(std::uint64_t count);

private:
    mutable std::mutex mutex_;
    std::vector<SectorRange> bad_; // sorted by first, never overlapping or touching
    bool gone_ = false;
    std::optional<std::uint64_t> lastGood_;
    std::uint64_t failuresSinceGood_ = 0;
};

// An error that means the medium itself has gone, not one bad area of it.
bool IsMediumGoneError(int error);

// How many unreadable sectors in a row (with no sector reading in between, and the last good
// sector not reading again) mean the medium stopped answering.
inline constexpr std::uint64_t GoneAfterFailedSectors = 64;

// The raw read a careful read retries: reads buffer.size() bytes at firstSector, zeroing what it
// did not read.
using RawRead = std::function<ReadResult(std::uint64_t firstSector, MutableByteSpan buffer)>;

// Reads through `raw` keeping every sector that reads. Returns:
// - {size, 0} when everything read (bytesRead may be short at the end of the medium);
// - {bytes of good sectors, EIO} when some sectors did not read (they are zero and in `faults`);
// - {0, ENODEV} when the medium is gone (now or earlier); the buffer is zero.
ReadResult ReadCarefully(const RawRead& raw, std::uint64_t firstSector, MutableByteSpan buffer,
                         ReadFaults& faults);

// How many of the `asked` sectors of a read hold what the medium holds: all of them when it read
// (fewer at the end of the medium), all of them when only some sectors failed (those are zero),
// none when nothing could be read.
std::uint64_t UsableSectors(const ReadResult& r, std::uint64_t asked);

// Any source read carefully (tests wrap a FaultyImage in it; the file source does it itself).
class CarefulSource final : public SectorSource {
public:
    explicit CarefulSource(SectorSource& base) : base_(base) {}
    ReadResult Read(std::uint64_t firstSector, MutableByteSpan buffer) override;
    std::uint64_t SectorCount() const override { return base_.SectorCount(); }
    const std::string& Name() const override { return base_.Name(); }
    ReadFaults* Faults() override { return &faults_; }

private:
    SectorSource& base_;
    ReadFaults faults_;
};

// For a search that found nothing to work with: reads a few sectors at `sector` to tell a medium
// that no longer answers (false: it is now marked gone) from one that only holds nothing usable.
// Sources that keep no record of their faults always answer true.
bool MediumStillAnswers(SectorSource& source, std::uint64_t sector);

// True when `source` keeps a record of its faults and says the medium is gone.
bool MediumGone(SectorSource& source);

} // namespace vos
