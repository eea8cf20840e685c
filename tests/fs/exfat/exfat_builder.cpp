/*
 * Builds exFAT volume images in memory for tests. The constructor places one FAT at sector 24,
 * after the main and backup boot regions, and the cluster heap right after the FAT. It then takes
 * clusters 2, 3 and 4 for the bitmap, the up-case table and the root, and writes the root's label,
 * bitmap and up-case entries. Clusters are handed out in order from `next_`, which marks the
 * bitmap and optionally the FAT. AddFile and AddFolder write content and append an entry set at
 * the directory's current fill offset. Bytes() writes both boot regions and returns a copy of the
 * image, so it comes after all other edits.
 */
#include "fs/exfat/exfat_builder.h"

#include <random>

namespace vos::test {

namespace {

// Little-endian: low byte first; Put32 and Put64 build on this the same way.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, static_cast<std::uint16_t>(v));
    Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
void Put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    Put32(b, at, static_cast<std::uint32_t>(v));
    Put32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

} // namespace

// The same seed always yields the same bytes; each byte is the low 8 bits of one generator draw.
std::vector<std::uint8_t> SeededBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

std::vector<std::uint8_t> ExfatEntrySetBytes(const std::u16string& name, std::uint32_t firstCluster,
                                             std::uint64_t dataLength, const ExfatSetOptions& o) {
    // Each File Name entry holds 15 UTF-16 units, rounded up: 9 units need 1 entry and 16 units
    // need 2; an empty name needs none.
    const std::size_t nameEntries = (name.size() + 14) / 15;
    // The 2 is the File entry plus the Stream Extension entry.
    std::vector<std::uint8_t> set((2 + nameEntries) * ExfatEntrySize, 0);
    set.insert(set.end(), o.extraSecondaries.begin(), o.extraSecondaries.end());
    set[0] = ExfatTypeFile;
    // SecondaryCount is every entry after the File entry, extras included: "photo.jpg" gives 3
    // entries, so 2.
    set[1] = static_cast<std::uint8_t>(set.size() / ExfatEntrySize - 1);
    Put16(set, 4, o.attributes);
    Put32(set, 8, o.created);
    Put32(set, 12, o.created);
    Put32(set, 16, o.created);
    set[20] = o.created10ms;
    set[22] = o.createdUtc;
    set[32] = ExfatTypeStream;
    // Bit 0 marks allocation possible and bit 1 marks NoFatChain, the exFAT GeneralSecondaryFlags.
    set[33] = static_cast<std::uint8_t>(0x01 | (o.noFatChain ? 0x02 : 0));
    set[35] = static_cast<std::uint8_t>(o.nameLength >= 0 ? o.nameLength : name.size());
    if (o.nameHash) {
        std::u16string upcased = name;
        // Only a-z and 0xE0-0xFE, except 0xF7, are shifted down by 0x20 before hashing; this
        // covers names such as "Été.txt".
        for (char16_t& u : upcased)
            if ((u >= u'a' && u <= u'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
                u = static_cast<char16_t>(u - 0x20);
        Put16(set, 36, ExfatNameHash(upcased));
    }
    // The default of ~0 means ValidDataLength equals the data length.
    Put64(set, 40, o.validLength == ~0ULL ? dataLength : o.validLength);
    Put32(set, 52, firstCluster);
    Put64(set, 56, dataLength);
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Unit i goes to name entry 2 + i/15 at byte 2 + (i%15)×2; for example, i = 16 lands in
        // entry 3 at byte 4.
        const std::size_t entry = (2 + i / 15) * ExfatEntrySize;
        set[entry] = ExfatTypeName;
        Put16(set, entry + 2 + (i % 15) * 2, static_cast<std::uint16_t>(name[i]));
    }
    for (std::size_t e = 2; e < 2 + nameEntries; ++e) set[e * ExfatEntrySize] = ExfatTypeName;
    // The sum is taken over the live form, extras included, before any in-use bits are cleared.
    Put16(set, 2, ExfatSetChecksum(set));
    if (o.deleted)
        for (std::size_t e = 0; e < set.size(); e += ExfatEntrySize) set[e] &= 0x7F;
    return set;
}

ExfatBuilder::ExfatBuilder(std::uint32_t clusterCount, std::uint8_t spcShift)
    : spcShift_(spcShift), clusterCount_(clusterCount) {
    // 4 bytes per FAT entry for clusterCount + 2 entries, rounded up to sectors: 128 clusters give
    // 520 bytes, so 2 sectors and a heap at sector 26.
    const std::uint32_t fatLength = ((clusterCount + 2) * 4 + 511) / 512;
    heapSector_ = 24 + fatLength;
    // With the defaults this is 26 + (128 << 1) = 282 sectors.
    layout_.VolumeLength = heapSector_ + (std::uint64_t{clusterCount} << spcShift);
    layout_.FatOffset = 24;
    layout_.FatLength = fatLength;
    layout_.ClusterHeapOffset = static_cast<std::uint32_t>(heapSector_);
    layout_.ClusterCount = clusterCount;
    layout_.FirstClusterOfRootDirectory = 4;
    layout_.VolumeSerialNumber = 0x1234ABCD;
    layout_.FileSystemRevision = 0x0100;
    layout_.BytesPerSectorShift = 9;
    layout_.SectorsPerClusterShift = spcShift;
    layout_.NumberOfFats = 1;
    bytes_.assign(layout_.VolumeLength * 512, 0);
    // FAT entries 0 and 1 are reserved and hold the media and end markers.
    SetFat(0, 0xFFFFFFF8);
    SetFat(1, 0xFFFFFFFF);
    next_ = 2;
    // The order matters: bitmap, up-case and root receive clusters 2, 3 and 4, and RootCluster()
    // returns 4.
    const std::uint32_t bitmap = Allocate(1, true);
    const std::uint32_t upcase = Allocate(1, true);
    Allocate(1, true); // root
    std::vector<std::uint8_t> root(3 * ExfatEntrySize, 0);
    root[0] = ExfatTypeLabel;
    root[1] = 4;
    for (int i = 0; i < 4; ++i) root[2 + i * 2] = static_cast<std::uint8_t>("CARD"[i]);
    root[32] = ExfatTypeBitmap;
    Put32(root, 52, bitmap);
    // One bit per cluster, rounded up to whole bytes: 128 clusters give 16 bytes.
    Put64(root, 56, (clusterCount + 7) / 8);
    root[64] = ExfatTypeUpcase;
    Put32(root, 68, 0xE619D30D);
    Put32(root, 84, upcase);
    Put64(root, 88, 128);
    AppendEntries(RootCluster(), root);
}

std::uint32_t ExfatBuilder::Allocate(std::uint32_t n, bool chain) {
    // `next_` only grows, so clusters freed later are never handed out again.
    const std::uint32_t first = next_;
    for (std::uint32_t i = 0; i < n; ++i) {
        SetBitmap(first + i, true);
        if (chain) SetFat(first + i, i + 1 < n ? first + i + 1 : 0xFFFFFFFF);
    }
    next_ += n;
    return first;
}

void ExfatBuilder::SetFat(std::uint32_t c, std::uint32_t value) {
    // Sector 24 matches the FatOffset in the layout.
    Put32(bytes_, 24 * 512 + std::size_t{c} * 4, value);
}

void ExfatBuilder::SetBitmap(std::uint32_t c, bool used) {
    // The bitmap starts in cluster 2 and bit c-2 stands for cluster c: cluster 12 is byte 1, bit
    // 2.
    std::uint8_t& byte = bytes_[ClusterOffset(2) + (c - 2) / 8];
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << ((c - 2) % 8));
    byte = used ? (byte | bit) : (byte & ~bit);
}

void ExfatBuilder::Write(std::uint64_t byteOffset, const std::vector<std::uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(byteOffset));
}

void ExfatBuilder::WriteAcross(const std::vector<std::uint32_t>& clusters, std::uint64_t offset,
                               const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint64_t at = offset + i;
        // Maps each content offset to its cluster: with 1024-byte clusters, offset 1030 goes to
        // clusters[1] at byte 6. at() throws if the bytes run past the listed clusters.
        bytes_[ClusterOffset(clusters.at(at / ClusterBytes())) + at % ClusterBytes()] = bytes[i];
    }
}

void ExfatBuilder::LinkChain(const std::vector<std::uint32_t>& clusters) {
    for (std::size_t i = 0; i < clusters.size(); ++i)
        SetFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : 0xFFFFFFFF);
}

void ExfatBuilder::AppendEntries(std::uint32_t dir, const std::vector<std::uint8_t>& entries) {
    // The fill starts at 0 for a new directory, and each append follows the previous one. Appends
    // that pass the first cluster run on into the next cluster on disk.
    std::uint64_t& fill = dirFill_[dir];
    Write(ClusterOffset(dir) + fill, entries);
    fill += entries.size();
}

std::uint32_t ExfatBuilder::AddFile(std::uint32_t dir, const std::u16string& name,
                                    const std::vector<std::uint8_t>& content,
                                    ExfatSetOptions options) {
    // Rounded up: 700 bytes with 1024-byte clusters take 1 cluster.
    const std::uint32_t clusters =
        static_cast<std::uint32_t>((content.size() + ClusterBytes() - 1) / ClusterBytes());
    // Empty content takes no cluster and records first cluster 0; the FAT is linked only when the
    // set is not NoFatChain.
    const std::uint32_t first = clusters ? Allocate(clusters, !options.noFatChain) : 0;
    if (clusters) Write(ClusterOffset(first), content);
    // The content stays on disk while the bitmap shows it free, as a deleted file looks.
    if (options.deleted && clusters) FreeClusters(first, clusters);
    AppendEntries(dir, ExfatEntrySetBytes(name, first, content.size(), options));
    return first;
}

std::uint32_t ExfatBuilder::AddFolder(std::uint32_t dir, const std::u16string& name, bool deleted) {
    // The folder's cluster is not chained, which matches the default NoFatChain flag in its entry
    // set.
    const std::uint32_t c = Allocate(1, false);
    ExfatSetOptions o;
    o.attributes = ExfatAttrDirectory;
    o.deleted = deleted;
    if (deleted) FreeClusters(c, 1);
    AppendEntries(dir, ExfatEntrySetBytes(name, c, ClusterBytes(), o));
    return c;
}

void ExfatBuilder::FreeClusters(std::uint32_t first, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) SetBitmap(first + i, false);
}

std::vector<std::uint8_t> ExfatBuilder::Bytes() {
    // A 12-sector boot region: the boot sector, eight extended boot sectors, two further sectors
    // and the checksum sector at 11.
    std::vector<std::uint8_t> region(12 * 512, 0);
    region[0] = 0xEB;
    region[1] = 0x76;
    region[2] = 0x90;
    for (int i = 0; i < 8; ++i) region[3 + i] = static_cast<std::uint8_t>("EXFAT   "[i]);
    Put64(region, 72, layout_.VolumeLength);
    Put32(region, 80, layout_.FatOffset);
    Put32(region, 84, layout_.FatLength);
    Put32(region, 88, layout_.ClusterHeapOffset);
    Put32(region, 92, layout_.ClusterCount);
    Put32(region, 96, layout_.FirstClusterOfRootDirectory);
    Put32(region, 100, layout_.VolumeSerialNumber);
    Put16(region, 104, layout_.FileSystemRevision);
    region[108] = layout_.BytesPerSectorShift;
    region[109] = layout_.SectorsPerClusterShift;
    region[110] = layout_.NumberOfFats;
    region[111] = 0x80;
    // Signatures go in before the sum is taken so that the checksum covers them.
    for (std::size_t s = 1; s <= 8; ++s) Put16(region, s * 512 + 510, 0xAA55);
    Put16(region, 510, 0xAA55);
    const std::uint32_t sum = ExfatBootChecksum(region, 512);
    // The checksum sector is the 32-bit sum repeated 128 times.
    for (std::size_t i = 0; i < 512; i += 4) Put32(region, 11 * 512 + i, sum);
    Write(0, region);
    // The backup region at sector 12 is an exact copy of the main one.
    Write(12 * 512, region);
    return bytes_;
}

} // namespace vos::test
