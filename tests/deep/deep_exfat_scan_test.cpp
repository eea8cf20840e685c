// Deep exFAT search on built volumes: the layout taken from the main or backup boot region or,
// with both gone, worked out from folder entries for every cluster size; a folder whose own
// entry set is damaged comes back as a lost folder under KWX_Miscellaneous with its subfolders;
// media holding too little evidence give "nothing found" rather than a guessed layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "engine/deep/deep_exfat_scan.h"
#include "engine/deep/deep_fat_scan.h"
#include "engine/deep/deep_search.h"
#include "engine/text/basic_messages.h"
#include "fs/exfat/exfat_builder.h"

namespace vos {
namespace {

constexpr std::uint64_t VolumeStart = 40;

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return v;
}

// Folder paths of a result tree ("A", "A/B", ...).
void Paths(const ResultTree& tree, TreeHandle node, const std::string& prefix,
           std::set<std::string>& out) {
    for (TreeHandle child : tree.GetNode(node)->children) {
        const std::string path = prefix + tree.Folder(child)->Name;
        out.insert(path);
        Paths(tree, child, path + "/", out);
    }
}

std::set<std::string> Paths(const ResultTree& tree) {
    std::set<std::string> out;
    Paths(tree, tree.Root(), "", out);
    return out;
}

// The content of the first node named `name`, as a save reads it.
std::vector<std::uint8_t> Content(DeepSearch& deep, const std::string& name) {
    std::vector<std::uint8_t> bytes;
    for (const ExfatNode& n : deep.ctx.exfatTree.Nodes)
        if (n.Entry.Name == name) {
            deep.ctx.exfat->ReadContent(n.Entry, [&](ByteSpan piece) {
                bytes.insert(bytes.end(), piece.begin(), piece.end());
                return true;
            });
            break;
        }
    return bytes;
}

struct Card {
    MemoryImage disk{1};
    std::uint64_t heap = 0; // absolute sector of cluster 2
    std::uint32_t folderA = 0;
};

// A disk with an exFAT volume at sector 40: top.txt, A/in-a.txt, A/B/deep.bin and a deleted
// folder C/gone.txt. `damage` runs on the builder before the volume is written out.
Card MakeCard(std::uint8_t spcShift, std::uint64_t wipedSectors,
              const std::function<void(test::ExfatBuilder&, std::uint32_t)>& damage = {}) {
    test::ExfatBuilder b(256, spcShift);
    const std::uint32_t root = b.RootCluster();
    const std::uint32_t a = b.AddFolder(root, u"A");
    b.AddFile(root, u"top.txt", Pattern(900, 1));
    b.AddFile(a, u"in-a.txt", Pattern(700, 2));
    const std::uint32_t sub = b.AddFolder(a, u"B");
    b.AddFile(sub, u"deep.bin", Pattern(3000, 3));
    const std::uint32_t c = b.AddFolder(root, u"C", /*deleted=*/true);
    b.AddFile(c, u"gone.txt", Pattern(100, 4), {.deleted = true});
    if (damage) damage(b, a);
    std::vector<std::uint8_t> volume = b.Bytes();
    std::fill_n(volume.begin(), wipedSectors * SectorSize, 0);
    Card card;
    card.disk = MemoryImage(VolumeStart + volume.size() / SectorSize + 64);
    std::copy(volume.begin(), volume.end(), card.disk.Bytes().begin() + VolumeStart * SectorSize);
    card.heap = VolumeStart + b.Layout().ClusterHeapOffset;
    card.folderA = a;
    return card;
}

TEST(DeepExfat, RebuildsTheTreeFromABootRegionOrFromTheEntrySets) {
    for (std::uint8_t shift : {0, 1, 3, 6})
        for (std::uint64_t wiped : {0, 12, 24}) {
            SCOPED_TRACE(::testing::Message()
                         << "cluster shift " << int(shift) << ", " << wiped << " sectors wiped");
            Card card = MakeCard(shift, wiped);
            const std::uint64_t sectors = card.disk.SectorCount();
            DeepSearch deep(card.disk, {FileSystemKind::Exfat, 0, sectors, 0, sectors});
            ASSERT_EQ(deep.Run(NullObserver()), DeepScanResult::Completed);
            ASSERT_EQ(deep.fat.fileSystems.size(), 1u);
            const FatFileSystemRow& row = deep.fat.fileSystems[0];
            const std::uint64_t spc = 1u << shift;
            EXPECT_EQ(row.PartType, FileSystemKind::Exfat);
            EXPECT_EQ(row.SPC, spc);
            EXPECT_EQ(row.Cluster0Start, card.heap - 2 * spc);
            EXPECT_EQ(row.RootStart, 4u);
            // Both regions gone: nothing says where the volume began, so it is inferred.
            EXPECT_EQ(row.ReserveSectors.has_value(), wiped < 24);
            EXPECT_EQ(Paths(deep.ctx.tree), (std::set<std::string>{"A", "A/B", "C"}));
            EXPECT_EQ(Content(deep, "deep.bin"), Pattern(3000, 3));
            EXPECT_EQ(Content(deep, "top.txt"), Pattern(900, 1));
            EXPECT_EQ(Content(deep, "gone.txt"), Pattern(100, 4));
        }
}

TEST(DeepExfat, AFolderNoWalkReachesIsALostFolderWithItsSubfolders) {
    for (std::uint64_t wiped : {0, 24}) {
        SCOPED_TRACE(wiped);
        // A's entry set fails its checksum: the root no longer leads to A.
        Card card = MakeCard(1, wiped, [](test::ExfatBuilder& b, std::uint32_t) {
            b.Write(b.ClusterOffset(b.RootCluster()) + 3 * ExfatEntrySize + 2 * ExfatEntrySize + 2,
                    {'Z'});
        });
        const std::uint64_t sectors = card.disk.SectorCount();
        DeepSearch deep(card.disk, {FileSystemKind::Exfat, 0, sectors, 0, sectors});
        // With both regions gone, B (named by A's content) and the root still fix the layout.
        ASSERT_EQ(deep.Run(NullObserver()), DeepScanResult::Completed);
        const std::string lost =
            std::string(OrphanFolderName) + "/DIR" + std::to_string(card.folderA);
        EXPECT_EQ(Paths(deep.ctx.tree),
                  (std::set<std::string>{"C", OrphanFolderName, lost, lost + "/B"}));
        EXPECT_EQ(Content(deep, "deep.bin"), Pattern(3000, 3));
        EXPECT_EQ(Content(deep, "in-a.txt"), Pattern(700, 2));
    }
}

// A's entry set is damaged and A grew into a second cluster that is not the next one on the
// volume; one of its sets begins in its first cluster and ends in the second. The FAT still links
// the two, so the lost folder takes both and the set whole, with or without the boot region.
TEST(DeepExfat, ALostFragmentedFolderKeepsTheSetThatCrossesIntoItsNextCluster) {
    for (std::uint64_t wiped : {0, 24}) {
        SCOPED_TRACE(wiped);
        Card card = MakeCard(1, wiped, [](test::ExfatBuilder& b, std::uint32_t a) {
            b.Write(b.ClusterOffset(b.RootCluster()) + 5 * ExfatEntrySize + 2, {'Z'});
            const std::uint32_t next = b.Allocate(1, false);
            ASSERT_NE(next, a + 1);
            b.LinkChain({a, next});
            // A holds in-a.txt and B in entries 0-5: eight more sets, then one across.
            std::vector<std::uint8_t> sets;
            for (const char16_t* name : {u"f1", u"f2", u"f3", u"f4", u"f5", u"f6", u"f7", u"f8",
                                         u"crossing.txt", u"after.txt"}) {
                const auto set = test::ExfatEntrySetBytes(name, 0, 0);
                sets.insert(sets.end(), set.begin(), set.end());
            }
            b.WriteAcross({a, next}, 6 * ExfatEntrySize, sets);
        });
        const std::uint64_t sectors = card.disk.SectorCount();
        DeepSearch deep(card.disk, {FileSystemKind::Exfat, 0, sectors, 0, sectors});
        ASSERT_EQ(deep.Run(NullObserver()), DeepScanResult::Completed);
        const std::string lost =
            std::string(OrphanFolderName) + "/DIR" + std::to_string(card.folderA);
        EXPECT_EQ(Paths(deep.ctx.tree),
                  (std::set<std::string>{"C", OrphanFolderName, lost, lost + "/B"}));
        const auto& nodes = deep.ctx.exfatTree.Nodes;
        for (const char* name : {"in-a.txt", "f8", "crossing.txt", "after.txt"}) {
            const auto it = std::find_if(nodes.begin(), nodes.end(),
                                         [&](const ExfatNode& n) { return n.Entry.Name == name; });
            ASSERT_NE(it, nodes.end()) << name;
            ASSERT_GE(it->Parent, 0) << name;
            EXPECT_EQ(nodes[static_cast<std::size_t>(it->Parent)].Entry.FirstCluster, card.folderA)
                << name;
        }
        EXPECT_EQ(Content(deep, "in-a.txt"), Pattern(700, 2));
    }
}

// A folder's set with vendor entries (here 41 entries, 1312 bytes) that begins in the last entry
// of a chunk of the range scan is still read whole across the chunk's end.
TEST(DeepExfat, ALongSetAtTheEndOfAScanChunkIsFound) {
    MemoryImage disk(2 * DeepChunkSectors + 64);
    std::vector<std::uint8_t> vendor(38 * ExfatEntrySize, 0);
    for (std::size_t e = 0; e < vendor.size(); e += ExfatEntrySize) vendor[e] = 0xE0;
    const auto set = test::ExfatEntrySetBytes(
        u"DCIM", 77, 4096, {.attributes = ExfatAttrDirectory, .extraSecondaries = vendor});
    ASSERT_EQ(set.size(), 41u * ExfatEntrySize);
    std::copy(set.begin(), set.end(),
              disk.Bytes().begin() + DeepChunkSectors * SectorSize - ExfatEntrySize);
    DeepExfatFinds finds;
    ASSERT_EQ(ExfatRangeScan(disk, 0, disk.SectorCount(), finds, NullObserver()),
              Outcome::Completed);
    EXPECT_EQ(finds.folderClusters, (std::vector<std::uint32_t>{77}));
}

TEST(DeepExfat, TooLittleEvidenceIsNothingFound) {
    // A blank disk, and one lone folder entry set: one pair cannot fix a cluster size.
    MemoryImage blank(2048);
    MemoryImage lone(2048);
    const auto set = test::ExfatEntrySetBytes(u"DCIM", 7, 4096, {.attributes = ExfatAttrDirectory});
    std::copy(set.begin(), set.end(), lone.Bytes().begin() + 300 * SectorSize);
    std::copy(set.begin(), set.end(), lone.Bytes().begin() + 900 * SectorSize);
    for (MemoryImage* disk : {&blank, &lone}) {
        DeepSearch deep(*disk,
                        {FileSystemKind::Exfat, 0, disk->SectorCount(), 0, disk->SectorCount()});
        EXPECT_EQ(deep.Run(NullObserver()), DeepScanResult::NothingFound);
        EXPECT_TRUE(deep.fat.fileSystems.empty());
        EXPECT_TRUE(deep.ctx.tree.GetNode(deep.ctx.tree.Root())->children.empty());
    }
}

} // namespace
} // namespace vos
