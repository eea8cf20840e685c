/*
 * Checks CarefulSource, which reads from a sector source, here a FaultyImage over a MemoryImage
 * with chosen failing sectors. When a whole read fails, it goes back sector by sector: good
 * sectors are kept, bad ones are filled with zeros, and they are recorded as merged ranges in the
 * ReadFaults that Faults() returns. If the medium stops answering altogether, MediumGone becomes
 * true and later reads fail with ENODEV without touching the source again.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/core/careful_read.h"
#include "support/faulty_image.h"

namespace vos {
namespace {

// `count` sectors from `first`.
constexpr SectorRange R(std::uint64_t first, std::uint64_t count) {
    return SectorRange::FromCount(first, count);
}

// The pattern is OR-ed with 1 so no byte is ever zero, which lets the checks tell a zero-filled
// bad sector from real data.
MemoryImage PatternImage(std::uint64_t sectors) {
    MemoryImage img(sectors);
    for (std::uint64_t s = 0; s < sectors; ++s) {
        auto bytes = img.SectorBytes(s);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>((s * 31 + i) | 1); // never zero
    }
    return img;
}

struct BadCase {
    const char* what;
    std::vector<std::uint64_t> bad;      // failing sectors
    std::uint64_t first, count;          // the read
    std::vector<SectorRange> wantRanges; // recorded afterwards
};

TEST(ReadCarefully, KeepsEverySectorThatReadsAndRecordsTheBadOnesAsRanges) {
    const std::vector<BadCase> cases = {
        {"one bad sector in a chunk", {10}, 0, 64, {R(10, 1)}},
        {"two neighbours merge", {10, 11}, 0, 64, {R(10, 2)}},
        {"separate ranges", {3, 40, 41, 63}, 0, 64, {R(3, 1), R(40, 2), R(63, 1)}},
        {"bad first sector", {0}, 0, 8, {R(0, 1)}},
        {"a single-sector read", {5}, 5, 1, {R(5, 1)}},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryImage img = PatternImage(128);
        test::FaultyImage faulty(img);
        for (auto s : c.bad) faulty.FailSector(s);
        CarefulSource careful(faulty);
        // The buffer starts out as 0xEE, so finding zeros proves that bad sectors are overwritten
        // rather than left as they were.
        std::vector<std::uint8_t> buf(c.count * SectorSize, 0xEE);
        const ReadResult r = careful.Read(c.first, buf);
        EXPECT_EQ(r.error, EIO);
        // Every sector but the bad ones counts toward bytesRead. For "separate ranges" that is 64
        // − 4 = 60 sectors, which relies on the bad list having no duplicates and lying inside the
        // read.
        EXPECT_EQ(r.bytesRead, (c.count - c.bad.size()) * SectorSize);
        for (std::uint64_t i = 0; i < c.count; ++i) {
            const std::uint64_t s = c.first + i;
            const bool bad = std::count(c.bad.begin(), c.bad.end(), s) > 0;
            const auto got = ByteSpan(buf).subspan(i * SectorSize, SectorSize);
            const auto want = img.SectorBytes(s);
            if (bad)
                EXPECT_EQ(std::count(got.begin(), got.end(), 0), SectorSize) << "sector " << s;
            else
                EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << "sector " << s;
        }
        // Neighbouring bad sectors come out as one range, so 40 and 41 become R(40, 2).
        EXPECT_EQ(careful.Faults()->BadRanges(), c.wantRanges);
        EXPECT_FALSE(MediumGone(careful));
    }
}

TEST(ReadCarefully, WholeReadsAreNotRetried) {
    MemoryImage img = PatternImage(64);
    test::FaultyImage faulty(img);
    CarefulSource careful(faulty);
    std::vector<std::uint8_t> buf(64 * SectorSize);
    EXPECT_TRUE(careful.Read(0, buf).Ok());
    // One read of the source in all: a read that succeeds is never split or retried.
    EXPECT_EQ(faulty.Reads(), 1u);
    EXPECT_EQ(careful.Faults()->BadSectorCount(), 0u);
}

TEST(ReadFaults, MergesOverlappingAndTouchingRangesAndCountsInsideAWindow) {
    ReadFaults f;
    f.AddBad(R(10, 2));
    f.AddBad(R(20, 5));
    f.AddBad(R(12, 3)); // touches the first
    f.AddBad(R(18, 3)); // overlaps the second
    f.AddBad(R(100, 1));
    // 10–11 and 12–14 touch and become 10–14; 20–24 and 18–20 overlap and become 18–24. That gives
    // 5 + 7 + 1 = 13 bad sectors. The window 14–19 catches 14, 18 and 19.
    EXPECT_EQ(f.BadRanges(), (std::vector<SectorRange>{R(10, 5), R(18, 7), R(100, 1)}));
    EXPECT_EQ(f.BadSectorCount(), 13u);
    EXPECT_EQ(f.BadSectorsIn(R(14, 6)), 3u); // 14, 18, 19
    EXPECT_EQ(f.BadSectorsIn(R(0, 10)), 0u);
    f.AddBad(R(0, 200));
    EXPECT_EQ(f.BadRanges(), (std::vector<SectorRange>{R(0, 200)}));
}

TEST(ReadCarefully, AMediumThatStopsAnsweringIsGoneAndFailsFastAfterwards) {
    struct Case {
        const char* what;
        int error;
    };
    for (const Case c : {Case{"device gone (ENODEV)", ENODEV}, Case{"every read EIO", EIO}}) {
        SCOPED_TRACE(c.what);
        MemoryImage img = PatternImage(4096);
        test::FaultyImage faulty(img);
        // The source answers two reads and then fails every read with the given error. Both ENODEV
        // and EIO on every read end in the same result: ENODEV, nothing read, and the medium
        // counted as gone.
        faulty.DisappearAfter(2, c.error);
        CarefulSource careful(faulty);
        std::vector<std::uint8_t> buf(512 * SectorSize);
        EXPECT_TRUE(careful.Read(0, buf).Ok());
        EXPECT_TRUE(careful.Read(512, buf).Ok());
        const ReadResult r = careful.Read(1024, buf);
        EXPECT_EQ(r.error, ENODEV);
        EXPECT_EQ(r.bytesRead, 0u);
        EXPECT_TRUE(MediumGone(careful));
        const std::uint64_t readsBefore = faulty.Reads();
        EXPECT_EQ(careful.Read(2048, buf).error, ENODEV);
        // Once the medium is gone, no read reaches the source, so its read count stays the same.
        EXPECT_EQ(faulty.Reads(), readsBefore); // nothing retried once gone
    }
}

TEST(ReadCarefully, ABadAreaIsNotAMissingMedium) {
    // A whole chunk of bad sectors, but the medium still answers elsewhere.
    MemoryImage img = PatternImage(2048);
    test::FaultyImage faulty(img);
    // Sectors 512–1023 fail as a block of 512, but reads before and after succeed. The bad area is
    // recorded as one range, and the medium is not counted as gone.
    for (std::uint64_t s = 512; s < 1024; ++s) faulty.FailSector(s);
    CarefulSource careful(faulty);
    std::vector<std::uint8_t> buf(512 * SectorSize);
    EXPECT_TRUE(careful.Read(0, buf).Ok());
    EXPECT_EQ(careful.Read(512, buf).error, EIO);
    EXPECT_FALSE(MediumGone(careful));
    EXPECT_TRUE(careful.Read(1024, buf).Ok());
    EXPECT_EQ(careful.Faults()->BadRanges(), (std::vector<SectorRange>{R(512, 512)}));
}

TEST(ReadCarefully, ShortReadAtTheEndIsNotAFault) {
    MemoryImage img = PatternImage(10);
    CarefulSource careful(img);
    std::vector<std::uint8_t> buf(16 * SectorSize, 0xEE);
    // Sixteen sectors are asked for from sector 4 of a 10-sector image, so only 6 exist. The short
    // read succeeds, and the 10 sectors past the end are zeroed.
    const ReadResult r = careful.Read(4, buf);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.bytesRead, 6u * SectorSize);
    EXPECT_EQ(std::count(buf.begin() + 6 * SectorSize, buf.end(), 0), 10 * SectorSize);
}

} // namespace
} // namespace vos
