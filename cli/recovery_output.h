// Output shared by the commands that rebuild a folder tree (basic, deep, log): the tree and the
// listings as text or JSON, the save below a destination with its summary, the conflict policy
// option, and the Ctrl-C watcher that turns an interrupt into the stop of whatever runs.
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

#include "cli/common.h"
#include "engine/basic/search_context.h"
#include "engine/output/save_items.h"

namespace vos::cli {

// Turns Ctrl-C (and SIGTERM) into the stop of whatever runs: the scan stops and assembles what
// it found, a save ends after the current file. A watcher thread takes the signals, so no work
// happens inside a signal handler.
class InterruptWatcher {
public:
    InterruptWatcher() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, WakeSignal);
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
        thread_ = std::thread([this] { Run(); });
    }
    ~InterruptWatcher() {
        done_ = true;
        pthread_kill(thread_.native_handle(), WakeSignal); // no waiting for the next tick
        thread_.join();
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;
    void OnInterrupt(std::function<void()> action) {
        std::lock_guard lock(mutex_);
        action_ = std::move(action);
    }
    bool Interrupted() const { return interrupted_; }

private:
    static constexpr int WakeSignal = SIGUSR2;
    void Run() {
        const timespec tick{0, 100'000'000};
        while (!done_) {
            const int sig = sigtimedwait(&set_, nullptr, &tick);
            if (sig <= 0 || sig == WakeSignal) continue;
            interrupted_ = true;
            std::lock_guard lock(mutex_);
            if (action_) action_();
        }
    }
    sigset_t set_{}, old_{};
    std::atomic<bool> done_{false}, interrupted_{false};
    std::mutex mutex_;
    std::function<void()> action_;
    std::thread thread_;
};

// The words for an extraction status in JSON output.
const char* StatusText(ExtractStatus s);

// A listing row as JSON.
Json RowJson(const ListingRow& r);

// The tree as nested JSON (folders depth first), with the listing of each folder when asked.
Json FolderJson(SearchContext& ctx, TreeHandle h, bool withFiles, bool parentDeleted);

// The tree as indented text, deleted folders marked.
void PrintTree(SearchContext& ctx);

// The listing of every folder as text.
void PrintListings(SearchContext& ctx);

// "rename", "skip" or "overwrite" as a policy.
ConflictPolicy ConflictPolicyFrom(const std::string& option);

// Throws CliError(2) when `dest` exists and is not a folder.
void CheckSaveDestination(const std::string& dest);

// Saves the whole tree below `dest`, reports each item in `out["save"]` (JSON) or a summary
// line (text), and returns ExitNothing when something was not saved whole, else ExitOk.
int SaveTreeAndReport(SearchContext& ctx, const std::string& dest, ConflictPolicy policy,
                      InterruptWatcher& watcher, bool json, Json& out);

} // namespace vos::cli
