// vosterine params DEVICE (--partition N | --start S --end E --fs FS) [--json]: the layout of a
// partition from its boot record, or estimated from its directories when that is unusable (FAT).
#include <cstdio>
#include <iostream>

#include "cli/command.h"
#include "cli/common.h"
#include "engine/fs/exfat/exfat_volume.h"
#include "engine/partitions/boot_record.h"

namespace vos::cli {
namespace {

// Shows a partition's layout values from its boot record, or for FAT kinds from an estimate built
// from its directories. RunParams resolves the named partition or sector range and reads the boot
// record. When that fails for a file system other than NTFS or exFAT, it clears the values and
// estimates them with a progress bar. ParamsJson picks NTFS or FAT fields. ExfatParamsJson starts
// from the FAT fields and adds what the exFAT volume's own boot region states. Text output is
// printed from the same JSON as --json output.
struct ParamsArgs {
    std::string device;
    SelectionOptions selection;
    bool json = false;
};

Json ParamsJson(const PartitionParams& p, FileSystemKind fs) {
    // NTFS has its own field set; every other kind gets the FAT fields.
    if (fs == FileSystemKind::Ntfs)
        return {{"SPC", p.SPC},
                {"Cluster0Start", p.Cluster0Start},
                {"MftStartSec", p.MftStartSec},
                {"MftMirrStartSec", p.MftMirrStartSec},
                {"MftRecordSec", p.MftRecordSec},
                {"IndexRecordSec", p.IndexRecordSec}};
    return {{"SPF", p.SPF},
            {"SPC", p.SPC},
            {"RootSec", p.RootSec},
            {"RootStartSec", p.RootStartSec},
            {"ReserveSecStart", p.ReserveSecStart},
            {"Cluster0Start", p.Cluster0Start},
            {"firstFAT", p.firstFAT},
            {"secondFAT", p.secondFAT}};
}

// exFAT: the engine's layout fields plus what the volume itself states.
Json ExfatParamsJson(SectorSource& disk, const PartitionSelection& sel, const PartitionParams& p) {
    Json out = ParamsJson(p, FileSystemKind::Fat32);
    // An end at or before the start gives a zero-sector volume; start 2048 and end 4096 give 2048.
    const std::uint64_t sectors =
        sel.endSector > sel.startSector ? sel.endSector - sel.startSector : 0;
    ExfatVolume volume(disk, sel.startSector, sectors);
    // If the volume cannot be opened, only the engine's fields are reported.
    if (!volume.Open()) return out;
    const ExfatBootSector& b = volume.Boot();
    out["ClusterBytes"] = b.BytesPerCluster();
    out["BytesPerSector"] = b.BytesPerSector();
    out["FatOffset"] = b.FatOffset;
    out["FatLength"] = b.FatLength;
    out["NumberOfFats"] = b.NumberOfFats;
    out["ClusterHeapOffset"] = b.ClusterHeapOffset;
    out["ClusterCount"] = b.ClusterCount;
    out["RootCluster"] = b.FirstClusterOfRootDirectory;
    out["VolumeSerialNumber"] = b.VolumeSerialNumber;
    // The bitmap and up-case fields are written only when the volume found them.
    if (volume.Bitmap()) {
        out["BitmapCluster"] = volume.Bitmap()->FirstCluster;
        out["BitmapBytes"] = volume.Bitmap()->DataLength;
    }
    if (volume.Upcase()) {
        out["UpcaseCluster"] = volume.Upcase()->FirstCluster;
        out["UpcaseBytes"] = volume.Upcase()->DataLength;
    }
    if (volume.Label()) out["Label"] = *volume.Label();
    // Tells whether the values came from the main or the backup boot region.
    out["BootRegion"] = volume.RegionUsed() == ExfatRegionUsed::Backup ? "backup" : "main";
    return out;
}

int RunParams(const ParamsArgs& args) {
    auto disk = OpenMedium(args.device);
    const ResolvedPartition part = ResolvePartition(*disk, args.selection, false);
    const PartitionSelection& sel = part.selection;
    PartitionParams params;
    std::string source = "boot record";
    bool ok = ReadBootRecord(*disk, sel, params);
    // The values are reset so that fields left by the failed boot-record read do not mix into the
    // estimate.
    if (!ok && sel.fileSystem != FileSystemKind::Ntfs && sel.fileSystem != FileSystemKind::Exfat) {
        params = PartitionParams{};
        TerminalProgress progress;
        ok = EstimateFatParams(*disk, sel, params, progress);
        source = "estimate";
    }
    // Exits with ExitNothing when neither the boot record nor the estimate gave values.
    if (!ok) {
        std::cerr << MsgUnableToCalculateParams << "\n";
        return ExitNothing;
    }
    Json out = {{"device", args.device},
                {"fileSystem", sel.fileSystem},
                {"start", sel.startSector},
                {"end", sel.endSector},
                {"source", source},
                {"params", sel.fileSystem == FileSystemKind::Exfat
                               ? ExfatParamsJson(*disk, sel, params)
                               : ParamsJson(params, sel.fileSystem)}};
    // Only a partition chosen by number has a number above zero; a bare sector range leaves it
    // out.
    if (part.number > 0) out["partition"] = part.number;
    if (args.json) {
        PrintJson(out);
        return ExitOk;
    }
    if (part.number > 0)
        std::printf("%s\n", PartitionItemText(part.number, sel.fileSystem).c_str());
    std::printf("File system : %s, sectors %llu to %llu (from the %s)\n",
                std::string(FileSystemName(sel.fileSystem)).c_str(),
                static_cast<unsigned long long>(sel.startSector),
                static_cast<unsigned long long>(sel.endSector), source.c_str());
    // String values print as text; every other value is read as an unsigned 64-bit number.
    for (const auto& [name, value] : out["params"].items()) {
        if (value.is_string())
            std::printf("  %-16s %s\n", name.c_str(), value.get<std::string>().c_str());
        else
            std::printf("  %-16s %llu\n", name.c_str(), value.get<unsigned long long>());
    }
    return ExitOk;
}

const CommandRegistration registration(30, [](CLI::App& app, int& exitCode) {
    auto args = std::make_shared<ParamsArgs>();
    auto* cmd =
        app.add_subcommand("params", "show the layout of a FAT16, FAT32, NTFS or exFAT partition");
    cmd->add_option("DEVICE", args->device, "device or disk image")->required();
    AddSelectionOptions(*cmd, args->selection);
    cmd->add_flag("--json", args->json, "print one JSON document");
    cmd->callback([args, &exitCode] { exitCode = RunParams(*args); });
});

} // namespace
} // namespace vos::cli
