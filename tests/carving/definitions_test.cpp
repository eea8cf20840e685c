/*
 * Tests the reading of carving definition files: how one line yields its value, how signature hex
 * becomes bytes, how decimals are read, when a record is usable, and how whole texts (well-formed,
 * broken or random) become a DefinitionSet. A fixture writes definition files into a fresh
 * temporary folder, so that CarvingDefinitions can load them by name into its general, advanced
 * and search sets and into its extension list. The last test loads every shipped definition file
 * from the data folder and checks each record it holds.
 */
#include <gtest/gtest.h>

#include <random>

#include "carving/carving_support.h"
#include "engine/carving/definitions.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

using test::Def;
using test::DefinitionText;

// The text's bytes go to the file unchanged, with no newline conversion, so each test chooses CRLF
// or LF endings itself.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    test::WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// The cases show that the value is everything after the last colon, trimmed of spaces and tabs; a
// line without a colon gives the whole trimmed line, and a trailing colon gives an empty value.
TEST(DefinitionGrammar, LineValueIsTheTrimmedTextAfterTheLastColon) {
    struct Case {
        const char* line;
        const char* value;
    } cases[] = {
        {"Header Bytes : ffd8ffe1", "ffd8ffe1"},      {"a:b:c", "c"}, {"Ext:.JPG", ".JPG"},
        {"  no colon here \t", "no colon here"},      {"", ""},       {"ends with:", ""},
        {"Description:  JPEG Image  ", "JPEG Image"},
    };
    for (const auto& c : cases) EXPECT_EQ(LineValue(c.line), c.value) << c.line;
}

// Each pair of digits becomes one byte, and an odd final digit is a byte by itself ("E" gives
// 0x0E); a non-hex character counts as 0, so "G1" gives 0x01 and "zz" gives 0x00. signatureHex
// holds the upper-cased text, and firstByte is the first byte, or 0 when there is none.
TEST(DefinitionGrammar, SignatureHexBecomesBytes) {
    struct Case {
        const char* hex;
        const char* upper;
        std::vector<int> bytes;
        int firstByte;
    } cases[] = {
        {"ffd8ffe1", "FFD8FFE1", {0xFF, 0xD8, 0xFF, 0xE1}, 255},
        {"FFD8FFE",
         "FFD8FFE",
         {0xFF, 0xD8, 0xFF, 0x0E},
         255},                   // odd length: the last piece is one digit
        {"G1", "G1", {0x01}, 1}, // non-hex characters count 0
        {"zz7f", "ZZ7F", {0x00, 0x7F}, 0},
        {"", "", {}, 0},
    };
    for (const auto& c : cases) {
        FileType1 r;
        ConvertSignature(c.hex, r);
        EXPECT_EQ(r.signatureHex, c.upper);
        ASSERT_EQ(r.signatureLength, static_cast<int>(c.bytes.size())) << c.hex;
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            EXPECT_EQ(r.signature[i], c.bytes[i]) << c.hex;
        EXPECT_EQ(r.firstByte, c.firstByte) << c.hex;
    }
    // More than 50 bytes: counted, kept to the array, never usable.
    FileType1 r;
    // 130 characters make 65 pairs, and all 65 are counted even though only the array's share is
    // kept; that length is over the usable limit of 50.
    ConvertSignature(std::string(130, 'A'), r);
    EXPECT_EQ(r.signatureLength, 65);
    r.position = 1;
    EXPECT_FALSE(r.Usable());
}

// The cases show that leading spaces are skipped and one sign is taken; reading stops at the first
// non-digit ("+7x9" gives 7), no digits gives 0, and overflow stops at INT64_MAX.
TEST(DefinitionGrammar, DecimalsAreReadLikeWtol) {
    struct Case {
        const char* text;
        std::int64_t value;
    } cases[] = {{"5", 5},
                 {"  42", 42},
                 {"-3", -3},
                 {"+7x9", 7},
                 {"abc", 0},
                 {"", 0},
                 {"99999999999999999999999", INT64_MAX},
                 {"1000000", 1000000}};
    for (const auto& c : cases) EXPECT_EQ(ReadDecimal(c.text), c.value) << c.text;
    // ParseMaxSize turns a negative into 0 and keeps 4294967295 whole.
    EXPECT_EQ(ParseMaxSize("-5"), 0u);
    EXPECT_EQ(ParseMaxSize("4294967295"), 4294967295u);
}

// A record is usable when position is at least 1, the length is 1 to 50, and the signature ends
// inside the 512-byte sector: 509 plus 4 bytes ends at byte 512, while 510 plus 4 would end at
// 513.
TEST(DefinitionGrammar, UsableRecordsLieInsideTheSector) {
    struct Case {
        int position;
        int length;
        bool usable;
    } cases[] = {{1, 4, true},   {0, 4, false},   {-1, 4, false}, {509, 4, true}, {510, 4, false},
                 {512, 1, true}, {513, 1, false}, {1, 0, false},  {1, 50, true},  {1, 51, false}};
    for (const auto& c : cases) {
        FileType1 r;
        r.position = c.position;
        r.signatureLength = c.length;
        EXPECT_EQ(r.Usable(), c.usable) << c.position << "/" << c.length;
    }
}

TEST(DefinitionFile, RecordsAndPositions) {
    DefinitionSet set;
    ParseDefinitions(
        DefinitionText(
            {{".JPG", "ffd8ffe0", 1, 1000}, {".jpg", "FFD8FFE1", 1}, {".MP4", "66747970", 5}}),
        set);
    ASSERT_EQ(set.types.size(), 3u);
    // positions lists each header position once, in order of first appearance: 1, 1, 5 gives {1,
    // 5}.
    EXPECT_EQ(set.positions, (std::vector<int>{1, 5}));
    EXPECT_EQ(set.types[0].signatureHex, "FFD8FFE0");
    EXPECT_EQ(set.types[0].maxSize, "1000");
    EXPECT_EQ(set.types[1].extension, ".jpg"); // the photo lists keep the file's case
    // Equality looks only at position and first byte, so two JPEG records with different
    // signatures compare equal.
    EXPECT_TRUE(set.types[0] == set.types[1]); // equal by position and first byte
    EXPECT_FALSE(set.types[0] == set.types[2]);
}

// Records are taken six lines at a time whatever the labels say, so a blank line puts every later
// field in the wrong slot, and an incomplete last record still counts, with position 0.
TEST(DefinitionFile, BrokenFilesAreReadWithoutComplaint) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t records;
        std::vector<int> positions;
    } cases[] = {
        {"empty file", "", 0, {}},
        {"LF only, last line without newline", "Ext:.A\nMax:1\nHex:AA\nPos:3\n\nDesc:A", 1, {3}},
        {"truncated last record enters with position 0",
         DefinitionText({{".A", "AA", 2}}) + "Ext:.B\nMax:5\n",
         2,
         {2, 0}},
        {"a blank line shifts the records after it",
         DefinitionText({{".A", "AA", 2}}) + "\r\n" + DefinitionText({{".B", "BB", 3}}),
         3,
         {2, 0}},
        {"values with colons keep the part after the last one",
         "Ext:.A\nMax:1\nHex:x:AA\nPos:p:q:7\nr\nd",
         1,
         {7}},
        {"binary junk", std::string("\0\xff\n\x01:\x02\n\n", 8), 1, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DefinitionSet set;
        ParseDefinitions(c.text, set);
        EXPECT_EQ(set.types.size(), c.records);
        EXPECT_EQ(set.positions, c.positions);
    }
}

TEST(DefinitionFile, RandomTextNeverBreaksTheReader) {
    // The fixed seed makes all 200 rounds repeat exactly; the 27-character alphabet is rich in
    // colons, line ends and signs, to stress the line splitting.
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        std::string text(rng() % 400, '\0');
        for (auto& ch : text) ch = "0123456789ABCDEF:\r\n .xyz-+"[rng() % 27];
        DefinitionSet set;
        ParseDefinitions(text, set);
        for (const auto& r : set.types) {
            // The stored length never exceeds half the hex text, rounded up, and the first byte
            // always fits in one byte.
            EXPECT_LE(r.signatureLength, static_cast<int>((r.signatureHex.size() + 1) / 2));
            EXPECT_GE(r.firstByte, 0);
            EXPECT_LE(r.firstByte, 255);
        }
    }
}

// Each test gets its own temporary folder; Write turns Def tuples into a definition file inside
// it.
class DefinitionReaders : public ::testing::Test {
protected:
    void Write(const char* name, const std::vector<Def>& defs) {
        WriteText(dir_ / name, DefinitionText(defs));
    }
    test::TempDir dir_;
};

TEST_F(DefinitionReaders, PhotoReaderFillsThePairItsKindNames) {
    Write(PhotoGeneralFile, {{".JPG", "FFD8FFE0", 1}, {".PNG", "89504E47", 1}});
    Write(PhotoAdvancedFile, {{".CR2", "49492A00", 1}});
    CarvingDefinitions defs(dir_.Path());
    DefinitionError error;
    // The kind decides which set receives the records: KindGeneral fills GeneralTypes and
    // KindAdvance fills AdvanceTypes; the search set is never touched by this call.
    ASSERT_TRUE(defs.LoadDefinitionFile("\\VKDExt2.dll", KindGeneral, error));
    ASSERT_TRUE(defs.LoadDefinitionFile(PhotoAdvancedFile, KindAdvance, error));
    ASSERT_TRUE(defs.LoadDefinitionFile(PhotoAdvancedFile, "Other", error)); // read, kept nowhere
    EXPECT_EQ(defs.GeneralTypes().types.size(), 2u);
    EXPECT_EQ(defs.AdvanceTypes().types.size(), 1u);
    EXPECT_TRUE(defs.SearchTypes().types.empty());
}

TEST_F(DefinitionReaders, MissingFileNamesTheReason) {
    CarvingDefinitions defs(dir_.Path());
    DefinitionError error;
    EXPECT_FALSE(defs.LoadDefinitionFile(SignatureAdvancedFile, KindGeneral, error));
    // On a missing file the call returns false, and the error carries ENOENT plus a message made
    // of the fixed prefix, the system's reason and the file name.
    EXPECT_EQ(error.error, ENOENT);
    EXPECT_EQ(error.Message().rfind(MsgCouldntOpenSourceFile, 0), 0u);
    EXPECT_NE(error.Message().find("No such file"), std::string::npos);
    EXPECT_NE(error.Message().find("VKDSigAdv.dll"), std::string::npos);
    EXPECT_FALSE(defs.FillExtensionList(VideoGeneralFile, VideoAdvancedFile, 0, error));
    EXPECT_FALSE(defs.LoadSearchDefinitions(VideoGeneralFile, error));
}

// Rows are keyed by the extension without its dot, matched regardless of case and shown in upper
// case, in order of first appearance across the general file and then the advanced file; the first
// record seen supplies the description.
TEST_F(DefinitionReaders, ExtensionListListsEachExtensionOnce) {
    WriteText(dir_ / VideoGeneralFile,
              "Ext:.jpg\nMax:1\nHex:FFD8\nPos:1\n\nDesc:First words\n" +
                  DefinitionText({{".MP4", "66747970", 5, 1, "MPEG-4 Video"},
                                  {".JPG", "FFD8FF", 1, 1, "Second words"}}));
    Write(VideoAdvancedFile,
          {{".jpg", "FFD8", 1, 1, "Advanced words"}, {".TS", "47", 1, 1, "Transport Stream"}});
    CarvingDefinitions defs(dir_.Path());
    DefinitionError error;
    ASSERT_TRUE(defs.FillExtensionList(VideoGeneralFile, VideoAdvancedFile, 0, error));
    const auto& rows = defs.Extensions().Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].extension, "JPG");
    EXPECT_EQ(rows[0].description, "First words");
    EXPECT_EQ(rows[1].extension, "MP4");
    EXPECT_EQ(rows[2].extension, "TS");
    // Every new row starts checked.
    EXPECT_EQ(defs.Extensions().CheckedCount(), 3);

    // A later visit keeps the rows and the user's check marks.
    defs.Extensions().SetChecked(1, false);
    // Filling the list again keeps the existing rows and their check marks instead of rebuilding
    // them.
    ASSERT_TRUE(defs.FillExtensionList(VideoGeneralFile, VideoAdvancedFile, 0, error));
    EXPECT_EQ(defs.Extensions().Size(), 3);
    EXPECT_FALSE(defs.Extensions().IsChecked(1));
}

TEST_F(DefinitionReaders, SearchReaderKeepsCheckedExtensionsInUpperCase) {
    WriteText(dir_ / SignatureGeneralFile,
              "Ext:.jpg\nMax:1\nHex:FFD8\nPos:1\n\nDesc:Photo\n" +
                  DefinitionText({{".PDF", "25504446", 1}, {".ZIP", "504B0304", 1}}));
    Write(SignatureAdvancedFile, {{".JPG", "FFD8FF", 1}, {".PDF", "2550", 1}});
    CarvingDefinitions defs(dir_.Path());
    DefinitionError error;
    ASSERT_TRUE(defs.FillExtensionList(SignatureGeneralFile, SignatureAdvancedFile, 0, error));
    defs.Extensions().SetChecked(defs.Extensions().Find("pdf"), false);

    // Only records whose extension is checked are taken, and their extensions are upper-cased
    // (".jpg" becomes ".JPG").
    ASSERT_TRUE(defs.LoadSearchDefinitions(SignatureGeneralFile, error));
    auto& search = defs.SearchTypes();
    ASSERT_EQ(search.types.size(), 2u);
    EXPECT_EQ(search.types[0].extension, ".JPG");
    EXPECT_EQ(search.types[1].extension, ".ZIP");
    // Loading appends to the search set, so it is cleared before the advanced file is read.
    search.Clear();
    // Unchecking an extension keeps its records out of both passes.
    ASSERT_TRUE(defs.LoadSearchDefinitions(SignatureAdvancedFile, error));
    ASSERT_EQ(search.types.size(), 1u);
    EXPECT_EQ(search.types[0].extension, ".JPG");

    // CheckOnly leaves only the named extensions checked, matched regardless of dot and case, and
    // returns the names it could not find.
    EXPECT_EQ(defs.Extensions().CheckOnly({".zip", "nope"}), std::vector<std::string>{"nope"});
    EXPECT_EQ(defs.Extensions().CheckedCount(), 1);
}

// The shipped files: readable, every record usable, descriptions present, sizes sensible.
TEST(ShippedDefinitions, EveryRecordIsUsable) {
    for (const char* name : {PhotoGeneralFile, PhotoAdvancedFile, VideoGeneralFile,
                             VideoAdvancedFile, SignatureGeneralFile, SignatureAdvancedFile}) {
        SCOPED_TRACE(name);
        CarvingDefinitions defs(VOS_DATA_DIR);
        DefinitionError error;
        ASSERT_TRUE(defs.LoadDefinitionFile(name, KindGeneral, error)) << error.Message();
        const auto& set = defs.GeneralTypes();
        EXPECT_GE(set.types.size(), 10u);
        for (const auto& r : set.types) {
            EXPECT_TRUE(r.Usable()) << r.extension << " " << r.signatureHex;
            EXPECT_EQ(r.extension.front(), '.');
            EXPECT_GE(ParseMaxSize(r.maxSize), 1000000u) << r.extension;
            EXPECT_EQ(r.signatureHex.size() % 2, 0u) << r.extension;
        }
        // Giving the same file as both general and advanced list builds one row per extension, so
        // each row's description can be checked.
        ASSERT_TRUE(defs.FillExtensionList(name, name, 0, error));
        for (const auto& row : defs.Extensions().Rows())
            EXPECT_FALSE(row.description.empty()) << row.extension;
    }
}

} // namespace
} // namespace vos
