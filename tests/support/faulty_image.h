// A medium for tests that fails where told: chosen sectors cannot be read, or the whole medium
// disappears after a number of reads (a card pulled out mid-scan).
#pragma once

#include <cerrno>
#include <set>

#include "engine/core/sector_source.h"

namespace vos::test {

class FaultyImage final : public SectorSource {
public:
    explicit FaultyImage(SectorSource& base) : base_(base) {}
    void FailSector(std::uint64_t sector) { bad_.insert(sector); }
    // Every read after the first `reads` ones fails with `error` (ENODEV: the device is gone; EIO:
    // a card reader that answers every request for a pulled card with an I/O error).
    void DisappearAfter(std::uint64_t reads, int error = ENODEV) {
        disappearAfter_ = reads;
        disappearError_ = error;
    }
    std::uint64_t Reads() const { return reads_; }

    ReadResult Read(std::uint64_t firstSector, MutableByteSpan buffer) override {
        ++reads_;
        if (reads_ > disappearAfter_) {
            std::fill(buffer.begin(), buffer.end(), 0);
            return {0, disappearError_};
        }
        ReadResult r = base_.Read(firstSector, buffer);
        const std::uint64_t count = buffer.size() / SectorSize;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (bad_.count(firstSector + i)) {
                std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(i * SectorSize),
                          buffer.begin() + static_cast<std::ptrdiff_t>((i + 1) * SectorSize), 0);
                r.error = EIO;
            }
        }
        return r;
    }
    std::uint64_t SectorCount() const override { return base_.SectorCount(); }
    const std::string& Name() const override { return base_.Name(); }

private:
    SectorSource& base_;
    std::set<std::uint64_t> bad_;
    std::uint64_t disappearAfter_ = ~0ULL;
    int disappearError_ = ENODEV;
    std::uint64_t reads_ = 0;
};

} // namespace vos::test
