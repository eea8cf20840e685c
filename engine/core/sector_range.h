// A run of consecutive sectors, held one way (first sector and count) and built only through named
// constructors that say which convention the caller's numbers follow: half-open (first, one past
// the last), closed (first, last) or a count. Ranges never reach past the last 64-bit sector
// number: a count or end that would is cut there, so End() never wraps.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vos {

class SectorRange {
public:
    // The empty range at sector 0.
    constexpr SectorRange() = default;

    // `count` sectors from `first`.
    static constexpr SectorRange FromCount(std::uint64_t first, std::uint64_t count) {
        return SectorRange(first, std::min(count, MaxSector - first));
    }
    // Sectors first .. end - 1; empty (at `first`) when end <= first.
    static constexpr SectorRange HalfOpen(std::uint64_t first, std::uint64_t end) {
        return SectorRange(first, end > first ? end - first : 0);
    }
    // Sectors first .. last, both included; empty (at `first`) when last < first.
    static constexpr SectorRange Closed(std::uint64_t first, std::uint64_t last) {
        if (last < first) return SectorRange(first, 0);
        return FromCount(first, last - first == MaxSector ? MaxSector : last - first + 1);
    }

    constexpr std::uint64_t First() const { return first_; }
    constexpr std::uint64_t Count() const { return count_; }
    constexpr bool Empty() const { return count_ == 0; }
    // One past the last sector.
    constexpr std::uint64_t End() const { return first_ + count_; }
    // The last sector; for an empty range End() - 1, which is no sector of it.
    constexpr std::uint64_t Last() const { return End() - 1; }

    constexpr bool Contains(std::uint64_t sector) const {
        return sector >= first_ && sector - first_ < count_;
    }
    // True when every sector of `other` is in this range (an empty `other` is nowhere).
    constexpr bool Contains(const SectorRange& other) const {
        return !other.Empty() && other.first_ >= first_ && other.End() <= End();
    }
    // True when at least one sector is in both.
    constexpr bool Overlaps(const SectorRange& other) const {
        return !Empty() && !other.Empty() && first_ < other.End() && other.first_ < End();
    }
    // The sectors in both; empty when they share none.
    constexpr SectorRange Intersect(const SectorRange& other) const {
        const std::uint64_t first = std::max(first_, other.first_);
        return HalfOpen(first, std::min(End(), other.End()));
    }

    constexpr bool operator==(const SectorRange&) const = default;

private:
    static constexpr std::uint64_t MaxSector = std::numeric_limits<std::uint64_t>::max();
    constexpr SectorRange(std::uint64_t first, std::uint64_t count)
        : first_(first), count_(count) {}

    std::uint64_t first_ = 0;
    std::uint64_t count_ = 0;
};

} // namespace vos
