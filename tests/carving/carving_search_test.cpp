/*
 * Runs whole Photo, Video and Signature searches over media held in memory, with definition files
 * written to a temporary data folder and carved files going to a temporary destination. A search
 * runs a general pass and, when allowed, a thorough pass with the advanced records that passes
 * over sectors the general pass already recovered. The Collect observer keeps every reported file
 * and message for the checks. The cases cover names, type folders and numbering per mode, the
 * photo type filter, the extension checklist, a missing definition file, a refused range and
 * output failures. The standalone name helpers and pass texts are checked last.
 */
#include <gtest/gtest.h>

#include "carving/carving_support.h"
#include "engine/carving/carving_search.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

using test::Def;
using test::DefinitionText;
namespace fs = std::filesystem;

// Serialises the records with DefinitionText and writes the text as raw bytes to the given
// definition file.
void WriteDefs(const fs::path& path, const std::vector<Def>& defs) {
    const auto text = DefinitionText(defs);
    test::WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Keeps every carved-file report and message in arrival order.
class Collect : public CarvingSearchObserver {
public:
    void OnCarvedFile(const CarvedFileReport& r) override { files.push_back(r); }
    void OnMessage(std::string_view text) override { messages.emplace_back(text); }
    std::vector<CarvedFileReport> files;
    std::vector<std::string> messages;
};

// A medium with JPEG-like headers (FF D8 FF) at the given sectors, PNG-like ones and bare FF D8
// ones (that only the advanced records below know) elsewhere.
std::vector<std::uint8_t> Medium(std::uint64_t sectors, const std::vector<std::uint64_t>& jpg,
                                 const std::vector<std::uint64_t>& png = {},
                                 const std::vector<std::uint64_t>& bare = {}) {
    std::vector<std::uint8_t> bytes(sectors * SectorSize);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 31 + i / 512) % 0x7F);
    for (auto s : jpg) {
        bytes[s * 512] = 0xFF;
        bytes[s * 512 + 1] = 0xD8;
        bytes[s * 512 + 2] = 0xFF;
    }
    for (auto s : png) {
        bytes[s * 512] = 0x89;
        // 0x89 followed by 'P' (0x50) is what the records write as 8950.
        bytes[s * 512 + 1] = 'P';
    }
    for (auto s : bare) {
        bytes[s * 512] = 0xFF;
        bytes[s * 512 + 1] = 0xD8;
        // FF D8 00 matches FFD8 but not FFD8FF, so only the advanced records find it.
        bytes[s * 512 + 2] = 0x00;
    }
    return bytes;
}

// Gives each case its own temporary folders, data_ for definitions and out_ for output.
class CarvingSearchTest : public ::testing::Test {
protected:
    CarvingSearchOptions Options(std::uint64_t end) {
        CarvingSearchOptions o;
        o.start = 0;
        o.end = end;
        o.destination = out_.Path();
        o.deviceName = "test";
        o.keepTails = true; // the media here hold headers alone, no whole files
        return o;
    }
    test::TempDir data_;
    test::TempDir out_;
};

TEST_F(CarvingSearchTest, PhotoNamesFoldersAndPasses) {
    // The general JPG record needs FF D8 FF, while the advanced lowercase .jpg record needs only
    // FF D8.
    WriteDefs(data_ / PhotoGeneralFile, {{".JPG", "FFD8FF", 1}, {".PNG", "8950", 1}});
    WriteDefs(data_ / PhotoAdvancedFile, {{".jpg", "FFD8", 1}, {".PNG", "8950", 1}});
    CarvingDefinitions defs(data_.Path());
    DefinitionError error;
    ASSERT_TRUE(defs.LoadDefinitionFile(PhotoGeneralFile, KindGeneral, error));
    ASSERT_TRUE(defs.LoadDefinitionFile(PhotoAdvancedFile, KindAdvance, error));
    // The thorough pass passes over the sectors the general pass recovered: only the bare header
    // at 70 is new to it.
    const auto bytes = Medium(1024, {10, 30}, {50}, {70});
    MemoryImage image(bytes);

    // Photo numbering uses one GNDR counter across JPG and PNG. The thorough pass counts with THDR
    // and keeps the record's lowercase .jpg, while its folder is JPG.
    struct Case {
        bool thorough;
        std::vector<std::string> paths;
    } cases[] = {
        {false,
         {"General/JPG/GNDR00001.JPG", "General/JPG/GNDR00002.JPG", "General/PNG/GNDR00003.PNG"}},
        {true,
         {"General/JPG/GNDR00001.JPG", "General/JPG/GNDR00002.JPG", "General/PNG/GNDR00003.PNG",
          "Omitted/JPG/THDR00001.jpg"}},
    };
    for (const auto& c : cases) {
        // Clears the output so the second case does not find files written by the first.
        fs::remove_all(out_.Path() / ProductFolder);
        CarvingSearch search(CarvingMode::Photo, defs);
        Collect seen;
        auto options = Options(1023);
        options.thorough = c.thorough;
        const auto result = search.Run(OpenerForSource(image), options, seen, {}, nullptr);
        EXPECT_EQ(result.outcome, Outcome::Completed);
        EXPECT_EQ(result.thoroughRan, c.thorough);
        ASSERT_EQ(seen.files.size(), c.paths.size());
        const fs::path base = out_.Path() / ProductFolder / "Photo Search";
        for (std::size_t i = 0; i < c.paths.size(); ++i) {
            EXPECT_EQ(seen.files[i].path, base / c.paths[i]);
            EXPECT_TRUE(fs::exists(base / c.paths[i])) << c.paths[i];
        }
        // GNDR00001 ends at the next photo header: 20 sectors, byte for byte.
        const auto first = test::ReadFile(base / c.paths[0]);
        EXPECT_EQ(first.size(), 20u * 512u);
        EXPECT_TRUE(std::equal(first.begin(), first.end(), bytes.begin() + 10 * 512));
        EXPECT_EQ(seen.files[0].prefix.size(),
                  first.size()); // the preview prefix is the start of the file
        EXPECT_EQ(search.GeneralFound(), 3u);
        EXPECT_EQ(search.ThoroughFound(), c.thorough ? 1u : 0u);
        // thoroughSkipped counts the three sectors (10, 30 and 50) that the general pass already
        // carved.
        EXPECT_EQ(result.thoroughSkipped, c.thorough ? 3u : 0u);
        const auto& rows = search.Table().Rows();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].fileTypes, "JPG");
        // Row 0 counts JPG files from both passes: two general ones, plus the thorough one when
        // that pass runs.
        EXPECT_EQ(rows[0].found, c.thorough ? 3u : 2u);
    }
}

TEST_F(CarvingSearchTest, PhotoTypesFilterKeepsOnlyChosenExtensions) {
    WriteDefs(data_ / PhotoGeneralFile, {{".JPG", "FFD8FF", 1}, {".PNG", "8950", 1}});
    WriteDefs(data_ / PhotoAdvancedFile, {{".JPG", "FFD8", 1}});
    CarvingDefinitions defs(data_.Path());
    DefinitionError error;
    ASSERT_TRUE(defs.LoadDefinitionFile(PhotoGeneralFile, KindGeneral, error));
    ASSERT_TRUE(defs.LoadDefinitionFile(PhotoAdvancedFile, KindAdvance, error));
    MemoryImage image(Medium(1024, {10}, {50}));
    CarvingSearch search(CarvingMode::Photo, defs);
    Collect seen;
    auto options = Options(1023);
    // Lowercase png still selects the .PNG record. The JPG header at 10 yields no file, and the
    // kept file is numbered from 00001.
    options.photoTypes = {"png"};
    search.Run(OpenerForSource(image), options, seen, {}, nullptr);
    ASSERT_EQ(seen.files.size(), 1u);
    EXPECT_EQ(seen.files[0].fileName, "GNDR00001.PNG");
    EXPECT_EQ(seen.files[0].startSector, 50u);
}

TEST_F(CarvingSearchTest, VideoNamesPerExtensionAcrossBothPasses) {
    // JPG and JPEG share a signature: one header, two files, both with the data.
    WriteDefs(data_ / VideoGeneralFile, {{".JPG", "FFD8FF", 1}, {".JPEG", "FFD8FF", 1}});
    WriteDefs(data_ / VideoAdvancedFile, {{".JPG", "FFD8", 1}, {".PNG", "8950", 1}});
    CarvingDefinitions defs(data_.Path());
    CarvingSearch search(CarvingMode::Video, defs);
    DefinitionError error;
    // Video mode loads its definitions through PrepareExtensionList rather than
    // LoadDefinitionFile.
    ASSERT_TRUE(search.PrepareExtensionList(error));
    const auto bytes = Medium(1024, {10, 20, 30}, {}, {40});
    MemoryImage image(bytes);
    Collect seen;
    const auto result = search.Run(OpenerForSource(image), Options(1023), seen, {}, nullptr);
    EXPECT_TRUE(result.thoroughRan);
    std::vector<std::string> names;
    for (const auto& f : seen.files)
        names.push_back((f.thorough ? "Omitted/" : "General/") + f.fileName);
    // Each extension has its own counter, and the thorough pass continues it: the bare header at
    // 40 becomes JPG00004.
    EXPECT_EQ(names, (std::vector<std::string>{"General/JPG00001.JPG", "General/JPEG00001.JPEG",
                                               "General/JPG00002.JPG", "General/JPEG00002.JPEG",
                                               "General/JPG00003.JPG", "General/JPEG00003.JPEG",
                                               "Omitted/JPG00004.JPG"}));
    const fs::path base = out_.Path() / ProductFolder / "Video Search";
    const auto jpg = test::ReadFile(base / "General" / "JPG" / "JPG00001.JPG");
    const auto jpeg = test::ReadFile(base / "General" / "JPEG" / "JPEG00001.JPEG");
    // JPG00001 runs from 10 up to the next header at 20, ten sectors, and holds the same bytes as
    // its JPEG twin.
    EXPECT_EQ(jpg.size(), 10u * 512u);
    EXPECT_TRUE(jpg == jpeg);
    EXPECT_TRUE(fs::exists(base / "Omitted" / "JPG" / "JPG00004.JPG"));
    EXPECT_EQ(search.GeneralFound(), 6u);
    EXPECT_EQ(search.ThoroughFound(), 1u);
    EXPECT_EQ(result.thoroughSkipped, 3u); // the headers at 10, 20 and 30
    const auto& rows = search.Table().Rows();
    ASSERT_EQ(rows.size(), 3u); // JPG, JPEG, PNG, in extension-list order
    EXPECT_EQ(rows[0].lastFileNo, 4u);
    EXPECT_EQ(rows[0].found, 4u);
    EXPECT_EQ(rows[0].count, 1u); // this pass only
    EXPECT_EQ(rows[0].nameOfFile, "JPG00004.JPG");
}

TEST_F(CarvingSearchTest, ThoroughPassNeedsCheckedAdvancedRecords) {
    WriteDefs(data_ / SignatureGeneralFile, {{".JPG", "FFD8FF", 1}});
    WriteDefs(data_ / SignatureAdvancedFile, {{".PNG", "8950", 1}});
    CarvingDefinitions defs(data_.Path());
    CarvingSearch search(CarvingMode::Signature, defs);
    DefinitionError error;
    ASSERT_TRUE(search.PrepareExtensionList(error));
    // Only JPG stays checked, so the advanced PNG record is left out and the thorough pass does
    // not run.
    defs.Extensions().CheckOnly({"JPG"});
    MemoryImage image(Medium(1024, {10}, {40}));
    Collect seen;
    const auto result = search.Run(OpenerForSource(image), Options(1023), seen, {}, nullptr);
    EXPECT_FALSE(result.thoroughRan);
    ASSERT_EQ(seen.files.size(), 1u);
    EXPECT_EQ(seen.files[0].fileName, "JPG00001.JPG");
    EXPECT_EQ(seen.files[0].size, (1024u - 10u) * 512u); // PNG unchecked: its header ends nothing

    // With nothing checked, the search refuses to start and asks for an extension to be selected.
    defs.Extensions().UncheckAll();
    Collect none;
    search.Run(OpenerForSource(image), Options(1023), none, {}, nullptr);
    EXPECT_TRUE(none.files.empty());
    EXPECT_EQ(none.messages, std::vector<std::string>{MsgSelectExtension});
}

TEST_F(CarvingSearchTest, MissingAdvancedFileEndsTheSearchAfterTheGeneralPass) {
    WriteDefs(data_ / SignatureGeneralFile, {{".JPG", "FFD8FF", 1}});
    WriteDefs(data_ / SignatureAdvancedFile, {{".JPG", "FFD8", 1}});
    CarvingDefinitions defs(data_.Path());
    CarvingSearch search(CarvingMode::Signature, defs);
    DefinitionError error;
    ASSERT_TRUE(search.PrepareExtensionList(error));
    // Removed after the list is prepared, so the failure only shows when the thorough pass loads
    // its records.
    fs::remove(data_ / SignatureAdvancedFile);
    MemoryImage image(Medium(1024, {10}));
    Collect seen;
    const auto result = search.Run(OpenerForSource(image), Options(1023), seen, {}, nullptr);
    EXPECT_TRUE(result.definitionFailed);
    EXPECT_NE(result.definitionError.Message().find("VKDSigAdv.dll"), std::string::npos);
    EXPECT_FALSE(result.thoroughRan);
    EXPECT_EQ(seen.files.size(), 1u);
    EXPECT_EQ(result.generalFound, 1u); // the general pass's files stay where they were written
    // The failed load leaves the search type set empty.
    EXPECT_TRUE(defs.SearchTypes().types.empty());
}

TEST_F(CarvingSearchTest, EndNotAboveStartIsRefused) {
    CarvingDefinitions defs(data_.Path());
    CarvingSearch search(CarvingMode::Photo, defs);
    MemoryImage image(Medium(1024, {10}));
    Collect seen;
    auto options = Options(100);
    // A start equal to the end counts as not above it.
    options.start = 100;
    search.Run(OpenerForSource(image), options, seen, {}, nullptr);
    EXPECT_EQ(seen.messages, std::vector<std::string>{MsgEndSectorNotAboveStart});
}

TEST_F(CarvingSearchTest, UnwritableDestinationStopsWithTheReason) {
    WriteDefs(data_ / PhotoGeneralFile, {{".JPG", "FFD8FF", 1}});
    WriteDefs(data_ / PhotoAdvancedFile, {{".JPG", "FFD8", 1}});
    CarvingDefinitions defs(data_.Path());
    DefinitionError error;
    ASSERT_TRUE(defs.LoadDefinitionFile(PhotoGeneralFile, KindGeneral, error));
    // The destination is a file, so no folder can be made below it.
    test::WriteFile(out_ / "plainfile", {1, 2, 3});
    CarvingSearch search(CarvingMode::Photo, defs);
    MemoryImage image(Medium(1024, {10, 20}));
    Collect seen;
    auto options = Options(1023);
    options.destination = out_ / "plainfile";
    const auto result = search.Run(OpenerForSource(image), options, seen, {}, nullptr);
    EXPECT_TRUE(result.outputFailed);
    EXPECT_NE(result.outputError.find("plainfile"), std::string::npos);
    // The output failure ends the search before the thorough pass.
    EXPECT_FALSE(result.thoroughRan);
}

TEST_F(CarvingSearchTest, APlantedLinkInTheOutputFolderIsNeverFollowed) {
    WriteDefs(data_ / PhotoGeneralFile, {{".JPG", "FFD8FF", 1}});
    CarvingDefinitions defs(data_.Path());
    DefinitionError error;
    ASSERT_TRUE(defs.LoadDefinitionFile(PhotoGeneralFile, KindGeneral, error));
    const fs::path folder = out_.Path() / ProductFolder / "Photo Search" / "General" / "JPG";
    fs::create_directories(folder);
    test::WriteFile(out_ / "outside", {7, 7, 7});
    // The first file's name is already taken by a link pointing to a file outside the output tree.
    fs::create_symlink(out_ / "outside", folder / "GNDR00001.JPG");
    CarvingSearch search(CarvingMode::Photo, defs);
    MemoryImage image(Medium(1024, {10, 20}));
    Collect seen;
    const auto result = search.Run(OpenerForSource(image), Options(1023), seen, {}, nullptr);
    EXPECT_TRUE(result.outputFailed);
    EXPECT_NE(result.outputError.find("GNDR00001.JPG"), std::string::npos);
    // The target keeps its bytes and the link stays in place: the search fails on that name
    // instead of writing through it.
    EXPECT_EQ(test::ReadFile(out_ / "outside"), (std::vector<std::uint8_t>{7, 7, 7}));
    EXPECT_TRUE(fs::is_symlink(folder / "GNDR00001.JPG"));
}

// As the table shows, the folder is the extension followed by the stem's text after its first
// underscore (A_B.TXT gives TXT_B, X_Y_Z.DOC gives DOC_Y_Z). A leading underscore adds nothing,
// and a name without a dot is its own folder.
TEST(CarvingNames, TypeFolderAndSafeNames) {
    struct Folder {
        const char* name;
        const char* folder;
    } folders[] = {{"JPG00001.JPG", "JPG"},
                   {"A_B.TXT", "TXT_B"},
                   {"_AB.TXT", "TXT"},
                   {"noext", "noext"},
                   {"X_Y_Z.DOC", "DOC_Y_Z"}};
    for (const auto& f : folders) EXPECT_EQ(TypeFolderForName(f.name), f.folder) << f.name;
    struct Safe {
        const char* in;
        const char* out;
    } safe[] = {{"JPG", "JPG"}, {"../x", ".._x"}, {"..", "_.."},
                {".", "_."},    {"", "_"},        {"a\\b", "a_b"}};
    // Slashes and backslashes become underscores, . and .. get a leading underscore, and the empty
    // name becomes _.
    for (const auto& s : safe) EXPECT_EQ(SafeNameComponent(s.in), s.out) << s.in;
    // Long names are cut to 200 characters.
    EXPECT_EQ(SafeNameComponent(std::string(500, 'x')).size(), 200u);
}

// Each pass description names the mode and the pass, and Photo's thorough pass has its own
// message. The Video folder note points at the Omitted folder.
TEST(CarvingTexts, PassDescriptionsAndFolderNote) {
    EXPECT_EQ(SearchPassDescription(CarvingMode::Video, false),
              "(Searching files based on:  General Video Recovery Procedure)");
    EXPECT_EQ(SearchPassDescription(CarvingMode::Signature, true),
              "(Searching files based on:  Thorough Signature Scanning Algorithm)");
    EXPECT_EQ(SearchPassDescription(CarvingMode::Photo, true), MsgPhotoThoroughPass);
    EXPECT_NE(OutputFolderNote(CarvingMode::Video).find(">> Video Search >> Omitted"),
              std::string::npos);
}

} // namespace
} // namespace vos
