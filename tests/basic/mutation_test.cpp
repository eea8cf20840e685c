// Seeded random and mutation runs of every Basic parser: damaged directory clusters, FAT tables,
// MFT records with garbage attribute lengths and runs, truncated images. Nothing may crash, hang
// or allocate without bound (the asan preset runs these too).
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "basic/fixtures.h"
#include "engine/basic/basic_scan.h"
#include "engine/fs/fat/fat_entries.h"
#include "engine/fs/ntfs/ntfs_records.h"
#include "engine/output/extraction.h"
#include "engine/recovery/file_system_readers.h"

namespace vos {
namespace {

// Scans, lists every folder, and extracts a few files of each listing (one of any size).
void Exercise(SectorSource& image, const PartitionSelection& sel,
              const std::filesystem::path& out) {
    // An ASSERT failure here returns from this helper only; the test is marked failed and its loop
    // goes on to the next round.
    SearchContext ctx(image, sel, MakeFileSystemReader);
    RunBasicScan(ctx, NullObserver());
    ASSERT_NE(ctx.tree.Root(), NoTreeNode);
    ASSERT_TRUE(ctx.directories.rows.empty());
    int extracted = 0, large = 0;
    // Index 0 is the root, then each node of NodeList by its TreeNode, hence size plus one passes.
    for (std::size_t i = 0; i < ctx.tree.NodeList().size() + 1; ++i) {
        const TreeHandle h = i == 0 ? ctx.tree.Root() : ctx.tree.NodeList()[i - 1].TreeNode;
        FolderListing listing;
        FillFolderListing(ctx, h, listing);
        for (const ListingRow& row : listing.Rows()) {
            // The extracted count runs across all listings, so at most 12 files are extracted per
            // scan.
            if (row.isFolder || extracted >= 12) continue;
            // The post-increment lets the first file above 1 MiB through (large goes from 0 to 1)
            // and skips every later one.
            if (row.sizeBytes > (1u << 20) && large++ > 0) continue;
            ExtractionControl control;
            const ExtractionRequest req{out / "x", row.Name, row.sizeBytes, row.locator, false};
            if (ctx.IsFat() && ctx.fat)
                ExtractFatFile(*ctx.fat, req, control);
            else
                ExtractNtfsFile(image, ctx.ScanParameters, sel.endSector - sel.startSector, req,
                                control, nullptr, &ctx.mftRuns);
            ++extracted;
        }
    }
    // The error_code overload keeps a missing output from throwing.
    std::error_code ec;
    std::filesystem::remove(out / "x", ec);
}

struct MutationCase {
    const char* fixture;
    PartitionSelection selection;
    std::uint64_t metadataBytes; // the area the mutations hit (tables, directories, MFT)
    // This is a byte offset into the image, not into the partition: the fat32 case starts its area
    // at 2048 * 512 = 1 MiB, where its partition begins.
    std::uint64_t metadataStart;
};

void PrintTo(const MutationCase& c, std::ostream* os) {
    *os << c.fixture;
}

class BasicMutation : public ::testing::TestWithParam<MutationCase> {};

TEST_P(BasicMutation, DamagedMetadataNeverCrashes) {
    const MutationCase c = GetParam();
    test::TempDir dir;
    const auto pristine = test::ReadFile(test::UnpackBasicFixture(dir, c.fixture));
    std::uint64_t start = c.metadataStart, span = c.metadataBytes;
    if (c.selection.fileSystem == FileSystemKind::Ntfs) {
        // Aim at the MFT: its records hold everything the walk parses.
        start = ReadU64(pristine, 0x30) * ReadU8(pristine, 13) * 512;
        span = 384 * 1024;
        // Keeps every mutated offset inside the image.
        ASSERT_LT(start + span, pristine.size());
    }
    // The seed depends on the image size, so each fixture gets its own sequence, yet every run
    // repeats it.
    std::mt19937_64 rng(0x5EED0000 + pristine.size());
    for (int round = 0; round < 24; ++round) {
        std::vector<std::uint8_t> bytes = pristine;
        // Between 1 and 400 bytes are damaged per round, each at start plus a value below span.
        const int flips = 1 + static_cast<int>(rng() % 400);
        for (int k = 0; k < flips; ++k) {
            const std::uint64_t at = start + rng() % span;
            switch (rng() % 4) {
            case 0:
                bytes[at] = static_cast<std::uint8_t>(rng());
                break;
            case 1:
                bytes[at] = 0xFF;
                break;
            case 2:
                bytes[at] = 0;
                break;
            default: // an extreme 32-bit field
                // The bound check stops a field written at the image's last bytes from running
                // past its end.
                for (int b = 0; b < 4 && at + b < bytes.size(); ++b)
                    bytes[at + b] = (rng() & 1) ? 0xFF : 0x7F;
            }
        }
        MemoryImage image(std::move(bytes));
        SCOPED_TRACE(round);
        Exercise(image, c.selection, dir.Path());
    }
}

TEST_P(BasicMutation, TruncatedImagesNeverCrash) {
    const MutationCase c = GetParam();
    test::TempDir dir;
    const auto pristine = test::ReadFile(test::UnpackBasicFixture(dir, c.fixture));
    // Keeps 512 bytes, 64 KiB, a third of the way into the metadata area, and half the image. For
    // fat32 the third is 1048576 + 349525 = 1398101 bytes.
    for (std::uint64_t keep :
         {std::uint64_t{512}, std::uint64_t{64} << 10, c.metadataStart + c.metadataBytes / 3,
          std::uint64_t{pristine.size() / 2}}) {
        std::vector<std::uint8_t> bytes(pristine.begin(),
                                        pristine.begin() + static_cast<std::ptrdiff_t>(keep));
        MemoryImage image(std::move(bytes));
        SCOPED_TRACE(keep);
        Exercise(image, c.selection, dir.Path());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BasicMutation,
    ::testing::Values(MutationCase{"fat16", {FileSystemKind::Fat16, 0, 32768}, 512 * 1024, 0},
                      MutationCase{
                          "fat32", {FileSystemKind::Fat32, 2048, 81920}, 1024 * 1024, 2048 * 512},
                      MutationCase{"ntfs", {FileSystemKind::Ntfs, 0, 32768}, 1 << 20, 0}),
    [](const auto& info) { return std::string(info.param.fixture); });

TEST(BasicMutation, RandomRecordsAndDirectorySectors) {
    std::mt19937_64 rng(42);
    std::vector<std::uint8_t> rec(1024);
    for (int i = 0; i < 20000; ++i) {
        for (auto& b : rec) b = static_cast<std::uint8_t>(rng());
        // Often a plausible header, so the walks get past the first checks.
        if (i % 2) {
            std::memcpy(rec.data(), "FILE", 4);
            // Offset 20 holds the first attribute's offset, here 56 to 112 in steps of 8. Offsets
            // 4 and 6 put the update sequence at 48 with 3 entries: one check value plus one per
            // 512-byte sector.
            rec[20] = static_cast<std::uint8_t>(56 + (rng() % 8) * 8);
            rec[21] = 0;
            rec[4] = 48;
            rec[5] = 0;
            rec[6] = 3;
            rec[7] = 0;
        }
        ApplyUpdateSequence(rec);
        (void)FindAnyFileName(rec, true);
        (void)RecordFileSize(rec);
        (void)AttributeListReferences(rec);
        const DataAttribute d = FindDataAttribute(rec);
        if (d.kind == DataKind::NonResident) {
            const RunListResult runs = DecodeDataRuns(rec, d.offset);
            // Bounds the run list however the mapping pairs are corrupted.
            EXPECT_LE(runs.runs.size(), 1024u);
        }
        // The same bytes as a directory sector (twice: a record is two sectors).
        for (std::size_t off = 0; off < 512; off += 32) {
            const ShortName n = BuildShortName(ByteSpan(rec).subspan(off, 32));
            (void)IsAcceptableName(n.name);
            const std::string name = ReadLongFileName(ByteSpan(rec).subspan(0, 512), off, 1000, {});
            // At most 4 * 275 = 1100 bytes, whatever the random entries claim.
            EXPECT_LE(name.size(), 4 * 275u);
        }
    }
}

} // namespace
} // namespace vos
