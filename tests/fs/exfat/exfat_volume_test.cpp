// The exFAT reader on volumes built in memory: boot region choice, entry sets and their
// checksums, names and timestamps, contiguous and chained content, deleted files and folders,
// and hostile layouts that must end without a crash, a hang or an unbounded allocation.
#include <gtest/gtest.h>

#include <random>

#include "engine/fs/exfat/exfat_volume.h"
#include "fs/exfat/exfat_builder.h"

namespace vos {
namespace {

using test::ExfatBuilder;
using test::ExfatSetOptions;
using test::SeededBytes;

// Gathers every piece ReadContent passes to the callback, in order, into one buffer; returning
// true asks for the next piece. The bytes come back whatever the report says, and the report's
// Intact flag is copied out only when a pointer is given, so callers can check content and
// intactness separately.
std::vector<std::uint8_t> ReadAll(ExfatVolume& volume, const ExfatFileEntry& file,
                                  bool* intact = nullptr) {
    std::vector<std::uint8_t> out;
    const ExfatReadReport r = volume.ReadContent(file, [&](ByteSpan piece) {
        out.insert(out.end(), piece.begin(), piece.end());
        return true;
    });
    if (intact) *intact = r.Intact;
    return out;
}

// Rebuilds each node's path by following Parent indices upward and prefixing names with "/",
// stopping at the first parent below zero. A top node, including a lost folder listed as "DIR"
// plus its cluster, matches by its bare name, and big.bin inside Docs matches "Docs/big.bin".
// Returns the first match in node order, or nullptr.
const ExfatNode* Find(const ExfatTree& tree, const std::string& path) {
    for (const ExfatNode& n : tree.Nodes) {
        std::string full = n.Entry.Name;
        for (std::int64_t p = n.Parent; p >= 0; p = tree.Nodes[p].Parent)
            full = tree.Nodes[p].Entry.Name + "/" + full;
        if (full == path) return &n;
    }
    return nullptr;
}

// Flips one byte of a fresh volume per case and checks which boot region the reader settles on.
// Sectors 0-11 form the main region and 12-23 the backup. Damage to the main name, boot code,
// extended sectors or checksum sector sends the reader to the backup. Byte 106, the volume flags,
// is left out of the region checksum under the exFAT rules, so changing it keeps the main region.
TEST(ExfatBoot, MainRegionElseBackupElseNothing) {
    struct Case {
        const char* what;
        // ~0 cannot be a byte index of this volume, so it marks the undamaged case.
        std::size_t damageAt; // byte of the volume flipped, ~0 for none
        ExfatRegionUsed expected;
    } cases[] = {
        {"intact", ~std::size_t{0}, ExfatRegionUsed::Main},
        {"main boot sector name", 3, ExfatRegionUsed::Backup},
        {"main boot code (checksum)", 300, ExfatRegionUsed::Backup},
        {"main extended sector (checksum)", 3 * 512 + 7, ExfatRegionUsed::Backup},
        {"main checksum sector", 11 * 512 + 40, ExfatRegionUsed::Backup},
        {"volume flags only", 106, ExfatRegionUsed::Main},
    };
    for (const Case& c : cases) {
        ExfatBuilder b;
        std::vector<std::uint8_t> bytes = b.Bytes();
        // XOR with 0x5A changes the byte whatever its old value, so each damaged case really
        // differs from the intact bytes.
        if (c.damageAt != ~std::size_t{0}) bytes[c.damageAt] ^= 0x5A;
        MemoryImage image(bytes);
        ExfatBootSector boot;
        EXPECT_EQ(ReadExfatBootRegion(image, 0, boot), c.expected) << c.what;
    }
    ExfatBuilder b;
    std::vector<std::uint8_t> bytes = b.Bytes();
    // The name starts at byte 3 of the main boot sector and at 12 * 512 + 3 in the backup. With
    // both names broken no region is usable, and Open refuses the volume.
    bytes[3] = bytes[12 * 512 + 3] = 'X';
    MemoryImage image(bytes);
    ExfatBootSector boot;
    EXPECT_EQ(ReadExfatBootRegion(image, 0, boot), ExfatRegionUsed::None);
    ExfatVolume volume(image, 0, image.SectorCount());
    EXPECT_FALSE(volume.Open());
}

// Parses only the first 512 bytes after writing one field. Offsets follow the exFAT boot sector: 4
// is in the name, 20 in the legacy block that must be zero, 108 and 109 are the sector and cluster
// shifts, 110 the FAT count, 96 and 98 the root cluster, 88 the heap offset and 510 the signature.
// Only a broken name gives NotExfat; any other bad field gives Damaged, which tells a broken exFAT
// volume from one that is not exFAT.
TEST(ExfatBoot, LayoutFieldsOutOfRangeAreDamaged) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        ExfatBootCheck expected;
    } cases[] = {
        {"no name", 4, 'Y', ExfatBootCheck::NotExfat},
        {"legacy block not zero", 20, 1, ExfatBootCheck::Damaged},
        {"sector shift 8", 108, 8, ExfatBootCheck::Damaged},
        {"sector shift 13", 108, 13, ExfatBootCheck::Damaged},
        {"cluster above 32 MiB", 109, 17, ExfatBootCheck::Damaged},
        {"no FAT", 110, 0, ExfatBootCheck::Damaged},
        {"three FATs", 110, 3, ExfatBootCheck::Damaged},
        {"root cluster 0", 96, 0, ExfatBootCheck::Damaged},
        {"root past the heap", 98, 0x10, ExfatBootCheck::Damaged},
        {"heap inside the FAT", 88, 25, ExfatBootCheck::Damaged},
        {"no signature", 510, 0, ExfatBootCheck::Damaged},
    };
    // The volume has 512-byte sectors (shift 9) and 1024-byte clusters (shift 1). A cluster shift
    // of 17 gives 2^(9+17) bytes, which is 64 MiB and past the 32 MiB ceiling.
    for (const Case& c : cases) {
        ExfatBuilder b;
        std::vector<std::uint8_t> bytes = b.Bytes();
        bytes[c.at] = c.value;
        ExfatBootSector boot;
        EXPECT_EQ(ParseExfatBootSector(ByteSpan(bytes.data(), 512), boot), c.expected) << c.what;
    }
    ExfatBuilder b;
    std::vector<std::uint8_t> bytes = b.Bytes();
    ExfatBootSector boot;
    ASSERT_EQ(ParseExfatBootSector(ByteSpan(bytes.data(), 512), boot), ExfatBootCheck::Valid);
    EXPECT_EQ(boot.BytesPerCluster(), 1024u);
    EXPECT_EQ(boot.ClusterHeapOffset, b.Layout().ClusterHeapOffset);
    EXPECT_EQ(boot.VolumeSerialNumber, 0x1234ABCDu);
}

TEST(ExfatEntrySets, NamesAttributesAndTimestamps) {
    const std::u16string longName = u"A rather long name, Été à Genève, 😀.jpeg";
    ExfatSetOptions o;
    o.attributes = ExfatAttrReadOnly | ExfatAttrHidden | ExfatAttrArchive;
    // The packed value holds year minus 1980 in bits 25-31 (45 gives 2025), month in 21-24, day in
    // 16-20, hour in 11-15, minute in 5-10, and halved seconds in 0-4 (13 gives 26 s). The 10 ms
    // field adds 1.57 s, making 27.57. In the offset byte, bit 7 marks it valid and the low seven
    // bits are signed quarter hours: 0x6C is 108, 108 - 128 = -20, so -300 minutes, shown as
    // -05:00.
    o.created = (45u << 25) | (4u << 21) | (12u << 16) | (13u << 11) | (25u << 5) | 13u;
    o.created10ms = 157;        // +1.57 s
    o.createdUtc = 0x80 | 0x6C; // -20 quarter hours
    const auto set = test::ExfatEntrySetBytes(longName, 9, 70000, o);
    // The emoji takes two of the 41 units. Each name entry holds 15 units, so 41 needs three, and
    // these follow the file and stream entries.
    ASSERT_EQ(set.size(), 5u * 32); // 41 units: three name entries
    const ExfatDirectoryContent content = ParseExfatDirectory(set);
    ASSERT_EQ(content.Files.size(), 1u);
    const ExfatFileEntry& f = content.Files[0];
    // The UTF-16 name comes out as UTF-8, with the surrogate pair joined into one character.
    EXPECT_EQ(f.Name, "A rather long name, Été à Genève, 😀.jpeg");
    EXPECT_EQ(f.Attributes, o.attributes);
    EXPECT_FALSE(f.IsDirectory());
    EXPECT_FALSE(f.Deleted);
    // Sets default to contiguous content with no FAT chain; the chained test below turns this off.
    EXPECT_TRUE(f.NoFatChain);
    EXPECT_EQ(f.FirstCluster, 9u);
    EXPECT_EQ(f.DataLength, 70000u);
    EXPECT_EQ(f.Created.Text(), "2025-04-12 13:25:27.57-05:00");
    EXPECT_EQ(f.Created.UtcOffsetMinutes(), -300);
    EXPECT_EQ(f.Modified.Text(), "2025-04-12 13:25:26.00");
    EXPECT_EQ(f.EntryCount, 5u);
}

TEST(ExfatEntrySets, DamagedOrTruncatedSetsAreSkippedNotTrusted) {
    // photo.jpg is nine units, so the set is 96 bytes: file at 0, stream at 32, one name entry at
    // 64. Bytes 2-3 hold the set checksum, 70 a name unit, 32 and 64 entry types, 1 the secondary
    // count, and 35 the stream's name length. A count of 9 needs 320 bytes of a 96-byte buffer,
    // and a length of 40 exceeds the 15 units one name entry holds. 0x05 is the file type with its
    // in-use bit cleared while its secondaries stay in use.
    const auto good = test::ExfatEntrySetBytes(u"photo.jpg", 5, 100);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
        std::size_t keep; // bytes of the set kept
    } cases[] = {
        {"checksum", 2, 0x00, 96},
        {"name unit changed", 70, 'X', 96},
        {"stream type", 32, 0x40, 96},
        {"name entry type", 64, 0xC2, 96},
        {"secondary count 1", 1, 1, 96},
        {"secondary count 19", 1, 19, 96},
        {"secondary count past the buffer", 1, 9, 96},
        {"name length 0", 35, 0, 96},
        {"name longer than its entries", 35, 40, 96},
        {"cut after the stream", 0, 0x85, 64},
        {"cut inside the name", 0, 0x85, 80},
        {"deleted primary, live secondaries", 0, 0x05, 96},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> set = good;
        set[c.at] = c.value;
        set.resize(c.keep);
        // Each case must give no file and exactly one damaged set: a set failing any check is
        // dropped whole, not half-read.
        const ExfatDirectoryContent content = ParseExfatDirectory(set);
        EXPECT_TRUE(content.Files.empty()) << c.what;
        EXPECT_EQ(content.DamagedSets, 1u) << c.what;
    }
    // A damaged set does not hide the one after it.
    std::vector<std::uint8_t> two = good;
    // Flipping one checksum bit damages the first set, yet the parser must step over its entries
    // and still read next.txt.
    two[2] ^= 1;
    const auto next = test::ExfatEntrySetBytes(u"next.txt", 6, 10);
    two.insert(two.end(), next.begin(), next.end());
    const ExfatDirectoryContent content = ParseExfatDirectory(two);
    ASSERT_EQ(content.Files.size(), 1u);
    EXPECT_EQ(content.Files[0].Name, "next.txt");
}

TEST(ExfatEntrySets, DeletedSetKeepsItsChecksumAndTypeZeroEndsTheLiveEntries) {
    // Builds a deleted set, a live one, a 32-byte zero entry, then the live set again. Type 0 ends
    // the directory, so EndSeen is set, but the parser keeps reading and reports the trailing copy
    // too.
    ExfatSetOptions o;
    o.deleted = true;
    auto bytes = test::ExfatEntrySetBytes(u"gone.txt", 7, 5, o);
    const auto live = test::ExfatEntrySetBytes(u"here.txt", 8, 5);
    bytes.insert(bytes.end(), live.begin(), live.end());
    bytes.resize(bytes.size() + 32, 0); // end of directory
    bytes.insert(bytes.end(), live.begin(), live.end());
    const ExfatDirectoryContent content = ParseExfatDirectory(bytes);
    ASSERT_EQ(content.Files.size(), 3u);
    EXPECT_TRUE(content.Files[0].Deleted);
    EXPECT_EQ(content.Files[0].Name, "gone.txt");
    EXPECT_FALSE(content.Files[1].Deleted);
    EXPECT_TRUE(content.EndSeen);
    // Past the end the volume lists nothing: a set still there is a leftover, read as deleted.
    EXPECT_TRUE(content.Files[2].Deleted);
    EXPECT_TRUE(content.Files[2].AfterEnd);
    EXPECT_FALSE(content.Files[1].AfterEnd);
}

TEST(ExfatVolume, TreeContentAndDeletedFiles) {
    ExfatBuilder b;
    const auto small = SeededBytes(300, 1);
    const auto big = SeededBytes(5000, 2);
    const auto gone = SeededBytes(2500, 3);
    const auto inner = SeededBytes(1500, 4);
    b.AddFile(b.RootCluster(), u"small.txt", small);
    const std::uint32_t docs = b.AddFolder(b.RootCluster(), u"Docs");
    b.AddFile(docs, u"big.bin", big);
    b.AddFile(b.RootCluster(), u"empty.dat", {});
    ExfatSetOptions del;
    del.deleted = true;
    b.AddFile(b.RootCluster(), u"gone.bin", gone, del);
    // The third argument makes Old a deleted folder, as the checks at the end show; its one file
    // is added deleted as well.
    const std::uint32_t old = b.AddFolder(b.RootCluster(), u"Old", true);
    b.AddFile(old, u"inner.jpg", inner, del);
    MemoryImage image(b.Bytes());

    ExfatVolume volume(image, 0, image.SectorCount());
    ASSERT_TRUE(volume.Open());
    EXPECT_EQ(volume.RegionUsed(), ExfatRegionUsed::Main);
    EXPECT_EQ(volume.Label().value_or(""), "CARD");
    ASSERT_TRUE(volume.Bitmap());
    EXPECT_EQ(volume.Bitmap()->FirstCluster, 2u);
    ASSERT_TRUE(volume.Upcase());
    EXPECT_EQ(volume.Upcase()->Checksum, 0xE619D30Du);
    const ExfatTree tree = volume.WalkTree();
    EXPECT_EQ(tree.DamagedSets, 0u);
    // The seven nodes are small.txt, Docs, big.bin, empty.dat, gone.bin, Old and inner.jpg. The
    // root and the bitmap, up-case and label entries are not nodes.
    ASSERT_EQ(tree.Nodes.size(), 7u);

    struct Expect {
        const char* path;
        const std::vector<std::uint8_t>* content;
        bool deleted;
    } expects[] = {
        {"small.txt", &small, false},
        {"Docs/big.bin", &big, false},
        {"gone.bin", &gone, true},
        {"Old/inner.jpg", &inner, true},
    };
    // Deleted content reads back whole and intact here because no live file has taken its
    // clusters.
    for (const Expect& e : expects) {
        const ExfatNode* n = Find(tree, e.path);
        ASSERT_NE(n, nullptr) << e.path;
        EXPECT_EQ(n->Entry.Deleted, e.deleted) << e.path;
        bool intact = false;
        EXPECT_EQ(ReadAll(volume, n->Entry, &intact), *e.content) << e.path;
        EXPECT_TRUE(intact) << e.path;
    }
    const ExfatNode* empty = Find(tree, "empty.dat");
    ASSERT_NE(empty, nullptr);
    // A zero-length file hands out no bytes.
    EXPECT_TRUE(ReadAll(volume, empty->Entry).empty());
    ASSERT_NE(Find(tree, "Old"), nullptr);
    EXPECT_TRUE(Find(tree, "Old")->Entry.Deleted);
    EXPECT_TRUE(Find(tree, "Old")->Entry.IsDirectory());
}

// Folders whose own entry set is damaged are found in the clusters no node holds: a live one
// (its cluster still in the bitmap) keeps its files live, a deleted one is read as deleted, and a
// subfolder named inside a lost folder is walked there, not listed a second time.
TEST(ExfatVolume, LostFoldersComeFromClustersNoNodeHolds) {
    ExfatBuilder b;
    const std::uint32_t root = b.RootCluster();
    const std::uint32_t lost = b.AddFolder(root, u"Lost");
    const std::uint32_t gone = b.AddFolder(root, u"Gone", true);
    const std::uint32_t docs = b.AddFolder(root, u"Docs");
    const auto kept = SeededBytes(1200, 5);
    const auto deep = SeededBytes(700, 6);
    const auto old = SeededBytes(900, 7);
    b.AddFile(docs, u"kept.txt", kept);
    const std::uint32_t sub = b.AddFolder(lost, u"Sub");
    b.AddFile(sub, u"deep.bin", deep);
    ExfatSetOptions del;
    del.deleted = true;
    b.AddFile(gone, u"old.jpg", old, del);
    MemoryImage intact(b.Bytes());
    {
        ExfatVolume volume(intact, 0, intact.SectorCount());
        ASSERT_TRUE(volume.Open());
        EXPECT_TRUE(volume.FindLostDirectories(volume.WalkTree()).empty())
            << "every cluster of a sound volume belongs to a node";
    }
    // The name entries of Lost (entries 3-5 of the root) and Gone (6-8) no longer match their
    // set checksums.
    for (std::size_t entry : {5, 8})
        b.Write(b.ClusterOffset(root) + entry * ExfatEntrySize + 2, {'#'});
    // Byte 2 of a name entry is its first name unit, so writing '#' there breaks the set checksums
    // of Lost and Gone while leaving their clusters untouched.
    MemoryImage image(b.Bytes());
    ExfatVolume volume(image, 0, image.SectorCount());
    ASSERT_TRUE(volume.Open());
    const ExfatTree first = volume.WalkTree();
    EXPECT_EQ(first.DamagedSets, 2u);
    // Sub comes back too. Its own set is intact, but it lies in Lost's cluster, which the first
    // walk never read, so no node holds Sub's cluster either.
    const std::vector<std::uint32_t> found = volume.FindLostDirectories(first);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{lost, gone, sub}));
    // The second walk reads each found cluster as a top folder named "DIR" plus its cluster. Sub
    // is reached inside DIR<lost> and so is not listed again, which the count of orphan-parent
    // nodes checks.
    const ExfatTree tree = volume.WalkTree({}, found);
    const std::string lostName = "DIR" + std::to_string(lost);
    const std::string goneName = "DIR" + std::to_string(gone);
    struct Expect {
        std::string path;
        const std::vector<std::uint8_t>* content;
        bool deleted;
    } expects[] = {
        {"Docs/kept.txt", &kept, false},
        {lostName + "/Sub/deep.bin", &deep, false},
        {goneName + "/old.jpg", &old, true},
    };
    for (const Expect& e : expects) {
        const ExfatNode* n = Find(tree, e.path);
        ASSERT_NE(n, nullptr) << e.path;
        EXPECT_EQ(n->Entry.Deleted, e.deleted) << e.path;
        EXPECT_EQ(ReadAll(volume, n->Entry), *e.content) << e.path;
    }
    int lostFolders = 0;
    for (const ExfatNode& n : tree.Nodes) lostFolders += n.Parent == ExfatOrphanParent ? 1 : 0;
    EXPECT_EQ(lostFolders, 2) << "Sub is walked inside its lost folder";
}

TEST(ExfatVolume, ChainedValidLengthAndOverwrittenContent) {
    ExfatBuilder b;
    // A fragmented file: clusters 10-11 then 14, linked in the FAT.
    const auto frag = SeededBytes(2800, 5);
    b.Allocate(5, false); // clusters 5..9
    // The five clusters allocated first push the fragment to 10 and 11, and the next two leave
    // 12-13 between it and cluster 14; SetFat links 11 to 14. With 1024-byte clusters, 2048 bytes
    // fill 10-11 and the last 752 go to 14. Since noFatChain is false the reader must follow the
    // FAT; read as contiguous, bytes from 2048 on would come from cluster 12.
    const std::uint32_t a = b.Allocate(2, true);
    b.Allocate(2, false);
    const std::uint32_t c = b.Allocate(1, true);
    b.SetFat(a + 1, c);
    b.Write(b.ClusterOffset(a), {frag.begin(), frag.begin() + 2048});
    b.Write(b.ClusterOffset(c), {frag.begin() + 2048, frag.end()});
    ExfatSetOptions chained;
    chained.noFatChain = false;
    b.AppendEntries(b.RootCluster(),
                    test::ExfatEntrySetBytes(u"frag.bin", a, frag.size(), chained));
    // Written up to 1000 of 3000 bytes: the rest reads as zeros even though the clusters hold data.
    ExfatSetOptions valid;
    valid.validLength = 1000;
    const auto partly = SeededBytes(3000, 6);
    b.AddFile(b.RootCluster(), u"partly.bin", partly, valid);
    // A deleted file whose second cluster a live file took since.
    ExfatSetOptions del;
    del.deleted = true;
    const auto gone = SeededBytes(2048, 7);
    const std::uint32_t g = b.AddFile(b.RootCluster(), u"gone.bin", gone, del);
    // gone.bin holds two clusters. Marking the second in use makes the reader return zeros for
    // bytes 1024-2047 and report the content as not intact.
    b.SetBitmap(g + 1, true);
    MemoryImage image(b.Bytes());
    ExfatVolume volume(image, 0, image.SectorCount());
    ASSERT_TRUE(volume.Open());
    const ExfatTree tree = volume.WalkTree();

    bool intact = false;
    EXPECT_EQ(ReadAll(volume, Find(tree, "frag.bin")->Entry, &intact), frag);
    EXPECT_TRUE(intact);
    std::vector<std::uint8_t> expected = partly;
    std::fill(expected.begin() + 1000, expected.end(), 0);
    EXPECT_EQ(ReadAll(volume, Find(tree, "partly.bin")->Entry), expected);
    expected = gone;
    std::fill(expected.begin() + 1024, expected.end(), 0);
    EXPECT_EQ(ReadAll(volume, Find(tree, "gone.bin")->Entry, &intact), expected);
    EXPECT_FALSE(intact);
}

TEST(ExfatVolume, HostileLayoutsEndWithoutHangOrHugeAllocation) {
    // A chained file whose FAT entry points at itself.
    {
        ExfatBuilder b;
        ExfatSetOptions chained;
        chained.noFatChain = false;
        const std::uint32_t c =
            b.AddFile(b.RootCluster(), u"loop.bin", SeededBytes(5000, 8), chained);
        // 5000 bytes span five clusters from c, and the second now points back at the first, so
        // the chain loops. Chain must stop within ClusterEnd entries, and the read still hands out
        // exactly DataLength bytes.
        b.SetFat(c + 1, c);
        MemoryImage image(b.Bytes());
        ExfatVolume volume(image, 0, image.SectorCount());
        ASSERT_TRUE(volume.Open());
        EXPECT_LE(volume.Chain(c, ~0ULL).size(), volume.ClusterEnd());
        const ExfatTree tree = volume.WalkTree();
        bool intact = true;
        EXPECT_EQ(ReadAll(volume, Find(tree, "loop.bin")->Entry, &intact).size(), 5000u);
    }
    // Folders that contain themselves and the root: each cluster is read as a folder once.
    {
        ExfatBuilder b;
        const std::uint32_t self = b.AddFolder(b.RootCluster(), u"Self");
        ExfatSetOptions dir;
        dir.attributes = ExfatAttrDirectory;
        b.AppendEntries(self, test::ExfatEntrySetBytes(u"again", self, 1024, dir));
        b.AppendEntries(self, test::ExfatEntrySetBytes(u"root", b.RootCluster(), 1024, dir));
        MemoryImage image(b.Bytes());
        ExfatVolume volume(image, 0, image.SectorCount());
        ASSERT_TRUE(volume.Open());
        // Self lists itself as "again" and the root as "root". Both names are listed, but neither
        // cluster is entered again, giving three nodes: Self, again and root.
        EXPECT_EQ(volume.WalkTree().Nodes.size(), 3u);
    }
    // A bitmap one byte long for a heap of 128 clusters, and a cluster count far past the medium.
    {
        ExfatBuilder b;
        std::vector<std::uint8_t> bytes = b.Bytes();
        // Entry 1 of the root is the allocation bitmap entry, and byte 24 of that entry is the low
        // byte of its data length. Setting it to 1 leaves one bitmap byte, which covers clusters 2
        // to 9.
        const std::size_t bitmapEntry = b.ClusterOffset(b.RootCluster()) + 32;
        bytes[bitmapEntry + 24] = 1;
        // A layout (as Deep works one out) claiming far more clusters than the medium holds.
        ExfatBootSector boot = b.Layout();
        boot.ClusterCount = 0xFFFFFF0;
        boot.VolumeLength = ~0ULL >> 8;
        MemoryImage image(bytes);
        ExfatVolume volume(image, 0, image.SectorCount());
        // OpenWithLayout uses the given layout instead of a boot region. The cluster count is
        // still cut to what the medium holds: 128 clusters from 2, so ClusterEnd is 130. Cluster 5
        // falls inside the single bitmap byte and gets an answer, while cluster 20 falls past it
        // and gets none.
        ASSERT_TRUE(volume.OpenWithLayout(boot));
        EXPECT_EQ(volume.ClusterEnd(), 2u + 128u);
        EXPECT_TRUE(volume.Allocated(5).has_value());
        EXPECT_FALSE(volume.Allocated(20).has_value());
        // Only that the walk returns is checked here.
        volume.WalkTree();
    }
}

TEST(ExfatVolume, SeededMutationsNeverCrashOrRunAway) {
    ExfatBuilder b;
    const std::uint32_t docs = b.AddFolder(b.RootCluster(), u"Docs");
    for (int i = 0; i < 8; ++i)
        b.AddFile(docs, u"file-" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u".bin",
                  SeededBytes(700 * (i + 1), i));
    ExfatSetOptions del;
    del.deleted = true;
    b.AddFile(b.RootCluster(), u"gone.bin", SeededBytes(3000, 99), del);
    const std::vector<std::uint8_t> original = b.Bytes();
    // The fixed seed makes every round repeatable. Each of the 300 rounds overwrites 1 to 64
    // random bytes of a fresh copy, and about half of them land in the first 40 sectors (20480
    // bytes).
    std::mt19937 rng(20261213);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> bytes = original;
        const int flips = 1 + static_cast<int>(rng() % 64);
        for (int i = 0; i < flips; ++i) {
            // Hit the boot region, FAT and the first directories more often than the file data.
            const std::size_t span = (rng() % 2) ? 40 * 512 : bytes.size();
            bytes[rng() % span] = static_cast<std::uint8_t>(rng());
        }
        MemoryImage image(bytes);
        ExfatVolume volume(image, 0, image.SectorCount());
        // A volume that no longer opens is an acceptable outcome, so the round is skipped.
        if (!volume.Open()) continue;
        const ExfatTree tree = volume.WalkTree();
        for (const ExfatNode& n : tree.Nodes) {
            if (n.Entry.IsDirectory()) continue;
            std::uint64_t total = 0;
            ExfatFileEntry e = n.Entry;
            // Lengths are capped at 1 MiB so a corrupted length cannot make the test read without
            // bound. The reader must still hand out exactly the capped length, whatever state the
            // clusters are in.
            e.DataLength = std::min<std::uint64_t>(e.DataLength, 1 << 20);
            volume.ReadContent(e, [&](ByteSpan piece) {
                total += piece.size();
                return true;
            });
            EXPECT_EQ(total, e.DataLength);
        }
    }
}

} // namespace
} // namespace vos
