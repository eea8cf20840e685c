// Builds small exFAT volumes in memory for the reader's tests: a valid boot region (main and
// backup, checksum sector), one FAT, the allocation bitmap, an up-case table, and directories of
// entry sets written exactly as a driver writes them, plus the hooks to damage any of it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/core/sector_source.h"
#include "engine/fs/exfat/exfat_directory.h"
#include "engine/partitions/exfat_boot.h"

namespace vos::test {

struct ExfatSetOptions {
    std::uint16_t attributes = ExfatAttrArchive;
    bool deleted = false;
    bool noFatChain = true;
    std::uint64_t validLength = ~0ULL;  // ~0: the data length
    std::uint32_t created = 0x5A8C6B2D; // 2025-04-12 13:25:26
    std::uint8_t created10ms = 0;
    std::uint8_t createdUtc = 0;
    // What other writers add or get wrong: secondary entries after the names (vendor extension
    // and allocation entries, 32 bytes each, counted and summed), a NameLength other than the
    // name's (-1: the name's), and the name hash (left 0 unless asked, as the reader needs none).
    std::vector<std::uint8_t> extraSecondaries = {};
    int nameLength = -1;
    bool nameHash = false;
};

// The bytes of one entry set (File, Stream Extension, File Name entries) with its checksum.
std::vector<std::uint8_t> ExfatEntrySetBytes(const std::u16string& name, std::uint32_t firstCluster,
                                             std::uint64_t dataLength,
                                             const ExfatSetOptions& options = {});

class ExfatBuilder {
public:
    // A volume of `clusterCount` clusters of 512 << spcShift bytes, 512-byte sectors.
    explicit ExfatBuilder(std::uint32_t clusterCount = 128, std::uint8_t spcShift = 1);

    std::uint32_t RootCluster() const { return 4; }
    std::uint64_t ClusterBytes() const { return std::uint64_t{512} << spcShift_; }
    std::uint64_t ClusterOffset(std::uint32_t c) const {
        return heapSector_ * 512 + (c - 2) * ClusterBytes();
    }

    // Takes the next `n` free clusters (contiguous), marks them in the bitmap, and links them in
    // the FAT when `chain` is set. Returns the first.
    std::uint32_t Allocate(std::uint32_t n, bool chain);
    void SetFat(std::uint32_t c, std::uint32_t value);
    void SetBitmap(std::uint32_t c, bool used);
    void Write(std::uint64_t byteOffset, const std::vector<std::uint8_t>& bytes);

    // Writes `bytes` from byte `offset` of the content held by `clusters` in that order (a
    // fragmented folder), crossing from one cluster into the next where they reach its end.
    void WriteAcross(const std::vector<std::uint32_t>& clusters, std::uint64_t offset,
                     const std::vector<std::uint8_t>& bytes);
    // Links `clusters` into one FAT chain, the last ending it.
    void LinkChain(const std::vector<std::uint32_t>& clusters);
    // Appends entries to directory `dir` (its clusters follow contiguously).
    void AppendEntries(std::uint32_t dir, const std::vector<std::uint8_t>& entries);
    // A contiguous (NoFatChain) file holding `content`; returns its first cluster (0 when empty).
    std::uint32_t AddFile(std::uint32_t dir, const std::u16string& name,
                          const std::vector<std::uint8_t>& content, ExfatSetOptions options = {});
    // A one-cluster folder; returns its cluster.
    std::uint32_t AddFolder(std::uint32_t dir, const std::u16string& name, bool deleted = false);
    // Frees a file's clusters in the bitmap (as a delete does) without touching its entries.
    void FreeClusters(std::uint32_t first, std::uint32_t count);

    // Writes the boot region (main and backup) and returns the whole volume.
    std::vector<std::uint8_t> Bytes();
    ExfatBootSector Layout() const { return layout_; }

private:
    std::uint8_t spcShift_;
    std::uint32_t clusterCount_;
    std::uint64_t heapSector_;
    std::uint32_t next_;
    ExfatBootSector layout_;
    std::vector<std::uint8_t> bytes_;
    std::map<std::uint32_t, std::uint64_t> dirFill_; // bytes used per directory
};

// Random bytes from a seed.
std::vector<std::uint8_t> SeededBytes(std::size_t n, std::uint32_t seed);

} // namespace vos::test
