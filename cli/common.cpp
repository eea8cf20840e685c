/*
 * Shared command-line helpers: they open a medium and word errno failures, add and resolve the
 * partition selection options, draw a throttled progress bar on stderr, watch for signals on a
 * thread, and print JSON while remembering that it did. Open and resolve failures become CliError
 * with ExitUsage for main to report. A command holds a TerminalProgress and an InterruptWatcher
 * for one scan or save. It installs an interrupt action, runs the work with the progress observer,
 * then clears the action and calls Finish. The jsonPrinted flag lets main skip its error document
 * once a command printed its own.
 */
#include "cli/common.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fmt/format.h>
#include <iostream>
#include <pthread.h>
#include <unistd.h>

#include "cli/cli_texts.h"
#include "engine/flows/search_target.h"

namespace vos::cli {

// EACCES and EPERM share one message. An unlisted errno falls through to the generic text with
// strerror's wording.
std::string DescribeOpenError(const std::string& path, int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return fmt::format(CliOpenPermissionDeniedFormat, path);
    case ENOENT:
        return fmt::format(CliOpenNoSuchFileFormat, path);
    case EISDIR:
        return fmt::format(CliOpenIsFolderFormat, path);
    case ENOMEDIUM:
        return fmt::format(CliOpenNoMediumFormat, path);
    default:
        return fmt::format(CliOpenFailedFormat, path, std::strerror(error));
    }
}

// Returns a source only when it opened and reports at least one sector. An empty medium counts as
// a usage error here.
std::unique_ptr<FileSectorSource> OpenMedium(const std::string& path) {
    int error = 0;
    auto source = FileSectorSource::Open(path, &error);
    if (!source) throw CliError(ExitUsage, DescribeOpenError(path, error));
    if (source->SectorCount() == 0)
        throw CliError(ExitUsage, fmt::format(CliMediumEmptyFormat, path));
    return source;
}

void AddSelectionOptions(CLI::App& cmd, SelectionOptions& o) {
    auto* part = cmd.add_option("--partition", o.partition, "partition number as listed (from 1)")
                     ->check(CLI::PositiveNumber);
    auto* start = cmd.add_option("--start", o.start, "first sector of the range");
    auto* end = cmd.add_option("--end", o.end, "end sector of the range");
    // --partition cannot be combined with --start or --end, and CLI11 rejects the mix at parse
    // time.
    part->excludes(start)->excludes(end);
    cmd.add_option("--fs", o.fileSystem, "file system: FAT12, FAT16, FAT32, NTFS or exFAT")
        ->check(CLI::IsMember({"FAT12", "FAT16", "FAT32", "NTFS", "exFAT"}));
}

// Copies the options into an engine request. allowDefault decides between taking the first
// partition and refusing when nothing is named. Each engine error becomes ExitUsage with its own
// text. NoSuchPartition quotes the number asked for and how many were listed.
ResolvedPartition ResolvePartition(SectorSource& disk, const SelectionOptions& o,
                                   bool allowDefault) {
    TargetRequest request;
    request.partition = o.partition;
    request.start = o.start;
    request.end = o.end;
    request.fileSystem = o.FileSystem();
    const SearchTarget t = ResolveSearchTarget(
        disk, request, allowDefault ? TargetDefault::FirstPartition : TargetDefault::Refuse);
    switch (t.error) {
    case TargetError::None:
        break;
    case TargetError::RangeIncomplete:
        throw CliError(ExitUsage, CliRangeIncomplete);
    case TargetError::RangeInverted:
        throw CliError(ExitUsage, CliRangeInverted);
    case TargetError::NothingNamed:
        throw CliError(ExitUsage, CliNothingNamed);
    case TargetError::NoPartitions:
        throw CliError(ExitUsage, fmt::format(CliNoPartitionsFoundFormat, disk.Name()));
    case TargetError::NoSuchPartition:
        throw CliError(ExitUsage,
                       fmt::format(CliNoSuchPartitionFormat, disk.Name(), o.partition, t.listed));
    }
    return {t.selection, t.number, t.partitions, t.wholeDiskGuess};
}

// Drawing is enabled only when stderr is a terminal, so redirected output gets no escape
// sequences.
TerminalProgress::TerminalProgress() : enabled_(::isatty(STDERR_FILENO) == 1) {}

TerminalProgress::~TerminalProgress() {
    Finish();
}

void TerminalProgress::OnStatus(std::string_view text) {
    status_ = std::string(text);
    // A save names every file it writes: thousands a second. The line is redrawn at most ten
    // times a second for them; a change of the bar draws at once.
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    Draw();
}

void TerminalProgress::OnProgress(int bar, const ProgressBar& state) {
    // Only bar 0 drives the drawn fraction. Other bars are ignored.
    if (bar != 0) return;
    fraction_ = state.Fraction();
    const int permille = static_cast<int>(fraction_ * 1000);
    // Redraws only when the whole permille changes. For example, 0.4561 and 0.4569 both give 456,
    // so the second draws nothing.
    if (permille == lastPermille_) return;
    lastPermille_ = permille;
    Draw();
}

void TerminalProgress::Draw() {
    if (!enabled_) return;
    constexpr int kWidth = 30;
    // With the fraction at 0.5 the 30-column bar has 15 '#' and 15 spaces.
    const int filled = static_cast<int>(fraction_ * kWidth);
    std::string line = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                       std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "] ";
    line += fmt::format("{:5.1f}% ", fraction_ * 100);
    // At most 40 bytes of the status, never cut inside a UTF-8 character.
    std::size_t cut = std::min<std::size_t>(status_.size(), 40);
    if (cut < status_.size())
        while (cut > 0 && (static_cast<unsigned char>(status_[cut]) & 0xC0) == 0x80) --cut;
    line.append(status_, 0, cut);
    // Clearing to the end of the line keeps a shorter status from leaving characters of the
    // previous one.
    line += "\x1b[K";
    std::cerr << line << std::flush;
    drawn_ = true;
    lastDraw_ = std::chrono::steady_clock::now();
}

void TerminalProgress::Finish() {
    // Resetting drawn_ makes a second Finish, as the destructor does, write nothing. It also lets
    // the next OnStatus draw at once.
    if (enabled_ && drawn_) std::cerr << "\r\x1b[K" << std::flush;
    drawn_ = false;
}

InterruptWatcher::InterruptWatcher() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    sigaddset(&set_, WakeSignal);
    // The watcher thread inherits this mask, so the signals stay pending for sigtimedwait instead
    // of taking their default action. The old mask is kept for restoring.
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    thread_ = std::thread([this] { Run(); });
}

InterruptWatcher::~InterruptWatcher() {
    // done_ is set before the wake so the loop sees it on its next check and exits.
    done_ = true;
    pthread_kill(thread_.native_handle(), WakeSignal); // no waiting for the next tick
    thread_.join();
    // The saved mask is restored only after the thread has ended.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void InterruptWatcher::OnInterrupt(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    action_ = std::move(action);
}

void InterruptWatcher::Run() {
    const timespec tick{0, 100'000'000};
    while (!done_) {
        // The 100 ms tick bounds how long done_ can go unseen. Timeouts and errors return -1, and
        // the wake signal carries no interrupt.
        const int sig = sigtimedwait(&set_, nullptr, &tick);
        if (sig <= 0 || sig == WakeSignal) continue;
        // interrupted_ is set even with no action installed, so Interrupted() later tells a user
        // stop apart from other cancels.
        interrupted_ = true;
        std::lock_guard lock(mutex_);
        // The action runs on the watcher thread while mutex_ is held, so an action that calls
        // OnInterrupt would lock the same std::mutex twice.
        if (action_) action_();
    }
}

// Names read from media may hold invalid UTF-8: they are printed with replacement characters.
namespace {
bool jsonPrinted = false;
}

void PrintJson(const Json& doc) {
    jsonPrinted = true;
    std::cout << doc.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
}

bool JsonPrinted() {
    return jsonPrinted;
}

// For commands that stream their document: once marked, main prints no error document after it.
void MarkJsonPrinted() {
    jsonPrinted = true;
}

} // namespace vos::cli
