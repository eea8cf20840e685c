// Shared pieces of the subcommands: errors with exit codes, opening media, the partition
// selection options, and the progress bar drawn on a terminal.
#pragma once

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/core/scan_observer.h"
#include "engine/core/sector_source.h"
#include "engine/partitions/partition_params.h"
#include "engine/partitions/partition_table.h"

namespace vos::cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitNothing = 1; // finished with nothing found, or partial failures
inline constexpr int ExitUsage = 2;   // bad usage or unreadable input

// An error that ends the command with a one-line reason on stderr and an exit code.
class CliError : public std::runtime_error {
public:
    CliError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// Prints one line on stdout: a text of the catalogue formatted with `args`, then a newline.
template <typename... Args> void PrintLine(fmt::format_string<Args...> format, Args&&... args) {
    const std::string line = fmt::format(format, std::forward<Args>(args)...) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

// Opens a device or image read-only; throws CliError(2) with what failed and how to fix it.
std::unique_ptr<FileSectorSource> OpenMedium(const std::string& path);

// The words for an open failure of `path` with errno `error`.
std::string DescribeOpenError(const std::string& path, int error);

// --partition N | --start S --end E --fs FS
struct SelectionOptions {
    int partition = 0;
    std::optional<std::uint64_t> start;
    std::optional<std::uint64_t> end;
    std::string fileSystem; // as typed; --fs accepts only the names FileSystemName gives

    FileSystemKind FileSystem() const {
        return ParseFileSystemName(fileSystem).value_or(FileSystemKind::None);
    }
};

void AddSelectionOptions(CLI::App& cmd, SelectionOptions& options);

// The partition the options name on `disk` (the engine resolves it; this words its refusals).
// With neither form given and `allowDefault`, the first listed partition. Throws CliError(2) when
// the options are incomplete or name nothing.
struct ResolvedPartition {
    PartitionSelection selection;
    int number = 0;               // 1-based number in the disk's list; 0 for an explicit range
    DiskPartitionList partitions; // the disk's partition table as walked
    // Not empty when no partition was found and the whole disk is taken, its file system guessed
    // from what this names ("allocation table" or "disk size").
    std::string wholeDiskGuess;
};
ResolvedPartition ResolvePartition(SectorSource& disk, const SelectionOptions& options,
                                   bool allowDefault);

// Draws a progress bar and the status on stderr when stderr is a terminal; silent otherwise.
class TerminalProgress : public ScanObserver {
public:
    TerminalProgress();
    ~TerminalProgress() override;
    void OnStatus(std::string_view text) override;
    void OnProgress(int bar, const ProgressBar& state) override;
    void Finish();

private:
    void Draw();
    bool enabled_;
    bool drawn_ = false;
    std::string status_;
    double fraction_ = 0;
    int lastPermille_ = -1;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// Turns Ctrl-C (and SIGTERM) into the stop of whatever runs while it is alive: a scan stops and
// keeps what it found, a save ends after the current file. A watcher thread takes the signals, so
// no work happens inside a signal handler.
class InterruptWatcher {
public:
    InterruptWatcher();
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;
    // What an interrupt does from now on (nothing when empty).
    void OnInterrupt(std::function<void()> action);
    bool Interrupted() const { return interrupted_; }

private:
    static constexpr int WakeSignal = SIGUSR2;
    void Run();
    sigset_t set_{}, old_{};
    std::atomic<bool> done_{false}, interrupted_{false};
    std::mutex mutex_;
    std::function<void()> action_;
    std::thread thread_;
};

// Prints a JSON document on stdout (one document per command).
using Json = nlohmann::ordered_json;
void PrintJson(const Json& doc);
// True once a command printed its document, or began to stream it (an error after that prints no
// second one).
bool JsonPrinted();
void MarkJsonPrinted();

} // namespace vos::cli

namespace vos {
// A file system appears in JSON by its name ("FAT32"), never as a number.
inline void to_json(cli::Json& j, FileSystemKind kind) {
    j = std::string(FileSystemName(kind));
}
} // namespace vos
