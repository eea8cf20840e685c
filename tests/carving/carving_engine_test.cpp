/*
 * Runs the carving pass over media held in memory and checks each carved file's start sector, size
 * and bytes against the medium through Slice. Random filler is seeded with headers at chosen
 * sectors, and the Carve helper runs one pass over a closed sector range. The cases cover where
 * files start and end: the next header, 512-sector blocks counted from the range start, the
 * maximum size, and the ends of the range and the medium. They also cover read-size independence,
 * stop requests, removed or unopenable media with the prompt's answers, bad sectors, output
 * failures, progress modes, and malformed or random definition records.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "carving/carving_support.h"
#include "engine/carving/carving_engine.h"
#include "support/faulty_image.h"

namespace vos {
namespace {

using test::CarvedRecord;
using test::Def;
using test::MakeSet;
using test::RecordingHooks;
using test::ScriptedPrompt;

// Filler that never holds the test signatures (they all contain bytes above 0xA0).
std::vector<std::uint8_t> Filler(std::uint64_t sectors, std::uint32_t seed = 7) {
    std::vector<std::uint8_t> bytes(sectors * SectorSize);
    std::mt19937 rng(seed);
    // Taking rng() % 0x90 keeps every byte below 0x90, so no byte of HeaderA (each 0xA1 or more)
    // appears by chance. The fixed seed gives the same medium on every run.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % 0x90);
    return bytes;
}

// Writes `bytes` at byte `at` of `sector` in the raw vector before it is wrapped in a MemoryImage.
// There is no bounds check, so callers keep sector*512+at+size inside the vector.
void Put(std::vector<std::uint8_t>& image, std::uint64_t sector, std::size_t at,
         std::vector<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(),
              image.begin() + static_cast<std::ptrdiff_t>(sector * SectorSize + at));
}

// The signature most cases write. Definitions give it as the hex text A1B2C3D4 at position 1, the
// first byte of a sector.
const std::vector<std::uint8_t> HeaderA = {0xA1, 0xB2, 0xC3, 0xD4};

// The bytes a carved file must hold: the medium from its start sector on, zeros past its end.
std::vector<std::uint8_t> Slice(const std::vector<std::uint8_t>& image, std::uint64_t sector,
                                std::uint64_t size) {
    std::vector<std::uint8_t> out(size, 0);
    const std::uint64_t from = sector * SectorSize;
    // Copies until size bytes are taken or the medium runs out, and the rest stays zero. For
    // example, a 600-sector medium with a file at 550 expects (1024-550)*512 bytes: 50 sectors of
    // data, then 424 sectors of zeros.
    for (std::uint64_t i = 0; i < size && from + i < image.size(); ++i) out[i] = image[from + i];
    return out;
}

// What a pass leaves behind: the files as the hooks collected them, and the pass's own result.
struct PassRun {
    std::vector<CarvedRecord> files;
    CarvingPassResult result;
};

// Runs one pass over sectors start..end inclusive, where blocksPerRead sets how many 512-sector
// blocks one read covers. When `external` hooks are given they are used instead, so a test can
// install onBegin or failAppend. In that case firstOnly has no effect, since only the local hooks
// are built with it.
PassRun Carve(SectorSource& source, const DefinitionSet& set, std::uint64_t start,
              std::uint64_t end, bool firstOnly = true, std::uint32_t blocksPerRead = 8,
              MediaRemovedPrompt* prompt = nullptr, std::stop_token stop = {},
              RecordingHooks* external = nullptr) {
    CarvingPass pass;
    pass.open = OpenerForSource(source);
    pass.deviceName = source.Name();
    pass.sectors = SectorRange::Closed(start, end);
    pass.passFolder = "General\\";
    pass.definitions = &set;
    pass.blocksPerRead = blocksPerRead;
    pass.keepTails = true; // these cases check the byte rule of the next header and the maximum
    RecordingHooks own(firstOnly);
    RecordingHooks& hooks = external ? *external : own;
    PassRun run;
    // NullObserver drops progress reports, while stop and prompt pass straight through so cases
    // can cancel the pass or answer media-removed questions.
    run.result = RunCarvingPass(pass, hooks, NullObserver(), stop, prompt);
    // Copied out so the result still holds the files after the local hooks go out of scope.
    run.files = hooks.files;
    return run;
}

// The counter is zero-padded to five digits and written in full beyond that (123456, 4294967296).
// An extension without a dot gains one and keeps its case, and an empty extension still leaves the
// dot. The third argument goes between counter and extension.
TEST(BuildCarvedFileName, CounterHasAtLeastFiveDigits) {
    struct Case {
        const char* prefix;
        const char* extension;
        std::uint64_t counter;
        const char* expected;
    } cases[] = {
        {"GNDR", ".JPG", 1, "GNDR00001.JPG"},
        {"JPG", "JPG", 42, "JPG00042.JPG"},
        {"GNDR", ".JPG", 123456, "GNDR123456.JPG"},
        {"THDR", ".png", 9, "THDR00009.png"},
        {"A", ".B", 10, "A00010.B"},
        {"A", ".B", 99, "A00099.B"},
        {"A", ".B", 100, "A00100.B"},
        {"A", ".B", 999, "A00999.B"},
        {"A", ".B", 1000, "A01000.B"},
        {"A", ".B", 9999, "A09999.B"},
        {"A", ".B", 10000, "A10000.B"},
        {"A", ".B", 4294967296ULL, "A4294967296.B"},
        {"", "", 0, "00000."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildCarvedFileName(c.prefix, c.extension, "", c.counter), c.expected)
            << c.expected;
    EXPECT_EQ(BuildCarvedFileName("P", ".X", "_s", 3), "P00003_s.X");
}

// Where files start and how long they are, from headers, blocks and the maximum size.
TEST(CarvingPass, FileSizesFollowHeadersBlocksAndMaximum) {
    // Sizes are in bytes, and a block is 512 sectors (262144 bytes) counted from the range start.
    // A header at 511 keeps its own sector plus two whole blocks: 512 + 2*262144. A maximum of
    // 1000000 falls inside the fourth block, so that file stops after three blocks, 786432 bytes.
    // A maximum of 1000 cuts the file at 1000 bytes.
    struct Case {
        const char* name;
        std::uint64_t sectors;
        std::vector<std::uint64_t> headers;
        std::uint64_t maxSize;
        std::uint64_t start, end;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> expected; // start sector, size
    } cases[] = {
        {"two headers 40 sectors apart, whatever the maximum",
         2048,
         {100, 140},
         1000,
         0,
         2047,
         {{100, 40 * 512}, {140, 1000}}},
        {"starts in the last sector of a block",
         1536,
         {511},
         100000000,
         0,
         1535,
         {{511, 512 + 2 * 262144}}},
        {"one million bytes: three whole blocks", 2560, {0}, 1000000, 0, 2559, {{0, 786432}}},
        {"a maximum of exactly three blocks keeps the third",
         2560,
         {0},
         786432,
         0,
         2559,
         {{0, 786432}}},
        {"a header past the range end starts no file", 1024, {300}, 100000000, 0, 100, {}},
        {"a file that starts in the range takes the whole last block",
         1024,
         {50},
         100000000,
         0,
         100,
         {{50, (512 - 50) * 512}}},
        {"a header past the range end still ends the file before it",
         1024,
         {50, 300},
         100000000,
         0,
         100,
         {{50, (300 - 50) * 512}}},
        {"last block runs past the end of the medium",
         600,
         {550},
         100000000,
         0,
         599,
         {{550, (1024 - 550) * 512}}},
        {"a header in a later block ends the file",
         1024,
         {10, 700},
         100000000,
         0,
         1023,
         {{10, 690 * 512}, {700, (1024 - 700) * 512}}},
        {"cut by its maximum inside a block, the file ends there",
         1024,
         {0, 600},
         1000,
         0,
         1023,
         {{0, 1000}, {600, 1000}}},
        {"blocks start at the range start",
         1030,
         {514},
         100000000,
         3,
         1029,
         {{514, 512 + 2 * 262144}}},
        {"a header before the range start is not seen",
         1024,
         {2, 600},
         100000000,
         3,
         1023,
         {{600, (1027 - 600) * 512}}},
        {"no header, no file", 1024, {}, 100000000, 0, 1023, {}},
        {"a range past the end of the medium stops at its end",
         1024,
         {700},
         100000000,
         0,
         100000,
         {{700, (1024 - 700) * 512}}},
    };
    // With the range starting at 3 the blocks are 3..514, 515..1026 and 1027 on. The header at 514
    // is therefore the last sector of its block, and a file at 600 in range 3..1023 runs to 1027,
    // because the block holding the range end is taken whole.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = Filler(c.sectors);
        for (auto h : c.headers) Put(bytes, h, 0, HeaderA);
        MemoryImage image(bytes);
        // One record: extension .AAA, the hex signature, position 1 and the case's maximum size.
        const DefinitionSet set = MakeSet({{".AAA", "A1B2C3D4", 1, c.maxSize}});
        const auto run = Carve(image, set, c.start, c.end);
        EXPECT_EQ(run.result.outcome, Outcome::Completed);
        ASSERT_EQ(run.files.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(run.files[i].startSector, c.expected[i].first);
            EXPECT_EQ(run.files[i].bytes.size(), c.expected[i].second);
            // The file must hold the medium's bytes from its start sector, with zeros wherever its
            // last block passes the medium's end.
            EXPECT_TRUE(run.files[i].bytes ==
                        Slice(bytes, run.files[i].startSector, run.files[i].bytes.size()));
        }
    }
}

// Position 5 puts the 4-byte signature at byte offset 4, but the file still starts at the
// beginning of sector 10. With no maximum and no later header, it runs to the medium's end: 1014
// sectors.
TEST(CarvingPass, PositionFiveStartsFourBytesBeforeTheSignature) {
    auto bytes = Filler(1024);
    Put(bytes, 10, 4, {'f', 't', 'y', 'p'});
    MemoryImage image(bytes);
    const auto set = MakeSet({{".MP4", "66747970", 5}});
    const auto run = Carve(image, set, 0, 1023);
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_EQ(run.files[0].startSector, 10u);
    EXPECT_EQ(run.files[0].bytes[4], 'f');
    EXPECT_EQ(run.files[0].bytes.size(), (1024u - 10u) * 512u);
}

// Photo Search keeps the first match of a sector (earlier position in the list, then earlier
// record); Video and Signature Search start a file for every match, and each holds the data.
TEST(CarvingPass, SameSectorMatches) {
    // Sector 50 matches .X (EEEE at byte 4, position 5) and both FFD8FF records at once; .X comes
    // first in the list.
    const auto set = MakeSet({{".X", "EEEE", 5}, {".JPG", "FFD8FF", 1}, {".JPEG", "FFD8FF", 1}});
    auto bytes = Filler(1024);
    Put(bytes, 3, 0, {0xFF, 0xD8, 0xFF}); // an earlier file, so later matches find one pending
    Put(bytes, 50, 0, {0xFF, 0xD8, 0xFF, 0x00, 0xEE, 0xEE});
    Put(bytes, 90, 0, {0xFF, 0xD8, 0xFF});
    MemoryImage image(bytes);
    struct Case {
        bool firstOnly;
        std::vector<std::string> atFifty;
    } cases[] = {{true, {".X"}}, {false, {".X", ".JPG", ".JPEG"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstOnly ? "first match only" : "every match");
        const auto run = Carve(image, set, 0, 1023, c.firstOnly);
        std::vector<std::string> atFifty;
        for (const auto& f : run.files) {
            EXPECT_TRUE(f.bytes == Slice(bytes, f.startSector, f.bytes.size())) << f.name;
            // In every-match mode both FFD8FF records start a file at sector 3, and each ends at
            // the header at 50, 47 sectors later.
            if (f.startSector == 3) {
                EXPECT_EQ(f.bytes.size(), 47u * 512u);
            }
            // Every file started at 50 ends at the header at 90: 40 sectors.
            if (f.startSector == 50) {
                atFifty.push_back(f.extension);
                EXPECT_EQ(f.bytes.size(), 40u * 512u) << f.name;
            }
        }
        // In every-match mode the three files at 50 come in list order.
        EXPECT_EQ(atFifty, c.atFifty);
    }
}

// The reference run reads one block at a time, and reads of 2, 3, 8 and 64 blocks must give the
// same files. The 300000-byte maximum exceeds one block, so files cross block and read boundaries.
TEST(CarvingPass, ResultsDoNotDependOnTheReadSize) {
    auto bytes = Filler(5000, 11);
    std::mt19937 rng(3);
    // Forty headers at random sectors, possibly repeated, plus two in adjacent sectors.
    for (int i = 0; i < 40; ++i) Put(bytes, rng() % 5000, 0, HeaderA);
    Put(bytes, 511, 0, HeaderA);
    Put(bytes, 512, 0, HeaderA);
    MemoryImage image(bytes);
    const auto set = MakeSet({{".AAA", "A1B2C3D4", 1, 300000}});
    const auto reference = Carve(image, set, 5, 4990, true, 1);
    // Guards against a seed that leaves too few headers in the range to compare.
    ASSERT_GT(reference.files.size(), 20u);
    for (std::uint32_t perRead : {2u, 3u, 8u, 64u}) {
        const auto run = Carve(image, set, 5, 4990, true, perRead);
        ASSERT_EQ(run.files.size(), reference.files.size()) << perRead;
        for (std::size_t i = 0; i < run.files.size(); ++i) {
            EXPECT_EQ(run.files[i].startSector, reference.files[i].startSector);
            EXPECT_TRUE(run.files[i].bytes == reference.files[i].bytes) << perRead << " file " << i;
        }
    }
}

// The stop is requested as the file at 600 begins. The first file, ended by that header after 590
// sectors, is complete; the second is handed over marked stopping and empty. No file is made for
// the header at 1500.
TEST(CarvingPass, StopHandsThePendingFileOverWithWhatItHolds) {
    auto bytes = Filler(2048);
    Put(bytes, 10, 0, HeaderA);
    Put(bytes, 600, 0, HeaderA);
    Put(bytes, 1500, 0, HeaderA);
    MemoryImage image(bytes);
    const auto set = MakeSet({{".AAA", "A1B2C3D4", 1}});
    std::stop_source stop;
    RecordingHooks hooks(true);
    hooks.onBegin = [&](const CarvedFile& f) {
        if (f.startSector == 600) stop.request_stop();
    };
    const auto run = Carve(image, set, 0, 2047, true, 8, nullptr, stop.get_token(), &hooks);
    EXPECT_EQ(run.result.outcome, Outcome::Stopped);
    ASSERT_EQ(run.files.size(), 2u);
    EXPECT_EQ(run.files[0].bytes.size(), 590u * 512u);
    EXPECT_FALSE(run.files[0].stopping);
    EXPECT_EQ(run.files[1].startSector, 600u);
    EXPECT_TRUE(run.files[1].stopping);
    EXPECT_TRUE(run.files[1].bytes.empty()); // its block was not finished
}

// With the stop requested before the run, no block is swept, so even the header in sector 0 yields
// no file.
TEST(CarvingPass, StopBeforeTheFirstBlockCarvesNothing) {
    auto bytes = Filler(1024);
    Put(bytes, 0, 0, HeaderA);
    MemoryImage image(bytes);
    const auto set = MakeSet({{".AAA", "A1B2C3D4", 1}});
    std::stop_source stop;
    stop.request_stop();
    const auto run = Carve(image, set, 0, 1023, true, 8, nullptr, stop.get_token());
    EXPECT_EQ(run.result.outcome, Outcome::Stopped);
    EXPECT_TRUE(run.files.empty());
    EXPECT_EQ(run.result.blocksSwept, 0u);
}

// A medium that can be pulled out and put back (the prompt's retry then succeeds).
class PluggableImage final : public SectorSource {
public:
    explicit PluggableImage(SectorSource& base) : base_(base) {}
    ReadResult Read(std::uint64_t firstSector, MutableByteSpan buffer) override {
        // The counter only advances while pullAtRead is non-zero, and the equality can hold once,
        // so after gone is cleared later reads go to the base source.
        if (pullAtRead > 0 && ++reads_ == pullAtRead) gone = true;
        if (gone) {
            std::fill(buffer.begin(), buffer.end(), 0);
            return {0, ENODEV};
        }
        return base_.Read(firstSector, buffer);
    }
    std::uint64_t SectorCount() const override { return base_.SectorCount(); }
    const std::string& Name() const override { return base_.Name(); }
    bool gone = false;
    std::uint64_t pullAtRead = 0;

private:
    SectorSource& base_;
    std::uint64_t reads_ = 0;
};

TEST(CarvingPass, MediaRemovedPrompt) {
    using C = MediaRemovedChoice;
    // With one block per read, blocks 0, 512 and 1024 are read and the five blocks from 1536 to
    // 4095 fail. Retry with apply-to-all asks once, but the medium never returns, so all five
    // blocks end as 5*512 unreadable sectors. Three plain retries each fail and ask again until
    // the fourth answer cancels. Closing the prompt asks once per failed block.
    struct Case {
        const char* name;
        std::vector<MediaRemovedAnswer> answers;
        Outcome outcome;
        std::size_t asked;
        std::uint64_t zeroSectors;
    } cases[] = {
        {"cancel searching stops the pass",
         {{C::CancelSearching, false}},
         Outcome::DeviceError,
         1,
         0},
        {"retry with apply-to-all asks once and retries silently",
         {{C::RetryAndContinue, true}},
         Outcome::Completed,
         1,
         5 * 512},
        {"retry without apply-to-all asks again",
         {{C::RetryAndContinue, false},
          {C::RetryAndContinue, false},
          {C::RetryAndContinue, false},
          {C::CancelSearching, false}},
         Outcome::DeviceError,
         4,
         0},
        {"closing the prompt goes on with zeros, asking at every failed block",
         {{C::Closed, false}},
         Outcome::Completed,
         5,
         5 * 512},
    };
    auto bytes = Filler(4096);
    Put(bytes, 100, 0, HeaderA);
    MemoryImage base(bytes);
    const auto set = MakeSet({{".AAA", "A1B2C3D4", 1}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FaultyImage faulty(base);
        faulty.DisappearAfter(3); // blocks 0, 512 and 1024 read; gone from block 1536 on
        ScriptedPrompt prompt(c.answers);
        const auto run = Carve(faulty, set, 0, 4095, true, 1, &prompt);
        EXPECT_EQ(run.result.outcome, c.outcome);
        EXPECT_EQ(prompt.sectors.size(), c.asked);
        ASSERT_FALSE(prompt.sectors.empty());
        EXPECT_EQ(prompt.sectors.front(), 1536u);
        EXPECT_EQ(run.result.unreadableSectors, c.zeroSectors);
        ASSERT_EQ(run.files.size(), 1u); // the pending file is always handed over
        EXPECT_EQ(run.files[0].startSector, 100u);
        // The file is marked stopping exactly when the pass did not complete.
        EXPECT_EQ(run.files[0].stopping, c.outcome != Outcome::Completed);
        const auto& got = run.files[0].bytes;
        // The first (1536-100)*512 bytes come from the medium; everything after that is zeros from
        // the missing blocks.
        const std::uint64_t readable = (1536 - 100) * 512;
        ASSERT_GE(got.size(), readable);
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + readable, bytes.begin() + 100 * 512));
        EXPECT_TRUE(std::all_of(got.begin() + readable, got.end(), [](auto b) { return b == 0; }));
    }
}

TEST(CarvingPass, RetryAfterTheMediumIsBackReadsTheBlockAgain) {
    auto bytes = Filler(2048);
    Put(bytes, 100, 0, HeaderA);
    MemoryImage base(bytes);
    PluggableImage plug(base);
    plug.pullAtRead = 2; // the second block read fails
    // Answers by clearing gone and asking for one retry without apply-to-all, so the failed block
    // is read again and nothing is lost.
    struct Reconnect : MediaRemovedPrompt {
        PluggableImage* image;
        int asked = 0;
        MediaRemovedAnswer Ask(const std::string&, std::uint64_t) override {
            ++asked;
            image->gone = false; // the user plugged the card back in
            return {MediaRemovedChoice::RetryAndContinue, false};
        }
    } prompt;
    prompt.image = &plug;
    const auto set = MakeSet({{".AAA", "A1B2C3D4", 1}});
    const auto run = Carve(plug, set, 0, 2047, true, 1, &prompt);
    EXPECT_EQ(prompt.asked, 1);
    EXPECT_EQ(run.result.outcome, Outcome::Completed);
    EXPECT_EQ(run.result.unreadableSectors, 0u);
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_TRUE(run.files[0].bytes == Slice(bytes, 100, run.files[0].bytes.size()));
    // With the retried block intact, the file runs whole from sector 100 to the medium's end.
    EXPECT_EQ(run.files[0].bytes.size(), (2048u - 100u) * 512u);
}

TEST(CarvingPass, MediumThatWillNotOpen) {
    const auto set = MakeSet({{".AAA", "A1B2C3D4", 1}});
    CarvingPass pass;
    // The opener fails every time with ENOENT, so no medium is ever opened.
    pass.open = [](int& error) -> std::unique_ptr<SectorSource> {
        error = ENOENT;
        return nullptr;
    };
    pass.sectors = SectorRange::Closed(0, 2047);
    pass.definitions = &set;
    // When the prompt is closed the pass goes on without a medium: one question at the start plus
    // one for each of the four blocks in 2048 sectors gives five. Cancelling ends the pass at the
    // first question.
    struct Case {
        MediaRemovedChoice choice;
        Outcome outcome;
        std::size_t asked;
    } cases[] = {
        {MediaRemovedChoice::CancelSearching, Outcome::DeviceError, 1},
        {MediaRemovedChoice::Closed, Outcome::Completed, 5}}; // at the start, then every block
    for (const auto& c : cases) {
        ScriptedPrompt prompt({{c.choice, false}});
        RecordingHooks hooks(true);
        const auto r = RunCarvingPass(pass, hooks, NullObserver(), {}, &prompt);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_FALSE(r.mediumOpened);
        EXPECT_EQ(prompt.sectors.size(), c.asked);
        EXPECT_TRUE(hooks.files.empty());
    }
    // Without anyone to ask, the search is cancelled.
    RecordingHooks hooks(true);
    EXPECT_EQ(RunCarvingPass(pass, hooks, NullObserver(), {}, nullptr).outcome,
              Outcome::DeviceError);
}

// A single failing sector is not treated as a removed medium. It is read as zeros and counted, and
// the prompt is never asked, although it would cancel if it were.
TEST(CarvingPass, BadSectorIsReadAsZerosWithoutAPrompt) {
    auto bytes = Filler(2048);
    Put(bytes, 100, 0, HeaderA);
    MemoryImage base(bytes);
    test::FaultyImage faulty(base);
    faulty.FailSector(700);
    ScriptedPrompt prompt({{MediaRemovedChoice::CancelSearching, false}});
    const auto set = MakeSet({{".AAA", "A1B2C3D4", 1}});
    const auto run = Carve(faulty, set, 0, 2047, true, 4, &prompt);
    EXPECT_TRUE(prompt.sectors.empty());
    EXPECT_EQ(run.result.unreadableSectors, 1u);
    ASSERT_EQ(run.files.size(), 1u);
    auto expected = Slice(bytes, 100, run.files[0].bytes.size());
    // Sector 700 lies 600 sectors into the file that starts at 100, so bytes 600*512 up to 601*512
    // of the expected file are zero.
    std::fill(expected.begin() + 600 * 512, expected.begin() + 601 * 512, 0);
    EXPECT_TRUE(run.files[0].bytes == expected);
}

// Every append fails. The pass reports the output failure and stops with a single file handed
// over, though there are two headers.
TEST(CarvingPass, OutputFailureStopsThePass) {
    auto bytes = Filler(2048);
    Put(bytes, 100, 0, HeaderA);
    Put(bytes, 1000, 0, HeaderA);
    MemoryImage image(bytes);
    const auto set = MakeSet({{".AAA", "A1B2C3D4", 1}});
    RecordingHooks hooks(true);
    hooks.failAppend = true;
    const auto run = Carve(image, set, 0, 2047, true, 8, nullptr, {}, &hooks);
    EXPECT_TRUE(run.result.outputFailed);
    EXPECT_EQ(run.result.outcome, Outcome::Stopped);
    EXPECT_EQ(run.files.size(), 1u);
}

// A medium of any size that reads as zeros.
class ZeroSource final : public SectorSource {
public:
    explicit ZeroSource(std::uint64_t sectors) : sectors_(sectors) {}
    ReadResult Read(std::uint64_t, MutableByteSpan buffer) override {
        std::fill(buffer.begin(), buffer.end(), 0);
        return {buffer.size(), 0};
    }
    std::uint64_t SectorCount() const override { return sectors_; }
    const std::string& Name() const override { return name_; }

private:
    std::uint64_t sectors_;
    std::string name_ = "zeros";
};

TEST(CarvingPass, ProgressStepsOrPercent) {
    // Requests a stop after three progress bars or four sector reports, whichever comes first, so
    // even a range of 2^31 sectors ends quickly.
    struct Recorder : ScanObserver {
        std::stop_source stop;
        std::vector<ProgressBar> bars;
        std::uint64_t lastSector = 0;
        void OnProgress(int, const ProgressBar& bar) override {
            bars.push_back(bar);
            if (bars.size() >= 3) stop.request_stop();
        }
        int sectors = 0;
        void OnSector(std::uint64_t current, std::uint64_t) override {
            lastSector = current;
            if (++sectors >= 4) stop.request_stop();
        }
    };
    struct Case {
        std::uint64_t end;
        bool percent;
    } cases[] = {{4095, false}, {(1ULL << 31) + 5, true}};
    const auto set = MakeSet({{".AAA", "A1B2C3D4", 1}});
    for (const auto& c : cases) {
        ZeroSource zeros(c.end + 1);
        Recorder rec;
        CarvingPass pass;
        pass.open = OpenerForSource(zeros);
        pass.sectors = SectorRange::Closed(0, c.end);
        pass.definitions = &set;
        pass.blocksPerRead = 1;
        RecordingHooks hooks(true);
        RunCarvingPass(pass, hooks, rec, rec.stop.get_token(), nullptr);
        ASSERT_FALSE(rec.bars.empty());
        EXPECT_EQ(rec.bars.front().PercentMode(), c.percent);
        if (!c.percent) {
            // Each step is 512 sectors, one block, so the second bar stands at 512.
            EXPECT_EQ(rec.bars.front().Step(), 512u);
            EXPECT_EQ(rec.bars[1].Position(), 512u);
        }
    }
}

// Records outside the format's limits stay in the lists but never match and never make the test
// read outside the sector.
TEST(CarvingPass, RecordsOutsideTheLimitsNeverMatch) {
    // 120 hex digits make a 60-byte signature.
    const std::string sixty(120, 'A');
    // Positions 0 and -4 lie before the sector. The 4 bytes of .PAST at position 510 would end at
    // byte 513, .FAR starts past the sector, .EMPTY has no bytes, and .LONG is 60 bytes. The 3
    // bytes of .EDGE at position 510 end exactly at byte 512.
    const auto set = MakeSet({{".P0", "AAAA", 0},
                              {".NEG", "AAAA", -4},
                              {".PAST", "AAAAAAAA", 510},
                              {".FAR", "AA", 600},
                              {".EMPTY", "", 1},
                              {".LONG", sixty, 1},
                              {".EDGE", "AAAAAA", 510}});
    EXPECT_EQ(set.types.size(), 7u);
    // Every byte is 0xAA, so every sector would match any record that is inside the limits.
    std::vector<std::uint8_t> bytes(1024 * 512, 0xAA);
    MemoryImage image(bytes);
    // Every-match mode, so any out-of-limit record that matched would add files beyond the 1024
    // from .EDGE.
    const auto run = Carve(image, set, 0, 1023, false);
    ASSERT_EQ(run.files.size(), 1024u); // only .EDGE (3 bytes ending at byte 512) matches
    for (const auto& f : run.files) EXPECT_EQ(f.extension, ".EDGE");
}

// Random definition files over a random medium: nothing crashes, and every carved file holds
// exactly the medium's bytes from its start sector on.
TEST(CarvingPass, RandomDefinitionsKeepEveryFileContiguous) {
    // A fixed seed makes all thirty rounds reproducible.
    std::mt19937 rng(1234);
    for (int round = 0; round < 30; ++round) {
        std::string text;
        const int lines = static_cast<int>(rng() % 40);
        for (int l = 0; l < lines; ++l) {
            // Six line kinds: an extension, a maximum ending in CRLF, hex that may hold G, z or :,
            // a position from -10 to 519, a blank line, and a single random byte.
            const int kind = static_cast<int>(rng() % 6);
            if (kind == 0)
                text += "Ext:.T" + std::to_string(rng() % 5) + "\n";
            else if (kind == 1)
                text += "Max:" + std::to_string(rng() % 600000) + "\r\n";
            else if (kind == 2) {
                text += "Hex:";
                const int n = static_cast<int>(rng() % 7);
                for (int i = 0; i < n; ++i) text += "0123456789ABCDEFGz:"[rng() % 19];
                text += "\n";
            } else if (kind == 3)
                text += "Pos:" + std::to_string(static_cast<int>(rng() % 530) - 10) + "\n";
            else if (kind == 4)
                text += "\n";
            else
                text.push_back(static_cast<char>(rng()));
        }
        DefinitionSet set;
        ParseDefinitions(text, set);
        std::vector<std::uint8_t> bytes(1536 * 512);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(rng() % 4); // small alphabet: many matches
        MemoryImage image(bytes);
        // A random range start from 0 to 19, a random match rule and 1 to 3 blocks per read.
        const auto run = Carve(image, set, rng() % 20, 1535, rng() % 2 == 0, 1 + rng() % 3);
        for (const auto& f : run.files)
            ASSERT_TRUE(f.bytes == Slice(bytes, f.startSector, f.bytes.size()))
                << "round " << round;
    }
}

} // namespace
} // namespace vos
