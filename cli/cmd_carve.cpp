// vosterine photo|video|signature DEVICE [--partition N | --start S --end E] --dest DIR
//           [--no-thorough] [--keep-tails] [--types JPG,MP4,...] [--json]
// Carves files by their header signatures and writes them below DIR, printing each file as it
// is finished and a per-type summary at the end.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "cli/cli_texts.h"
#include "cli/command.h"
#include "cli/common.h"
#include "engine/carving/carving_search.h"
#include "engine/core/format_size.h"
#include "engine/flows/carving_search_flow.h"

namespace vos::cli {
namespace {

// CLI11 fills these from the options Register declares, and RunCarve copies them field by field
// into the CarvingRequest. partition stays 0 when --partition is absent, since the option refuses
// anything below 1. start and end are optional so that an absent bound differs from sector 0.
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
    // files is RunCarve's array, held by reference; RunCarve declares it before the console, so it
    // outlives every call.
    CarveConsole(bool json, Json& files) : json_(json), files_(files) {}
    void OnStatus(std::string_view text) override { progress_.OnStatus(text); }
    void OnProgress(int bar, const ProgressBar& state) override {
        progress_.OnProgress(bar, state);
    }
    // Calls the bar's Finish before writing the message, the same order OnCarvedFile keeps before
    // each printed line.
    void OnMessage(std::string_view text) override {
        progress_.Finish();
        std::cerr << CliErrorPrefix << text << "\n";
    }
    // Every file goes into the JSON array in both modes, because the per-type summary after the
    // search is counted from this array; only text mode also prints a line.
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
        // The name is left-aligned in 18 columns, the type in 6 and the size right-aligned in 12.
        // The suffix is empty for a whole written file, "(damaged)" for a written but damaged one
        // and "(not written)" otherwise. The flush makes each line appear at once even when stdout
        // is a pipe or a file.
        std::printf("%-18s %-6s %12s  sector %llu%s\n", r.fileName.c_str(), r.extension.c_str(),
                    FormatSizeTrimmed(r.size).c_str(),
                    static_cast<unsigned long long>(r.startSector),
                    r.written ? (r.damaged ? CliCarvedDamaged : "") : CliCarvedNotWritten);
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
    // All of this goes to stderr, so stdout keeps only the file lines or the JSON document. The
    // answer's second member is true only for choice 3.
    MediaRemovedAnswer Ask(const std::string& device, std::uint64_t sector) override {
        std::cerr << "\n"
                  << MsgMediaRemovedHeading << "\n"
                  << MsgMediaRemovedText << "\n"
                  << MsgMediaRemovedAdvice << "\n"
                  << fmt::format(CliMediaRemovedPlaceFormat, device, sector) << "\n";
        // With no terminal on stdin, as when input is piped or closed, nobody can answer, so the
        // search is cancelled instead of waiting on a read.
        if (::isatty(STDIN_FILENO) != 1) {
            std::cerr << MsgCancelSearching << CliNoTerminalToAnswer << "\n";
            return {MediaRemovedChoice::CancelSearching, false};
        }
        std::cerr << "  1) " << MsgCancelSearching << "\n  2) " << MsgRetryAndContinue << "\n  3) "
                  << MsgRetryAndContinue << " + " << MsgApplyUntilComplete << "\n"
                  << CliChoicePrompt << std::flush;
        std::string line;
        if (!std::getline(std::cin, line)) return {MediaRemovedChoice::CancelSearching, false};
        if (line == "2") return {MediaRemovedChoice::RetryAndContinue, false};
        if (line == "3") return {MediaRemovedChoice::RetryAndContinue, true};
        // Only the exact strings "2" and "3" retry. An empty line, "1", " 2" or anything else
        // cancels, which matches the [1] default the prompt shows.
        return {MediaRemovedChoice::CancelSearching, false};
    }
};

// The words for a check the carving flow refused; nullopt for the definition failure, which ends
// the program with its own message.
std::string CheckWords(const CarvingCheckResult& r, const CarveArgs& args, CarvingMode mode,
                       std::uint64_t sectors) {
    // Ready and DefinitionFailed get an empty string, but RunCarve never asks for their words. The
    // return after the switch covers a value outside the listed enumerators.
    switch (r.check) {
    case CarvingCheck::Ready:
    case CarvingCheck::DefinitionFailed:
        return "";
    case CarvingCheck::RangeIncomplete:
        return CliCarveRangeIncomplete;
    case CarvingCheck::RangeInverted:
        return MsgEndSectorNotAboveStart;
    case CarvingCheck::NoPartitions:
    case CarvingCheck::NoSuchPartition:
        return fmt::format(CliNoSuchPartitionFormat, args.device, args.partition, r.listed);
    case CarvingCheck::TooSmall:
        return fmt::format(CliCarveTooSmallFormat, args.device);
    case CarvingCheck::PastEnd:
        // sectors is the medium's count: --end 5000 on a 4096-sector image reads "--end 5000 is
        // past the end of DEVICE (4096 sectors)".
        return fmt::format(CliCarvePastEndFormat, args.end.value_or(0), args.device, sectors);
    case CarvingCheck::UnknownType:
        return fmt::format(CliCarveUnknownTypeFormat, r.type, InfoFor(mode).summaryEntry);
    case CarvingCheck::NoTypeChosen:
        return MsgSelectExtension;
    case CarvingCheck::NoDestination: // --dest is required; an empty one cannot be a folder
    case CarvingCheck::DestinationUnusable:
        return fmt::format(CliCarveDestinationUnusableFormat, args.dest);
    case CarvingCheck::DestinationHoldsEarlier:
        return fmt::format(CliCarveDestinationHoldsEarlierFormat, r.folder.string());
    }
    return "";
}

int RunCarve(CarvingMode mode, const CarveArgs& args) {
    Json files = Json::array();
    CarveConsole console(args.json, files);
    ConsoleMediaPrompt prompt;
    CarvingFlowOptions flowOptions;
    flowOptions.workers = WorkerMode::Inline; // a batch session: the search runs on this thread
    flowOptions.view = &console;
    flowOptions.mediaRemoved = &prompt;
    CarvingSearchFlow flow(mode, flowOptions);

    CarvingRequest request;
    request.devicePath = args.device;
    request.target.partition = args.partition;
    request.target.start = args.start;
    request.target.end = args.end;
    request.types = args.types;
    request.destination = args.dest;
    request.thorough = !args.noThorough;
    request.keepTails = args.keepTails;
    CarvingCheckResult check;
    {
        auto disk = OpenMedium(args.device);
        // Prepare checks the request against the open medium. Any result except Ready or
        // DefinitionFailed ends the program with usage words before anything is searched or
        // written.
        check = flow.Prepare(*disk, request);
        if (check.check != CarvingCheck::Ready && check.check != CarvingCheck::DefinitionFailed)
            throw CliError(ExitUsage, CheckWords(check, args, mode, disk->SectorCount()));
    } // the search opens the medium itself, once per pass
    // A definition file that cannot be read ends the program with its message and exit code 0.
    auto definitionFailure = [&](const DefinitionError& e) {
        std::cerr << e.Message() << "\n";
        return ExitOk;
    };
    if (check.check == CarvingCheck::DefinitionFailed)
        return definitionFailure(check.definitionError);

    InterruptWatcher watcher;
    // Ctrl-C stops the flow. The handler is cleared once Wait returns, so a later Ctrl-C does not
    // reach a finished search; Interrupted is still asked at the end for the exit code.
    watcher.OnInterrupt([&flow] { flow.Stop(); });
    flow.Start();
    flow.Wait();
    watcher.OnInterrupt({});
    console.Finish();
    const CarvingSearchResult& result = flow.Result();
    if (result.definitionFailed) return definitionFailure(result.definitionError);
    const CarvingSearch& search = flow.Search();
    // The range comes from the flow, not from args, because with --partition or with no range at
    // all, args.start and args.end are unset.
    const std::uint64_t start = flow.StartField(), end = flow.EndField();

    const auto outFolder = flow.OutputFolder();
    Json summary = Json::array();
    // For each type the search knows, this counts the recorded files of each pass, matching names
    // without regard to case, and leaves out types with no files. For example, JPG general, jpg
    // thorough and PNG general give JPG 1/1 and PNG 1/0, and an MP4 row with no files is skipped.
    for (const auto& row : search.Table().Rows()) {
        std::uint64_t general = 0, thorough = 0;
        for (const auto& f : files)
            if (EqualsIgnoreCase(f["type"].get<std::string>(), row.fileTypes))
                (f["pass"] == "general" ? general : thorough)++;
        if (general + thorough == 0) continue;
        summary.push_back({{"type", row.fileTypes}, {"general", general}, {"thorough", thorough}});
    }
    // The order sets precedence: a cancel wins over an output failure, which wins over a stop;
    // anything else reads "completed".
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
        std::printf("\n");
        PrintLine(CliCarveHeadingFormat, InfoFor(mode).summaryEntry, start, end, args.device);
        std::printf("%-8s %8s %9s\n", "Type", "General", "Thorough");
        for (const auto& s : summary)
            std::printf("%-8s %8llu %9llu\n", s["type"].get<std::string>().c_str(),
                        s["general"].get<unsigned long long>(),
                        s["thorough"].get<unsigned long long>());
        // With 12 general and 3 thorough files and the thorough pass run, this prints "15 files
        // found (12 general, 3 thorough)".
        PrintLine(CliCarveFoundFormat, result.generalFound + result.thoroughFound,
                  result.generalFound, result.thoroughFound,
                  result.thoroughRan ? "" : CliThoroughDidNotRun);
        if (result.damagedFound > 0 || result.thoroughSkipped > 0)
            PrintLine(CliCarveDamagedFormat, result.damagedFound, result.thoroughSkipped);
        PrintLine(CliOutputFolderFormat, outFolder.string());
    }
    // An output failure or a cancel returns here, so the unreadable-sector warning below appears
    // only for a search that neither failed nor was cancelled.
    if (result.outputFailed) {
        std::cerr << CliErrorPrefix << fmt::format(CliCarveWriteFailedFormat, result.outputError)
                  << "\n";
        return ExitNothing;
    }
    if (result.cancelled) {
        std::cerr << CliErrorPrefix << MsgMediaRemovedHeading << CliCarveCancelled << "\n";
        return ExitNothing;
    }
    if (result.unreadableSectors > 0)
        std::cerr << CliErrorPrefix
                  << fmt::format(CliUnreadableSectorsFormat, result.unreadableSectors) << "\n";
    if (watcher.Interrupted()) return ExitNothing;
    // Success needs at least one file and no unreadable sector. For example, 5 files with 2
    // unreadable sectors print the warning and still return ExitNothing.
    return (result.generalFound + result.thoroughFound) == 0 || result.unreadableSectors > 0
               ? ExitNothing
               : ExitOk;
}

// One function declares all three carving subcommands. args is shared because the callback, which
// runs after CLI11 has parsed into it, outlives this call.
void Register(CLI::App& app, int& exitCode, CarvingMode mode, const char* name, const char* help) {
    auto args = std::make_shared<CarveArgs>();
    auto* cmd = app.add_subcommand(name, help);
    cmd->add_option("DEVICE", args->device, "device or disk image")->required();
    auto* part =
        cmd->add_option("--partition", args->partition, "partition number as listed (from 1)")
            ->check(CLI::PositiveNumber);
    auto* start = cmd->add_option("--start", args->start, "first sector of the range");
    auto* end = cmd->add_option("--end", args->end, "last sector of the range");
    // --partition cannot be given with --start or --end. --start and --end are not tied to each
    // other here, so one given alone is left to the flow's check, whose RangeIncomplete CheckWords
    // puts into words.
    part->excludes(start)->excludes(end);
    cmd->add_option("--dest", args->dest, "folder below which the carved files are written")
        ->required();
    cmd->add_flag("--no-thorough", args->noThorough, "run the general pass only");
    cmd->add_flag("--keep-tails", args->keepTails,
                  "write every file up to the next header (or its type's maximum size) instead of "
                  "ending it where its format ends");
    // The delimiter splits one value into several types, so "JPG,PNG" gives two entries; without
    // --types the vector stays empty.
    cmd->add_option("--types", args->types, "only these types, e.g. JPG,PNG (default: all)")
        ->delimiter(',');
    cmd->add_flag("--json", args->json, "print one JSON document");
    // mode is captured by value, so each subcommand runs its own kind of search; exitCode is
    // written through the reference with RunCarve's return.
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
