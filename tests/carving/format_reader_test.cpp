#include <gtest/gtest.h>

#include <random>

#include "carving/carving_support.h"
#include "engine/carving/carving_engine.h"
#include "engine/carving/formats/format_reader.h"
#include "engine/carving/formats/jpeg_decode.h"
#include "engine/core/sector_source.h"

namespace vos {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Hex(std::string_view hex) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}
void Add(Bytes& b, std::string_view text) {
    b.insert(b.end(), text.begin(), text.end());
}
void Add(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}
void Le16(Bytes& b, std::uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Le32(Bytes& b, std::uint32_t v) {
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
void Be16(Bytes& b, std::uint32_t v) {
    b.push_back((v >> 8) & 0xFF);
    b.push_back(v & 0xFF);
}
void Be32(Bytes& b, std::uint32_t v) {
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}
Bytes Random(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    std::mt19937 rng(seed);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// A 16x16 baseline JPEG made by ImageMagick.
const Bytes TinyJpeg = Hex(
    "ffd8ffe000104a46494600010100000100010000ffdb0043000d090a0b0a080d0b0a0b0e0e0d0f13201513121213"
    "271c1e17202e2931302e292d2c333a4a3e333646372c2d405741464c4e525352323e5a615a50604a51524fffc000"
    "0b080010001001011100ffc400160001010100000000000000000000000000000607ffc400171000030100000000"
    "000000000000000000001562a1ffda0008010100003f0095411810461aa208c08230ffd9");

// A 64x64 JPEG made by ImageMagick (plasma, quality 85): its entropy-coded data spans sectors.
const Bytes PlasmaJpeg = Hex("ffd8ffe000104a46494600010100000100010000ffdb0043000503040404030504040"
                             "405050506070c08070707070f0b"
                             "0b090c110f1212110f111113161c1713141a1511111821181a1d1d1f1f1f131722242"
                             "21e241c1e1f1effdb0043010505"
                             "050706070e08080e1e1411141e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1e1"
                             "e1e1e1e1e1e1e1e1e1e1e1e1e1e"
                             "1e1e1e1e1e1e1e1e1e1e1e1e1e1effc00011080040004003012200021101031101ffc"
                             "4001b0000020301010100000000"
                             "0000000000000506030407010800ffc40032100002010205010507030500000000000"
                             "001020300110405122131411322"
                             "5171f00614618191d1e123a1b1323342c1f1ffc4001a0100030003010000000000000"
                             "00000000004050602030700ffc4"
                             "002611000202010304010501000000000000000102000304051121123141510613223"
                             "281f091ffda000c030100021103"
                             "11003f00f3f46ba5adab9016ebd4df93bd683ec96307baadec358b5adb1fbd6738396"
                             "481f53a395b6d7e01bef47f24cc"
                             "d70e9a18efcf8f4a7da9d8722b64b3b8872e957259bec0a1fefd4d432fc644e411204"
                             "70dbefb5bd5a8ac18d89f544c0a"
                             "b0375d439fcd2060332d72b9436b8b807d795326458d32c6352970090083b8ae777d0"
                             "f55bd4be207754292c2131322ea"
                             "90e92c49056fb91e3fbd5a833083412bfdd4e3f3e3b5418bdecdd91b95b9bf24508c6"
                             "1682465b33c4c01163c6ff0f955"
                             "6e9faa280aedde7931aacd52077f519f0bed1b4011636d95ba83b7e36a69c97da35c5"
                             "a282f1eb61a6f6fcdeb3082788c"
                             "6acaaeaea77b902f56b0b99fba323a4a16c6e36e6b7df9bf554f477935a9fc7c57ca0"
                             "983636760a0c8024845b6dafeaf"
                             "4472164934dd4fe99d893d7ed45a3cb229da78193b40a6eb635149959c1b7e9472246"
                             "78b9bdba1dfe35b326d4e9fbb7d"
                             "ccbba735b14f46fba996564783108635d0577e05bd5ed4cb9462e68a449b506bb58e9"
                             "dadeb7a563de2bdb5d48b0f01f5"
                             "144d31091c7132bb5ba9bdbc6d53b7105c291c798aafc8dec22690311869f071a2b0d"
                             "64ed6bd02cc06262666918e9e0d"
                             "94db9e7f9a0782ce061a726394767b1ef74e77a9330cefde0344d2a386ee820edf3a5"
                             "79096e21d87e27dc0f172df12f0"
                             "ccbc494e29e19459f5213deb74a92795655322cc3439b73c7d7af34b38ac5ccba9226"
                             "568cb6e2d5d8f1c6c535801801e"
                             "7eb7a7d8372bd43dc739799465004f79dcc3092e598a671a9471a4f4eb423119b6224"
                             "ee6b5f1bdb7b78f9d3f7b518387"
                             "1f64701a423623802b34cf307260646d5abba7661b587da87b5afa8f43490d2b535cc"
                             "1bb72613c3e3fb6d2ba90302030"
                             "b5ef6f2ebf7aa99962e7c3c823601a3277602da4f97ab50fcb66d13ac8d19166e3a79"
                             "d73329a792491a3000b7517f856"
                             "ec515359b93ced2aeb15b3065e37feff00644b8e96cfa64d4a09006e3c76a66caf170"
                             "4f0766c087236df73e67c690f54"
                             "8aecb09502faad6b6df0a3b819e582306c7c6dd4fce98e6619b50aee22ad42ca4ab56"
                             "dcfa31af13840626752da5b7dd8"
                             "f9d43eeeb1ba08ae4837f9d453e2ddf0280cb73a6e0137ab7974d1e3222ac4acc0589"
                             "b734061e0db510afda2f6b0354a"
                             "4789a9e719788e47458494d8335fa5673ed8e45ad5dd50dadbdb81b9ada732c13484b"
                             "12a7bbbfc77a52cf3281240e62d"
                             "4857fa8351179190800e0ce53f19d7862d8a18fee799f318f13809df4b388b56cd7d5"
                             "6dff8aec78e9254fd27b2f2479f"
                             "fcad1fdaeca14c52b3a21241d60af3f9acb31f6c249a63605431dad58352578db63ee"
                             "763d373abc8d994cbb062a06766"
                             "910b1206dab93ebf9af8637b36b29ba5cf1fe26858990ab8b6d6fa1a95a48fb353a34"
                             "91b93c5febd28e4720024730dbd"
                             "297ec233e5b9933a480b090745bf34d99158e2124175005c13e1bedfea93326895446"
                             "43a1ef5bba29c7278583a2cb290"
                             "c2c16dc8f97ed7acce6a3021799339370a18d7e0cfffd9");

// The JPEG with an EXIF-style APP1 that holds another whole JPEG (its thumbnail) starting
// `thumbAt` bytes into the file, padded out with `pad` bytes inside the segment.
Bytes JpegWithThumbnail(std::size_t thumbAt) {
    Bytes app1;
    Add(app1, std::string_view("Exif\0\0", 6));
    const std::size_t before = thumbAt - 6 - 2 - 2 - app1.size(); // SOI, marker, length
    app1.insert(app1.end(), before, 0x20);
    Add(app1, TinyJpeg);
    Bytes out = {0xFF, 0xD8, 0xFF, 0xE1};
    Be16(out, static_cast<std::uint32_t>(app1.size() + 2));
    Add(out, app1);
    out.insert(out.end(), TinyJpeg.begin() + 2, TinyJpeg.end()); // the picture after its SOI
    return out;
}

void PngChunk(Bytes& b, std::string_view type, const Bytes& data) {
    Be32(b, static_cast<std::uint32_t>(data.size()));
    Bytes typed(type.begin(), type.end());
    Add(typed, data);
    Add(b, typed);
    Be32(b, Crc32(0, typed));
}
Bytes Png(std::size_t idat) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Be32(ihdr, 16);
    Be32(ihdr, 16);
    Add(ihdr, Bytes{8, 2, 0, 0, 0});
    PngChunk(b, "IHDR", ihdr);
    PngChunk(b, "IDAT", Random(idat, 3));
    PngChunk(b, "IEND", {});
    return b;
}
Bytes Gif() {
    Bytes b;
    Add(b, "GIF89a");
    Le16(b, 4);
    Le16(b, 4);
    Add(b, Bytes{0x80, 0, 0}); // a global colour table of two entries
    Add(b, Bytes{0, 0, 0, 255, 255, 255});
    Add(b, Bytes{0x21, 0xF9, 4, 0, 0, 0, 0, 0});    // graphic control extension
    Add(b, Bytes{0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0}); // image descriptor
    Add(b, Bytes{2, 3, 0x84, 0x8F, 0x59, 0});       // LZW code size, one sub-block
    b.push_back(0x3B);
    return b;
}
Bytes Bmp() {
    Bytes b;
    Add(b, "BM");
    const std::uint32_t pixels = 4 * 3 * 4; // 4x4, 24 bits, rows of 12 bytes
    Le32(b, 54 + pixels);
    Le32(b, 0);
    Le32(b, 54);
    Le32(b, 40);
    Le32(b, 4);
    Le32(b, 4);
    Le16(b, 1);
    Le16(b, 24);
    Le32(b, 0);
    Le32(b, pixels);
    b.resize(54, 0);
    Add(b, Random(pixels, 4));
    return b;
}
// A little-endian TIFF with its strip first and its IFD at the end (as ImageMagick writes it).
Bytes Tiff() {
    Bytes b = {'I', 'I', 42, 0};
    const std::uint32_t strip = 300;
    Le32(b, 8 + strip);
    Add(b, Random(strip, 5));
    const std::uint16_t entries[][2] = {{256, 10}, {257, 10}, {273, 8}, {279, strip}};
    Le16(b, 4);
    for (const auto& e : entries) {
        Le16(b, e[0]);
        Le16(b, 4);
        Le32(b, 1);
        Le32(b, e[1]);
    }
    Le32(b, 0);
    return b;
}
Bytes Wav() {
    Bytes b;
    Add(b, "RIFF");
    Le32(b, 4 + 8 + 16 + 8 + 1000);
    Add(b, "WAVEfmt ");
    Le32(b, 16);
    Add(b, Bytes{1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0});
    Add(b, "data");
    Le32(b, 1000);
    Add(b, Random(1000, 6));
    return b;
}
Bytes Mp4() {
    Bytes b;
    Be32(b, 20);
    Add(b, "ftypisom");
    Be32(b, 0x200);
    Add(b, "isom");
    Be32(b, 8 + 700);
    Add(b, "mdat");
    Add(b, Random(700, 7));
    Be32(b, 8 + 40);
    Add(b, "moov");
    b.insert(b.end(), 40, 0);
    return b;
}
Bytes Webm() {
    Bytes b = {0x1A, 0x45, 0xDF, 0xA3, 0x80 | 15, 0x42, 0x82, 0x84};
    Add(b, "webm");
    Add(b, Bytes{0x42, 0x87, 0x81, 0x02, 0x42, 0x85, 0x81, 0x02});
    Add(b, Bytes{0x18, 0x53, 0x80, 0x67, 0x40 | 0x03, 0xE8}); // Segment, 1000 bytes
    Add(b, Random(1000, 8));
    return b;
}
Bytes Mp3() {
    Bytes b;
    Add(b, "ID3");
    Add(b, Bytes{3, 0, 0, 0, 0, 0, 20});
    b.insert(b.end(), 20, 0);
    for (int i = 0; i < 3; ++i) { // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes
        Add(b, Bytes{0xFF, 0xFB, 0x90, 0x00});
        Add(b, Random(413, 9 + i));
    }
    Add(b, "TAG");
    b.insert(b.end(), 125, ' ');
    return b;
}
Bytes Pdf() {
    Bytes b;
    Add(b, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n");
    Add(b, "2 0 obj\n<< /Type /Page >>\nendobj\ntrailer\n<< /Prev 0 /Root 1 0 R >>\n%%EOF\r\n");
    return b;
}
Bytes Zip(std::string_view name, const Bytes& data, std::size_t extra = 0) {
    Bytes b;
    Le32(b, 0x04034B50);
    Le16(b, 20);
    Le16(b, 0);
    Le16(b, 0); // stored
    Le32(b, 0);
    Le32(b, Crc32(0, data));
    Le32(b, static_cast<std::uint32_t>(data.size()));
    Le32(b, static_cast<std::uint32_t>(data.size()));
    Le16(b, static_cast<std::uint32_t>(name.size()));
    Le16(b, static_cast<std::uint32_t>(extra));
    Add(b, name);
    b.insert(b.end(), extra, 0);
    Add(b, data);
    const std::size_t central = b.size();
    Le32(b, 0x02014B50);
    b.insert(b.end(), 24, 0);
    Le16(b, static_cast<std::uint32_t>(name.size()));
    b.insert(b.end(), 16, 0);
    Add(b, name);
    const std::size_t centralSize = b.size() - central;
    Le32(b, 0x06054B50);
    Le32(b, 0);
    Le16(b, 1);
    Le16(b, 1);
    Le32(b, static_cast<std::uint32_t>(centralSize));
    Le32(b, static_cast<std::uint32_t>(central));
    Le16(b, 5);
    Add(b, "notes");
    return b;
}
Bytes SevenZip() {
    Bytes next = Random(40, 10);
    Bytes tail;
    Le32(tail, 100);
    Le32(tail, 0); // next header offset 100 (64 bits)
    Le32(tail, static_cast<std::uint32_t>(next.size()));
    Le32(tail, 0);
    Le32(tail, Crc32(0, next));
    Bytes b = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    Le32(b, Crc32(0, tail));
    Add(b, tail);
    Add(b, Random(100, 11));
    Add(b, next);
    return b;
}
Bytes Rar4() {
    Bytes b = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
    Add(b, Bytes{0x00, 0x00, 0x73, 0x00, 0x00, 13, 0, 0, 0, 0, 0, 0, 0}); // main header
    Add(b, Bytes{0x00, 0x00, 0x74, 0x00, 0x80, 32, 0});                   // file header
    Le32(b, 50);                                                          // packed size
    b.insert(b.end(), 32 - 11, 0x41);
    Add(b, Random(50, 12));
    Add(b, Bytes{0x00, 0x00, 0x7B, 0x00, 0x40, 7, 0}); // end of archive
    return b;
}
Bytes Sqlite() {
    Bytes b;
    Add(b, std::string_view("SQLite format 3\0", 16));
    Be16(b, 512);
    Add(b, Bytes{1, 1, 0, 64, 32, 32});
    Be32(b, 7); // change counter
    Be32(b, 3); // pages
    b.resize(92, 0);
    Be32(b, 7); // valid for
    Be32(b, 3046000);
    b.resize(3 * 512, 0);
    return b;
}
// An OLE2 file of 512-byte sectors: the FAT in sector 0, used sectors 0 to 3.
Bytes Ole2() {
    Bytes b = Hex("d0cf11e0a1b11ae1");
    b.resize(24, 0);
    Le16(b, 0x3E);
    Le16(b, 3);
    Le16(b, 0xFFFE);
    Le16(b, 9);
    Le16(b, 6);
    b.resize(44, 0);
    Le32(b, 1); // one FAT sector
    Le32(b, 1); // directory at sector 1
    b.resize(68, 0);
    Le32(b, 0xFFFFFFFEu);
    Le32(b, 0);
    Le32(b, 0); // the FAT is sector 0
    while (b.size() < 512) Le32(b, 0xFFFFFFFFu);
    const std::uint32_t fat[] = {0xFFFFFFFDu, 0xFFFFFFFEu, 3, 0xFFFFFFFEu};
    for (auto v : fat) Le32(b, v);
    while (b.size() < 1024) Le32(b, 0xFFFFFFFFu);
    b.resize(5 * 512, 0x11);
    return b;
}

struct Sample {
    const char* extension;
    Bytes bytes;
};
std::vector<Sample> Samples() {
    return {{".JPG", TinyJpeg},  {".JPG", JpegWithThumbnail(700)},
            {".PNG", Png(900)},  {".GIF", Gif()},
            {".BMP", Bmp()},     {".TIF", Tiff()},
            {".WAV", Wav()},     {".MP4", Mp4()},
            {".WEBM", Webm()},   {".MP3", Mp3()},
            {".PDF", Pdf()},     {".ZIP", Zip("notes.txt", Random(333, 13))},
            {".7Z", SevenZip()}, {".RAR", Rar4()},
            {".DB", Sqlite()},   {".DOC", Ole2()}};
}

// Feeds `bytes` in pieces of `piece` bytes until the reader's state is final.
void FeedAll(FormatReader& r, const Bytes& bytes, std::size_t piece) {
    for (std::size_t at = 0; at < bytes.size() && r.State() == FormatState::Running; at += piece)
        r.Feed(ByteSpan(bytes).subspan(at, std::min(piece, bytes.size() - at)));
}

// Every sample, followed by other data, ends at its own last byte however the stream is cut
// into pieces, and is neither damaged nor refused.
TEST(FormatReaders, WholeFilesEndAtTheirLastByte) {
    for (const auto& s : Samples()) {
        for (std::size_t piece : {1u, 7u, 512u, 1u << 20}) {
            SCOPED_TRACE(std::string(s.extension) + " in pieces of " + std::to_string(piece));
            auto reader = MakeFormatReader(s.extension);
            ASSERT_TRUE(reader);
            Bytes stream = s.bytes;
            Add(stream, Bytes(4096, 0)); // what follows a file on a card: zeros
            FeedAll(*reader, stream, piece);
            if (reader->State() == FormatState::Running) reader->Finish();
            ASSERT_EQ(reader->State(), FormatState::Ended);
            EXPECT_EQ(reader->End(), s.bytes.size());
            EXPECT_FALSE(reader->Damaged());
        }
    }
}

// Cut short (the stream stops at two thirds): a damaged file, or none when not even its header
// was whole.
TEST(FormatReaders, CutShortIsDamagedOrNothing) {
    for (const auto& s : Samples()) {
        SCOPED_TRACE(s.extension);
        auto reader = MakeFormatReader(s.extension);
        Bytes part(s.bytes.begin(),
                   s.bytes.begin() + static_cast<std::ptrdiff_t>(s.bytes.size() * 2 / 3));
        FeedAll(*reader, part, 512);
        reader->Finish();
        if (reader->State() == FormatState::Ended) {
            EXPECT_TRUE(reader->Damaged() || std::string(s.extension) == ".PDF");
            EXPECT_LE(reader->End(), part.size());
        } else {
            EXPECT_EQ(reader->State(), FormatState::Invalid);
        }
    }
}

// Only the signature of the format, then random bytes: no file.
TEST(FormatReaders, FalseHeadersAreRefused) {
    for (const auto& s : Samples()) {
        SCOPED_TRACE(s.extension);
        for (std::uint32_t seed = 0; seed < 20; ++seed) {
            auto reader = MakeFormatReader(s.extension);
            Bytes stream(s.bytes.begin(), s.bytes.begin() + 4);
            Add(stream, Random(64 * 1024, seed));
            FeedAll(*reader, stream, 4096);
            reader->Finish();
            const bool refused = reader->State() == FormatState::Invalid;
            // A few formats say little in their first bytes (TIFF: four bytes and an offset):
            // they may keep a damaged file, never a whole one.
            EXPECT_TRUE(refused || reader->Damaged()) << "seed " << seed;
        }
    }
}

TEST(FormatReaders, ZipKindFromItsEntries) {
    const struct {
        Bytes zip;
        const char* record;
        std::string refined;
    } cases[] = {
        {Zip("notes.txt", Random(10, 1)), "ZIP", ""},
        {Zip("mimetype", Bytes{'a', 'p', 'p', 'l', 'i', 'c', 'a', 't', 'i', 'o',
                               'n', '/', 'e', 'p', 'u', 'b', '+', 'z', 'i', 'p'}),
         "ZIP", "EPUB"},
        {Zip("word/document.xml", Random(10, 2)), "DOCX", ""},
        {Zip("xl/workbook.xml", Random(10, 2)), "DOCX", "XLSX"},
        {Zip("AndroidManifest.xml", Random(10, 2)), "ZIP", "APK"},
    };
    for (const auto& c : cases) {
        auto reader = MakeFormatReader(c.record);
        FeedAll(*reader, c.zip, 100);
        reader->Finish();
        ASSERT_EQ(reader->State(), FormatState::Ended);
        EXPECT_EQ(reader->End(), c.zip.size());
        EXPECT_EQ(reader->Refined(), c.refined);
    }
}

// Entropy-coded data that runs out before the picture does: the marker walk sees nothing wrong,
// the decoder does.
TEST(FormatReaders, JpegDecoderFindsWhatTheMarkerWalkCannot) {
    if (!JpegDecodeCheck::Available()) GTEST_SKIP() << "built without libjpeg-turbo";
    Bytes shortened(TinyJpeg.begin(), TinyJpeg.end() - 10);
    Add(shortened, Bytes{0xFF, 0xD9});
    auto reader = MakeFormatReader("JPG");
    FeedAll(*reader, shortened, 64);
    ASSERT_EQ(reader->State(), FormatState::Ended);
    EXPECT_TRUE(reader->Damaged());
    EXPECT_LE(reader->End(), shortened.size());
}

// The decoding check leaves a small picture of a whole JPEG (here 16 x 16 grey at 1/8: 2 x 2),
// and none of one whose data is bad.
TEST(FormatReaders, JpegCheckLeavesAPreviewOfAWholePicture) {
    if (!JpegDecodeCheck::Available()) GTEST_SKIP() << "built without libjpeg-turbo";
    Bytes whole = TinyJpeg;
    Add(whole, Bytes(600, 0x11));
    auto reader = MakeFormatReader("JPG");
    FeedAll(*reader, whole, 7);
    ASSERT_EQ(reader->State(), FormatState::Ended);
    const PreviewPicture* preview = reader->Preview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->width, 2);
    EXPECT_EQ(preview->height, 2);
    ASSERT_EQ(preview->rgb.size(), 12u);
    EXPECT_EQ(preview->rgb[0], preview->rgb[1]); // grey: the three channels agree
    EXPECT_EQ(preview->rgb[1], preview->rgb[2]);

    Bytes shortened(TinyJpeg.begin(), TinyJpeg.end() - 10);
    Add(shortened, Bytes{0xFF, 0xD9});
    auto bad = MakeFormatReader("JPG");
    FeedAll(*bad, shortened, 64);
    EXPECT_EQ(bad->Preview(), nullptr);
}

TEST(FormatReaders, PngCrcErrorMarksTheFileDamagedAndReadsOn) {
    Bytes png = Png(600);
    png[60] ^= 0x55; // inside IDAT's data
    auto reader = MakeFormatReader("PNG");
    FeedAll(*reader, png, 64);
    ASSERT_EQ(reader->State(), FormatState::Ended);
    EXPECT_EQ(reader->End(), png.size());
    EXPECT_TRUE(reader->Damaged());
}

// --- The engine with format readers ------------------------------------------------------------

using test::CarvedRecord;
using test::Def;
using test::MakeSet;
using test::RecordingHooks;

struct Placed {
    std::uint64_t sector;
    Bytes bytes;
};

std::vector<CarvedRecord> CarveFormats(const std::vector<Placed>& files, std::uint64_t sectors,
                                       const DefinitionSet& set, bool firstOnly = false) {
    Bytes image(sectors * SectorSize, 0);
    std::mt19937 rng(99);
    for (auto& b : image) b = static_cast<std::uint8_t>(rng() % 0x60); // no signature bytes
    for (const auto& f : files)
        std::copy(f.bytes.begin(), f.bytes.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(f.sector * SectorSize));
    MemoryImage medium(image);
    CarvingPass pass;
    pass.open = OpenerForSource(medium);
    pass.sectors = SectorRange::FromCount(0, sectors);
    pass.passFolder = "General\\";
    pass.definitions = &set;
    RecordingHooks hooks(firstOnly);
    RunCarvingPass(pass, hooks, NullObserver(), {}, nullptr);
    return hooks.files;
}

const DefinitionSet& PhotoSet() {
    static const DefinitionSet set =
        MakeSet({{".JPG", "FFD8FF", 1}, {".PNG", "89504E47", 1}, {".ZIP", "504B0304", 1}});
    return set;
}

TEST(FormatCarving, WholeFilesComeOutExactlyAndFalseHeadersGiveNothing) {
    Bytes falseJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10};
    Add(falseJpeg, Random(3000, 21));
    const Bytes png = Png(5000);
    const auto files = CarveFormats({{10, TinyJpeg}, {20, falseJpeg}, {40, png}, {600, TinyJpeg}},
                                    2048, PhotoSet());
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].startSector, 10u);
    EXPECT_TRUE(files[0].bytes == TinyJpeg);
    EXPECT_EQ(files[1].startSector, 40u);
    EXPECT_TRUE(files[1].bytes == png);
    EXPECT_EQ(files[2].startSector, 600u); // a file in the second block
    EXPECT_TRUE(files[2].bytes == TinyJpeg);
}

TEST(FormatCarving, EmbeddedThumbnailStaysInsideItsPhoto) {
    // The thumbnail starts on a sector boundary inside APP1: its header is found, but the photo
    // ends whole after it, so the thumbnail is part of the photo and is not carved again.
    const Bytes photo = JpegWithThumbnail(1024);
    const auto files = CarveFormats({{8, photo}}, 1024, PhotoSet());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].startSector, 8u);
    EXPECT_TRUE(files[0].bytes == photo);
}

TEST(FormatCarving, FileInsideAnotherFileIsNotWrittenTwice) {
    // A stored ZIP entry whose data (a PNG) starts on a sector boundary.
    const Bytes png = Png(2000);
    const std::string name = "picture.png";
    const Bytes zip = Zip(name, png, 512 - 30 - name.size());
    const auto files = CarveFormats({{16, zip}}, 1024, PhotoSet());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].bytes == zip);
}

TEST(FormatCarving, CutShortKeepsTheBytesUpToTheNextHeaderAndIsDamaged) {
    const Bytes png = Png(20000);
    // The PNG's IDAT is overwritten from sector 30 on by a JPEG.
    const auto files = CarveFormats({{10, png}, {30, TinyJpeg}}, 1024, PhotoSet());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].startSector, 10u);
    EXPECT_EQ(files[0].bytes.size(), 20u * 512u);
    EXPECT_TRUE(std::equal(files[0].bytes.begin(), files[0].bytes.end(), png.begin()));
    EXPECT_TRUE(files[1].bytes == TinyJpeg);
}

// A photo written around another file (the first piece, a whole PNG, the rest of the photo, as
// cards leave them): the decoder confirms the join and the photo comes out whole. A second piece
// that is not the photo's leaves it damaged, as far as it was cut.
TEST(FormatCarving, PhotoInTwoPiecesAroundAnotherFile) {
    if (!JpegDecodeCheck::Available()) GTEST_SKIP() << "built without libjpeg-turbo";
    const Bytes png = Png(1000); // three sectors
    const Bytes first(PlasmaJpeg.begin(), PlasmaJpeg.begin() + 1024);
    const Bytes rest(PlasmaJpeg.begin() + 1024, PlasmaJpeg.end());
    {
        const auto files = CarveFormats({{10, first}, {12, png}, {15, rest}}, 1024, PhotoSet());
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].startSector, 12u);
        EXPECT_TRUE(files[0].bytes == png);
        EXPECT_EQ(files[1].startSector, 10u);
        EXPECT_TRUE(files[1].bytes == PlasmaJpeg);
    }
    {
        // The sectors after the PNG hold something else: the photo keeps its first piece.
        const auto files =
            CarveFormats({{10, first}, {12, png}, {15, Random(2000, 5)}}, 1024, PhotoSet());
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[1].startSector, 10u);
        EXPECT_TRUE(files[1].bytes == first) << files[1].bytes.size();
    }
}

class DamageHooks : public RecordingHooks {
public:
    DamageHooks() : RecordingHooks(false) {}
    void ReportCarvedFile(CarvedFile& file, bool stopping) override {
        damaged.push_back(file.damaged);
        RecordingHooks::ReportCarvedFile(file, stopping);
    }
    std::vector<bool> damaged;
};

TEST(FormatCarving, DamagedMarkAndTheRangeEnd) {
    const Bytes png = Png(300000); // longer than the medium left after it
    Bytes image(2048 * SectorSize, 0);
    std::copy(png.begin(), png.begin() + 100000, image.begin() + 1000 * SectorSize);
    std::copy(TinyJpeg.begin(), TinyJpeg.end(), image.begin() + 700 * SectorSize);
    std::copy(TinyJpeg.begin(), TinyJpeg.end(), image.begin() + 1500 * SectorSize);
    MemoryImage medium(image);
    CarvingPass pass;
    pass.open = OpenerForSource(medium);
    pass.sectors = SectorRange::Closed(600, 1200); // the JPEG at 1500 lies past the range
    pass.definitions = &PhotoSet();
    DamageHooks hooks;
    RunCarvingPass(pass, hooks, NullObserver(), {}, nullptr);
    ASSERT_EQ(hooks.files.size(), 2u);
    EXPECT_EQ(hooks.files[0].startSector, 700u);
    EXPECT_FALSE(hooks.damaged[0]);
    EXPECT_EQ(hooks.files[1].startSector, 1000u);
    EXPECT_TRUE(hooks.damaged[1]);
    // It runs past the range end, up to the header at 1500 (which starts no file).
    EXPECT_EQ(hooks.files[1].bytes.size(), 500u * SectorSize);
}

} // namespace
} // namespace vos
