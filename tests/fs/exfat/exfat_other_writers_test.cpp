// The exFAT reader on entry sets and folders as writers other than ours lay them out: secondary
// entries after the names, primary entries of other kinds, long names, NameLength fields that
// disagree with the name entries, failed checksums, a stray end-of-directory entry, and entry
// sets that begin at the end of one cluster of a folder and end in the next one, wherever the
// folder's FAT chain, its contiguous run or nothing at all says that next cluster is.
#include <gtest/gtest.h>

#include "engine/fs/exfat/exfat_volume.h"
#include "fs/exfat/exfat_builder.h"

namespace vos {
namespace {

using test::ExfatBuilder;
using test::ExfatEntrySetBytes;
using test::ExfatSetOptions;
using Bytes = std::vector<std::uint8_t>;

Bytes Entry(std::uint8_t type, std::uint8_t secondaries = 0) {
    Bytes e(ExfatEntrySize, 0);
    e[0] = type;
    e[1] = secondaries;
    return e;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Set(const std::u16string& name, ExfatSetOptions o = {}) {
    return ExfatEntrySetBytes(name, 0, 0, o);
}

// `set` with byte `at` changed after it was summed.
Bytes Changed(Bytes set, std::size_t at) {
    set[at] ^= 0x5A;
    return set;
}

TEST(ExfatOtherWriters, EntrySetsAsOtherWritersLeaveThem) {
    const std::u16string name255 = std::u16string(251, u'n') + u".txt";
    struct Case {
        const char* what;
        Bytes content;
        std::vector<std::string> names; // listed, in directory order
        std::vector<bool> deleted;
        std::uint32_t damaged = 0;
    } cases[] = {
        {"vendor extension after the names",
         Set(u"photo.jpg", {.extraSecondaries = Entry(0xE0)}),
         {"photo.jpg"},
         {false}},
        {"vendor allocation and extension, deleted set",
         Set(u"clip.mp4", {.deleted = true, .extraSecondaries = Cat({Entry(0xE1), Entry(0xE0)})}),
         {"clip.mp4"},
         {true}},
        {"255 characters over 17 name entries",
         Set(name255),
         {std::string(251, 'n') + ".txt"},
         {false}},
        {"NameLength shorter than the name entries",
         Set(u"photo.jpg", {.nameLength = 4}),
         {"phot"},
         {false}},
        {"NameLength longer than the name entries hold",
         Set(u"photo.jpg", {.nameLength = 40}),
         {"photo.jpg"},
         {false}},
        {"no name hash: the checksum is enough", Set(u"NoHash.TXT"), {"NoHash.TXT"}, {false}},
        {"checksum fails, the name hash matches the name",
         Changed(Set(u"Été.txt", {.nameHash = true}), 12),
         {"Été.txt"},
         {false}},
        {"checksum fails, no name hash to vouch for it", Changed(Set(u"photo.jpg"), 12), {}, {}, 1},
        {"checksum fails, the name hash is another name's",
         Changed(Cat({Set(u"photo.jpg", {.nameHash = true})}), 70),
         {},
         {},
         1},
        {"volume GUID, TexFAT padding and unknown primaries are stepped over",
         Cat({Entry(0xA0), Entry(0xA1), Entry(0xA5, 1), Entry(0xE5), Entry(0x86), Set(u"after.txt"),
              Entry(0x20), Set(u"last.txt")}),
         {"after.txt", "last.txt"},
         {false, false}},
        {"a stray end-of-directory entry hides nothing",
         Cat({Set(u"before.txt"), Entry(0x00), Set(u"gone.txt", {.deleted = true}),
              Set(u"stale.txt"), Entry(0x85, 4), Changed(Set(u"junk.txt"), 12)}),
         {"before.txt", "gone.txt", "stale.txt"},
         {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExfatDirectoryContent content = ParseExfatDirectory(c.content);
        std::vector<std::string> names;
        std::vector<bool> deleted;
        for (const ExfatFileEntry& f : content.Files) {
            names.push_back(f.Name);
            deleted.push_back(f.Deleted);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(deleted, c.deleted);
        EXPECT_EQ(content.DamagedSets, c.damaged);
    }
}

TEST(ExfatOtherWriters, SetSizesFlagsAndTheStricterRuleForRawSectors) {
    const Bytes vendor = Set(u"photo.jpg", {.extraSecondaries = Cat({Entry(0xE0), Entry(0xE1)})});
    auto parsed = ParseExfatEntrySet(vendor, 0);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->EntryCount, 5u) << "the vendor entries belong to the set";
    EXPECT_FALSE(parsed->ChecksumFailed);

    const Bytes name255 = Set(std::u16string(255, u'x'));
    parsed = ParseExfatEntrySet(name255, 0);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->EntryCount, 19u);
    EXPECT_EQ(parsed->Name.size(), 255u);

    // A failed checksum is vouched for by the name hash only inside a known folder: sectors
    // searched at random need the checksum itself.
    const Bytes torn = Changed(Set(u"photo.jpg", {.nameHash = true}), 12);
    EXPECT_FALSE(ParseExfatEntrySet(torn, 0));
    parsed = ParseExfatEntrySet(torn, 0, ExfatChecksumRule::OrNameHash);
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->ChecksumFailed);
    EXPECT_EQ(parsed->Name, "photo.jpg");
}

// A folder of two clusters whose 11th set (entries 30-32 of 32 per cluster) begins in its first
// cluster and ends in its second, laid out as each case says; its own entry in the root may be
// damaged, leaving it to be found as a lost folder.
struct FolderCase {
    const char* what;
    bool deleted;
    bool chained;      // FAT chain (else NoFatChain, the clusters adjacent)
    bool secondFirst;  // chained: the second cluster lies before the first on the volume
    bool entryDamaged; // the root's set for the folder fails its checksum
    int sets;          // 11: the second cluster holds only the end of the 11th set
};

TEST(ExfatOtherWriters, SetsCrossingIntoTheFoldersNextCluster) {
    const FolderCase cases[] = {
        {"live folder along its FAT chain", false, true, false, false, 12},
        {"live folder whose chain goes back on the volume", false, true, true, false, 12},
        {"deleted folder whose old chain is still whole", true, true, false, false, 12},
        {"contiguous folder (NoFatChain)", false, false, false, false, 12},
        {"lost live folder: the FAT says where it goes on", false, true, true, true, 12},
        {"lost deleted folder with its old chain", true, true, false, true, 12},
        {"lost contiguous folder, its second cluster only the set's end", false, false, false, true,
         11},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        ExfatBuilder b(128, 1);
        ASSERT_EQ(b.ClusterBytes() / ExfatEntrySize, 32u);
        std::vector<std::uint32_t> clusters;
        if (c.chained) {
            clusters.push_back(b.Allocate(1, false));
            b.AddFile(b.RootCluster(), u"between.bin", Bytes(700, 'X'));
            clusters.push_back(b.Allocate(1, false));
            if (c.secondFirst) std::swap(clusters[0], clusters[1]);
            b.LinkChain(clusters);
        } else {
            const std::uint32_t first = b.Allocate(2, false);
            clusters = {first, first + 1};
        }
        std::vector<std::string> expected;
        Bytes entries;
        for (int i = 0; i < c.sets; ++i) {
            const std::string name = "file-" + std::to_string(10 + i) + ".txt";
            expected.push_back(name);
            const Bytes set = Set(std::u16string(name.begin(), name.end()), {.deleted = c.deleted});
            entries.insert(entries.end(), set.begin(), set.end());
        }
        b.WriteAcross(clusters, 0, entries);
        if (c.deleted)
            for (std::uint32_t cl : clusters) b.SetBitmap(cl, false);
        Bytes folder = ExfatEntrySetBytes(
            u"Frag", clusters[0], 2 * b.ClusterBytes(),
            {.attributes = ExfatAttrDirectory, .deleted = c.deleted, .noFatChain = !c.chained});
        if (c.entryDamaged) folder[2 * ExfatEntrySize + 4] ^= 0x20; // a name unit
        b.AppendEntries(b.RootCluster(), folder);
        MemoryImage image(b.Bytes());

        ExfatVolume volume(image, 0, image.SectorCount());
        ASSERT_TRUE(volume.Open());
        ExfatTree tree = volume.WalkTree();
        if (c.entryDamaged) tree = volume.WalkTree({}, volume.FindLostDirectories(tree));
        EXPECT_EQ(tree.DamagedSets, c.entryDamaged ? 1u : 0u);
        const std::string folderName =
            c.entryDamaged ? "DIR" + std::to_string(clusters[0]) : "Frag";
        std::vector<std::string> listed;
        std::int64_t folderNode = -3;
        for (std::size_t i = 0; i < tree.Nodes.size(); ++i) {
            const ExfatNode& n = tree.Nodes[i];
            if (n.Entry.IsDirectory()) {
                EXPECT_EQ(n.Entry.Name, folderName) << "one folder, whole";
                EXPECT_EQ(n.Entry.Deleted, c.deleted);
                folderNode = static_cast<std::int64_t>(i);
            } else if (n.Parent == folderNode) {
                listed.push_back(n.Entry.Name);
                EXPECT_EQ(n.Entry.Deleted, c.deleted) << n.Entry.Name;
            }
        }
        EXPECT_EQ(listed, expected);
    }
}

} // namespace
} // namespace vos
