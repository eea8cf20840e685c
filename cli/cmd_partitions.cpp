// vosterine partitions DEVICE [--search standard|advanced] [--json]: the partitions the table
// walk lists, and with --search those the lost partition search adds (and its message).
#include <csignal>
#include <cstdio>
#include <iostream>
#include <stop_token>

#include "cli/cli_texts.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/drive_list.h"
#include "engine/core/format_size.h"
#include "engine/flows/search_target.h"
#include "engine/partitions/lost_partition_search.h"

namespace vos::cli {
namespace {

// Holds the parsed options. CLI11 writes into a shared instance that the command's callback reads
// after parsing, so the values outlive the setup lambda that created them.
struct PartitionsArgs {
    std::string device;
    std::string search; // "", "standard" or "advanced"
    bool json = false;
};

// Gives the outcome word that goes into JSON and that the text output compares against
// "completed". The trailing empty string covers any value outside the three cases.
const char* OutcomeText(Outcome o) {
    switch (o) {
    case Outcome::Completed:
        return "completed";
    case Outcome::Stopped:
        return "stopped";
    case Outcome::DeviceError:
        return "device error";
    }
    return "";
}

// Builds one JSON row per listed partition. firstFound is the index where search results begin,
// and -1 means no search ran, so no row gets a "found" key. Rows from that index on are marked
// found unless the search fell back to the whole disk. Example: three table entries plus two found
// ones gives firstFound 3, so rows 4 and 5 carry found true.
Json PartitionRows(const DiskPartitionList& list, int firstFound, bool wholeDisk) {
    Json rows = Json::array();
    for (int i = 0; i < list.PartitionCount; ++i) {
        const auto& e = list.Entries[static_cast<std::size_t>(i)];
        const auto& fs = list.FileSystems[static_cast<std::size_t>(i)];
        // An end before the start yields size 0 rather than an unsigned wraparound. The sector
        // count times SectorSize gives bytes.
        const std::uint64_t bytes =
            (e.EndSector >= e.StartSector ? e.EndSector - e.StartSector : 0) * SectorSize;
        // When the whole disk is taken and no file system was recognised, the row gets the generic
        // unknown text instead of a numbered item.
        const std::string text = (wholeDisk && fs == FileSystemKind::Unknown)
                                     ? UnknownPartitionText
                                     : PartitionItemText(i + 1, fs);
        Json row = {{"number", i + 1},    {"text", text},
                    {"fileSystem", fs},   {"start", e.StartSector},
                    {"end", e.EndSector}, {"size", FormatSizeTrimmed(bytes)},
                    {"sizeBytes", bytes}};
        if (firstFound >= 0) row["found"] = i >= firstFound && !wholeDisk;
        if (wholeDisk) row["wholeDisk"] = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The table's partitions that no search reads, with their type and the reason.
Json OtherPartitionRows(const DiskPartitionList& list) {
    Json rows = Json::array();
    for (const OtherPartition& p : list.Others) {
        // Uses the same size rule as PartitionRows: an inverted range counts as 0 bytes.
        const std::uint64_t bytes =
            (p.EndSector >= p.StartSector ? p.EndSector - p.StartSector : 0) * SectorSize;
        rows.push_back({{"type", p.Type},
                        {"start", p.StartSector},
                        {"end", p.EndSector},
                        {"size", FormatSizeTrimmed(bytes)},
                        {"sizeBytes", bytes},
                        {"searched", false},
                        {"reason", p.Reason}});
    }
    return rows;
}

// Opens the medium, which throws a usage error when it cannot be opened or holds no sectors. It
// walks the table, then either lists the table or runs a search that appends to the same list. The
// return value is ExitNothing when a search found nothing or no readable partition is listed, and
// ExitOk otherwise.
int RunPartitions(const PartitionsArgs& args) {
    auto disk = OpenMedium(args.device);
    const std::uint64_t total = disk->SectorCount();
    DiskPartitionList list;
    WalkPartitionTable(*disk, total, list);
    Json out = {{"device", args.device}, {"sectors", total}};

    if (args.search.empty()) {
        // Without a search, a table yielding neither readable nor other partitions is a usage
        // error. A table with only other partitions still prints them, with the nothing-readable
        // message.
        if (list.PartitionCount == 0 && list.Others.empty())
            throw CliError(ExitUsage, fmt::format(CliNoPartitionInTableFormat, args.device));
        out["partitions"] = PartitionRows(list, -1, false);
        if (list.PartitionCount == 0) out["message"] = CliNothingReadable;
    } else {
        // Any --search value other than "advanced" means standard. CLI11 already restricts the
        // option to those two words.
        const LostPartitionRequest request =
            NamedDiskSearchRequest(total,
                                   args.search == "advanced" ? PartitionSearchMode::Advanced
                                                             : PartitionSearchMode::Standard,
                                   DiskNumberOf(args.device));
        // The search appends to this list, so the count before it marks where found partitions
        // start.
        const int listedBefore = list.PartitionCount;
        std::stop_source stop;
        TerminalProgress progress;
        InterruptWatcher watcher;
        // Ctrl-C or SIGTERM stops the token handed to the search. The action runs on the watcher
        // thread, not in a signal handler.
        watcher.OnInterrupt([&stop] { stop.request_stop(); });
        const LostPartitionResult r =
            SearchLostPartitions(disk.get(), request, list, progress, stop.get_token());
        // Clearing the action means a signal arriving while the output is built calls nothing that
        // refers to stop.
        watcher.OnInterrupt({});
        // Erases the bar line on stderr before results are printed.
        progress.Finish();
        out["search"] = args.search;
        out["partitions"] = PartitionRows(list, listedBefore, r.wholeDisk);
        out["found"] = r.found;
        out["wholeDisk"] = r.wholeDisk;
        out["outcome"] = OutcomeText(r.outcome);
        out["message"] = r.message;
    }
    // Partitions that no search reads are listed in both modes.
    out["otherPartitions"] = OtherPartitionRows(list);

    if (args.json) {
        PrintJson(out);
    } else {
        std::printf("%s (%llu sectors, %s)\n", args.device.c_str(),
                    static_cast<unsigned long long>(total),
                    FormatSizeTrimmed(total * SectorSize).c_str());
        // Found rows end with the found mark and the whole-disk row with its own mark. Plain table
        // rows have neither key, so value() falls back to false.
        for (const auto& p : out["partitions"]) {
            std::printf("  %-24s start %12llu  end %12llu  %10s%s\n",
                        p["text"].get<std::string>().c_str(), p["start"].get<unsigned long long>(),
                        p["end"].get<unsigned long long>(), p["size"].get<std::string>().c_str(),
                        p.value("found", false)       ? CliFoundPartitionMark
                        : p.value("wholeDisk", false) ? CliWholeDiskMark
                                                      : "");
        }
        for (const auto& p : out["otherPartitions"]) {
            std::printf("  %-24s start %12llu  end %12llu  %10s  (not searched: %s)\n",
                        p["type"].get<std::string>().c_str(), p["start"].get<unsigned long long>(),
                        p["end"].get<unsigned long long>(), p["size"].get<std::string>().c_str(),
                        p["reason"].get<std::string>().c_str());
        }
        // A message exists after every search, and in list mode only when nothing readable was
        // listed. The early-end line appears only for searches whose outcome is not "completed".
        if (out.contains("message")) {
            if (out.contains("outcome") && out["outcome"] != "completed")
                PrintLine(CliSearchEndedEarlyFormat, out["outcome"].get<std::string>());
            std::printf("%s\n", out["message"].get<std::string>().c_str());
        }
    }
    // "found" exists only after a search. Zero finds exits with ExitNothing even when the table
    // walk listed partitions.
    if (out.contains("found") && out["found"] == 0) return ExitNothing;
    if (list.PartitionCount == 0) return ExitNothing;
    return ExitOk;
}

// The order value 20 sets this subcommand's place when main sorts the registrations. The callback
// runs after parsing and stores the command's exit code in main's exitCode.
const CommandRegistration registration(20, [](CLI::App& app, int& exitCode) {
    auto args = std::make_shared<PartitionsArgs>();
    auto* cmd = app.add_subcommand(
        "partitions", "list the partitions of a disk or disk image, or search for lost ones");
    cmd->add_option("DEVICE", args->device, "device or disk image")->required();
    cmd->add_option("--search", args->search,
                    "search for lost partitions: standard (quick, track boundaries) or advanced "
                    "(every sector)")
        ->check(CLI::IsMember({"standard", "advanced"}));
    cmd->add_flag("--json", args->json, "print one JSON document");
    cmd->callback([args, &exitCode] { exitCode = RunPartitions(*args); });
});

} // namespace
} // namespace vos::cli
