// vosterine partitions DEVICE [--json]: the partitions the table walk lists.
#include <cstdio>
#include <iostream>

#include "cli/command.h"
#include "cli/common.h"
#include "engine/core/format_size.h"

namespace vos::cli {
namespace {

struct PartitionsArgs {
    std::string device;
    bool json = false;
};

int RunPartitions(const PartitionsArgs& args) {
    auto disk = OpenMedium(args.device);
    DiskPartitionList list;
    WalkPartitionTable(*disk, disk->SectorCount(), list);
    if (list.PartitionCount == 0)
        throw CliError(ExitUsage, args.device + ": no FAT16, FAT32 or NTFS partition in its partition "
                                                "table \xE2\x80\x94 search for lost partitions instead");
    Json out = {{"device", args.device}, {"sectors", disk->SectorCount()},
                          {"partitions", Json::array()}};
    for (int i = 0; i < list.PartitionCount; ++i) {
        const auto& e = list.Entries[static_cast<std::size_t>(i)];
        const auto& fs = list.FileSystemNames[static_cast<std::size_t>(i)];
        const std::uint64_t bytes = (e.EndSector >= e.StartSector ? e.EndSector - e.StartSector : 0) * SectorSize;
        out["partitions"].push_back({{"number", i + 1}, {"text", PartitionItemText(i + 1, fs)},
                                     {"fileSystem", fs}, {"start", e.StartSector},
                                     {"end", e.EndSector}, {"size", FormatSizeTrimmed(bytes)},
                                     {"sizeBytes", bytes}});
    }
    if (args.json) {
        PrintJson(out);
        return ExitOk;
    }
    std::printf("%s (%llu sectors, %s)\n", args.device.c_str(),
                static_cast<unsigned long long>(disk->SectorCount()),
                FormatSizeTrimmed(disk->SectorCount() * SectorSize).c_str());
    for (const auto& p : out["partitions"]) {
        std::printf("  %-24s start %12llu  end %12llu  %10s\n",
                    p["text"].get<std::string>().c_str(), p["start"].get<unsigned long long>(),
                    p["end"].get<unsigned long long>(), p["size"].get<std::string>().c_str());
    }
    return ExitOk;
}

const CommandRegistration registration(20, [](CLI::App& app, int& exitCode) {
    auto args = std::make_shared<PartitionsArgs>();
    auto* cmd = app.add_subcommand("partitions", "list the partitions of a disk or disk image");
    cmd->add_option("DEVICE", args->device, "device or disk image")->required();
    cmd->add_flag("--json", args->json, "print one JSON document");
    cmd->callback([args, &exitCode] { exitCode = RunPartitions(*args); });
});

} // namespace
} // namespace vos::cli
