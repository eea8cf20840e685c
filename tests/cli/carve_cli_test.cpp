// End-to-end runs of `vosterine photo|video|signature` on the carving fixture image, compared with
// what the fixture script wrote (tests/fixtures/carving/make_carving_image.sh).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/carving/extension_list.h"
#include "engine/carving/formats/format_reader.h"
#include "engine/core/sector_source.h"
#include "support/image_builders.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

const fs::path FixtureDir = fs::path(VOS_FIXTURE_DIR) / "carving";

struct EmbeddedFile {
    std::string name;
    std::uint64_t start = 0;
    std::uint64_t written = 0;
    std::uint64_t full = 0; // the file's own length; above `written` when it was cut short
    std::string sha256;
    std::map<std::string, std::vector<std::string>> expected; // search -> extensions at its start
};

struct Manifest {
    std::uint64_t sectors = 0;
    std::vector<EmbeddedFile> files;
};

std::vector<std::string> Split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep)) out.push_back(part);
    return out;
}

Manifest LoadManifest() {
    Manifest m;
    std::ifstream in(FixtureDir / "carving.manifest.tsv");
    std::string line;
    while (std::getline(in, line)) {
        const auto f = Split(line, '\t');
        if (line.rfind("# image_sectors", 0) == 0) {
            m.sectors = std::stoull(f.at(1));
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        EmbeddedFile e;
        e.name = f.at(0);
        e.start = std::stoull(f.at(1));
        e.written = std::stoull(f.at(2));
        e.full = std::stoull(f.at(3));
        e.sha256 = f.at(4);
        const char* searches[] = {"photo", "video", "signature"};
        for (int i = 0; i < 3; ++i) {
            auto& list = e.expected[searches[i]];
            if (f.at(5 + i) != "-")
                for (auto& ext : Split(f.at(5 + i), ',')) list.push_back(ext.substr(1)); // no dot
            // The records of a ZIP and of the documents stored as one give one file, of the kind
            // its entries show.
            if (std::find(list.begin(), list.end(), "ZIP") != list.end()) {
                std::string kind = ToUpperAscii(e.name.substr(e.name.rfind('.') + 1));
                if (kind != "DOCX" && kind != "XLSX" && kind != "ODT") kind = "ZIP";
                list = {kind};
            }
        }
        m.files.push_back(e);
    }
    return m;
}

std::string Quote(const fs::path& p) {
    return "'" + p.string() + "'";
}

class CarveCli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir();
        image_ = dir_->Path() / "carving.img";
        ASSERT_EQ(test::RunCommand("gzip -dc " + Quote(FixtureDir / "carving.img.gz") + " > " +
                                   Quote(image_)),
                  0);
        fs::permissions(image_,
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        sha_ = test::Sha256OfFile(image_);
        manifest_ = LoadManifest();
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // Runs the program; returns its exit code and the JSON it printed (when asked for).
    static int Run(const std::string& args, Json* json = nullptr, std::string* out = nullptr) {
        std::string text;
        const int code =
            test::RunCommand(std::string(VOS_CLI_PATH) + " " + args + " 2>/dev/null", &text);
        if (json) *json = Json::parse(text, nullptr, false);
        if (out) *out = text;
        return code;
    }

    static std::vector<std::uint8_t> ImageBytes(std::uint64_t sector, std::uint64_t size) {
        std::vector<std::uint8_t> out(size, 0);
        std::ifstream in(image_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(sector * 512));
        in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size));
        return out; // past the end of the image: zeros
    }

    static test::TempDir* dir_;
    static fs::path image_;
    static std::string sha_;
    static Manifest manifest_;
};

test::TempDir* CarveCli::dir_ = nullptr;
fs::path CarveCli::image_;
std::string CarveCli::sha_;
Manifest CarveCli::manifest_;

TEST_F(CarveCli, EverySearchFindsEveryEmbeddedFileWithTheBytesItShouldHold) {
    ASSERT_GE(manifest_.files.size(), 15u);
    const std::uint64_t lastBlockEnd = ((manifest_.sectors - 1) / 512 + 1) * 512;
    struct Mode {
        const char* command;
        const char* folder;
    } modes[] = {
        {"photo", "Photo Search"}, {"video", "Video Search"}, {"signature", "Signature Search"}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.command);
        test::TempDir out;
        Json doc;
        ASSERT_EQ(Run(std::string(mode.command) + " " + Quote(image_) + " --dest " +
                          Quote(out.Path()) + " --json",
                      &doc),
                  0);
        ASSERT_TRUE(doc.is_object());
        EXPECT_TRUE(doc["thoroughRan"].get<bool>());
        EXPECT_EQ(doc["outcome"], "completed");
        const fs::path base = out.Path() / "Vosterine Mobile Phone Recovery" / mode.folder;
        EXPECT_EQ(doc["outputFolder"].get<std::string>(), base.string());

        // The general pass reports exactly the manifest's headers, in sector order.
        std::vector<std::pair<std::uint64_t, std::string>> expected, general;
        for (const auto& f : manifest_.files)
            for (const auto& ext : f.expected.at(mode.command)) expected.emplace_back(f.start, ext);
        std::map<std::string, std::uint64_t> counter; // per extension (Video, Signature)
        std::uint64_t photoCounter = 0;
        std::map<std::string, std::uint64_t> generalPerType;
        std::vector<std::uint64_t> headerSectors;
        for (const auto& f : doc["files"]) {
            if (f["pass"] != "general") continue;
            const std::string type = f["type"];
            const std::uint64_t start = f["startSector"];
            general.emplace_back(start, type);
            if (headerSectors.empty() || headerSectors.back() != start)
                headerSectors.push_back(start);
            ++generalPerType[type];
            const std::string name = f["name"];
            char want[64];
            if (std::string(mode.command) == "photo")
                std::snprintf(want, sizeof want, "GNDR%05llu.%s",
                              static_cast<unsigned long long>(++photoCounter), type.c_str());
            else
                std::snprintf(want, sizeof want, "%s%05llu.%s", type.c_str(),
                              static_cast<unsigned long long>(++counter[type]), type.c_str());
            EXPECT_EQ(name, want);
            EXPECT_EQ(f["path"].get<std::string>(), (base / "General" / type / name).string());
        }
        EXPECT_EQ(general, expected);

        // A file of a type with a format reader ends where the format says: a whole one is the
        // embedded file byte for byte, one cut short is marked damaged and holds at least what
        // was written of it. Other types run to the next header of the pass (or to the end of
        // the last block).
        for (const auto& f : doc["files"]) {
            if (f["pass"] != "general") continue;
            const std::uint64_t start = f["startSector"];
            const std::string type = f["type"];
            const std::string name = f["name"];
            if (MakeFormatReader(type)) {
                const auto e =
                    std::find_if(manifest_.files.begin(), manifest_.files.end(),
                                 [&](const EmbeddedFile& m) { return m.start == start; });
                ASSERT_NE(e, manifest_.files.end()) << name;
                if (e->written == e->full) {
                    EXPECT_EQ(f["size"].get<std::uint64_t>(), e->full) << name;
                    EXPECT_FALSE(f["damaged"].get<bool>()) << name;
                } else {
                    EXPECT_GE(f["size"].get<std::uint64_t>(), e->written) << name;
                    EXPECT_TRUE(f["damaged"].get<bool>()) << name;
                }
                continue;
            }
            EXPECT_FALSE(f["damaged"].get<bool>()) << name;
            auto next = std::upper_bound(headerSectors.begin(), headerSectors.end(), start);
            const std::uint64_t end = next == headerSectors.end() ? lastBlockEnd : *next;
            EXPECT_EQ(f["size"].get<std::uint64_t>(), (end - start) * 512) << name;
        }
        for (const auto& e : manifest_.files) {
            if (e.expected.at(mode.command).empty()) continue;
            for (const auto& f : doc["files"]) {
                if (f["pass"] != "general" || f["startSector"] != e.start) continue;
                std::string sha;
                test::RunCommand("head -c " + std::to_string(e.written) + " " +
                                     Quote(f["path"].get<std::string>()) + " | sha256sum",
                                 &sha);
                EXPECT_EQ(sha.substr(0, 64), e.sha256) << e.name << " as " << f["name"];
            }
        }

        // Every carved file of both passes holds exactly the image's bytes from its start sector.
        std::uint64_t thorough = 0;
        std::map<std::string, std::uint64_t> thoroughCounter;
        for (const auto& f : doc["files"]) {
            const fs::path path = f["path"].get<std::string>();
            const auto bytes = test::ReadFile(path);
            ASSERT_EQ(bytes.size(), f["size"].get<std::uint64_t>()) << path;
            EXPECT_TRUE(bytes == ImageBytes(f["startSector"], bytes.size())) << path;
            if (f["pass"] == "thorough") {
                ++thorough;
                const std::string type = f["type"];
                EXPECT_EQ(path.parent_path(), base / "Omitted" / type);
                const std::string name = f["name"];
                if (std::string(mode.command) == "photo") {
                    EXPECT_EQ(name.substr(0, 4), "THDR");
                } else {
                    // The thorough pass goes on with the general pass's numbers.
                    char want[64];
                    std::snprintf(want, sizeof want, "%s%05llu.%s", type.c_str(),
                                  static_cast<unsigned long long>(generalPerType[type] +
                                                                  ++thoroughCounter[type]),
                                  type.c_str());
                    EXPECT_EQ(name, want);
                }
            }
        }
        EXPECT_EQ(doc["thoroughFound"].get<std::uint64_t>(), thorough);
        EXPECT_EQ(doc["generalFound"].get<std::uint64_t>(), general.size());
    }
    // The medium was only read.
    EXPECT_EQ(test::Sha256OfFile(image_), sha_);
}

TEST_F(CarveCli, ThoroughPassesFindTheWeakerTypes) {
    struct Case {
        const char* command;
        const char* file;
        const char* type;
    } cases[] = {{"photo", "photo.psd", "PSD"},
                 {"video", "video.ts", "TS"},
                 {"video", "video.h264", "H264"}};
    for (const auto& c : cases) {
        test::TempDir out;
        Json doc;
        ASSERT_EQ(Run(std::string(c.command) + " " + Quote(image_) + " --dest " +
                          Quote(out.Path()) + " --json",
                      &doc),
                  0);
        std::uint64_t start = 0;
        for (const auto& e : manifest_.files)
            if (e.name == c.file) start = e.start;
        bool found = false;
        for (const auto& f : doc["files"])
            found = found ||
                    (f["pass"] == "thorough" && f["startSector"] == start && f["type"] == c.type);
        EXPECT_TRUE(found) << c.file;
    }
}

TEST_F(CarveCli, TypesAndRangeNarrowTheSearch) {
    test::TempDir out;
    Json doc;
    // PDF and ZIP only: the PDF at sector 82 ends at its "%%EOF"; the ZIP at 107 was cut short.
    // The range ends at 200: the DOCX at 330, in the same block, is not reported.
    ASSERT_EQ(Run("signature " + Quote(image_) + " --dest " + Quote(out.Path()) +
                      " --types pdf,.ZIP --no-thorough --start 80 --end 200 --json",
                  &doc),
              0);
    EXPECT_FALSE(doc["thoroughRan"].get<bool>());
    std::vector<std::string> names;
    for (const auto& f : doc["files"]) names.push_back(f["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"PDF00001.PDF", "ZIP00001.ZIP"}));
    ASSERT_EQ(doc["files"].size(), 2u);
    EXPECT_EQ(doc["files"][0]["size"], 452);
    EXPECT_FALSE(doc["files"][0]["damaged"].get<bool>());
    EXPECT_EQ(doc["files"][1]["startSector"], 107);
    EXPECT_TRUE(doc["files"][1]["damaged"].get<bool>());
    EXPECT_EQ(doc["summary"].size(), 2u);
    // With --keep-tails each file runs to the next header: the PDF to the ZIP's.
    test::TempDir tails;
    ASSERT_EQ(Run("signature " + Quote(image_) + " --dest " + Quote(tails.Path()) +
                      " --types pdf,.ZIP --no-thorough --keep-tails --start 80 --end 200 --json",
                  &doc),
              0);
    ASSERT_EQ(doc["files"].size(), 2u);
    EXPECT_EQ(doc["files"][0]["size"], (107 - 82) * 512);
    EXPECT_EQ(doc["files"][1]["size"], (330 - 107) * 512); // the header past the range ends it
    // A second search into the same folder would write over these files: it is refused.
    EXPECT_EQ(Run("signature " + Quote(image_) + " --dest " + Quote(out.Path()) + " --types PDF"),
              2);
    EXPECT_TRUE(fs::exists(out.Path() / "Vosterine Mobile Phone Recovery" / "Signature Search" /
                           "General" / "ZIP" / "ZIP00001.ZIP"));
}

TEST_F(CarveCli, TextOutputListsFilesSummaryAndFolder) {
    test::TempDir out;
    std::string text;
    ASSERT_EQ(Run("photo " + Quote(image_) + " --dest " + Quote(out.Path()) +
                      " --no-thorough --types JPG",
                  nullptr, &text),
              0);
    EXPECT_NE(text.find("GNDR00001.JPG"), std::string::npos);
    EXPECT_NE(text.find("sector 8"), std::string::npos);
    EXPECT_NE(text.find("JPG             3         0"), std::string::npos) << text;
    EXPECT_NE(text.find("Output folder: " +
                        (out.Path() / "Vosterine Mobile Phone Recovery" / "Photo Search").string()),
              std::string::npos);
}

TEST_F(CarveCli, BadInputGivesReasonAndExitCode) {
    test::TempDir out;
    struct Case {
        std::string args;
        int code;
    } cases[] = {
        {"photo " + Quote(image_) + " --dest " + Quote(out.Path()) + " --start 10 --end 10", 2},
        {"photo " + Quote(image_) + " --dest " + Quote(out.Path()) + " --start 10", 2},
        {"video " + Quote(image_) + " --dest " + Quote(out.Path()) + " --types NOPE", 2},
        {"photo /nonexistent/card.img --dest " + Quote(out.Path()), 2},
        {"photo " + Quote(image_), 2}, // --dest is required
        {"photo " + Quote(image_) + " --dest " + Quote(out.Path()) + " --start 0 --end 99999999",
         2},
        {"signature " + Quote(image_) + " --dest " + Quote(out.Path()) +
             " --start 1100 --end 1229 --types PDF",
         1},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.args), c.code) << c.args;
}

// --partition N searches the listed partition's sectors; numbers stay those of the whole disk, and
// the partition's last block is swept whole (past its end sector).
TEST_F(CarveCli, PartitionSelectsItsSectors) {
    MemoryImage disk(40000);
    test::PutMbrEntry(disk.SectorBytes(0), 0, 0x0C, 4000, 4000);
    test::BuildFat32(disk, 4000, {});
    for (std::uint64_t s : {100u, 5000u, 8050u, 9000u}) {
        auto sector = disk.SectorBytes(s);
        sector[0] = 0xFF;
        sector[1] = 0xD8;
        sector[2] = 0xFF;
        sector[3] = 0xE0;
    }
    test::TempDir dir;
    test::WriteFile(dir / "disk.img", disk.Bytes());
    Json doc;
    // Bare headers, no pictures: --keep-tails carves them by the byte rule.
    ASSERT_EQ(Run("photo " + Quote(dir / "disk.img") +
                      " --partition 1 --no-thorough --keep-tails --json --dest " +
                      Quote(dir / "out"),
                  &doc),
              0);
    EXPECT_EQ(doc["start"], 4000);
    EXPECT_EQ(doc["end"], 8000);
    // The header at 8050 lies past the partition: it starts no file but ends the one before.
    ASSERT_EQ(doc["files"].size(), 1u);
    EXPECT_EQ(doc["files"][0]["startSector"], 5000);
    EXPECT_EQ(doc["files"][0]["size"], (8050 - 5000) * 512);
    EXPECT_EQ(
        Run("photo " + Quote(dir / "disk.img") + " --partition 2 --dest " + Quote(dir / "out2")),
        2);
}

// Without its definition files the program says which file it could not open and ends with 0.
TEST_F(CarveCli, MissingDefinitionFileEndsWithItsMessage) {
    test::TempDir bin;
    fs::copy_file(VOS_CLI_PATH, bin / "vosterine");
    fs::permissions(bin / "vosterine", fs::perms::owner_all);
    std::string err;
    const int code = test::RunCommand(Quote(bin / "vosterine") + " video " + Quote(image_) +
                                          " --dest " + Quote(bin / "out") + " 2>&1",
                                      &err);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err.rfind("Couldn't open source file: ", 0), 0u) << err;
    EXPECT_NE(err.find("VKDVideo.dll"), std::string::npos);
}

} // namespace
} // namespace vos
