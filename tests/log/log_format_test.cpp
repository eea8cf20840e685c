/*
 * Pins the recovery log encoding byte for byte and checks the reader against it: counted text
 * lengths, UTF-16 names, round trips of four document forms, refusal of bad magic, truncation and
 * absurd counts, random mutations, and the file writer's replace-or-keep behaviour. Expected bytes
 * come from the small Bytes builder, not the encoder, so any layout change shows up as a mismatch.
 * Reading calls ReadHead, then ReadDriveBlock, then ReadBody, in that order.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/log/log_format.h"
#include "engine/text/log_messages.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// An independent little writer for the expected bytes, kept deliberately plain.
struct Bytes {
    // Every multi-byte value is split low half first, so all numbers come out little-endian.
    std::vector<std::uint8_t> v;
    Bytes& u8(std::uint8_t x) {
        v.push_back(x);
        return *this;
    }
    Bytes& u16(std::uint16_t x) { return u8(x & 0xFF).u8(x >> 8); }
    Bytes& u32(std::uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
    Bytes& u64(std::uint64_t x) { return u32(x & 0xFFFFFFFF).u32(x >> 32); }
    // Each character becomes one 16-bit unit, its byte followed by 0, which is right only for
    // ASCII input.
    Bytes& ascii(const std::string& s) {
        for (unsigned char c : s) u16(c);
        return *this;
    }
    // The prefix is FF FE FF plus a single length byte that counts units, not bytes. Lengths of
    // 255 and above use the longer forms shown in CountedTextLengthForms.
    Bytes& text(const std::string& s) { // ASCII only, length below 255
        return u8(0xFF).u8(0xFE).u8(0xFF).u8(static_cast<std::uint8_t>(s.size())).ascii(s);
    }
    // CR and LF are 16-bit units too, so a line ends with 0D 00 0A 00.
    Bytes& line(const std::string& s) { return ascii(s).u16(0x0D).u16(0x0A); }
    // Field order of an outline record: the counted name, the own and parent numbers as u32, the
    // date and time as u64, then a u32 deleted flag.
    Bytes& record(const std::string& name, std::uint32_t self, std::uint32_t parent,
                  std::uint64_t date, std::uint64_t time, std::uint32_t deleted) {
        return text(name).u32(self).u32(parent).u64(date).u64(time).u32(deleted);
    }
};

// A basic-mode FAT16 document whose outline has a root without a record and three nodes, each one
// level deeper than the last. The other tests start from it and change single fields.
RecoveryLogDocument BasicFatDocument() {
    RecoveryLogDocument d;
    d.selectionKind = "Hard Disk";
    d.selectionIdentity = "";
    d.mode = LogModeBasic;
    d.drive = {LogTagPhysical, "Card Reader||3.73 GB||7811072||1", 1, 0};
    d.diskIndexCopy = 1;
    d.fileSystem = "FAT16";
    d.searchMode = "Basic Search";
    d.startSector = 63;
    d.endSector = 7811072;
    d.propertiesStartSector = 63;
    d.propertiesEndSector = 7811135;
    d.params = {.SPF = 245,
                .SPC = 32,
                .RootSec = 32,
                .RootStartSec = 557,
                .ReserveSecStart = 4,
                .Cluster0Start = 525,
                .firstFAT = 67,
                .secondFAT = 312};
    d.scanParams = d.params;
    d.scanFileSystem = "FAT16";
    d.nodeCount = 3;
    d.outline = {{0, "Root", std::nullopt},
                 {1, "DCIM", LogNodeRecord{"DCIM", 3, 0, 0x5A21, 0x6000, 0}},
                 {2, "Camera", LogNodeRecord{"Camera", 5, 3, 0x5A21, 0x6001, 0}},
                 {3, "_ld", LogNodeRecord{"_ld", 9, 5, 0x5A22, 0x6002, 1}}};
    return d;
}

TEST(RecoveryLog, BasicFatLayoutByteForByte) {
    const RecoveryLogDocument d = BasicFatDocument();
    Bytes e;
    e.text("Hard Disk").text("VosterineWIN7SR2013").text("").u32(1);
    e.text("PHY").text("Card Reader||3.73 GB||7811072||1").u16(1);
    e.u16(1).u32(0).text("FAT16").text("Basic Search").u64(63).u64(7811072).u64(63).u64(7811135);
    // The parameters are written twice, once for params and once for scanParams. The trailing two
    // u64 and two u32 zeros are fields the FAT document leaves at their defaults.
    for (int copy = 0; copy < 2; ++copy)
        e.u32(245)
            .u32(32)
            .u32(32)
            .u32(557)
            .u32(4)
            .u64(525)
            .u32(67)
            .u32(312)
            .u64(0)
            .u64(0)
            .u32(0)
            .u32(0);
    e.text("FAT16");
    e.u64(3);
    // Each outline line is indented with one tab per depth. The root has no record, yet a record
    // named Root_Item with all zeros is written for it.
    e.line("Root").record("Root_Item", 0, 0, 0, 0, 0);
    e.line("\tDCIM").record("DCIM", 3, 0, 0x5A21, 0x6000, 0);
    e.line("\t\tCamera").record("Camera", 5, 3, 0x5A21, 0x6001, 0);
    e.line("\t\t\t_ld").record("_ld", 9, 5, 0x5A22, 0x6002, 1);
    e.line("VosterineWIN7SR2013/:*?\"<>|");
    EXPECT_EQ(EncodeRecoveryLog(d), e.v);
}

// Lengths below 255 take one byte; 255 up to 0xFFFD take FF and then a u16; 0xFFFE and above take
// FF FF FF and then a u32. For example, 300 = 0x012C gives 2C 01, and 70000 = 0x11170 gives 70 11
// 01 00.
TEST(RecoveryLog, CountedTextLengthForms) {
    struct Case {
        std::size_t len;
        std::vector<std::uint8_t> prefix;
    };
    const Case cases[] = {
        {0, {0xFF, 0xFE, 0xFF, 0x00}},
        {254, {0xFF, 0xFE, 0xFF, 0xFE}},
        {255, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}},
        {300, {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}},
        {0xFFFD, {0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        RecoveryLogDocument d = BasicFatDocument();
        d.selectionKind = std::string(c.len, 'k');
        const auto bytes = EncodeRecoveryLog(d);
        // Each of the len characters costs two bytes after the prefix.
        ASSERT_GE(bytes.size(), c.prefix.size() + 2 * c.len) << c.len;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.len;
        if (c.len > 0) {
            EXPECT_EQ(bytes[c.prefix.size()], 'k') << c.len;
            EXPECT_EQ(bytes[c.prefix.size() + 1], 0) << c.len;
        }
        // And it reads back.
        RecoveryLogReader reader(bytes);
        RecoveryLogDocument back;
        ASSERT_EQ(reader.ReadHead(back), RecoveryLogReader::HeadResult::Ok) << c.len;
        EXPECT_EQ(back.selectionKind.size(), c.len);
    }
}

TEST(RecoveryLog, NonAsciiNamesAreUtf16InLineAndRecord) {
    RecoveryLogDocument d = BasicFatDocument();
    d.outline[1].text = "Fotos_\xC3\xBC\xE6\x97\xA5"; // "Fotos_ü日"
    d.outline[1].record->name = d.outline[1].text;
    const auto bytes = EncodeRecoveryLog(d);
    // The line form is one tab for depth 1, then the name as UTF-16LE units (ü as FC 00, 日 as E5
    // 65), then CR LF.
    const std::vector<std::uint8_t> units = {'\t', 0,    'F',  0, 'o',  0, 't',  0,
                                             'o',  0,    's',  0, '_',  0, 0xFC, 0x00,
                                             0xE5, 0x65, 0x0D, 0, 0x0A, 0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), units.begin(), units.end()), bytes.end());
    // The record's length byte is 8 because it counts UTF-16 units, while the same name in UTF-8
    // is 10 bytes.
    const std::vector<std::uint8_t> record = {0xFF, 0xFE, 0xFF, 8, 'F', 0, 'o',  0,    't',  0,
                                              'o',  0,    's',  0, '_', 0, 0xFC, 0x00, 0xE5, 0x65};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), record.begin(), record.end()), bytes.end());
    RecoveryLogReader reader(bytes);
    RecoveryLogDocument back;
    ASSERT_EQ(reader.ReadHead(back), RecoveryLogReader::HeadResult::Ok);
    ASSERT_TRUE(reader.ReadDriveBlock(back));
    ASSERT_TRUE(reader.ReadBody(back));
    EXPECT_EQ(back.outline[1].record->name, d.outline[1].text);
}

// Four documents covering both modes and both file system families: basic FAT, basic NTFS with
// rows, deep FAT with found file systems and a cluster0Start in each record, and deep NTFS with
// deep drive rows.
std::vector<RecoveryLogDocument> RoundTripDocuments() {
    std::vector<RecoveryLogDocument> docs;
    docs.push_back(BasicFatDocument());

    RecoveryLogDocument ntfs = BasicFatDocument();
    ntfs.selectionKind = "Logical";
    ntfs.drive = {LogTagLogical, "/media/card", 0, 15523840};
    ntfs.fileSystem = ntfs.scanFileSystem = "NTFS";
    ntfs.params = ntfs.scanParams = {.SPC = 8,
                                     .Cluster0Start = 2048,
                                     .MftStartSec = 8192,
                                     .MftMirrStartSec = 16,
                                     .MftRecordSec = 2,
                                     .IndexRecordSec = 8};
    // The 300-character name forces the FF plus u16 length form inside the NTFS rows.
    ntfs.ntfsRows = {{"photo.jpg", "70", "5", "133500000000000000", "1", "0"},
                     {std::string(300, 'x'), "71", "5", "0", "0", "1"}};
    docs.push_back(ntfs);

    RecoveryLogDocument deepFat = BasicFatDocument();
    deepFat.mode = LogModeDeep;
    deepFat.searchMode = "Deep Search";
    deepFat.foundFileSystems = {
        {"63", "245", "32", "32", "557", "4", "525", "67", "312", "7811072", "FAT16", "7811135"}};
    for (auto& n : deepFat.outline)
        if (n.record) n.record->cluster0Start = 525;
    docs.push_back(deepFat);

    RecoveryLogDocument deepNtfs = ntfs;
    deepNtfs.mode = LogModeDeep;
    deepNtfs.searchMode = "Deep Search";
    deepNtfs.deepDriveRows = {{"0", "1", "2048", "15523840", "2048", "15523839"}};
    docs.push_back(deepNtfs);
    return docs;
}

TEST(RecoveryLog, RoundTripsEveryForm) {
    for (const auto& d : RoundTripDocuments()) {
        const auto bytes = EncodeRecoveryLog(d);
        RecoveryLogReader reader(bytes);
        RecoveryLogDocument back;
        ASSERT_EQ(reader.ReadHead(back), RecoveryLogReader::HeadResult::Ok);
        ASSERT_TRUE(reader.ReadDriveBlock(back));
        ASSERT_TRUE(reader.ReadBody(back));
        // The whole document is compared, so any field the writer drops or the reader misplaces
        // fails here.
        EXPECT_EQ(back, d) << d.scanFileSystem << " mode " << d.mode;
    }
}

// The basic FAT document has no NTFS rows and no deep blocks, so nothing may follow the end line.
TEST(RecoveryLog, BasicFatLogHasNoDeepOrNtfsBlocks) {
    const auto bytes = EncodeRecoveryLog(BasicFatDocument());
    Bytes end;
    end.line(LogEndLine);
    // The file ends right after the end line.
    EXPECT_TRUE(std::equal(end.v.rbegin(), end.v.rend(), bytes.rbegin()));
}

TEST(RecoveryLog, WrongMagicAndTruncationAreRefused) {
    auto bytes = EncodeRecoveryLog(BasicFatDocument());
    {
        auto bad = bytes;
        // The 9 units of "Hard Disk" after its 4-byte prefix make 22 bytes, the magic's own prefix
        // adds 4, and 2 * 3 more lands on the low byte of the magic's fourth unit. Flipping its
        // low bit must give BadMagic.
        bad[4 + 2 * 9 + 4 + 2 * 3] ^= 0x01; // a unit of the magic text
        RecoveryLogReader reader(bad);
        RecoveryLogDocument d;
        EXPECT_EQ(reader.ReadHead(d), RecoveryLogReader::HeadResult::BadMagic);
    }
    // Cut at every length: never a crash, never success.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        RecoveryLogReader reader(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + cut));
        RecoveryLogDocument d;
        const auto head = reader.ReadHead(d);
        // A short cut can still leave a complete head; only then are the later blocks tried, and
        // they must not both succeed.
        if (head != RecoveryLogReader::HeadResult::Ok) continue;
        EXPECT_FALSE(reader.ReadDriveBlock(d) && reader.ReadBody(d)) << cut;
    }
}

TEST(RecoveryLog, AbsurdCountsAndLengthsFailWithoutAllocating) {
    const RecoveryLogDocument base = RoundTripDocuments()[1]; // NTFS rows present
    auto bytes = EncodeRecoveryLog(base);
    Bytes endLine;
    endLine.line(LogEndLine);
    // at is the offset just past the end line, where the test takes the NTFS document's 8-byte row
    // count to begin.
    const auto at = std::search(bytes.begin(), bytes.end(), endLine.v.begin(), endLine.v.end()) -
                    bytes.begin() + static_cast<std::ptrdiff_t>(endLine.v.size());
    // Row count of 2^63: reading stops at the end of the file.
    auto huge = bytes;
    // Written little-endian, seven FF bytes and a top byte of 0x7F give 2^63 - 1.
    for (int i = 0; i < 8; ++i) huge[static_cast<std::size_t>(at) + i] = i == 7 ? 0x7F : 0xFF;
    RecoveryLogReader reader(huge);
    RecoveryLogDocument d;
    ASSERT_EQ(reader.ReadHead(d), RecoveryLogReader::HeadResult::Ok);
    ASSERT_TRUE(reader.ReadDriveBlock(d));
    EXPECT_FALSE(reader.ReadBody(d));
    EXPECT_EQ(d.ntfsRows.size(), 2u); // the real rows were read, then the file ended

    // A text claiming 2^64 - 1 units.
    Bytes t;
    // Each all-ones length marker escalates to the next wider field, ending in a u64 of all ones.
    // The head read must stop with BadMagic.
    t.u8(0xFF).u8(0xFE).u8(0xFF).u8(0xFF).u16(0xFFFF).u32(0xFFFFFFFF).u64(~0ULL);
    RecoveryLogReader textReader(t.v);
    EXPECT_EQ(textReader.ReadHead(d), RecoveryLogReader::HeadResult::BadMagic);
}

// Each of 2000 rounds overwrites 1 to 8 random bytes of one of the four documents, and a quarter
// of the rounds also truncate it, possibly to nothing.
TEST(RecoveryLog, RandomMutationsNeverCrash) {
    std::mt19937_64 rng(2026);
    const auto docs = RoundTripDocuments();
    for (int round = 0; round < 2000; ++round) {
        auto bytes = EncodeRecoveryLog(docs[round % docs.size()]);
        const int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i)
            bytes[rng() % bytes.size()] = static_cast<std::uint8_t>(rng());
        if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
        RecoveryLogReader reader(bytes);
        RecoveryLogDocument d;
        if (reader.ReadHead(d) == RecoveryLogReader::HeadResult::Ok && reader.ReadDriveBlock(d))
            reader.ReadBody(d);
        // Outline entries are bounded by the input size, so a mutated count cannot yield entries
        // without bytes behind them.
        EXPECT_LE(d.outline.size(), bytes.size());
    }
}

// Writes a log, reads it back equal, then replaces it. The directory must then hold one entry, so
// no temporary file is left behind.
TEST(RecoveryLogFile, WritesAtomicallyAndKeepsOldLogOnFailure) {
    test::TempDir dir;
    const auto path = dir / "card.VKD";
    std::string error;
    ASSERT_TRUE(WriteRecoveryLogFile(path, BasicFatDocument(), &error)) << error;
    RecoveryLogDocument back;
    ASSERT_EQ(LoadRecoveryLogDocument(path, back), LogLoadStatus::Ok);
    EXPECT_EQ(back, BasicFatDocument());
    // Replacing works and leaves no temporary file behind.
    ASSERT_TRUE(WriteRecoveryLogFile(path, RoundTripDocuments()[1], &error));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);

    // A target that cannot be replaced (a folder) fails with words and keeps what was there.
    std::filesystem::create_directory(dir / "taken.VKD");
    EXPECT_FALSE(WriteRecoveryLogFile(dir / "taken.VKD", BasicFatDocument(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.VKD"));
    // The directory now holds card.VKD and the taken.VKD folder, hence 2 entries after the failed
    // write.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
    EXPECT_FALSE(WriteRecoveryLogFile(dir / "missing" / "x.VKD", BasicFatDocument(), &error));

    // A link planted under the log's name is replaced by the log; what it pointed at stays.
    test::WriteFile(dir / "outside", {7, 7, 7});
    std::filesystem::create_symlink(dir / "outside", dir / "planted.VKD");
    ASSERT_TRUE(WriteRecoveryLogFile(dir / "planted.VKD", BasicFatDocument(), &error)) << error;
    // The link itself is replaced by a regular log file rather than followed.
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "planted.VKD"));
    EXPECT_EQ(test::ReadFile(dir / "outside"), (std::vector<std::uint8_t>{7, 7, 7}));

    // A missing file cannot be opened, and a 3-byte file fails the magic check.
    EXPECT_EQ(LoadRecoveryLogDocument(dir / "none.VKD", back), LogLoadStatus::CannotOpen);
    test::WriteFile(dir / "junk.VKD", {1, 2, 3});
    EXPECT_EQ(LoadRecoveryLogDocument(dir / "junk.VKD", back), LogLoadStatus::BadMagic);
}

} // namespace
} // namespace vos
