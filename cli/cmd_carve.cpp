// vosterine photo|video|signature DEVICE [--partition N | --start S --end E] --dest DIR
//           [--no-thorough] [--keep-tails] [--types JPG,MP4,...] [--json]
// Carves files by their header signatures and writes them below DIR, printing each file as it
// is finished and a per-type summary at the end.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "cli/command.h"
#include "cli/common.h"
#include "engine/carving/carving_search.h"
#include "engine/core/format_size.h"

namespace vos::cli {
namespace {

struct CarveArgs {
    std::string device;
    int partition = 0;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
    std::string dest;
    bool noThorough = false;
    bool keepTails = false;
    std::vector<std::string> types;
    bool json = false;
};

// Prints each file as it is finished (text mode) and draws progress on a terminal.
class CarveConsole final : public CarvingSearchObserver {
public:
    CarveConsole(bool json, Json& files) : json_(json), files_(files) {}
    void OnStatus(std::string_view text) override { progress_.OnStatus(text); }
    void OnProgress(int bar, const ProgressBar& state) override {
        progress_.OnProgress(bar, state);
    }
    void OnMessage(std::string_view text) override {
        progress_.Finish();
        std::cerr << "vosterine: " << text << "\n";
    }
    void OnCarvedFile(const CarvedFileReport& r) override {
        files_.push_back({{"name", r.fileName},
                          {"type", r.extension},
                          {"pass", r.thorough ? "thorough" : "general"},
                          {"startSector", r.startSector},
                          {"size", r.size},
                          {"path", r.path.string()},
                          {"complete", r.written},
                          {"damaged", r.damaged}});
        if (json_) return;
        progress_.Finish();
        std::printf("%-18s %-6s %12s  sector %llu%s\n", r.fileName.c_str(), r.extension.c_str(),
                    FormatSizeTrimmed(r.size).c_str(),
                    static_cast<unsigned long long>(r.startSector),
                    r.written ? (r.damaged ? "  (damaged)" : "") : "  (not written)");
        std::fflush(stdout);
    }
    void Finish() { progress_.Finish(); }

private:
    bool json_;
    Json& files_;
    TerminalProgress progress_;
};

// The media-removed prompt on a terminal; without one the search is cancelled.
class ConsoleMediaPrompt final : public MediaRemovedPrompt {
public:
    MediaRemovedAnswer Ask(const std::string& device, std::uint64_t sector) override {
        std::cerr << "\n"
                  << MsgMediaRemovedHeading << "\n"
                  << MsgMediaRemovedText << "\n"
                  << MsgMediaRemovedAdvice << "\n(" << device << ", sector " << sector << ")\n";
        if (::isatty(STDIN_FILENO) != 1) {
            std::cerr << MsgCancelSearching << " (no terminal to answer on)\n";
            return {MediaRemovedChoice::CancelSearching, false};
        }
        std::cerr << "  1) " << MsgCancelSearching << "\n  2) " << MsgRetryAndContinue << "\n  3) "
                  << MsgRetryAndContinue << " + " << MsgApplyUntilComplete
                  << "\nChoice [1]: " << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) return {MediaRemovedChoice::CancelSearching, false};
        if (line == "2") return {MediaRemovedChoice::RetryAndContinue, false};
        if (line == "3") return {MediaRemovedChoice::RetryAndContinue, true};
        return {MediaRemovedChoice::CancelSearching, false};
    }
};

std::vector<std::string> SplitTypes(const std::vector<std::string>& given) {
    std::vector<std::string> out;
    for (const auto& g : given) {
        std::size_t from = 0;
        while (from <= g.size()) {
            const auto comma = g.find(',', from);
            std::string part =
                g.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            while (!part.empty() && part.front() == ' ') part.erase(part.begin());
            while (!part.empty() && part.back() == ' ') part.pop_back();
            if (!part.empty() && part.front() == '.') part.erase(part.begin());
            if (!part.empty()) out.push_back(part);
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    return out;
}

int RunCarve(CarvingMode mode, const CarveArgs& args) {
    auto disk = OpenMedium(args.device);
    std::uint64_t start = 0;
    std::uint64_t end = disk->SectorCount() - 1;
    if (args.start || args.end) {
        if (!args.start || !args.end)
            throw CliError(ExitUsage, "a range needs --start and --end together");
        start = *args.start;
        end = *args.end;
        if (end <= start) throw CliError(ExitUsage, MsgEndSectorNotAboveStart);
    } else if (args.partition > 0) {
        DiskPartitionList list;
        WalkPartitionTable(*disk, disk->SectorCount(), list);
        if (args.partition > list.PartitionCount)
            throw CliError(ExitUsage, args.device + ": there is no partition " +
                                          std::to_string(args.partition) + " (the disk lists " +
                                          std::to_string(list.PartitionCount) + ")");
        const auto& e = list.Entries[static_cast<std::size_t>(args.partition - 1)];
        start = e.StartSector;
        end = e.EndSector;
        if (end <= start) throw CliError(ExitUsage, MsgEndSectorNotAboveStart);
    }
    if (end <= start)
        throw CliError(ExitUsage, args.device + ": too small to search (fewer than two sectors)");
    if (end >= disk->SectorCount())
        throw CliError(ExitUsage, "--end " + std::to_string(end) + " is past the end of " +
                                      args.device + " (" + std::to_string(disk->SectorCount()) +
                                      " sectors, the last is " +
                                      std::to_string(disk->SectorCount() - 1) + ")");

    CarvingDefinitions definitions(FindDataDirectory());
    CarvingSearch search(mode, definitions);
    DefinitionError defError;
    // A definition file that cannot be read ends the program with its message and exit code 0.
    auto definitionFailure = [&](const DefinitionError& e) {
        std::cerr << e.Message() << "\n";
        return ExitOk;
    };
    CarvingSearchOptions options;
    options.start = start;
    options.end = end;
    options.thorough = !args.noThorough;
    options.keepTails = args.keepTails;
    options.destination = args.dest;
    options.deviceName = args.device;
    const auto types = SplitTypes(args.types);
    if (mode == CarvingMode::Photo) {
        if (!definitions.LoadDefinitionFile(PhotoGeneralFile, KindGeneral, defError) ||
            !definitions.LoadDefinitionFile(PhotoAdvancedFile, KindAdvance, defError))
            return definitionFailure(defError);
        for (const auto& t : types) {
            bool known = false;
            for (const auto* set : {&definitions.GeneralTypes(), &definitions.AdvanceTypes()})
                for (const auto& r : set->types)
                    known = known || EqualsIgnoreCase(r.extension, "." + t);
            if (!known)
                throw CliError(ExitUsage, "--types: " + t + " is not a type Photo Search knows");
        }
        options.photoTypes = types;
    } else {
        if (!search.PrepareExtensionList(defError)) return definitionFailure(defError);
        if (!types.empty()) {
            const auto unknown = definitions.Extensions().CheckOnly(types);
            if (!unknown.empty())
                throw CliError(ExitUsage, "--types: " + unknown.front() + " is not a type " +
                                              InfoFor(mode).summaryEntry + " knows");
        }
        if (definitions.Extensions().CheckedCount() == 0)
            throw CliError(ExitUsage, MsgSelectExtension);
    }

    std::error_code ec;
    std::filesystem::create_directories(args.dest, ec);
    if (ec || !std::filesystem::is_directory(args.dest, ec))
        throw CliError(ExitUsage, args.dest + ": cannot create the destination folder \xE2\x80\x94 "
                                              "choose a folder you can write to");
    // Carved names restart at 00001 in every search: never write over the files of an earlier one.
    for (bool thorough : {false, true}) {
        const auto folder = search.OutputFolder(args.dest, thorough);
        if (std::filesystem::exists(folder, ec) && !std::filesystem::is_empty(folder, ec))
            throw CliError(
                ExitUsage,
                folder.string() +
                    " already holds files of an earlier search \xE2\x80\x94 choose another "
                    "--dest or move them away first");
    }
    disk.reset(); // the search opens the medium itself, once per pass

    Json files = Json::array();
    std::stop_source stopSource;
    CarveConsole console(args.json, files);
    ConsoleMediaPrompt prompt;
    InterruptWatcher watcher;
    watcher.OnInterrupt([&stopSource] { stopSource.request_stop(); });
    const CarvingSearchResult result =
        search.Run(OpenerForPath(args.device), options, console, stopSource.get_token(), &prompt);
    watcher.OnInterrupt({});
    console.Finish();
    if (result.definitionFailed) return definitionFailure(result.definitionError);

    const auto outFolder = search.OutputFolder(args.dest, false).parent_path();
    Json summary = Json::array();
    for (const auto& row : search.Table().Rows()) {
        std::uint64_t general = 0, thorough = 0;
        for (const auto& f : files)
            if (EqualsIgnoreCase(f["type"].get<std::string>(), row.fileTypes))
                (f["pass"] == "general" ? general : thorough)++;
        if (general + thorough == 0) continue;
        summary.push_back({{"type", row.fileTypes}, {"general", general}, {"thorough", thorough}});
    }
    const char* outcome = result.cancelled                     ? "cancelled"
                          : result.outputFailed                ? "output-failed"
                          : result.outcome == Outcome::Stopped ? "stopped"
                                                               : "completed";
    if (args.json) {
        PrintJson({{"search", InfoFor(mode).summaryEntry},
                   {"device", args.device},
                   {"start", start},
                   {"end", end},
                   {"outputFolder", outFolder.string()},
                   {"thoroughRan", result.thoroughRan},
                   {"generalFound", result.generalFound},
                   {"thoroughFound", result.thoroughFound},
                   {"damagedFound", result.damagedFound},
                   {"thoroughSkipped", result.thoroughSkipped},
                   {"outcome", outcome},
                   {"unreadableSectors", result.unreadableSectors},
                   {"files", files},
                   {"summary", summary}});
    } else {
        std::printf("\n%s: sectors %llu to %llu of %s\n", InfoFor(mode).summaryEntry,
                    static_cast<unsigned long long>(start), static_cast<unsigned long long>(end),
                    args.device.c_str());
        std::printf("%-8s %8s %9s\n", "Type", "General", "Thorough");
        for (const auto& s : summary)
            std::printf("%-8s %8llu %9llu\n", s["type"].get<std::string>().c_str(),
                        s["general"].get<unsigned long long>(),
                        s["thorough"].get<unsigned long long>());
        std::printf("%llu files found (%llu general, %llu thorough)%s\n",
                    static_cast<unsigned long long>(result.generalFound + result.thoroughFound),
                    static_cast<unsigned long long>(result.generalFound),
                    static_cast<unsigned long long>(result.thoroughFound),
                    result.thoroughRan ? "" : "; the thorough pass did not run");
        if (result.damagedFound > 0 || result.thoroughSkipped > 0)
            std::printf("%llu damaged; the thorough pass passed over %llu files the general pass "
                        "recovered\n",
                        static_cast<unsigned long long>(result.damagedFound),
                        static_cast<unsigned long long>(result.thoroughSkipped));
        std::printf("Output folder: %s\n", outFolder.string().c_str());
    }
    if (result.outputFailed) {
        std::cerr << "vosterine: could not write " << result.outputError
                  << " \xE2\x80\x94 free some space or choose another --dest\n";
        return ExitNothing;
    }
    if (result.cancelled) {
        std::cerr << "vosterine: " << MsgMediaRemovedHeading
                  << " The search was cancelled; the files listed were kept.\n";
        return ExitNothing;
    }
    if (result.unreadableSectors > 0)
        std::cerr << "vosterine: " << result.unreadableSectors
                  << " unreadable sectors were read as zeros\n";
    if (watcher.Interrupted()) return ExitNothing;
    return (result.generalFound + result.thoroughFound) == 0 || result.unreadableSectors > 0
               ? ExitNothing
               : ExitOk;
}

void Register(CLI::App& app, int& exitCode, CarvingMode mode, const char* name, const char* help) {
    auto args = std::make_shared<CarveArgs>();
    auto* cmd = app.add_subcommand(name, help);
    cmd->add_option("DEVICE", args->device, "device or disk image")->required();
    auto* part =
        cmd->add_option("--partition", args->partition, "partition number as listed (from 1)")
            ->check(CLI::PositiveNumber);
    auto* start = cmd->add_option("--start", args->start, "first sector of the range");
    auto* end = cmd->add_option("--end", args->end, "last sector of the range");
    part->excludes(start)->excludes(end);
    cmd->add_option("--dest", args->dest, "folder below which the carved files are written")
        ->required();
    cmd->add_flag("--no-thorough", args->noThorough, "run the general pass only");
    cmd->add_flag("--keep-tails", args->keepTails,
                  "write every file up to the next header (or its type's maximum size) instead of "
                  "ending it where its format ends");
    cmd->add_option("--types", args->types, "only these types, e.g. JPG,PNG (default: all)")
        ->delimiter(',');
    cmd->add_flag("--json", args->json, "print one JSON document");
    cmd->callback([args, &exitCode, mode] { exitCode = RunCarve(mode, *args); });
}

const CommandRegistration registration(60, [](CLI::App& app, int& exitCode) {
    Register(app, exitCode, CarvingMode::Photo, "photo",
             "carve photos by their signatures (Photo Search)");
    Register(app, exitCode, CarvingMode::Video, "video",
             "carve videos by their signatures (Video Search)");
    Register(
        app, exitCode, CarvingMode::Signature, "signature",
        "carve documents, archives, audio and phone data by their signatures (Signature Search)");
});

} // namespace
} // namespace vos::cli
