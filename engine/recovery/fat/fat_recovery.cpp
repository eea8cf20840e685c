#include "engine/recovery/fat/fat_recovery.h"

#include <algorithm>
#include <array>
#include <functional>
#include <unordered_set>

#include "engine/core/careful_read.h"
#include "engine/fs/fat/fat_entries.h"
#include "engine/text/basic_messages.h"

namespace vos {
namespace {

using Sector = std::array<std::uint8_t, SectorSize>;

// The most sectors a fixed root area can span: 65,535 entries of 32 bytes.
constexpr std::uint64_t MaxFixedRootSectors =
    (65535ULL * DirEntrySize + SectorSize - 1) / SectorSize;

// Calls `onEntry` for every entry of the given directory sectors. `onEntry` returns false to end
// the whole walk. An End entry ends the sector, or the whole walk when `endEndsAll`. WalkSector
// returns false when the sector could not be read.
using EntryFn = std::function<bool(ByteSpan entry, ByteSpan sector, std::size_t offset,
                                   std::uint64_t sectorNumber)>;

bool WalkSector(SearchContext& ctx, FatVolume& fat, std::uint64_t sectorNumber, bool endEndsAll,
                const EntryFn& onEntry, bool& endAll) {
    ctx.fatWalkSectors.push_back(sectorNumber);
    Sector buf{};
    if (!fat.ReadSector(sectorNumber, buf)) return false; // skipped: its entries are lost
    for (std::size_t off = 0; off < SectorSize; off += DirEntrySize) {
        const ByteSpan entry(buf.data() + off, DirEntrySize);
        if (ClassifyEntry(entry) == EntryKind::End) {
            if (endEndsAll) endAll = true;
            return true;
        }
        if (!onEntry(entry, ByteSpan(buf), off, sectorNumber)) {
            endAll = true;
            return true;
        }
    }
    return true;
}

PreviousSectorFetch PreviousSectorOf(SearchContext& ctx, FatVolume& fat) {
    return [&ctx, &fat](std::uint64_t sector, std::uint64_t& previous, MutableByteSpan buffer) {
        std::uint64_t prev = sector - 1;
        if (sector == 0) return false;
        const auto& walked = ctx.fatWalkSectors;
        for (std::size_t i = walked.size(); i-- > 1;)
            if (walked[i] == sector) {
                prev = walked[i - 1];
                break;
            }
        previous = prev;
        return fat.ReadSector(prev, buffer);
    };
}

// Walks the sectors of folder `self`: the fixed root area of FAT16 for 0, else the cluster list.
// An unreadable sector is passed over (the walk goes on with the next). Returns false when no
// sector of a FAT16 root area could be read and `failOnRootError` is set.
bool WalkDirectory(SearchContext& ctx, FatVolume& fat, std::uint64_t self, bool rootEndEndsAll,
                   bool listEndEndsAll, const EntryFn& onEntry, bool failOnRootError = false) {
    const PartitionParams& p = fat.Params();
    bool endAll = false;
    ctx.fatWalkSectors.clear();
    if (self == FatRootId && fat.HasFixedRoot()) {
        if (p.RootSec == 0 || p.RootStartSec == 0) return true;
        // An unreadable root sector costs only its own entries; only a root area of which no
        // sector reads at all (`failOnRootError`) fails the walk.
        // The area is bounded by what a root can hold (65,535 entries: 4,096 sectors), the
        // partition and the medium, whatever parameters a log or a corrupt boot record gives.
        std::uint64_t rootSectors = std::min<std::uint64_t>(p.RootSec, MaxFixedRootSectors);
        std::uint64_t areaEnd = fat.EndSector();
        if (ctx.device.SectorCount() != 0) areaEnd = std::min(areaEnd, ctx.device.SectorCount());
        rootSectors =
            std::min(rootSectors, areaEnd > p.RootStartSec ? areaEnd - p.RootStartSec : 0);
        bool anyRead = false;
        for (std::uint64_t i = 0; i < rootSectors && !endAll; ++i) {
            if (ctx.CancelRequested.load()) return true;
            anyRead = WalkSector(ctx, fat, p.RootStartSec + i, rootEndEndsAll, onEntry, endAll) ||
                      anyRead;
        }
        return anyRead || !failOnRootError;
    }
    const std::uint32_t first = self == FatRootId ? static_cast<std::uint32_t>(p.RootStartSec)
                                                  : static_cast<std::uint32_t>(self);
    if (first < 2) return true;
    for (std::uint32_t c : fat.DirectoryClusters(first, &ctx.CancelRequested)) {
        for (std::uint32_t s = 0; s < p.SPC && !endAll; ++s) {
            if (ctx.CancelRequested.load()) return true;
            WalkSector(ctx, fat, fat.ClusterSector(c) + s, listEndEndsAll, onEntry, endAll);
        }
        if (endAll) break;
    }
    return true;
}

// The name with bytes 0x80-0xFF replaced by "_" (to test it for the other rejected characters).
std::string AsciiFolded(std::string name) {
    for (char& c : name)
        if (static_cast<unsigned char>(c) >= 0x80) c = '_';
    return name;
}

// The shown name of a short entry, or empty when the entry is garbage or nameless.
std::string EntryName(const PreviousSectorFetch& fetch, ByteSpan entry, ByteSpan sector,
                      std::size_t offset, std::uint64_t sectorNumber, ShortName& shortName) {
    shortName = BuildShortName(entry);
    if (!IsAcceptableName(shortName.name)) {
        // Short names made from accented long names hold code-page bytes 0x80-0xFF; with a long
        // name in front of them they are real entries, not garbage.
        if (!IsAcceptableName(AsciiFolded(shortName.name))) return {};
        const std::string longName = ReadLongFileName(sector, offset, sectorNumber, fetch);
        if (longName.empty()) return {};
        return ChooseEntryName(shortName, longName);
    }
    return ChooseEntryName(shortName, ReadLongFileName(sector, offset, sectorNumber, fetch));
}

// A cluster of a deleted folder past its first one: free in the table, and well-formed entries.
bool IsLooseDirectoryCluster(FatVolume& fat, std::uint64_t cluster, ByteSpan data) {
    if (data.size() < DirEntrySize || data[0] == 0 || (data[11] & 0xC0) != 0) return false;
    if (ClassifyDirectoryBlock(data, fat.IsFat32(), fat.ClusterLimit()) ==
        DirectoryBlock::NotEntries)
        return false;
    const auto e = fat.Entry(0, cluster);
    return e && *e == 0;
}

} // namespace

Outcome DotEntryScan(SearchContext& ctx, ScanObserver& observer, std::stop_token stop) {
    DirectoryRow orphan;
    orphan.Name = OrphanFolderName;
    orphan.sector = 0;
    orphan.self = OrphanSelfId;
    orphan.parent = 0;
    orphan.time = PackCurrentTime();
    orphan.attr = 16;
    ctx.directories.rows.push_back(orphan);
    if (!ctx.fat) return Outcome::DeviceError;
    FatVolume& fat = *ctx.fat;
    if (!fat.Usable()) return Outcome::Completed;
    const bool fat32 = fat.IsFat32();
    const std::uint64_t spc = fat.Params().SPC;
    const std::uint64_t end = ctx.selection.endSector;
    std::uint64_t s = fat.ClusterSector(2);
    std::uint64_t cluster = 2;
    std::uint64_t found = 0;
    std::vector<std::uint8_t> chunk(DotScanChunkSectors * SectorSize);
    ProgressBar bar;
    bar.SetProgressRange(s, end, static_cast<std::uint32_t>(DotScanChunkSectors));
    while (s < end) {
        if (stop.stop_requested()) return Outcome::Stopped;
        observer.OnSector(s, end);
        const std::uint64_t clustersInChunk =
            DotScanChunkSectors / spc ? DotScanChunkSectors / spc : 1;
        const ReadResult r = ctx.device.Read(s, chunk);
        // A medium that stopped answering ends the scan; what was found is kept.
        if (IsMediumGoneError(r.error)) return Outcome::DeviceError;
        // One unreadable sector costs that sector (zero, no dot entries), not the whole chunk.
        if (UsableSectors(r, DotScanChunkSectors) > 0) {
            for (std::uint64_t off = 0; off < chunk.size(); off += spc * SectorSize) {
                const std::uint64_t clusterSector = s + off / SectorSize;
                if (clusterSector >= end) break;
                const ByteSpan first(chunk.data() + off, SectorSize);
                const bool isDir = ReadU8(first, 0) == '.' && ReadU8(first, 1) == ' ' &&
                                   ReadU8(first, 32) == '.' && ReadU8(first, 33) == '.' &&
                                   ReadU8(first, 34) == ' ' &&
                                   EntryFirstCluster(first, fat32) == (cluster & 0xFFFFFFFFu) &&
                                   (fat32 || cluster <= 0xFFFF);
                if (isDir) {
                    DirectoryRow row;
                    row.Name = "DIR" + std::to_string(++found);
                    row.sector = static_cast<std::uint32_t>(clusterSector);
                    row.self = cluster;
                    row.parent = EntryFirstCluster(first.subspan(32), fat32);
                    row.date = ReadU16(first, 24);
                    row.time = ReadU16(first, 22);
                    row.size = ReadU32(first, 28);
                    if (fat32) {
                        row.attr = ReadU8(first, 11);
                    } else {
                        row.attr = static_cast<std::uint32_t>(
                            static_cast<std::int32_t>(static_cast<std::int8_t>(ReadU8(first, 11))));
                        row.sysID = "0";
                    }
                    ctx.directories.rows.push_back(std::move(row));
                } else if (IsLooseDirectoryCluster(
                               fat, cluster, ByteSpan(chunk).subspan(off, spc * SectorSize)) &&
                           ctx.looseDirectorySectors.size() < MaxLooseDirectoryClusters) {
                    ctx.looseDirectorySectors.push_back(clusterSector);
                }
                ++cluster;
            }
        } else {
            cluster += clustersInChunk;
        }
        s += DotScanChunkSectors;
        if (bar.StepProgress(fat.ClusterSector(2), end, s)) observer.OnProgress(0, bar);
    }
    return Outcome::Completed;
}

bool NameRootFolders(SearchContext& ctx) {
    if (!ctx.fat || !ctx.fat->Usable()) return true;
    FatVolume& fat = *ctx.fat;
    auto& rows = ctx.directories.rows;
    const std::size_t wanted = rows.empty() ? 0 : rows.size() - 1;
    std::size_t named = 0;
    std::unordered_set<std::size_t> namedByLive;
    const bool fat32 = fat.IsFat32();
    const EntryFn onEntry = [&](ByteSpan entry, ByteSpan sector, std::size_t off,
                                std::uint64_t sn) {
        if (fat32 && named >= wanted) return false;
        const EntryKind kind = ClassifyEntry(entry);
        if (kind != EntryKind::Short) return true;
        ShortName sn8;
        const std::string name = EntryName(PreviousSectorOf(ctx, fat), entry, sector, off, sn, sn8);
        if (name.empty()) return true;
        const std::uint32_t firstCluster = EntryFirstCluster(entry, fat32);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            DirectoryRow& row = rows[i];
            if (row.parent != 0) break;
            if (row.self == firstCluster) {
                // A live entry is what the folder is called now; a deleted entry that points at
                // the same (reused) cluster never renames it or marks it deleted.
                if (sn8.deleted && namedByLive.count(i)) break;
                row.Name = name;
                row.Deleted = sn8.deleted;
                if (!sn8.deleted) namedByLive.insert(i);
                ++named;
                break;
            }
        }
        return true;
    };
    return WalkDirectory(ctx, fat, FatRootId, false, false, onEntry, /*failOnRootError=*/true);
}

void NameChildFolders(SearchContext& ctx, TreeHandle folderHandle, bool force) {
    if (ctx.fat) NameChildFolders(ctx, *ctx.fat, folderHandle, force);
}

void NameChildFolders(SearchContext& ctx, FatVolume& fat, TreeHandle folderHandle, bool force) {
    if (!fat.Usable()) return;
    FolderNode* folder = ctx.tree.Folder(folderHandle);
    if (!folder) return;
    if (folder->self == OrphanSelfId) return;
    if (folder->ChildrenNamed && !force) return;
    folder->ChildrenNamed = true;
    const std::uint32_t self = folder->self;
    const std::uint64_t cluster0Start = folder->Cluster0Start;
    const std::size_t folderIndex =
        static_cast<std::size_t>(ctx.tree.GetNode(folderHandle)->folder);
    const bool fat32 = fat.IsFat32();
    if (self < 2) return;
    std::unordered_set<TreeHandle> namedByLive;
    const EntryFn onEntry = [&](ByteSpan entry, ByteSpan sector, std::size_t off,
                                std::uint64_t sn) {
        if (ctx.CancelRequested.load()) return false;
        if (ClassifyEntry(entry) != EntryKind::Short) return true;
        ShortName sn8;
        const std::string name = EntryName(PreviousSectorOf(ctx, fat), entry, sector, off, sn, sn8);
        if (name.empty()) return true;
        const TreeHandle child = ctx.tree.FindNode(EntryFirstCluster(entry, fat32), cluster0Start);
        const ResultTree::Node* node = ctx.tree.GetNode(child);
        if (!node || node->folder < 0 || static_cast<std::size_t>(node->folder) < folderIndex)
            return true;
        FolderNode* f = ctx.tree.Folder(child);
        if (f->parent != self) return true;
        if (sn8.deleted && namedByLive.count(child)) return true;
        ctx.tree.Rename(child, name);
        f->Deleted = sn8.deleted ? 1 : 0;
        if (!sn8.deleted) namedByLive.insert(child);
        return true;
    };
    WalkDirectory(ctx, fat, self, true, true, onEntry);
}

std::vector<FatFolderEntry> ReadFatSubfolderEntries(SearchContext& ctx, std::uint64_t self) {
    std::vector<FatFolderEntry> out;
    if (!ctx.fat || !ctx.fat->Usable() || self == OrphanSelfId) return out;
    FatVolume& fat = *ctx.fat;
    const bool fat32 = fat.IsFat32();
    const EntryFn onEntry = [&](ByteSpan entry, ByteSpan sector, std::size_t off,
                                std::uint64_t sn) {
        if (ClassifyEntry(entry) != EntryKind::Short) return true;
        if (!(ReadU8(entry, 11) & AttrDirectory) || (ReadU8(entry, 11) & AttrVolumeLabel))
            return true;
        ShortName sn8;
        const std::string name = EntryName(PreviousSectorOf(ctx, fat), entry, sector, off, sn, sn8);
        if (name.empty()) return true;
        out.push_back({name, sn8.deleted, EntryFirstCluster(entry, fat32)});
        return true;
    };
    WalkDirectory(ctx, fat, self, false, true, onEntry);
    return out;
}

std::vector<FatFileEntry> ReadFatFolderFiles(SearchContext& ctx, std::uint64_t self) {
    if (!ctx.fat) return {};
    return ReadFatFolderFiles(ctx, *ctx.fat, self);
}

std::vector<FatFileEntry> ReadFatFolderFiles(SearchContext& ctx, FatVolume& fat,
                                             std::uint64_t self) {
    std::vector<FatFileEntry> out;
    if (!fat.Usable() || self == OrphanSelfId) return out;
    const bool fat32 = fat.IsFat32();
    const EntryFn onEntry = [&](ByteSpan entry, ByteSpan sector, std::size_t off,
                                std::uint64_t sn) {
        if (ClassifyEntry(entry) != EntryKind::Short) return true;
        if (ReadU8(entry, 11) & AttrDirectory) return true;
        // The volume's own label entry holds no data and is not a file; an entry that only
        // carries the label attribute but has content is listed like any file.
        if ((ReadU8(entry, 11) & AttrVolumeLabel) && EntryFirstCluster(entry, fat32) == 0 &&
            ReadU32(entry, 28) == 0)
            return true;
        ShortName sn8;
        const std::string name = EntryName(PreviousSectorOf(ctx, fat), entry, sector, off, sn, sn8);
        if (name.empty()) return true;
        FatFileEntry e;
        e.name = name;
        e.shortName = sn8.name;
        e.deleted = sn8.deleted;
        e.size = ReadU32(entry, 28);
        e.date = ReadU16(entry, 24);
        e.time = ReadU16(entry, 22);
        e.firstCluster = EntryFirstCluster(entry, fat32);
        out.push_back(std::move(e));
        return true;
    };
    WalkDirectory(ctx, fat, self, false, true, onEntry);
    return out;
}

ListingRow FatListingRow(const FatFileEntry& e) {
    ListingRow r;
    r.Name = e.name;
    r.SetFatStamp(e.date, e.time);
    r.selfCluster = e.firstCluster;
    r.SFN = e.shortName;
    r.deleted = e.deleted;
    r.sizeBytes = e.size;
    r.locator = e.firstCluster;
    return r;
}

void ListFatFolder(SearchContext& ctx, std::uint64_t self, FolderListing& listing) {
    for (const FatFileEntry& e : ReadFatFolderFiles(ctx, self))
        listing.AddFileRow(FatListingRow(e));
}

} // namespace vos
