// The shape every dialog flow shares: what a pressed button asks of the view, and the runner of
// the flow's workers. A flow decides; its workers (scans, stops, saves, log work) run through one
// FlowRunner, on their own threads in a program or queued on the caller's thread in tests and
// batch sessions, so every step runs in a fixed order there.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/scan_observer.h"
#include "engine/core/user_prompts.h"

namespace vos {

// What pressing a button led to, besides the messages shown.
enum class ButtonEffect {
    None,        // refused or ignored (a message may have been shown)
    Started,     // a worker or a page change began
    Done,        // acted at once (tree rebuilt, results emptied)
    Proceed,     // allowed: the front end carries the action out (a file dialog, then the work)
    CloseDialog, // Back at the drive choice: return to the main window
    ExitProgram, // Close answered Yes: end the program
};
const char* ButtonEffectName(ButtonEffect effect);

// How a flow runs its workers.
enum class WorkerMode {
    Threaded, // each worker on its own std::jthread
    Inline,   // queued and run one after another on the thread that pressed the button; a button
              // pressed from inside a worker (Stop from an observer) runs after that worker ends
};

// Runs workers in numbered slots, one kind of worker per slot: a slot's next worker starts once
// the previous one has ended. No exception leaves a worker; it is passed to `onError`.
class FlowRunner {
public:
    using Work = std::function<void()>;
    using ErrorSink = std::function<void(std::string_view)>;

    FlowRunner(WorkerMode mode, std::size_t slots, ErrorSink onError);
    ~FlowRunner(); // joins every worker: the flow must have asked them to stop first
    FlowRunner(const FlowRunner&) = delete;
    FlowRunner& operator=(const FlowRunner&) = delete;

    WorkerMode Mode() const { return mode_; }

    // Starts `work` in `slot`. Threaded: after joining the slot's previous worker (never call it
    // for a slot from that slot's own worker). Inline: runs it now, or after the worker that is
    // running now when called from inside one or from another thread (a batch session's
    // interrupt), on the thread that runs that worker.
    void Launch(std::size_t slot, Work work);

    // Waits until the worker of `slot` has ended. Threaded only; Inline workers have always
    // ended when their caller gets control back, except the caller's own, which is not waited on.
    void Join(std::size_t slot);
    // Joins the slots in the order given (a worker that joins another slot is joined first).
    void JoinInOrder(const std::vector<std::size_t>& order);

    // True while a worker of `slot` is queued or running.
    bool Running(std::size_t slot) const;
    bool AnyRunning() const;

private:
    void Finished(std::size_t slot);

    const WorkerMode mode_;
    ErrorSink onError_;
    mutable std::mutex mutex_;
    std::vector<int> active_; // queued or running workers per slot
    std::vector<std::jthread> threads_;
    std::deque<std::pair<std::size_t, Work>> queue_;
    bool draining_ = false;
};

// Passes a worker's reports to the flow's view (when there is one); messages become the
// prompts' message boxes.
class ViewObserver : public ScanObserver {
public:
    ViewObserver(UserPrompts& prompts, ScanObserver* view) : prompts_(prompts), view_(view) {}
    void OnStatus(std::string_view text) override {
        if (view_) view_->OnStatus(text);
    }
    void OnSector(std::uint64_t current, std::uint64_t end) override {
        if (view_) view_->OnSector(current, end);
    }
    void OnProgress(int bar, const ProgressBar& state) override {
        if (view_) view_->OnProgress(bar, state);
    }
    void OnCount(std::string_view what, std::uint64_t value) override {
        if (view_) view_->OnCount(what, value);
    }
    void OnMessage(std::string_view text) override { prompts_.ShowMessage(text); }

private:
    UserPrompts& prompts_;
    ScanObserver* view_;
};

} // namespace vos
