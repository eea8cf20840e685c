#include "engine/core/careful_read.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vos {

void ReadFaults::AddBad(SectorRange range) {
    if (range.Empty()) return;
    std::lock_guard lock(mutex_);
    // Merge with every range that overlaps or touches it.
    auto it = std::lower_bound(bad_.begin(), bad_.end(), range.First(),
                               [](const SectorRange& r, std::uint64_t s) { return r.First() < s; });
    if (it != bad_.begin() && std::prev(it)->End() >= range.First()) --it;
    auto end = it;
    std::uint64_t first = range.First(), last = range.End();
    while (end != bad_.end() && end->First() <= last) {
        first = std::min(first, end->First());
        last = std::max(last, end->End());
        ++end;
    }
    it = bad_.erase(it, end);
    bad_.insert(it, SectorRange::HalfOpen(first, last));
}

std::vector<SectorRange> ReadFaults::BadRanges() const {
    std::lock_guard lock(mutex_);
    return bad_;
}

std::uint64_t ReadFaults::BadSectorCount() const {
    std::lock_guard lock(mutex_);
    std::uint64_t n = 0;
    for (const SectorRange& r : bad_) n += r.Count();
    return n;
}

std::uint64_t ReadFaults::BadSectorsIn(SectorRange range) const {
    std::lock_guard lock(mutex_);
    std::uint64_t n = 0;
    for (const SectorRange& r : bad_) n += r.Intersect(range).Count();
    return n;
}

bool ReadFaults::Gone() const {
    std::lock_guard lock(mutex_);
    return gone_;
}

void ReadFaults::MarkGone() {
    std::lock_guard lock(mutex_);
    gone_ = true;
}

void ReadFaults::NoteGood(std::uint64_t sector) {
    std::lock_guard lock(mutex_);
    lastGood_ = sector;
    failuresSinceGood_ = 0;
}

std::optional<std::uint64_t> ReadFaults::LastGood() const {
    std::lock_guard lock(mutex_);
    return lastGood_;
}

std::uint64_t ReadFaults::FailuresSinceGood() const {
    std::lock_guard lock(mutex_);
    return failuresSinceGood_;
}

void ReadFaults::NoteFailures(std::uint64_t count) {
    std::lock_guard lock(mutex_);
    failuresSinceGood_ += count;
}

bool IsMediumGoneError(int error) {
    return error == ENODEV || error == ENXIO || error == ENOMEDIUM;
}

namespace {

ReadResult Gone(MutableByteSpan buffer) {
    std::fill(buffer.begin(), buffer.end(), 0);
    return {0, ENODEV};
}

// After a long run of failures: does the last sector that read still read? If not, the medium
// has stopped answering (a card pulled out gives EIO for everything on many readers).
bool StoppedAnswering(const RawRead& raw, ReadFaults& faults) {
    if (faults.FailuresSinceGood() < GoneAfterFailedSectors) return false;
    const auto good = faults.LastGood();
    if (!good) return true; // nothing ever read from it
    std::uint8_t probe[SectorSize];
    const ReadResult r = raw(*good, MutableByteSpan(probe, SectorSize));
    if (r.Ok()) {
        faults.NoteGood(*good);
        return false;
    }
    return true;
}

} // namespace

ReadResult ReadCarefully(const RawRead& raw, std::uint64_t firstSector, MutableByteSpan buffer,
                         ReadFaults& faults) {
    if (faults.Gone()) return Gone(buffer);
    ReadResult r = raw(firstSector, buffer);
    const std::uint64_t sectors = buffer.size() / SectorSize;
    if (r.Ok()) {
        if (r.bytesRead >= SectorSize) faults.NoteGood(firstSector + r.bytesRead / SectorSize - 1);
        return r;
    }
    if (IsMediumGoneError(r.error)) {
        faults.MarkGone();
        return Gone(buffer);
    }
    // Narrow the failure down: every sector on its own.
    std::uint64_t good = 0;
    std::uint64_t badStart = 0, badCount = 0;
    for (std::uint64_t i = 0; i < sectors; ++i) {
        MutableByteSpan one = buffer.subspan(i * SectorSize, SectorSize);
        const ReadResult r1 = sectors == 1 ? r : raw(firstSector + i, one);
        if (IsMediumGoneError(r1.error)) {
            faults.MarkGone();
            return Gone(buffer);
        }
        if (r1.Ok()) {
            if (r1.bytesRead == 0) { // past the end of the medium: nothing more to read
                std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(i * SectorSize),
                          buffer.end(), 0);
                break;
            }
            ++good;
            faults.NoteGood(firstSector + i);
            if (badCount) faults.AddBad(SectorRange::FromCount(badStart, badCount));
            badCount = 0;
            continue;
        }
        std::fill(one.begin(), one.end(), 0);
        if (badCount == 0) badStart = firstSector + i;
        ++badCount;
        faults.NoteFailures(1);
        // A long run of failures: ask whether the medium still answers at all, rather than
        // trying every sector of a large read on a card that is gone.
        if (faults.FailuresSinceGood() % GoneAfterFailedSectors == 0 &&
            StoppedAnswering(raw, faults)) {
            faults.AddBad(SectorRange::FromCount(badStart, badCount));
            faults.MarkGone();
            return Gone(buffer);
        }
    }
    if (badCount) faults.AddBad(SectorRange::FromCount(badStart, badCount));
    // A tail shorter than a sector (an image whose size is not a multiple of 512) is left as is.
    return {good * SectorSize, EIO};
}

std::uint64_t UsableSectors(const ReadResult& r, std::uint64_t asked) {
    if (r.Ok()) return std::min(asked, r.bytesRead / SectorSize);
    if (IsMediumGoneError(r.error) || r.bytesRead == 0) return 0;
    return asked;
}

ReadResult CarefulSource::Read(std::uint64_t firstSector, MutableByteSpan buffer) {
    return ReadCarefully([this](std::uint64_t s, MutableByteSpan b) { return base_.Read(s, b); },
                         firstSector, buffer, faults_);
}

bool MediumStillAnswers(SectorSource& source, std::uint64_t sector) {
    if (!source.Faults()) return true;
    if (source.Faults()->Gone()) return false;
    std::vector<std::uint8_t> probe(GoneAfterFailedSectors * SectorSize);
    source.Read(sector, probe);
    return !source.Faults()->Gone();
}

bool MediumGone(SectorSource& source) {
    const ReadFaults* f = source.Faults();
    return f && f->Gone();
}

} // namespace vos
