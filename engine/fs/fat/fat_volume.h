// A FAT16 or FAT32 partition as the Basic search reads it: its layout, and its allocation tables
// read once and kept, so that chains are followed in memory instead of one device read per cluster.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/sector_source.h"
#include "engine/partitions/partition_params.h"

namespace vos {

class FatVolume {
public:
    FatVolume(SectorSource& device, FileSystemKind fileSystem, const PartitionParams& params,
              std::uint64_t endSector);

    bool IsFat12() const { return fileSystem_ == FileSystemKind::Fat12; }
    bool IsFat16() const { return fileSystem_ == FileSystemKind::Fat16; }
    bool IsFat32() const { return fileSystem_ == FileSystemKind::Fat32; }
    // False for another file system or a zero cluster size: nothing can be read then.
    bool Usable() const { return (IsFat12() || IsFat16() || IsFat32()) && params_.SPC != 0; }
    // FAT12 and FAT16 keep their root directory in a fixed area after the tables.
    bool HasFixedRoot() const { return IsFat12() || IsFat16(); }
    // The first entry value that ends a chain (bad-cluster mark and end marks): 0xFF7 (FAT12),
    // 0xFFFF (FAT16), 0x0FFFFFFF (FAT32).
    std::uint32_t ChainEnd() const { return IsFat12() ? 0xFF7 : IsFat16() ? 0xFFFF : 0x0FFFFFFF; }
    const PartitionParams& Params() const { return params_; }
    FileSystemKind FileSystem() const { return fileSystem_; }
    std::uint64_t EndSector() const { return endSector_; }
    SectorSource& Device() { return device_; }

    // First sector of cluster c (64-bit arithmetic).
    std::uint64_t ClusterSector(std::uint64_t c) const {
        return params_.Cluster0Start + c * params_.SPC;
    }
    // One past the highest cluster number that begins inside the partition; the bound of every
    // chain walk (a chain never holds more clusters than the partition has).
    std::uint64_t ClusterLimit() const;

    // Entry of cluster c in table copy 0 (firstFAT) or 1 (secondFAT); empty when that table has no
    // such entry or its sector could not be read. Each table is read from the medium once.
    std::optional<std::uint32_t> Entry(int copy, std::uint64_t c);
    // True when at least the table sector holding cluster c's entry was read.
    bool HasTable(int copy);

    // The clusters of a directory: from `first` along table 0 while entries lie in 2 .. 0xFFFE
    // (FAT16) or 2 .. 0x0FFFFFFE (FAT32). Stops at an unreadable table sector, when `cancel` is
    // raised, or after ClusterLimit() clusters (a looping chain ends there).
    std::vector<std::uint32_t> BuildClusterList(std::uint32_t first,
                                                const std::atomic<bool>* cancel = nullptr);

    // The clusters of a folder starting at `first`. A live folder's are its chain (which stops
    // at the first cluster it visits twice: a looping chain is read once). A deleted folder has
    // no chain left (its first cluster is free in table 0): when its first cluster is full, the
    // free clusters that follow (allocated ones are passed over: they belong to live files) are
    // taken as long as each holds well-formed directory entries, up to the end mark or the most
    // entries a folder can hold (65,536). An unreadable sector is left out of that test, and a
    // wholly unreadable cluster is taken when the next free one holds entries.
    std::vector<std::uint32_t> DirectoryClusters(std::uint32_t first,
                                                 const std::atomic<bool>* cancel = nullptr);

    // Reads one sector; false when it could not be read (the buffer is then zero where unread).
    bool ReadSector(std::uint64_t sector, MutableByteSpan buffer);
    // Reads the sectors of cluster c (SPC sectors) into `buffer`, resized to fit; false when any
    // could not be read.
    bool ReadCluster(std::uint64_t c, std::vector<std::uint8_t>& buffer);
    // The sectors of cluster c that can be read, one after the other (unreadable ones left out:
    // empty when none reads).
    void ReadableSectorsOfCluster(std::uint64_t c, std::vector<std::uint8_t>& buffer);

private:
    struct Table {
        bool loaded = false;
        std::vector<std::uint8_t> bytes;
        std::vector<bool> sectorOk;
    };
    void Load(int copy);

    SectorSource& device_;
    FileSystemKind fileSystem_;
    PartitionParams params_;
    std::uint64_t endSector_;
    Table tables_[2];
};

} // namespace vos
