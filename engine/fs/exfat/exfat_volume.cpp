#include "engine/fs/exfat/exfat_volume.h"

#include <algorithm>
#include <deque>

namespace vos {

namespace {

constexpr std::uint64_t PieceBytes = 1u << 20;
constexpr std::uint32_t FatFirstInvalid = 0xFFFFFFF7; // bad cluster and end-of-chain marks

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) {
    return b == 0 ? 0 : (a + b - 1) / b;
}

// Appends cluster c to the extents, joining it to the last one when it follows it.
void AddCluster(std::vector<ExfatExtent>& extents, std::uint64_t c, bool overwritten) {
    if (!extents.empty()) {
        ExfatExtent& last = extents.back();
        if (last.Overwritten == overwritten && last.FirstCluster + last.Clusters == c) {
            ++last.Clusters;
            return;
        }
    }
    extents.push_back(ExfatExtent{c, 1, overwritten});
}

} // namespace

ExfatVolume::ExfatVolume(SectorSource& device, std::uint64_t startSector, std::uint64_t sectorCount)
    : device_(device), start_(startSector), sectorCount_(sectorCount) {}

bool ExfatVolume::Open() {
    ExfatBootSector b;
    const ExfatRegionUsed used = ReadExfatBootRegion(device_, start_, b);
    if (used == ExfatRegionUsed::None) return false;
    if (!OpenWithLayout(b)) return false;
    regionUsed_ = used;
    return true;
}

bool ExfatVolume::OpenWithLayout(const ExfatBootSector& layout) {
    if (layout.BytesPerSectorShift < 9 || layout.BytesPerSectorShift > 12 ||
        layout.SectorsPerClusterShift > 25 - layout.BytesPerSectorShift)
        return false;
    boot_ = layout;
    regionUsed_ = ExfatRegionUsed::None;
    fatLoaded_ = false;
    fat_.clear();
    fatOk_.clear();
    bitmap_.clear();
    bitmapFile_.reset();
    upcaseFile_.reset();
    label_.reset();
    directoryClaimed_.clear();
    // Clusters that the medium cannot hold are not clusters: a hostile ClusterCount must not
    // size the FAT or the bitmap.
    const std::uint64_t mediumBytes = sectorCount_ * SectorSize;
    const std::uint64_t heap = boot_.HeapByteOffset();
    const std::uint64_t fitting = mediumBytes > heap ? (mediumBytes - heap) / ClusterBytes() : 0;
    clusterEnd_ = 2 + std::min<std::uint64_t>(boot_.ClusterCount, fitting);
    if (clusterEnd_ <= 2) return false;
    if (boot_.FirstClusterOfRootDirectory >= 2 && boot_.FirstClusterOfRootDirectory < clusterEnd_) {
        bool ok = false;
        const ExfatDirectoryContent root = ReadDirectory(std::nullopt, &ok);
        bitmapFile_ = root.Bitmap;
        upcaseFile_ = root.Upcase;
        label_ = root.Label;
        LoadBitmap();
    }
    return true;
}

std::uint64_t ExfatVolume::ClusterSector(std::uint64_t c) const {
    return start_ + (boot_.HeapByteOffset() + (c - 2) * ClusterBytes()) / SectorSize;
}

void ExfatVolume::LoadFat() {
    if (fatLoaded_) return;
    fatLoaded_ = true;
    const std::uint64_t entries = std::min<std::uint64_t>(
        clusterEnd_, (std::uint64_t{boot_.FatLength} << boot_.BytesPerSectorShift) / 4);
    fat_.assign(entries, 0);
    fatOk_.assign(entries, false);
    const std::uint64_t fatSector = start_ + boot_.FatByteOffset() / SectorSize;
    std::vector<std::uint8_t> buffer;
    for (std::uint64_t first = 0; first < entries; first += PieceBytes / 4) {
        const std::uint64_t count = std::min<std::uint64_t>(PieceBytes / 4, entries - first);
        buffer.assign(CeilDiv(count * 4, SectorSize) * SectorSize, 0);
        const ReadResult r = device_.Read(fatSector + first * 4 / SectorSize, buffer);
        for (std::uint64_t i = 0; i < count; ++i) {
            fat_[first + i] = ReadU32(buffer, i * 4);
            fatOk_[first + i] = r.Ok() || i * 4 + 4 <= r.bytesRead;
        }
    }
}

std::optional<std::uint32_t> ExfatVolume::FatEntry(std::uint64_t c) {
    LoadFat();
    if (c >= fat_.size() || !fatOk_[c]) return std::nullopt;
    return fat_[c];
}

std::optional<bool> ExfatVolume::Allocated(std::uint64_t c) const {
    if (c < 2) return std::nullopt;
    const std::uint64_t bit = c - 2;
    if (bit / 8 >= bitmap_.size() || c >= clusterEnd_) return std::nullopt;
    return (bitmap_[bit / 8] >> (bit % 8)) & 1;
}

std::vector<std::uint32_t> ExfatVolume::Chain(std::uint32_t first, std::uint64_t maxClusters) {
    std::vector<std::uint32_t> chain;
    const std::uint64_t limit = std::min<std::uint64_t>(maxClusters, clusterEnd_ - 2);
    std::uint64_t c = first;
    while (c >= 2 && c < clusterEnd_ && chain.size() < limit) {
        chain.push_back(static_cast<std::uint32_t>(c));
        const std::optional<std::uint32_t> next = FatEntry(c);
        if (!next || *next >= FatFirstInvalid) break;
        c = *next;
    }
    return chain;
}

ExfatContentPlan ExfatVolume::PlanContent(const ExfatFileEntry& file) {
    ExfatContentPlan plan;
    plan.Length = file.DataLength;
    plan.ValidLength = std::min(file.ValidDataLength, file.DataLength);
    if (file.DataLength == 0) return plan;
    const std::uint64_t needed = CeilDiv(file.DataLength, ClusterBytes());
    const std::uint64_t first = file.FirstCluster;
    if (first < 2 || first >= clusterEnd_) {
        plan.Intact = false;
        return plan;
    }
    auto contiguous = [&](bool markOverwritten) {
        const std::uint64_t count = std::min(needed, clusterEnd_ - first);
        for (std::uint64_t c = first; c < first + count; ++c) {
            const bool overwritten = markOverwritten && Allocated(c).value_or(false);
            plan.Intact = plan.Intact && !overwritten;
            AddCluster(plan.Extents, c, overwritten);
        }
        if (count < needed) plan.Intact = false;
    };
    if (!file.Deleted) {
        // A layout worked out without its FAT has no chains to follow: contiguous is what
        // formatters and drivers write whenever they can.
        if (file.NoFatChain || boot_.FatLength == 0) {
            contiguous(false);
        } else {
            for (std::uint32_t c : Chain(file.FirstCluster, needed))
                AddCluster(plan.Extents, c, false);
            std::uint64_t got = 0;
            for (const ExfatExtent& e : plan.Extents) got += e.Clusters;
            if (got < needed) plan.Intact = false;
        }
        return plan;
    }
    if (!file.NoFatChain) {
        // A fragmented file's FAT entries may outlive its deletion: take the old chain when it
        // is whole and every cluster of it is still free.
        const std::vector<std::uint32_t> chain = Chain(file.FirstCluster, needed);
        bool usable = chain.size() == needed;
        for (std::uint32_t c : chain) usable = usable && !Allocated(c).value_or(false);
        if (usable && needed > 1) {
            for (std::uint32_t c : chain) AddCluster(plan.Extents, c, false);
            return plan;
        }
    }
    contiguous(true);
    return plan;
}

ExfatReadReport ExfatVolume::ReadContent(const ExfatFileEntry& file,
                                         const std::function<bool(ByteSpan)>& sink,
                                         std::stop_token stop) {
    ExfatReadReport report;
    const ExfatContentPlan plan = PlanContent(file);
    report.Intact = plan.Intact;
    std::vector<std::uint8_t> buffer;
    std::uint64_t pos = 0;
    auto emit = [&](std::uint64_t length) -> bool {
        // Bytes past the valid length were never written: the volume reads them as zeros.
        if (pos + length > plan.ValidLength) {
            const std::uint64_t from = pos >= plan.ValidLength ? 0 : plan.ValidLength - pos;
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(from),
                      buffer.begin() + static_cast<std::ptrdiff_t>(length), 0);
        }
        if (!sink(ByteSpan(buffer.data(), length))) {
            report.SinkFailed = true;
            return false;
        }
        pos += length;
        report.BytesWritten = pos;
        return true;
    };
    for (const ExfatExtent& extent : plan.Extents) {
        const std::uint64_t extentBytes = extent.Clusters * ClusterBytes();
        for (std::uint64_t done = 0; done < extentBytes && pos < plan.Length;) {
            if (stop.stop_requested()) return report;
            const std::uint64_t length =
                std::min({PieceBytes, extentBytes - done, plan.Length - pos});
            const std::uint64_t sectors = CeilDiv(length, SectorSize);
            buffer.assign(sectors * SectorSize, 0);
            if (!extent.Overwritten && pos < plan.ValidLength) {
                const std::uint64_t sector = ClusterSector(extent.FirstCluster) + done / SectorSize;
                if (!device_.Read(sector, buffer).Ok()) report.Intact = false;
            }
            if (!emit(length)) return report;
            done += length;
        }
    }
    while (pos < plan.Length) {
        if (stop.stop_requested()) return report;
        const std::uint64_t length = std::min(PieceBytes, plan.Length - pos);
        buffer.assign(length, 0);
        if (!emit(length)) return report;
    }
    return report;
}

std::vector<std::uint8_t> ExfatVolume::ReadClusters(const std::vector<ExfatExtent>& extents,
                                                    std::uint64_t maxBytes, bool* readOk) {
    std::vector<std::uint8_t> bytes;
    bool ok = true;
    for (const ExfatExtent& e : extents) {
        if (bytes.size() >= maxBytes) break;
        const std::uint64_t length = std::min(e.Clusters * ClusterBytes(), maxBytes - bytes.size());
        const std::size_t at = bytes.size();
        bytes.resize(at + length, 0);
        if (e.Overwritten) continue;
        const ReadResult r =
            device_.Read(ClusterSector(e.FirstCluster), MutableByteSpan(bytes.data() + at, length));
        ok = ok && r.Ok();
    }
    if (readOk) *readOk = ok;
    return bytes;
}

ExfatDirectoryContent ExfatVolume::ReadDirectory(const std::optional<ExfatFileEntry>& dir,
                                                 bool* readOk) {
    const std::uint64_t maxClusters = std::max<std::uint64_t>(
        1, std::min(ExfatMaxDirectoryBytes, (clusterEnd_ - 2) * ClusterBytes()) / ClusterBytes());
    std::vector<ExfatExtent> extents;
    std::uint64_t maxBytes = maxClusters * ClusterBytes();
    if (!dir) {
        for (std::uint32_t c : Chain(boot_.FirstClusterOfRootDirectory, maxClusters))
            AddCluster(extents, c, false);
    } else {
        ExfatFileEntry bounded = *dir;
        bounded.DataLength = std::min(dir->DataLength, maxBytes);
        bounded.ValidDataLength = bounded.DataLength;
        extents = PlanContent(bounded).Extents;
        maxBytes = bounded.DataLength;
    }
    // A folder reached from a second place (a hostile cross-link, or a deleted folder whose
    // clusters a live one took over) is read only up to the first cluster already read.
    if (!directoryClaimed_.empty()) {
        std::vector<ExfatExtent> unclaimed;
        bool cut = false;
        for (const ExfatExtent& e : extents) {
            for (std::uint64_t c = e.FirstCluster; c < e.FirstCluster + e.Clusters && !cut; ++c) {
                if (directoryClaimed_[c]) {
                    cut = true;
                    break;
                }
                directoryClaimed_[c] = true;
                AddCluster(unclaimed, c, e.Overwritten);
            }
            if (cut) break;
        }
        extents = std::move(unclaimed);
    }
    const std::vector<std::uint8_t> bytes = ReadClusters(extents, maxBytes, readOk);
    return ParseExfatDirectory(bytes);
}

void ExfatVolume::LoadBitmap() {
    if (!bitmapFile_) return;
    const std::uint64_t needed = CeilDiv(clusterEnd_ - 2, 8);
    ExfatFileEntry file;
    file.FirstCluster = bitmapFile_->FirstCluster;
    file.DataLength = std::min(bitmapFile_->DataLength, needed);
    file.ValidDataLength = file.DataLength;
    ExfatContentPlan plan = PlanContent(file);
    std::uint64_t got = 0;
    for (const ExfatExtent& e : plan.Extents) got += e.Clusters;
    if (got < CeilDiv(file.DataLength, ClusterBytes())) {
        // The FAT does not describe the bitmap whole; it is written contiguously by every
        // formatter, so read it that way.
        file.NoFatChain = true;
        plan = PlanContent(file);
    }
    bool ok = false;
    bitmap_ = ReadClusters(plan.Extents, file.DataLength, &ok);
    if (!ok) bitmap_.clear();
}

bool ExfatVolume::BeginsDirectory(std::uint64_t c) {
    if (c < 2 || c >= clusterEnd_) return false;
    std::vector<std::uint8_t> head(2 * SectorSize, 0);
    if (!device_.Read(ClusterSector(c), head).Ok() || !IsExfatEntryType(head[0])) return false;
    // Directory entries from the start (a set the cluster before began may end here), and a
    // whole set or the root's own entries in the first sector.
    const ExfatDirectoryContent content = ParseExfatDirectory(head);
    for (const ExfatFileEntry& f : content.Files)
        if (f.EntryOffset < SectorSize) return true;
    return content.Bitmap.has_value() || content.Upcase.has_value();
}

std::vector<std::uint32_t> ExfatVolume::FindLostDirectories(const ExfatTree& tree,
                                                            std::stop_token stop) {
    std::vector<std::uint32_t> tops, named;
    std::vector<bool> held(clusterEnd_, false);
    // Contiguous content is marked through its span, merged, so hostile lengths cost no more
    // than one pass over the heap; chains are followed within a budget of steps.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans; // (first, end)
    std::uint64_t chainBudget = 4 * clusterEnd_;
    auto hold = [&](const ExfatFileEntry& e) {
        if (e.DataLength == 0 || e.FirstCluster < 2 || e.FirstCluster >= clusterEnd_) return;
        const std::uint64_t needed = CeilDiv(e.DataLength, ClusterBytes());
        if (e.NoFatChain || e.Deleted || boot_.FatLength == 0) {
            spans.emplace_back(e.FirstCluster,
                               e.FirstCluster + std::min(needed, clusterEnd_ - e.FirstCluster));
            return;
        }
        for (std::uint32_t c : Chain(e.FirstCluster, std::min(needed, chainBudget))) {
            held[c] = true;
            --chainBudget;
        }
    };
    // The root, the bitmap and the up-case table are no lost folders.
    for (std::uint32_t c : Chain(boot_.FirstClusterOfRootDirectory, clusterEnd_)) held[c] = true;
    for (const std::optional<ExfatVolumeFile>& f : {bitmapFile_, upcaseFile_})
        if (f) {
            ExfatFileEntry e;
            e.FirstCluster = f->FirstCluster;
            e.DataLength = f->DataLength;
            e.NoFatChain = true;
            hold(e);
        }
    for (const ExfatNode& n : tree.Nodes) {
        if (stop.stop_requested()) return {};
        ExfatFileEntry e = n.Entry;
        // A folder's content is bounded as the walk bounds it.
        if (e.IsDirectory()) e.DataLength = std::min(e.DataLength, ExfatMaxDirectoryBytes);
        hold(e);
    }
    std::sort(spans.begin(), spans.end());
    std::uint64_t markedTo = 0;
    for (const auto& [first, end] : spans) {
        for (std::uint64_t c = std::max(first, markedTo); c < end; ++c) held[c] = true;
        markedTo = std::max(markedTo, end);
    }
    std::vector<std::uint32_t> referenced;
    std::vector<std::uint8_t> head(2 * SectorSize);
    for (std::uint64_t c = 2; c < clusterEnd_; ++c) {
        if (held[c]) continue;
        if ((c & 0xFFF) == 0 && stop.stop_requested()) return {};
        std::fill(head.begin(), head.end(), 0);
        // Only the first sectors of a cluster tell whether it begins a directory.
        if (!device_.Read(ClusterSector(c), head).Ok() || !IsExfatEntryType(head[0])) continue;
        if (!BeginsDirectory(c)) continue;
        const ExfatDirectoryContent content = ParseExfatDirectory(head);
        for (const ExfatFileEntry& f : content.Files)
            if (f.IsDirectory()) referenced.push_back(f.FirstCluster);
        tops.push_back(static_cast<std::uint32_t>(c));
    }
    std::sort(referenced.begin(), referenced.end());
    std::erase_if(tops, [&](std::uint32_t c) {
        if (!std::binary_search(referenced.begin(), referenced.end(), c)) return false;
        named.push_back(c);
        return true;
    });
    tops.insert(tops.end(), named.begin(), named.end());
    return tops;
}

bool ExfatVolume::SetCrossesInto(ByteSpan cluster, std::uint64_t next) {
    if (next < 2 || next >= clusterEnd_) return false;
    // A set is at most 256 entries: only a File entry that close to the end can reach over, and
    // what it needs of the next cluster is read once.
    const std::size_t entries = cluster.size() / ExfatEntrySize;
    const std::size_t reach = std::min<std::size_t>(entries, 256);
    const std::size_t tailStart = (entries - reach) * ExfatEntrySize;
    const std::uint64_t headBytes = std::min<std::uint64_t>(ClusterBytes(), 256 * ExfatEntrySize);
    std::vector<std::uint8_t> joined(cluster.begin() + static_cast<std::ptrdiff_t>(tailStart),
                                     cluster.end());
    bool read = false;
    for (std::size_t back = 1; back <= reach; ++back) {
        const std::size_t at = (entries - back) * ExfatEntrySize;
        if ((cluster[at] & 0x7F) != (ExfatTypeFile & 0x7F)) continue;
        const std::size_t setBytes = (std::size_t{cluster[at + 1]} + 1) * ExfatEntrySize;
        if (setBytes <= back * ExfatEntrySize) continue;
        if (!read) {
            const std::size_t from = joined.size();
            joined.resize(from + headBytes, 0);
            if (!device_.Read(ClusterSector(next), MutableByteSpan(joined.data() + from, headBytes))
                     .Ok())
                return false;
            read = true;
        }
        if (ParseExfatEntrySet(joined, at - tailStart)) return true;
    }
    return false;
}

ExfatVolume::LostSpan ExfatVolume::LostDirectorySpan(std::uint32_t first, bool deleted) {
    const std::uint64_t maxClusters =
        std::max<std::uint64_t>(1, ExfatMaxDirectoryBytes / ClusterBytes());
    // The FAT tells where a fragmented folder goes on, for a live folder and for a deleted one
    // whose chain is still whole and free: followed while each next cluster begins with
    // directory entries (or the end of the directory).
    if (boot_.FatLength != 0) {
        const std::vector<std::uint32_t> chain = Chain(first, maxClusters);
        std::vector<std::uint8_t> head(SectorSize);
        std::uint64_t n = 1;
        for (; n < chain.size(); ++n) {
            const std::uint32_t c = chain[n];
            if (directoryClaimed_[c] || (deleted && Allocated(c).value_or(false))) break;
            if (!device_.Read(ClusterSector(c), head).Ok()) break;
            if (head[0] != 0 && !IsExfatEntryType(head[0])) break;
        }
        if (n > 1) return {n, true};
    }
    // Nothing tells: the clusters after the first, while each begins with directory entries or
    // with the rest of a set the one before began, and the one before did not end the directory.
    std::vector<std::uint8_t> cluster(ClusterBytes());
    std::uint64_t n = 1;
    for (std::uint64_t c = first; n < maxClusters && c + 1 < clusterEnd_; ++c, ++n) {
        if (!device_.Read(ClusterSector(c), cluster).Ok()) break;
        if (ParseExfatDirectory(cluster).EndSeen) break;
        if (directoryClaimed_[c + 1]) break;
        if (!BeginsDirectory(c + 1) && !SetCrossesInto(cluster, c + 1)) break;
    }
    return {n, false};
}

std::vector<std::uint32_t>
ExfatVolume::OrderLostDirectories(const std::vector<std::uint32_t>& lost) {
    if (boot_.FatLength == 0 || lost.size() < 2) return lost;
    // A cluster the FAT shows continuing another lost folder is that folder's second half (a
    // set may even reach into it): it goes last, so the folder it belongs to takes it first.
    const std::uint64_t maxClusters =
        std::max<std::uint64_t>(1, ExfatMaxDirectoryBytes / ClusterBytes());
    std::vector<bool> continues(clusterEnd_, false);
    std::uint64_t budget = 4 * clusterEnd_;
    for (std::uint32_t c : lost) {
        if (c < 2 || c >= clusterEnd_ || budget == 0) continue;
        const std::vector<std::uint32_t> chain = Chain(c, std::min(maxClusters, budget));
        budget -= std::min<std::uint64_t>(budget, chain.size());
        for (std::size_t i = 1; i < chain.size(); ++i) continues[chain[i]] = true;
    }
    std::vector<std::uint32_t> ordered = lost;
    std::stable_partition(ordered.begin(), ordered.end(),
                          [&](std::uint32_t c) { return c >= clusterEnd_ || !continues[c]; });
    return ordered;
}

ExfatTree ExfatVolume::WalkTree(std::stop_token stop,
                                const std::vector<std::uint32_t>& lostDirectories) {
    ExfatTree tree;
    directoryClaimed_.assign(clusterEnd_, false);
    struct Pending {
        std::optional<ExfatFileEntry> dir;
        std::int64_t node;
    };
    std::deque<Pending> queue;
    auto drain = [&] {
        while (!queue.empty()) {
            if (stop.stop_requested()) {
                tree.Stopped = true;
                return false;
            }
            Pending p = std::move(queue.front());
            queue.pop_front();
            bool ok = true;
            const ExfatDirectoryContent content = ReadDirectory(p.dir, &ok);
            if (!ok) ++tree.UnreadableDirectories;
            tree.DamagedSets += content.DamagedSets;
            const bool parentDeleted = p.dir && p.dir->Deleted;
            for (const ExfatFileEntry& f : content.Files) {
                ExfatNode node{f, p.node};
                // Everything inside a deleted folder is gone with it.
                node.Entry.Deleted = node.Entry.Deleted || parentDeleted;
                tree.Nodes.push_back(std::move(node));
                if (f.IsDirectory() && f.FirstCluster >= 2 && f.FirstCluster < clusterEnd_ &&
                    !directoryClaimed_[f.FirstCluster])
                    queue.push_back({tree.Nodes.back().Entry,
                                     static_cast<std::int64_t>(tree.Nodes.size() - 1)});
            }
        }
        return true;
    };
    queue.push_back({std::nullopt, ExfatRootParent});
    bool going = drain();
    for (std::uint32_t c : OrderLostDirectories(lostDirectories)) {
        if (!going) break;
        if (c < 2 || c >= clusterEnd_ || directoryClaimed_[c]) continue;
        // A folder no walk reaches: its own entry is gone, so it is named after its cluster and
        // read contiguously. When the bitmap still holds its cluster it is a live folder whose
        // parent's entry was damaged, and its files are read as they stand; otherwise it was
        // deleted or formatted away, and everything in it is read as deleted files are.
        ExfatFileEntry lost;
        lost.Name = "DIR" + std::to_string(c);
        lost.Attributes = ExfatAttrDirectory;
        lost.Deleted = !Allocated(c).value_or(false);
        lost.FirstCluster = c;
        const LostSpan span = LostDirectorySpan(c, lost.Deleted);
        lost.NoFatChain = !span.chained;
        lost.DataLength = span.clusters * ClusterBytes();
        lost.ValidDataLength = lost.DataLength;
        tree.Nodes.push_back({lost, ExfatOrphanParent});
        queue.push_back({lost, static_cast<std::int64_t>(tree.Nodes.size() - 1)});
        going = drain();
    }
    directoryClaimed_.clear();
    return tree;
}

} // namespace vos
