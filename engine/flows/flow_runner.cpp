/*
 * Names each ButtonEffect, and runs a flow's workers in numbered slots. Launch wraps every work
 * item so that exceptions reach the error sink and the slot's count drops once the work returns.
 * In Threaded mode it joins the slot's previous thread and starts a new jthread. In Inline mode it
 * queues the work, and the first caller drains the queue on its own thread. Running and AnyRunning
 * read the per-slot counts under the mutex, so a slot counts as busy from Launch until its work
 * has returned.
 */
#include "engine/flows/flow_runner.h"

#include <exception>

namespace vos {

const char* ButtonEffectName(ButtonEffect effect) {
    switch (effect) {
    case ButtonEffect::None:
        return "none";
    case ButtonEffect::Started:
        return "started";
    case ButtonEffect::Done:
        return "done";
    case ButtonEffect::Proceed:
        return "proceed";
    case ButtonEffect::CloseDialog:
        return "close dialog";
    case ButtonEffect::ExitProgram:
        return "exit program";
    }
    // Reached only for a value outside the enum, which gets an empty name.
    return "";
}

// Every slot starts with a count of zero and an empty jthread; a slot index passed later must be
// below `slots`.
FlowRunner::FlowRunner(WorkerMode mode, std::size_t slots, ErrorSink onError)
    : mode_(mode), onError_(std::move(onError)), active_(slots, 0), threads_(slots) {}

FlowRunner::~FlowRunner() {
    for (std::jthread& t : threads_)
        if (t.joinable()) t.join();
}

void FlowRunner::Launch(std::size_t slot, Work work) {
    // Finished runs after both catch blocks, so the count drops even when the work throws; a
    // non-standard exception is dropped without reaching the sink.
    auto guarded = [this, slot, w = std::move(work)] {
        // No exception leaves a worker: the flow stays usable and the user is told.
        try {
            w();
        } catch (const std::exception& e) {
            if (onError_) onError_(e.what());
        } catch (...) {
        }
        Finished(slot);
    };
    if (mode_ == WorkerMode::Threaded) {
        if (threads_[slot].joinable()) threads_[slot].join(); // the previous one has ended
        {
            std::lock_guard lock(mutex_);
            // Raised before the thread exists, so Running is already true when Launch returns,
            // even before the worker has begun.
            ++active_[slot];
        }
        threads_[slot] = std::jthread(std::move(guarded));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        ++active_[slot];
        queue_.emplace_back(slot, std::move(guarded));
        if (draining_) return; // runs when the current worker ends
        // This caller becomes the one that drains the queue; a Launch made while it drains only
        // enqueues.
        draining_ = true;
    }
    // The lock is released before next() runs, so a worker can call Launch without deadlock; work
    // queued meanwhile runs in FIFO order on this loop.
    for (;;) {
        Work next;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                draining_ = false;
                return;
            }
            next = std::move(queue_.front().second);
            queue_.pop_front();
        }
        next();
    }
}

void FlowRunner::Finished(std::size_t slot) {
    std::lock_guard lock(mutex_);
    --active_[slot];
}

void FlowRunner::Join(std::size_t slot) {
    if (mode_ != WorkerMode::Threaded) return;
    std::jthread& t = threads_[slot];
    // Joining its own thread from inside a worker would throw, so a worker that calls Join on its
    // own slot returns without waiting.
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

void FlowRunner::JoinInOrder(const std::vector<std::size_t>& order) {
    for (std::size_t slot : order) Join(slot);
}

bool FlowRunner::Running(std::size_t slot) const {
    std::lock_guard lock(mutex_);
    return active_[slot] > 0;
}

bool FlowRunner::AnyRunning() const {
    std::lock_guard lock(mutex_);
    for (int n : active_)
        if (n > 0) return true;
    return false;
}

} // namespace vos
