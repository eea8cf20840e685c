#include <gtest/gtest.h>

#include "basic/ntfs_builder.h"
#include "basic/tiny_fat.h"
#include "engine/basic/basic_scan.h"
#include "engine/core/careful_read.h"
#include "engine/output/extraction.h"
#include "engine/recovery/file_system_readers.h"
#include "engine/recovery/ntfs/ntfs_recovery.h"
#include "support/faulty_image.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::TinyFat16;

// Fills cluster c with the byte c & 0xFF so the output shows which clusters were copied.
void MarkClusters(TinyFat16& fat, std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t c = from; c <= to; ++c) {
        auto s = fat.image.SectorBytes(fat.ClusterSector(c), fat.params.SPC);
        std::fill(s.begin(), s.end(), static_cast<std::uint8_t>(c));
    }
}

std::vector<std::uint8_t> Expected(const std::vector<std::uint32_t>& clusters, std::size_t size,
                                   std::size_t clusterBytes) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t c : clusters)
        out.insert(out.end(), clusterBytes, static_cast<std::uint8_t>(c));
    out.resize(size);
    return out;
}

struct ChainCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> fat1; // table entries (both copies)
    std::vector<std::pair<std::uint32_t, std::uint16_t>> fat2only;
    std::uint32_t first;
    std::size_t size;
    std::vector<std::uint32_t> copied;
};

TEST(ExtractFatFile, ChainChoice) {
    const ChainCase cases[] = {
        {"live chain jumping backwards",
         {{20, 15}, {15, 30}, {30, 0xFFFF}},
         {},
         20,
         1300,
         {20, 15, 30}},
        {"chain ending in 0xFFF8 holds one cluster too many: copied as they follow",
         {{20, 15}, {15, 30}, {30, 0xFFF8}},
         {},
         20,
         1300,
         {20, 21, 22}},
        {"deleted, entries cleared: free clusters from the first on",
         {},
         {},
         20,
         1300,
         {20, 21, 22}},
        {"deleted, written around live clusters: allocated ones are skipped",
         {{21, 0xFFFF}, {23, 24}, {24, 0xFFFF}},
         {},
         20,
         1300,
         {20, 22, 25}},
        {"first cluster in use, chain too short: taken as they follow",
         {{20, 0xFFFF}, {21, 0xFFFF}},
         {},
         20,
         1300,
         {20, 21, 22}},
        {"first table damaged, second intact",
         {{20, 40}},
         {{20, 15}, {15, 30}, {30, 0xFFFF}},
         20,
         1300,
         {20, 15, 30}},
        {"looping chain is rejected, not followed forever",
         {{20, 21}, {21, 20}},
         {},
         20,
         1300,
         {20, 21, 22}},
        {"size exactly three clusters", {}, {}, 20, 1536, {20, 21, 22}},
    };
    for (const ChainCase& c : cases) {
        TinyFat16 fat;
        MarkClusters(fat, 2, 60);
        for (auto [k, v] : c.fat1) fat.SetFat(k, v);
        for (auto [k, v] : c.fat2only) fat.SetFat(k, v, 2);
        FatVolume vol(fat.image, FileSystemKind::Fat16, fat.params, TinyFat16::Sectors);
        TempDir dir;
        ExtractionControl control;
        const ExtractionRequest req{dir / "out", "out", c.size, c.first, false};
        EXPECT_EQ(ExtractFatFile(vol, req, control), ExtractStatus::Written) << c.name;
        EXPECT_EQ(test::ReadFile(dir / "out"), Expected(c.copied, c.size, 512)) << c.name;
    }
}

// From an image file the kernel copies the content straight into the output; it must come out
// byte for byte as the careful read gives it from the same image in memory: across separate
// runs of clusters, with a last sector only partly used, and for clusters the image file does
// not reach (they read as zeros).
TEST(ExtractFatFile, FromAnImageFileTheKernelCopyGivesTheSameBytes) {
    TinyFat16 fat;
    MarkClusters(fat, 2, 60);
    for (const auto& [from, to] : std::vector<std::pair<std::uint32_t, std::uint16_t>>{
             {20, 21}, {21, 25}, {25, 26}, {26, 0xFFFF}, {40, 41}, {41, 0xFFFF}})
        fat.SetFat(from, to);
    TempDir dir;
    // The image file ends inside cluster 41.
    std::vector<std::uint8_t> bytes = fat.image.Bytes();
    bytes.resize((fat.ClusterSector(41) + 1) * SectorSize);
    test::WriteFile(dir / "image", bytes);
    auto file = FileSectorSource::Open((dir / "image").string());
    ASSERT_TRUE(file);
    MemoryImage memory(bytes);
    struct Case {
        const char* name;
        std::uint32_t first;
        std::uint64_t size;
    };
    const Case cases[] = {
        {"one sector", 20, 512},
        {"part of a sector", 20, 300},
        {"separate runs, last sector part used", 20, 1900},
        {"past the end of the image file", 40, 1024},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> got[2];
        int i = 0;
        for (SectorSource* source :
             {static_cast<SectorSource*>(file.get()), static_cast<SectorSource*>(&memory)}) {
            FatVolume vol(*source, FileSystemKind::Fat16, fat.params, TinyFat16::Sectors);
            ExtractionControl control;
            const fs::path out = dir / (std::string(c.name) + std::to_string(i));
            const ExtractionRequest req{out, c.name, c.size, c.first, true};
            EXPECT_EQ(ExtractFatFile(vol, req, control), ExtractStatus::Written) << c.name;
            EXPECT_EQ(req.unreadableBytes, 0u) << c.name;
            got[i++] = test::ReadFile(out);
        }
        EXPECT_EQ(got[0].size(), c.size) << c.name;
        EXPECT_EQ(got[0], got[1]) << c.name;
    }
}

TEST(ExtractFatFile, EmptyFilesUnreadableBlocksAndZeroClusterSize) {
    TinyFat16 fat;
    MarkClusters(fat, 2, 60);
    TempDir dir;
    ExtractionControl control;
    // An empty file is written empty (not 4096 bytes of whatever follows).
    {
        FatVolume vol(fat.image, FileSystemKind::Fat16, fat.params, TinyFat16::Sectors);
        ASSERT_EQ(ExtractFatFile(vol, {dir / "empty", "empty", 0, 0, false}, control),
                  ExtractStatus::Written);
        EXPECT_EQ(std::filesystem::file_size(dir / "empty"), 0u);
    }
    // An unreadable block becomes zeros of its length; the offsets of the rest stay right.
    {
        // It is not "written whole": the status and the count say what was lost.
        test::FaultyImage faulty(fat.image);
        faulty.FailSector(fat.ClusterSector(21));
        CarefulSource careful(faulty);
        FatVolume vol(careful, FileSystemKind::Fat16, fat.params, TinyFat16::Sectors);
        const ExtractionRequest request{dir / "bad", "bad", 1536, 20, false};
        ASSERT_EQ(ExtractFatFile(vol, request, control), ExtractStatus::Unreadable);
        EXPECT_EQ(request.unreadableBytes, 512u);
        auto expected = Expected({20, 21, 22}, 1536, 512);
        std::fill(expected.begin() + 512, expected.begin() + 1024, 0);
        EXPECT_EQ(test::ReadFile(dir / "bad"), expected);
    }
    // Zero sectors per cluster is no layout: nothing is divided by it, nothing written.
    {
        PartitionParams p = fat.params;
        p.SPC = 0;
        FatVolume vol(fat.image, FileSystemKind::Fat16, p, TinyFat16::Sectors);
        EXPECT_EQ(ExtractFatFile(vol, {dir / "z", "z", 100, 20, false}, control),
                  ExtractStatus::NoParameters);
        EXPECT_FALSE(std::filesystem::exists(dir / "z"));
    }
}

TEST(ExtractFatFile, APlantedLinkOrFileAtTheDestinationIsNeverWrittenThrough) {
    // Saves write a partial name and temporary copies a numbered one; both come here. Whatever
    // stands at the destination already is refused, and what a link points at stays as it was.
    TinyFat16 fat;
    MarkClusters(fat, 2, 60);
    TempDir dir;
    test::WriteFile(dir / "outside", {7, 7, 7});
    std::filesystem::create_symlink(dir / "outside", dir / "link");
    std::filesystem::create_symlink(dir / "absent", dir / "dangling");
    FatVolume vol(fat.image, FileSystemKind::Fat16, fat.params, TinyFat16::Sectors);
    ExtractionControl control;
    for (const char* name : {"link", "dangling", "outside"}) {
        EXPECT_EQ(ExtractFatFile(vol, {dir / name, name, 1000, 20, true}, control),
                  ExtractStatus::CreateFailed)
            << name;
        EXPECT_FALSE(control.SaveCancelled.load());
    }
    EXPECT_EQ(test::ReadFile(dir / "outside"), (std::vector<std::uint8_t>{7, 7, 7}));
    EXPECT_FALSE(std::filesystem::exists(dir / "absent"));
}

TEST(ExtractFatFile, SkipKeepsWhatWasWrittenAndClearsTheFlag) {
    TinyFat16 fat;
    MarkClusters(fat, 2, 6000);
    FatVolume vol(fat.image, FileSystemKind::Fat16, fat.params, TinyFat16::Sectors);
    struct SkipOnFirstBlock : ExtractionObserver {
        ExtractionControl* control;
        std::uint64_t begun = 0, last = 0;
        void Begin(std::uint64_t total, std::uint32_t) override { begun = total; }
        void Advance(std::uint64_t written, std::uint64_t) override {
            last = written;
            control->SkipCurrentFile = true;
        }
    } observer;
    ExtractionControl control;
    observer.control = &control;
    TempDir dir;
    const std::uint64_t size = 3 << 20;
    EXPECT_EQ(ExtractFatFile(vol, {dir / "big", "big", size, 2, true}, control, &observer),
              ExtractStatus::Stopped);
    EXPECT_FALSE(control.SkipCurrentFile.load());
    EXPECT_EQ(observer.begun, size);
    EXPECT_EQ(std::filesystem::file_size(dir / "big"), observer.last);
    EXPECT_LT(observer.last, size);
    EXPECT_EQ(BytesProgressText(5, 10), "5 / 10 Bytes");
}

TEST(ExtractNtfsFile, ResidentLimitsAndMissingData) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
        std::uint64_t size;
        ExtractStatus status;
        std::size_t written;
    };
    // The data attribute is the first one (offset 56): its content ends at 56 + 24 + size.
    auto resident = [](std::size_t n) {
        return test::RecordBuilder(1).ResidentData(std::vector<std::uint8_t>(n, 0x5A)).Build();
    };
    const Case cases[] = {
        {"content ending at 1022 is written", resident(943), 943, ExtractStatus::Written, 943},
        {"one byte more: no file", resident(943), 944, ExtractStatus::NoFile, 0},
        {"resident size 0: empty file", resident(0), 0, ExtractStatus::Written, 0},
        {"no data attribute: empty file", test::RecordBuilder(1).FileName(5, 1, u"x").Build(), 10,
         ExtractStatus::Written, 0},
        {"empty run list: no file", test::RecordBuilder(1).NonResidentData({0x00}, 10).Build(), 10,
         ExtractStatus::NoFile, 0},
        // A file emptied after it held data keeps a non-resident attribute without runs.
        {"empty run list, size 0: empty file",
         test::RecordBuilder(1).NonResidentData({0x00}, 0).Build(), 0, ExtractStatus::Written, 0},
    };
    for (const Case& c : cases) {
        test::TinyNtfs ntfs;
        ntfs.Put(40, c.record);
        PartitionParams p;
        p.SPC = 8;
        TempDir dir;
        ExtractionControl control;
        const ExtractionRequest req{dir / "out", "out", c.size, test::TinyNtfs::MftSector + 80,
                                    false};
        EXPECT_EQ(ExtractNtfsFile(ntfs.image, p, test::TinyNtfs::Sectors, req, control), c.status)
            << c.name;
        if (c.status == ExtractStatus::NoFile) {
            EXPECT_FALSE(std::filesystem::exists(dir / "out")) << c.name;
        } else {
            EXPECT_EQ(std::filesystem::file_size(dir / "out"), c.written) << c.name;
        }
    }
}

TEST(ExtractNtfsFile, RunsSparseRunsUnreadableBlocksAndShortRunLists) {
    test::TinyNtfs ntfs;
    // Clusters 100.. hold their number; a run of 2 at 100, a sparse run of 1, a run of 1 at 300.
    for (std::uint32_t c : {100u, 101u, 300u}) {
        auto s = ntfs.image.SectorBytes(c * 8ULL, 8);
        std::fill(s.begin(), s.end(), static_cast<std::uint8_t>(c));
    }
    ntfs.Put(40, test::RecordBuilder(1)
                     .NonResidentData({0x11, 2, 100, 0x01, 1, 0x21, 1, 0xC8, 0x00}, 4 * 4096 - 10)
                     .Build());
    PartitionParams p;
    p.SPC = 8;
    const std::uint64_t rec = test::TinyNtfs::MftSector + 80;
    TempDir dir;
    ExtractionControl control;
    const std::uint64_t size = 4 * 4096 - 10;
    ASSERT_EQ(ExtractNtfsFile(ntfs.image, p, test::TinyNtfs::Sectors,
                              {dir / "a", "a", size, rec, false}, control),
              ExtractStatus::Written);
    std::vector<std::uint8_t> expected;
    for (std::uint8_t b : {100, 101, 0, 44})
        expected.insert(expected.end(), 4096, b); // 300 & 0xFF = 44
    expected.resize(size);
    EXPECT_EQ(test::ReadFile(dir / "a"), expected);
    // An unreadable block of a run is zeros of the same length.
    test::FaultyImage faulty(ntfs.image);
    faulty.FailSector(101 * 8 + 3);
    CarefulSource careful(faulty);
    const ExtractionRequest request{dir / "b", "b", size, rec, false};
    ASSERT_EQ(ExtractNtfsFile(careful, p, test::TinyNtfs::Sectors, request, control),
              ExtractStatus::Unreadable);
    EXPECT_EQ(request.unreadableBytes, 512u);
    std::fill(expected.begin() + 4096 + 3 * 512, expected.begin() + 4096 + 4 * 512, 0);
    EXPECT_EQ(test::ReadFile(dir / "b"), expected);
    // Runs that cover less than the size give a shorter file.
    ntfs.Put(41, test::RecordBuilder(1).NonResidentData({0x11, 1, 100}, 3 * 4096).Build());
    EXPECT_EQ(ExtractNtfsFile(ntfs.image, p, test::TinyNtfs::Sectors,
                              {dir / "c", "c", 3 * 4096, rec + 2, false}, control),
              ExtractStatus::Incomplete);
    EXPECT_EQ(std::filesystem::file_size(dir / "c"), 4096u);
}

} // namespace
} // namespace vos

namespace vos {
namespace {

TEST(ExtractNtfsFile, DataMovedIntoExtensionRecordsIsFollowed) {
    test::TinyNtfs ntfs;
    for (std::uint32_t c : {100u, 101u, 200u}) {
        auto s = ntfs.image.SectorBytes(c * 8ULL, 8);
        std::fill(s.begin(), s.end(), static_cast<std::uint8_t>(c));
    }
    const std::uint64_t size = 3 * 4096 - 100;
    // Base record 42 lists its name here and its data in records 44 (VCN 2) and 43 (VCN 0).
    ntfs.Put(42, test::RecordBuilder(1)
                     .FileName(5, 1, u"split.bin")
                     .AttributeList({{0x30, 0, 42}, {0x80, 2, 44}, {0x80, 0, 43}})
                     .Build());
    ntfs.Put(43, test::RecordBuilder(4).NonResidentData({0x11, 2, 100}, size).Build());
    ntfs.Put(44, test::RecordBuilder(4).NonResidentData({0x11, 1, 200}, 0).Build());
    SearchContext ctx(ntfs.image, {FileSystemKind::Ntfs, 0, test::TinyNtfs::Sectors},
                      MakeFileSystemReader);
    RunBasicScan(ctx, NullObserver());
    const auto files = ReadNtfsFolderFiles(ctx, NtfsRootId);
    const auto it = std::find_if(files.begin(), files.end(),
                                 [](const auto& f) { return f.name == "split.bin"; });
    ASSERT_NE(it, files.end());
    EXPECT_EQ(it->size, size);
    TempDir dir;
    ExtractionControl control;
    ASSERT_EQ(ExtractNtfsFile(ntfs.image, ctx.ScanParameters, test::TinyNtfs::Sectors,
                              {dir / "s", "s", it->size, it->recordSector, false}, control, nullptr,
                              &ctx.mftRuns),
              ExtractStatus::Written);
    std::vector<std::uint8_t> expected;
    for (std::uint8_t b : {100, 101, 200}) expected.insert(expected.end(), 4096, b);
    expected.resize(size);
    EXPECT_EQ(test::ReadFile(dir / "s"), expected);
    // A gap between the extents is not trusted: an empty file, as without the list.
    ntfs.Put(44, test::RecordBuilder(4).NonResidentData({0x11, 1, 200}, 0).Build());
    ntfs.Put(42, test::RecordBuilder(1)
                     .FileName(5, 1, u"split.bin")
                     .AttributeList({{0x80, 0, 43}, {0x80, 5, 44}})
                     .Build());
    ASSERT_EQ(ExtractNtfsFile(ntfs.image, ctx.ScanParameters, test::TinyNtfs::Sectors,
                              {dir / "g", "g", size, it->recordSector, false}, control, nullptr,
                              &ctx.mftRuns),
              ExtractStatus::Written);
    EXPECT_EQ(std::filesystem::file_size(dir / "g"), 0u);
}

TEST(ExtractNtfsFile, CompressedUnitsAreExpanded) {
    // Compression units of 16 clusters of 4 KiB. Unit 0: compressed into cluster 100 (then 15
    // sparse clusters); unit 1: all sparse (zeros); unit 2: stored as is in clusters 200..215.
    test::TinyNtfs ntfs;
    const std::vector<std::uint8_t> chunk{0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x03, 0x20};
    auto c100 = ntfs.image.SectorBytes(100 * 8ULL, 8);
    std::copy(chunk.begin(), chunk.end(), c100.begin());
    for (std::uint64_t c = 200; c < 216; ++c) {
        auto s = ntfs.image.SectorBytes(c * 8, 8);
        std::fill(s.begin(), s.end(), static_cast<std::uint8_t>(c));
    }
    const std::uint64_t unit = 16 * 4096;
    const auto compressed = [](std::vector<std::uint8_t> pairs, std::uint64_t size) {
        test::RecordBuilder b(1);
        b.NonResidentData(pairs, size);
        test::PutU16(b.Raw(), 56 + 0x0C, 0x0001); // compressed
        test::PutU8(b.Raw(), 56 + 0x22, 4);       // 2^4 clusters a unit
        return b.Build();
    };
    std::vector<std::uint8_t> unit0(unit, 0);
    for (int i = 0; i < 9; ++i) unit0[i] = static_cast<std::uint8_t>("abcabcabc"[i]);
    std::vector<std::uint8_t> unit2;
    for (std::uint64_t c = 200; c < 216; ++c) unit2.insert(unit2.end(), 4096, std::uint8_t(c));
    std::vector<std::uint8_t> all = unit0;
    all.insert(all.end(), unit, 0);
    all.insert(all.end(), unit2.begin(), unit2.end());

    struct Case {
        const char* name;
        std::vector<std::uint8_t> pairs;
        std::uint64_t size;
        ExtractStatus status;
        std::vector<std::uint8_t> expected;
    };
    // 0x11 1 100: 1 cluster at 100; 0x01 15: 15 sparse; 0x01 0x10: 16 sparse; 0x11 16 100:
    // 16 clusters at 100 + 100.
    const Case cases[] = {
        {"a compressed unit",
         {0x11, 1, 100, 0x01, 15},
         9,
         ExtractStatus::Written,
         std::vector<std::uint8_t>(unit0.begin(), unit0.begin() + 9)},
        {"compressed, sparse and stored units",
         {0x11, 1, 100, 0x01, 15, 0x01, 16, 0x11, 16, 100},
         3 * unit - 5,
         ExtractStatus::Written,
         std::vector<std::uint8_t>(all.begin(), all.end() - 5)},
        // Cluster 44 holds zeros: a chunk header of 0 ends the unit at once (zeros).
        {"a unit of zeros",
         {0x11, 1, 44, 0x01, 15},
         100,
         ExtractStatus::Written,
         std::vector<std::uint8_t>(100, 0)},
        // Cluster 201 is no LZNT1 data: its unit is zeros and the file is not whole.
        {"a unit that does not expand",
         {0x11, 1, 201, 0x01, 15},
         4096,
         ExtractStatus::Incomplete,
         std::vector<std::uint8_t>(4096, 0)},
    };
    PartitionParams p;
    p.SPC = 8;
    for (const Case& c : cases) {
        ntfs.Put(40, compressed(c.pairs, c.size));
        TempDir dir;
        ExtractionControl control;
        EXPECT_EQ(ExtractNtfsFile(ntfs.image, p, test::TinyNtfs::Sectors,
                                  {dir / "z", "z", c.size, test::TinyNtfs::MftSector + 80, false},
                                  control),
                  c.status)
            << c.name;
        EXPECT_EQ(test::ReadFile(dir / "z"), c.expected) << c.name;
    }
}

TEST(FatVolume, CorruptTableSizeIsBoundedByTheLayout) {
    test::TinyFat16 fat;
    PartitionParams p = fat.params;
    p.SPF = 0xFFFFFFFFu;
    FatVolume vol(fat.image, FileSystemKind::Fat32, p,
                  0xFFFFFFFFFFULL); // a huge partition on a small image
    EXPECT_TRUE(vol.Entry(0, 5).has_value());
    EXPECT_FALSE(vol.Entry(0, 1ULL << 40).has_value());
    EXPECT_LE(vol.BuildClusterList(2).size(), vol.ClusterLimit());
}

// A full disk: a one-page memory file system, filled up (needs the right to mount).
class FullDisk {
public:
    FullDisk() {
        const std::string mount =
            "mount -t tmpfs -o size=4k tmpfs '" + dir_.Path().string() + "' 2>/dev/null";
        if (test::RunCommand(mount) != 0) return;
        mounted_ = true;
        test::WriteFile(dir_ / "filler", std::vector<std::uint8_t>(4096, 1));
    }
    ~FullDisk() {
        if (mounted_) test::RunCommand("umount '" + dir_.Path().string() + "'");
    }
    bool Mounted() const { return mounted_; }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// Whether the bytes pass through the program (an image in memory) or the kernel copies them (an
// image file), a full destination ends the save.
TEST(ExtractFatFile, OutOfSpaceEndsTheWholeSave) {
    FullDisk full;
    if (!full.Mounted()) GTEST_SKIP() << "cannot mount a small memory file system here";
    test::TinyFat16 fat;
    MarkClusters(fat, 2, 60);
    TempDir dir;
    test::WriteFile(dir / "image", fat.image.Bytes());
    auto file = FileSectorSource::Open((dir / "image").string());
    ASSERT_TRUE(file);
    for (SectorSource* source :
         {static_cast<SectorSource*>(&fat.image), static_cast<SectorSource*>(file.get())}) {
        const std::string what = source == file.get() ? "image file" : "memory";
        FatVolume vol(*source, FileSystemKind::Fat16, fat.params, test::TinyFat16::Sectors);
        ExtractionControl control;
        EXPECT_EQ(ExtractFatFile(vol, {full / "saved", "f", 4000, 20, true}, control),
                  ExtractStatus::NoSpace)
            << what;
        EXPECT_TRUE(control.SaveCancelled.load()) << what;
        // An open (not a save) reports the failure but leaves the save flag alone.
        ExtractionControl open;
        EXPECT_EQ(ExtractFatFile(vol, {full / "opened", "f", 4000, 20, false}, open),
                  ExtractStatus::NoSpace)
            << what;
        EXPECT_FALSE(open.SaveCancelled.load()) << what;
        std::filesystem::remove(full / "saved");
        std::filesystem::remove(full / "opened");
    }
}

} // namespace
} // namespace vos
