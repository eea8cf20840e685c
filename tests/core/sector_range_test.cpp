/*
 * Checks SectorRange, a run of sectors held as a first sector and a count. It can be built from a
 * half-open end, a closed last sector or a count, and all three must agree. The file also covers
 * Contains for single sectors and for ranges, Overlaps in both directions and Intersect.
 */
#include <gtest/gtest.h>

#include <limits>
#include <ostream>

#include "engine/core/sector_range.h"

namespace vos {

// Defined in namespace vos so that gtest finds it through argument lookup and prints a failing
// range as "[first, +count)".
void PrintTo(const SectorRange& r, std::ostream* os) {
    *os << "[" << r.First() << ", +" << r.Count() << ")";
}

namespace {

// The highest sector number: ends and counts that would pass it are clamped to it.
constexpr std::uint64_t Max = std::numeric_limits<std::uint64_t>::max();

// The three ways to name a range give one value; ends and counts that would pass the last sector
// number are cut there.
TEST(SectorRange, NamedConstructorsAgree) {
    struct Case {
        const char* what;
        SectorRange range;
        std::uint64_t first, count, end;
    };
    // HalfOpen(63, 131072) has count 131072 - 63 = 131009, and Closed(10240, 92159) ends at 92160
    // with count 81920. Reversed bounds give an empty range that starts at first, and
    // FromCount(Max - 2, 10) keeps only 2 sectors.
    const Case cases[] = {
        {"half-open", SectorRange::HalfOpen(63, 131072), 63, 131009, 131072},
        {"closed", SectorRange::Closed(10240, 92159), 10240, 81920, 92160},
        {"count", SectorRange::FromCount(0, 262144), 0, 262144, 262144},
        {"one sector, closed", SectorRange::Closed(7, 7), 7, 1, 8},
        {"half-open, end before first", SectorRange::HalfOpen(9, 4), 9, 0, 9},
        {"closed, last before first", SectorRange::Closed(9, 8), 9, 0, 9},
        {"count past the last number", SectorRange::FromCount(Max - 2, 10), Max - 2, 2, Max},
        {"closed up to the last number", SectorRange::Closed(0, Max), 0, Max, Max},
        {"default", SectorRange(), 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.range.First(), c.first) << c.what;
        EXPECT_EQ(c.range.Count(), c.count) << c.what;
        EXPECT_EQ(c.range.End(), c.end) << c.what;
        EXPECT_EQ(c.range.Empty(), c.count == 0) << c.what;
        // Last is only compared when the range is not empty, since End - 1 would then fall before
        // First.
        if (c.count) {
            EXPECT_EQ(c.range.Last(), c.end - 1) << c.what;
        }
    }
    EXPECT_EQ(SectorRange::HalfOpen(10, 20), SectorRange::Closed(10, 19));
    EXPECT_EQ(SectorRange::HalfOpen(10, 20), SectorRange::FromCount(10, 10));
}

TEST(SectorRange, ContainsOverlapsAndIntersect) {
    const SectorRange r = SectorRange::Closed(100, 199);
    struct Case {
        std::uint64_t sector;
        bool inside;
    };
    for (const Case& c : {Case{99, false}, Case{100, true}, Case{199, true}, Case{200, false}})
        EXPECT_EQ(r.Contains(c.sector), c.inside) << c.sector;
    EXPECT_FALSE(SectorRange::FromCount(5, 0).Contains(5));

    struct Pair {
        SectorRange other;
        bool overlaps, contains;
        SectorRange both;
    };
    // r covers sectors 100–199. HalfOpen(0, 100) and Closed(200, 300) only touch its ends, so they
    // do not overlap it, while Closed(199, 300) shares exactly sector 199.
    const Pair pairs[] = {
        {SectorRange::HalfOpen(0, 100), false, false, SectorRange::HalfOpen(100, 100)},
        {SectorRange::HalfOpen(0, 101), true, false, SectorRange::Closed(100, 100)},
        {SectorRange::Closed(150, 160), true, true, SectorRange::Closed(150, 160)},
        {SectorRange::Closed(199, 300), true, false, SectorRange::Closed(199, 199)},
        {SectorRange::Closed(200, 300), false, false, SectorRange::HalfOpen(200, 200)},
        {SectorRange::Closed(0, 1000), true, false, r},
        {SectorRange::FromCount(150, 0), false, false, SectorRange::FromCount(150, 0)},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(testing::PrintToString(p.other));
        EXPECT_EQ(r.Overlaps(p.other), p.overlaps);
        EXPECT_EQ(p.other.Overlaps(r), p.overlaps);
        EXPECT_EQ(r.Contains(p.other), p.contains);
        EXPECT_EQ(r.Intersect(p.other).Count(), p.both.Count());
        // Empty intersections are compared by count alone, because the test does not pin where an
        // empty result starts.
        if (!p.both.Empty()) {
            EXPECT_EQ(r.Intersect(p.other), p.both);
        }
    }
}

} // namespace
} // namespace vos
