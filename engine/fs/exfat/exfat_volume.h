// An exFAT volume as recovery reads it: its boot region, the FAT and allocation bitmap read once
// and kept, directories read along their chains (or contiguously), the whole folder tree walked
// with deleted entry sets included, and file content planned and streamed cluster by cluster.
// Every count taken from the medium is clamped to what the medium holds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/core/sector_source.h"
#include "engine/fs/exfat/exfat_directory.h"
#include "engine/partitions/exfat_boot.h"

namespace vos {

// A run of clusters of a file's content. Overwritten clusters belong to something else now
// (a deleted file's cluster the bitmap shows in use) and are read as zeros.
struct ExfatExtent {
    std::uint64_t FirstCluster = 0;
    std::uint64_t Clusters = 0;
    bool Overwritten = false;
};

struct ExfatContentPlan {
    std::vector<ExfatExtent> Extents;
    std::uint64_t Length = 0;      // bytes the file holds (DataLength)
    std::uint64_t ValidLength = 0; // bytes written; the rest reads as zeros
    bool Intact = true;            // false when clusters are missing or overwritten
};

// Parent of a node in the root directory, and of a lost folder found outside the root's tree.
inline constexpr std::int64_t ExfatRootParent = -1;
inline constexpr std::int64_t ExfatOrphanParent = -2;

// One file or folder of the walked tree. Parent indexes Nodes, or is one of the two above.
struct ExfatNode {
    ExfatFileEntry Entry;
    std::int64_t Parent = -1;
};

struct ExfatTree {
    std::vector<ExfatNode> Nodes;
    std::uint32_t DamagedSets = 0;
    std::uint32_t UnreadableDirectories = 0;
    bool Stopped = false;
};

struct ExfatReadReport {
    std::uint64_t BytesWritten = 0;
    bool Intact = true;      // every cluster was there and readable
    bool SinkFailed = false; // the sink refused the data (a full disk)
};

class ExfatVolume {
public:
    // A volume on `device` whose boot region starts at 512-byte sector `startSector` and which
    // spans `sectorCount` sectors. Open() must succeed before anything else is called.
    ExfatVolume(SectorSource& device, std::uint64_t startSector, std::uint64_t sectorCount);

    // Reads the boot region (main, else backup) and the root directory's bitmap and label.
    // Returns false when no whole boot region is found.
    bool Open();
    // Uses a layout found some other way (worked out from entry sets when the boot region is
    // gone). Returns false when the layout cannot describe a volume (zero sizes, shifts too big).
    bool OpenWithLayout(const ExfatBootSector& layout);

    const ExfatBootSector& Boot() const { return boot_; }
    SectorSource& Device() { return device_; }
    ExfatRegionUsed RegionUsed() const { return regionUsed_; }
    // Clusters 2 .. ClusterEnd()-1 exist: the heap as stated, clamped to the medium.
    std::uint64_t ClusterEnd() const { return clusterEnd_; }
    std::uint64_t ClusterBytes() const { return boot_.BytesPerCluster(); }
    // 512-byte sector (absolute on the device) where cluster c begins.
    std::uint64_t ClusterSector(std::uint64_t c) const;
    const std::optional<ExfatVolumeFile>& Bitmap() const { return bitmapFile_; }
    const std::optional<ExfatVolumeFile>& Upcase() const { return upcaseFile_; }
    const std::optional<std::string>& Label() const { return label_; }
    bool HasBitmap() const { return !bitmap_.empty(); }

    // FAT entry of cluster c; nothing when the FAT could not be read there.
    std::optional<std::uint32_t> FatEntry(std::uint64_t c);
    // Whether the bitmap marks cluster c in use; nothing when no bitmap covers c.
    std::optional<bool> Allocated(std::uint64_t c) const;
    // The chain from `first` along the FAT, at most `maxClusters` long; it ends at an entry
    // outside the heap (end of chain, bad, free) and never loops longer than the heap.
    std::vector<std::uint32_t> Chain(std::uint32_t first, std::uint64_t maxClusters);

    // Where a file's content lies. Live files follow NoFatChain or the FAT; a deleted file's
    // content is taken contiguously from its first cluster (a fragmented one along its old chain
    // when every cluster of it is still free), and clusters now in use are marked overwritten.
    ExfatContentPlan PlanContent(const ExfatFileEntry& file);

    // Streams a file's content to `sink` in pieces of at most 1 MiB: DataLength bytes, zeros
    // past ValidDataLength and where clusters are missing, overwritten or unreadable.
    ExfatReadReport ReadContent(const ExfatFileEntry& file,
                                const std::function<bool(ByteSpan)>& sink,
                                std::stop_token stop = {});

    // The parsed content of a directory (the root when `dir` is nothing).
    ExfatDirectoryContent ReadDirectory(const std::optional<ExfatFileEntry>& dir,
                                        bool* readOk = nullptr);

    // Walks every folder from the root, deleted folders included. A cluster is read as a
    // directory once at most, so hostile cross-links and loops cannot make the walk repeat.
    // Then each of `lostDirectories` (first clusters of directory content found elsewhere) that
    // no walk read yet becomes a lost folder (Parent ExfatOrphanParent, named "DIR" and its
    // cluster, deleted unless the bitmap holds its cluster) and is walked in turn, in the order
    // given (those the FAT shows continuing another one last), so the same list always gives the
    // same tree. A lost folder follows its FAT chain when the FAT holds one for it (for a deleted
    // one, while every cluster of it is free); else it spans the clusters after its first while
    // each of them begins with directory entries, or with the rest of a set the one before began,
    // and the one before did not end the directory.
    ExfatTree WalkTree(std::stop_token stop = {},
                       const std::vector<std::uint32_t>& lostDirectories = {});
    // The clusters no node of `tree` holds (neither a folder's content nor a file's planned
    // content) that begin directory content: lost folders for a second walk. Those that no folder
    // entry in the others' first sectors names come first, each group in cluster order. Reads
    // the first sectors of unclaimed clusters only.
    std::vector<std::uint32_t> FindLostDirectories(const ExfatTree& tree,
                                                   std::stop_token stop = {});
    // True when cluster c begins with something only a directory holds: a whole entry set, or
    // the bitmap, up-case or label entry of a root directory.
    bool BeginsDirectory(std::uint64_t c);

private:
    void LoadFat();
    void LoadBitmap();
    struct LostSpan {
        std::uint64_t clusters = 1;
        bool chained = false; // along the FAT, else contiguous
    };
    LostSpan LostDirectorySpan(std::uint32_t first, bool deleted);
    // True when an entry set that begins near the end of `cluster` ends in cluster `next` whole.
    bool SetCrossesInto(ByteSpan cluster, std::uint64_t next);
    std::vector<std::uint32_t> OrderLostDirectories(const std::vector<std::uint32_t>& lost);
    std::vector<std::uint8_t> ReadClusters(const std::vector<ExfatExtent>& extents,
                                           std::uint64_t maxBytes, bool* readOk);

    SectorSource& device_;
    std::uint64_t start_;
    std::uint64_t sectorCount_;
    ExfatBootSector boot_;
    ExfatRegionUsed regionUsed_ = ExfatRegionUsed::None;
    std::uint64_t clusterEnd_ = 0;
    bool fatLoaded_ = false;
    std::vector<std::uint32_t> fat_;
    std::vector<bool> fatOk_; // per FAT entry: its sector was read
    std::optional<ExfatVolumeFile> bitmapFile_;
    std::optional<ExfatVolumeFile> upcaseFile_;
    std::optional<std::string> label_;
    std::vector<std::uint8_t> bitmap_;
    std::vector<bool> directoryClaimed_; // clusters already read as a directory by WalkTree
};

} // namespace vos
