/*
 * Runs a Deep search of the requested range for the kind of file system it names. For FAT, the
 * range is scanned, the directories found are given file systems, and one tree is built holding
 * each system's folders under Root. A reader is then attached for each found file system. For
 * exFAT, the layout comes from the boot region or is inferred from the finds, and the volume is
 * opened and walked. For NTFS, parameters are taken at the drive's start, records are scanned, and
 * the tree is finished. Run clears every table and reader first, so a search can be run again on
 * the same object.
 */
#include "engine/deep/deep_search.h"

#include <algorithm>

#include "engine/basic/basic_scan.h"
#include "engine/core/careful_read.h"
#include "engine/deep/deep_fat_scan.h"
#include "engine/partitions/boot_record.h"
#include "engine/recovery/exfat/exfat_recovery.h"
#include "engine/recovery/fat/fat_reader.h"
#include "engine/recovery/fat/lost_directories.h"
#include "engine/recovery/file_system_readers.h"
#include "engine/text/basic_messages.h"
#include "engine/text/deep_messages.h"

namespace vos {

DeepSearch::DeepSearch(SectorSource& device, DeepScanRequest request)
    : ctx(device, {request.fileSystem, request.startSector, request.endSector},
          MakeFileSystemReader),
      request_(std::move(request)) {}

// The row's TotalSectors is the end only when it exceeds Cluster0Start. Otherwise the end is the
// largest of the request end, the drive end and the device size (when known). E.g. TotalSectors 0,
// Cluster0Start 2048, request end 100000, drive end 0, device 200000 gives 200000.
std::uint64_t DeepSearch::FileSystemEnd(const FatFileSystemRow& row) const {
    const std::uint64_t end = row.TotalSectors.value_or(0);
    const std::uint64_t c0 = row.Cluster0Start.value_or(0);
    std::uint64_t limit = std::max(request_.endSector, request_.driveEndSector);
    if (ctx.device.SectorCount() != 0) limit = std::max(limit, ctx.device.SectorCount());
    return end > c0 ? end : limit;
}

std::unique_ptr<FatVolume> DeepSearch::MakeFatVolume(const FatFileSystemRow& row) const {
    return std::make_unique<FatVolume>(ctx.device, row.PartType, FoundFileSystemParams(row),
                                       FileSystemEnd(row));
}

// Readers by index exist only for FAT searches; exFAT and NTFS get null.
FileSystemReader* DeepSearch::FoundFileSystemReader(std::size_t index) const {
    return IsFat() ? ctx.FoundFileSystemReader(index) : nullptr;
}

void DeepSearch::AttachFoundFileSystems() {
    if (IsExfat())
        AttachExfatFileSystem();
    else
        AttachFatFileSystems({});
}

// `builtVolumes` maps Cluster0Start to the volumes BuildDeepFatTree assembled with. A volume is
// reused only when its parameters and FAT kind still match the row; otherwise a fresh one is made
// from the row.
void DeepSearch::AttachFatFileSystems(
    std::map<std::uint64_t, std::unique_ptr<FatVolume>> builtVolumes) {
    ctx.ClearFoundFileSystems();
    if (!IsFat() || fat.fileSystems.empty()) return;
    for (const FatFileSystemRow& row : fat.fileSystems) {
        const std::uint64_t c0 = row.Cluster0Start.value_or(0);
        // The volumes the tree was built with keep the tables they read.
        std::unique_ptr<FatVolume> volume;
        auto it = builtVolumes.find(c0);
        if (it != builtVolumes.end() && it->second->Params() == FoundFileSystemParams(row) &&
            it->second->FileSystem() == row.PartType)
            volume = std::move(it->second);
        else
            volume = MakeFatVolume(row);
        ctx.AddFoundFileSystem(c0, std::make_unique<FatReader>(ctx, std::move(volume)));
    }
    // Every file system is read through its own reader; the context states the first one's
    // layout, which the log and the properties show.
    const FatFileSystemRow& first = fat.fileSystems.front();
    // The readers own their volumes, so the context's own FAT volume is dropped after its layout
    // is copied.
    ctx.ScanParameters = FoundFileSystemParams(first);
    ctx.selection.fileSystem = first.PartType;
    ctx.fat.reset();
}

// Rebuilds the exFAT reader state from the tree, e.g. after a log load, with no stop token.
void DeepSearch::AttachExfatFileSystem() {
    ctx.ClearFoundFileSystems();
    // The lost folders are the children of the orphan folder, each holding its first cluster
    // where others hold their parent.
    std::vector<std::uint32_t> lost;
    const TreeHandle root = ctx.tree.EnsureRoot();
    if (const ResultTree::Node* r = ctx.tree.GetNode(root))
        for (TreeHandle child : r->children) {
            const FolderNode* orphan = ctx.tree.Folder(child);
            if (!orphan || orphan->self != OrphanSelfId) continue;
            if (const ResultTree::Node* o = ctx.tree.GetNode(child))
                for (TreeHandle h : o->children)
                    if (const FolderNode* f = ctx.tree.Folder(h)) lost.push_back(f->parent);
        }
    OpenExfatFileSystem(lost, {});
}

void DeepSearch::FillListing(TreeHandle node, FolderListing& listing) {
    FillFolderListing(ctx, node, listing);
}

// Directory rows are stable-sorted by file system so the rows of system n form one run, scanned in
// order by `pos`. With one system the found order is kept as is. `dirNumber` runs across all
// systems, so the DIRn names are unique in the whole tree.
void DeepSearch::BuildDeepFatTree(ScanObserver& observer) {
    ctx.tree.Clear();
    ctx.tree.EnsureRoot();
    auto& dirs = fat.directories;
    if (fat.fileSystems.size() > 1)
        std::stable_sort(dirs.begin(), dirs.end(),
                         [](const FoundDirectoryRow& a, const FoundDirectoryRow& b) {
                             return a.FileSystem < b.FileSystem;
                         });
    std::size_t pos = 0;
    std::uint64_t dirNumber = 0;
    std::map<std::uint64_t, std::unique_ptr<FatVolume>> volumes;
    for (std::size_t n = 1; n <= fat.fileSystems.size(); ++n) {
        FatFileSystemRow& row = fat.fileSystems[n - 1];
        const std::uint64_t c0 = row.Cluster0Start.value_or(0);
        // Each file system starts a fresh directory table with its own orphan row. That row's
        // Cluster0Start ties it to this system.
        ctx.directories.rows.clear();
        DirectoryRow orphan;
        orphan.Name = OrphanFolderName;
        orphan.self = OrphanSelfId;
        orphan.parent = 0;
        orphan.time = PackCurrentTime();
        orphan.attr = 16;
        orphan.Cluster0Start = c0;
        ctx.directories.rows.push_back(orphan);
        for (; pos < dirs.size(); ++pos) {
            const FoundDirectoryRow& d = dirs[pos];
            // Unassigned rows are skipped wherever the sort put them; the first row of a later
            // system ends this system's run.
            if (d.FileSystem == NoFileSystem) continue;
            if (d.FileSystem != n) break;
            DirectoryRow r;
            r.Name = "DIR" + std::to_string(dirNumber++);
            r.sector = static_cast<std::uint32_t>(d.Sector);
            r.self = d.SelfCluster;
            r.parent = d.ParentCluster;
            r.date = d.Date;
            r.time = d.Time;
            r.attr = 16;
            r.Cluster0Start = d.Cluster0Start;
            ctx.directories.rows.push_back(std::move(r));
        }
        // The allocation tables are looked for only when none are known yet. A failed search
        // leaves the row unchanged.
        if (row.firstFAT.value_or(0) == 0) LocateFatCopies(ctx.device, row);
        // The tree of each file system is assembled with its own layout and tables.
        ctx.ScanParameters = FoundFileSystemParams(row);
        ctx.selection.fileSystem = row.PartType;
        // Two rows with the same Cluster0Start and layout share the volume built for the first,
        // with the tables it has read.
        auto it = volumes.find(c0);
        if (it != volumes.end() && it->second->Params() == ctx.ScanParameters &&
            it->second->FileSystem() == row.PartType)
            ctx.fat = std::move(it->second);
        else
            ctx.fat = MakeFatVolume(row);
        ctx.looseDirectorySectors = fat.looseDirectorySectors;
        // keepTree keeps the folders of the systems assembled before this one.
        AssembleFolderTree(ctx, observer, /*keepTree=*/true);
        // The volume is kept for reuse by the next row and by AttachFatFileSystems.
        volumes[c0] = std::move(ctx.fat);
    }
    ctx.looseDirectorySectors.clear();
    ctx.tree.Expand(ctx.tree.EnsureRoot());
    AttachFatFileSystems(std::move(volumes));
}

bool DeepSearch::OpenExfatFileSystem(const std::vector<std::uint32_t>& lostDirectories,
                                     std::stop_token stop) {
    // Previous exFAT state is cleared before any check, so a failed open leaves no reader, tree or
    // child index behind. Only the first found row is used.
    ctx.exfat.reset();
    ctx.exfatTree = ExfatTree{};
    ctx.exfatChildren.clear();
    if (fat.fileSystems.empty()) return false;
    const FatFileSystemRow& row = fat.fileSystems.front();
    const std::optional<ExfatBootSector> layout = ExfatLayoutOfRow(row);
    if (!layout) return false;
    const std::uint64_t start = row.Sector.value_or(0);
    auto volume = std::make_unique<ExfatVolume>(ctx.device, start, layout->VolumeLength);
    if (!volume->OpenWithLayout(*layout)) return false;
    ctx.exfat = std::move(volume);
    ctx.ScanParameters = ExfatPartitionParams(*layout, start);
    ctx.exfatTree = ctx.exfat->WalkTree(stop, lostDirectories);
    IndexExfatTree(ctx);
    return true;
}

DeepScanResult DeepSearch::RunExfat(ScanObserver& observer, std::stop_token stop) {
    const Outcome o = ExfatRangeScan(ctx.device, request_.startSector, request_.endSector,
                                     exfatFinds, observer, stop);
    std::optional<FatFileSystemRow> row = ExfatLayoutFromBootRegion(ctx.device, exfatFinds);
    // Inference from the finds is the fallback when no usable boot region was read.
    if (!row) row = InferExfatLayout(exfatFinds, request_.endSector);
    const bool gone = o == Outcome::DeviceError || MediumGone(ctx.device);
    if (gone) ReportMediaRemoved(observer);
    bool opened = false;
    if (row) {
        fat.fileSystems.push_back(*row);
        opened = OpenExfatFileSystem(ExfatLostDirectoryCandidates(exfatFinds, *row), stop);
        // A layout that would not open is not kept as a found file system, so NothingFound
        // follows.
        if (!opened) fat.fileSystems.clear();
    }
    if (opened) {
        ExfatWalk(ctx, observer, stop);
        ctx.tree.Expand(ctx.tree.EnsureRoot());
    } else {
        ctx.tree.EnsureRoot();
    }
    observer.OnStatus(StatusCompleted);
    // A lost medium outranks a stop, which outranks the found/not found result.
    if (gone) return DeepScanResult::MediaRemoved;
    if (o == Outcome::Stopped) return DeepScanResult::Stopped;
    return opened ? DeepScanResult::Completed : DeepScanResult::NothingFound;
}

DeepScanResult DeepSearch::Run(ScanObserver& observer, std::stop_token stop) {
    // Every result of a previous run is cleared, and the selection is set back to the request,
    // before the status is reported.
    ctx.Reset();
    exfatFinds.Clear();
    fat.Clear();
    ntfs = DeepNtfsState{};
    ctx.fat.reset();
    ctx.ClearFoundFileSystems();
    ctx.ScanParameters = PartitionParams{};
    ctx.selection = {request_.fileSystem, request_.startSector, request_.endSector};
    observer.OnStatus(StatusValidatingPartition);
    if (IsFat()) {
        const Outcome o =
            FatRangeScan(ctx.device, request_.startSector, request_.endSector, fat, observer, stop);
        // The boot sector fallback settles file system 1 on its own. AssignFileSystems runs only
        // when it declines.
        if (!CheckBootSectorFallback(ctx.device, fat, request_.endSector))
            AssignFileSystems(fat, request_.fileSystem, observer);
        // The medium is checked again even after a completed scan, since reads past a removal may
        // have been passed over as unreadable.
        const bool gone = o == Outcome::DeviceError || MediumGone(ctx.device);
        if (gone) ReportMediaRemoved(observer);
        if (fat.fileSystems.empty()) {
            ctx.tree.EnsureRoot();
            if (gone) return DeepScanResult::MediaRemoved;
            return o == Outcome::Stopped ? DeepScanResult::Stopped : DeepScanResult::NothingFound;
        }
        BuildDeepFatTree(observer);
        if (gone) return DeepScanResult::MediaRemoved;
        return o == Outcome::Stopped ? DeepScanResult::Stopped : DeepScanResult::Completed;
    }
    if (IsExfat()) return RunExfat(observer, stop);
    // Kinds other than FAT, exFAT and NTFS leave an empty Root.
    if (request_.fileSystem != FileSystemKind::Ntfs) {
        ctx.tree.EnsureRoot();
        return DeepScanResult::Unsupported;
    }
    // NTFS parameters come from the drive's start, not the scanned range, since cluster 0 lies
    // there. Without a boot record there, 8 sectors per cluster are assumed until FinishNtfsScan
    // checks the $MFT record.
    bool boot = false;
    ctx.ScanParameters =
        DeepNtfsParameters(ctx.device, request_.driveStartSector, request_.driveEndSector, &boot);
    ctx.tree.Clear();
    ctx.tree.EnsureRoot();
    const Outcome o =
        NtfsRangeScan(ctx, request_.startSector, request_.endSector, ntfs, observer, stop);
    // The tree is finished after a stop or device error too, so records found before it are
    // listed.
    FinishNtfsScan(ctx, ntfs, boot, observer);
    if (o == Outcome::DeviceError || MediumGone(ctx.device)) {
        ReportMediaRemoved(observer);
        return DeepScanResult::MediaRemoved;
    }
    if (o == Outcome::Stopped) return DeepScanResult::Stopped;
    // NothingFound only when not one MFT record was handled in the range.
    return ntfs.records == 0 ? DeepScanResult::NothingFound : DeepScanResult::Completed;
}

} // namespace vos
