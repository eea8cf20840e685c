/*
 * Exercises each way sectors are read here: ReadSectors by path, DeviceHandle with explicit seeks,
 * and sector sources over a file, memory, a subrange or a wrapper that injects faults. Reads past
 * the end succeed and fill the missing part with zeros. Failed reads still deliver the sectors
 * that could be read. Offsets above 2^32 sectors must reach the right place. RegionInPlainFile
 * hands out a byte offset only for a plain image file whose sectors are not recorded as failing.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "engine/core/careful_read.h"
#include "engine/core/sector_reader.h"
#include "engine/core/sector_source.h"
#include "support/faulty_image.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

// Adding i / 512 makes every sector differ from the others, so a read from the wrong sector shows
// up in the compare.
std::vector<std::uint8_t> Pattern(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + i / 512) & 0xFF);
    return v;
}

TEST(ReadSectors, MissingPathFailsAndLeavesBufferUntouched) {
    // Filled with 0xAB first, so any byte written by the failed call would show.
    std::vector<std::uint8_t> buf(512, 0xAB);
    EXPECT_FALSE(ReadSectors("/nonexistent/image.dd", 0, 1, buf));
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xAB), 512);
}

TEST(ReadSectors, ReadsExactBytesAtSectorOffsets) {
    test::TempDir dir;
    const auto bytes = Pattern(8 * 512);
    test::WriteFile(dir / "img", bytes);
    std::vector<std::uint8_t> buf(3 * 512);
    ASSERT_TRUE(ReadSectors((dir / "img").string(), 2, 3, buf));
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), bytes.begin() + 2 * 512));
    ASSERT_TRUE(ReadSectors((dir / "img").string(), 0, 1, buf));
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, bytes.begin()));
}

TEST(ReadSectors, ShortReadAtEndSucceedsWithZeroTail) {
    test::TempDir dir;
    const auto bytes = Pattern(4 * 512);
    test::WriteFile(dir / "img", bytes);
    std::vector<std::uint8_t> buf(4 * 512, 0xCC);
    // Runs past the end: 2 sectors of data, then zeros (never the stale 0xCC).
    ASSERT_TRUE(ReadSectors((dir / "img").string(), 2, 4, buf));
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 1024, bytes.begin() + 1024));
    EXPECT_TRUE(std::all_of(buf.begin() + 1024, buf.end(), [](auto b) { return b == 0; }));
    // Starts past the end.
    std::fill(buf.begin(), buf.end(), 0xCC);
    ASSERT_TRUE(ReadSectors((dir / "img").string(), 100, 4, buf));
    EXPECT_TRUE(std::all_of(buf.begin(), buf.end(), [](auto b) { return b == 0; }));
}

TEST(ReadSectors, SixtyFourBitOffsetsOnSparseImage) {
    test::TempDir dir;
    const auto path = (dir / "sparse").string();
    const std::uint64_t sector = (1ULL << 32) + 5; // above 2^32 sectors: a 2 TiB+ offset
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Writing one sector at a 64-bit offset leaves a sparse file of (sector + 1) * 512 bytes,
        // which is why SectorCount must be sector + 1.
        ASSERT_EQ(::fseeko(f, static_cast<off_t>(sector * 512), SEEK_SET), 0);
        const char mark[512] = "deep sector";
        std::fwrite(mark, 1, sizeof mark, f);
        std::fclose(f);
    }
    std::vector<std::uint8_t> buf(512);
    ASSERT_TRUE(ReadSectors(path, sector, 1, buf));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data())), "deep sector");
    // The low 32 bits alone would read sector 5, which is a hole of zeros.
    ASSERT_TRUE(ReadSectors(path, 5, 1, buf));
    EXPECT_EQ(buf[0], 0);
    auto source = FileSectorSource::Open(path);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->SectorCount(), sector + 1);
}

TEST(DeviceHandle, SeekThenReadAndInaccessibleDevices) {
    test::TempDir dir;
    const auto bytes = Pattern(16 * 512);
    test::WriteFile(dir / "img", bytes);
    DeviceHandle h((dir / "img").string());
    ASSERT_TRUE(h.Valid());
    // SeekDevice returns the byte offset it moved to, and each ReadAtPosition moves on by the
    // bytes it read.
    EXPECT_EQ(SeekDevice(h, 5 * 512), 5u * 512);
    std::vector<std::uint8_t> buf(2 * 512);
    ASSERT_TRUE(h.ReadAtPosition(buf).Ok());
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), bytes.begin() + 5 * 512));
    ASSERT_TRUE(h.ReadAtPosition(buf).Ok()); // continues at sector 7
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), bytes.begin() + 7 * 512));
    EXPECT_EQ(SeekDevice(h, 100), SeekFailed); // not sector-aligned

    DeviceHandle missing("/nonexistent/x");
    EXPECT_FALSE(missing.Valid());
    EXPECT_EQ(SeekDevice(missing, 0), SeekFailed);
    EXPECT_TRUE(IsDeviceAccessible((dir / "img").string()));
    EXPECT_FALSE(IsDeviceAccessible("/nonexistent/x"));
}

TEST(SectorSources, MemorySubrangeAndFaultyImages) {
    MemoryImage mem(Pattern(10 * 512));
    // Sectors 4–6 of mem appear as sectors 0–2 of sub.
    SubrangeSource sub(mem, 4, 3);
    EXPECT_EQ(sub.SectorCount(), 3u);
    std::vector<std::uint8_t> buf(2 * 512, 0xEE);
    // Reading from sector 2 gives mem's sector 6, then zeros for the sector beyond the subrange,
    // and the read still succeeds.
    ASSERT_TRUE(sub.Read(2, buf).Ok()); // one sector inside, one past the subrange
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, mem.Bytes().begin() + 6 * 512));
    EXPECT_TRUE(std::all_of(buf.begin() + 512, buf.end(), [](auto b) { return b == 0; }));

    test::FaultyImage faulty(mem);
    // With sector 1 failing, reading sectors 0–1 reports an error yet still delivers sector 0 and
    // zeros the failed sector instead of leaving 0xEE.
    faulty.FailSector(1);
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_FALSE(faulty.Read(0, buf).Ok());
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 512, mem.Bytes().begin()));
    EXPECT_TRUE(std::all_of(buf.begin() + 512, buf.end(), [](auto b) { return b == 0; }));
    faulty.DisappearAfter(1);
    EXPECT_FALSE(faulty.Read(0, buf).Ok());
}

TEST(FileSectorSource, RefusesFoldersAndOpensReadOnly) {
    test::TempDir dir;
    int error = 0;
    EXPECT_EQ(FileSectorSource::Open(dir.Path().string(), &error), nullptr);
    // A folder is refused, and the reason comes back through the optional error pointer.
    EXPECT_EQ(error, EISDIR);
    test::WriteFile(dir / "img", Pattern(512));
    // With only owner read permission the image still opens, so opening must not ask for write
    // access.
    std::filesystem::permissions(dir / "img", std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    EXPECT_NE(FileSectorSource::Open((dir / "img").string()), nullptr);
}

// Only sectors of a plain image file that are not known to fail may be copied by the kernel:
// memory, devices, sectors recorded as unreadable and a medium gone are read the careful way.
TEST(FileSectorSource, PlainFileRegionsOnlyWhereNothingIsKnownToFail) {
    test::TempDir dir;
    test::WriteFile(dir / "img", Pattern(64 * 512));
    auto file = FileSectorSource::Open((dir / "img").string());
    ASSERT_TRUE(file);
    SubrangeSource part(*file, 8, 16);
    MemoryImage memory(Pattern(64 * 512));
    struct Case {
        const char* what;
        SectorSource& source;
        std::uint64_t first, count;
        std::optional<std::uint64_t> offset;
    };
    // part starts at file sector 8 and holds 16 sectors, so its sector 2 is file sector 10 at byte
    // 5120, and 12 + 4 ends exactly at its end. The byte offset of sector UINT64_MAX / 512 plus 2
    // would pass 2^64, and memory has no file behind it.
    const Case cases[] = {
        {"file", *file, 3, 5, 3 * 512},
        {"no sectors", *file, 3, 0, std::nullopt},
        {"offset overflow", *file, UINT64_MAX / 512, 2, std::nullopt},
        {"partition", part, 2, 4, 10 * 512},
        {"to the partition's end", part, 12, 4, 20 * 512},
        {"past the partition's end", part, 12, 5, std::nullopt},
        {"memory", memory, 0, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto region = c.source.RegionInPlainFile(c.first, c.count);
        ASSERT_EQ(region.has_value(), c.offset.has_value()) << c.what;
        if (region) {
            EXPECT_EQ(region->offset, *c.offset) << c.what;
        }
    }
    // Sectors 30–31 become bad. File sectors 28–31 hold them, part's sectors 20–22 map to file
    // sectors 28–30, and sectors 32–35 stay clear until the medium is marked gone.
    file->Faults()->AddBad(SectorRange::FromCount(30, 2));
    EXPECT_FALSE(file->RegionInPlainFile(28, 4)) << "holds a sector known to fail";
    EXPECT_FALSE(part.RegionInPlainFile(20, 3)) << "the same through the partition";
    EXPECT_TRUE(file->RegionInPlainFile(32, 4));
    file->Faults()->MarkGone();
    EXPECT_FALSE(file->RegionInPlainFile(32, 4)) << "the medium is gone";
}

} // namespace
} // namespace vos
