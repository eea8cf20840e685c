// The exFAT reader on a card made by mkfs.exfat and filled through exfat-fuse
// (tests/fixtures/exfat/make_exfat_image.sh): every file of its manifest read byte-exact, live
// and deleted, and the whole tree as The Sleuth Kit lists it.
#include <gtest/gtest.h>

#include <fstream>

#include "basic/fixtures.h"
#include "engine/fs/exfat/exfat_volume.h"
#include "fs/exfat/tsk_listing.h"
#include "support/fixtures.h"

namespace vos {
namespace {

// The exFAT volume on the card image starts at this sector; each test passes the rest of the disk
// as its length.
constexpr std::uint64_t CardStart = 2048;

// Keys each node by its slash-joined path from the root. If two nodes share a path, the later one
// replaces the earlier.
std::map<std::string, const ExfatNode*> ByPath(const ExfatTree& tree) {
    std::map<std::string, const ExfatNode*> out;
    for (const ExfatNode& n : tree.Nodes) {
        std::string full = n.Entry.Name;
        // A negative Parent ends the walk at a top-level node.
        for (std::int64_t p = n.Parent; p >= 0; p = tree.Nodes[p].Parent)
            full = tree.Nodes[p].Entry.Name + "/" + full;
        out[full] = &n;
    }
    return out;
}

TEST(ExfatFixture, EveryManifestFileReadsByteExact) {
    const auto path = test::FixtureImage("exfat/exfat-card.img");
    auto disk = FileSectorSource::Open(path.string());
    ASSERT_TRUE(disk);
    ExfatVolume volume(*disk, CardStart, disk->SectorCount() - CardStart);
    ASSERT_TRUE(volume.Open());
    EXPECT_EQ(volume.Label().value_or(""), "VOSEXFAT");
    EXPECT_EQ(volume.ClusterBytes(), 4096u);
    const ExfatTree tree = volume.WalkTree();
    EXPECT_EQ(tree.DamagedSets, 0u);
    const auto nodes = ByPath(tree);
    test::TempDir dir;
    for (const test::ExpectedFile& e : test::ReadManifest("exfat", "exfat-card")) {
        auto it = nodes.find(e.path);
        ASSERT_NE(it, nodes.end()) << e.path;
        EXPECT_EQ(it->second->Entry.Deleted, e.deleted) << e.path;
        EXPECT_EQ(it->second->Entry.DataLength, e.size) << e.path;
        // One temporary file, truncated for each manifest entry.
        const auto out = dir / "content";
        {
            std::ofstream file(out, std::ios::binary | std::ios::trunc);
            const ExfatReadReport r = volume.ReadContent(it->second->Entry, [&](ByteSpan piece) {
                file.write(reinterpret_cast<const char*>(piece.data()),
                           static_cast<std::streamsize>(piece.size()));
                // Returning true asks the reader to keep delivering pieces.
                return true;
            });
            EXPECT_TRUE(r.Intact) << e.path;
        }
        // A byte-exact match is checked by comparing SHA-256 hashes of the written file and the
        // manifest entry.
        EXPECT_EQ(test::Sha256OfFile(out), e.sha256) << e.path;
    }
}

TEST(ExfatFixture, TreeAgreesWithTheSleuthKit) {
    // Skipped rather than failed when the `fls` tool is not present.
    if (!test::HaveTool("fls")) GTEST_SKIP() << "The Sleuth Kit is not installed";
    const auto path = test::FixtureImage("exfat/exfat-card.img");
    auto disk = FileSectorSource::Open(path.string());
    ASSERT_TRUE(disk);
    ExfatVolume volume(*disk, CardStart, disk->SectorCount() - CardStart);
    ASSERT_TRUE(volume.Open());
    const ExfatTree tree = volume.WalkTree();
    const auto ours = ByPath(tree);
    const auto theirs = test::TskListing(path, CardStart);
    // Guards against an empty or truncated listing passing the comparison.
    ASSERT_GT(theirs.size(), 300u);
    // Equal counts, together with every listed path being found below, mean neither side has paths
    // the other lacks.
    EXPECT_EQ(ours.size(), theirs.size());
    for (const auto& [name, row] : theirs) {
        auto it = ours.find(name);
        ASSERT_NE(it, ours.end()) << name;
        EXPECT_EQ(it->second->Entry.Deleted, row.deleted) << name;
        EXPECT_EQ(it->second->Entry.IsDirectory(), row.directory) << name;
        EXPECT_EQ(it->second->Entry.DataLength, row.size) << name;
    }
}

} // namespace
} // namespace vos
