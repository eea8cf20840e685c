#include "engine/output/save_prefetch.h"

#include <chrono>
#include <utility>

namespace vos {

namespace {

// What a copy made ahead may end in and still be handed over as it is. Any other end (the
// destination full or failing, the medium gone) stops the copies ahead: the saving thread copies
// that file again itself, so the save meets the failure in its turn, exactly as without copies
// ahead, and raises what it raises then.
bool HandedOver(ExtractStatus status) {
    switch (status) {
    case ExtractStatus::Written:
    case ExtractStatus::Unreadable:
    case ExtractStatus::Incomplete:
    case ExtractStatus::NoFile:
    case ExtractStatus::NoParameters:
    case ExtractStatus::Stopped: // only by a stop passed on while the saving thread waited
        return true;
    default:
        return false;
    }
}

} // namespace

SavePrefetcher::SavePrefetcher(std::filesystem::path folder, std::size_t count,
                               std::function<std::uint64_t(std::size_t)> sizeOf, CopyFunction copy,
                               ExtractionControl& saveControl)
    : folder_(std::move(folder)), count_(count), sizeOf_(std::move(sizeOf)), copy_(std::move(copy)),
      saveControl_(saveControl), worker_([this](std::stop_token stop) { Run(stop); }) {}

SavePrefetcher::~SavePrefetcher() {
    {
        const std::lock_guard lock(mutex_);
        ownControl_.SaveCancelled = true; // a copy under way ends at its next block
    }
    worker_.request_stop();
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void SavePrefetcher::Push(Slot slot) {
    const std::lock_guard lock(mutex_);
    copying_ = None;
    // A "skip" passed on just as the copy ended applied to nothing: it must not reach the next
    // file.
    ownControl_.SkipCurrentFile = false;
    bytesAhead_ += slot.bytes;
    // The saving thread, waiting, is woken for a batch of copies (or a file it copies itself),
    // and otherwise finds them when its short wait ends.
    const bool wake = !slot.copy || ready_.size() + 1 >= PrefetchMaxFiles / 8;
    ready_.push_back(std::move(slot));
    if (savingThreadWaits_ && wake) changed_.notify_all();
}

bool SavePrefetcher::RoomAgain() const {
    // The copies wait until the saving thread has taken most of what is ready, so the threads
    // wake each other once per batch of files rather than once per file.
    return ready_.size() <= PrefetchMaxFiles / 4 && bytesAhead_ <= PrefetchMaxBytes / 4;
}

void SavePrefetcher::Run(std::stop_token stop) {
    for (std::size_t i = 0; i < count_; ++i) {
        const std::uint64_t size = sizeOf_(i);
        const bool small = size <= PrefetchMaxFileBytes;
        {
            std::unique_lock lock(mutex_);
            // A large file is copied by the saving thread in its turn; nothing after it is copied
            // before, so the destination fills in the same order as without copies ahead.
            if (!small) {
                copiesWait_ = Wait::Turn;
                changed_.wait(lock, stop, [&] { return done_ >= i; });
            } else if (ready_.size() >= PrefetchMaxFiles ||
                       (!ready_.empty() && bytesAhead_ + size > PrefetchMaxBytes)) {
                copiesWait_ = Wait::Room;
                changed_.wait(lock, stop, [&] { return RoomAgain(); });
            }
            copiesWait_ = Wait::Nothing;
            if (stop.stop_requested() || saveControl_.SaveCancelled.load()) break;
            if (small) copying_ = i;
        }
        if (!small) {
            Push({i, std::nullopt, 0});
            std::unique_lock lock(mutex_);
            copiesWait_ = Wait::Turn;
            changed_.wait(lock, stop, [&] { return done_ > i; });
            copiesWait_ = Wait::Nothing;
            continue;
        }
        int error = 0;
        const int fd = CreateUnnamedFile(folder_, error);
        if (fd < 0) {
            Push({i, std::nullopt, 0}); // the saving thread meets the failure in its turn
            break;
        }
        PrefetchedCopy copy;
        copy.file = std::make_unique<OutputFile>(fd, 0);
        bool threw = false;
        {
            const std::lock_guard readers(readers_);
            try {
                copy.status = copy_(i, *copy.file, ownControl_, copy.unreadableBytes);
            } catch (...) {
                threw = true; // copied again in its turn, where the save's caller sees it
            }
        }
        if (threw || !HandedOver(copy.status)) {
            Push({i, std::nullopt, 0});
            break;
        }
        Push({i, std::move(copy), size});
    }
    const std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

std::optional<PrefetchedCopy> SavePrefetcher::Take(std::size_t index) {
    std::unique_lock lock(mutex_);
    if (done_ < index) {
        done_ = index; // the files before are done with (copies of any passed over are dropped)
        if (copiesWait_ == Wait::Turn) changed_.notify_all();
    }
    for (;;) {
        // Copies of files passed over (never asked for) are dropped.
        while (!ready_.empty() && ready_.front().index < index) {
            bytesAhead_ -= ready_.front().bytes;
            ready_.pop_front();
        }
        if (!ready_.empty() && ready_.front().index == index) {
            Slot slot = std::move(ready_.front());
            ready_.pop_front();
            bytesAhead_ -= slot.bytes;
            if (copiesWait_ == Wait::Room && RoomAgain()) changed_.notify_all();
            return std::move(slot.copy);
        }
        if (finished_) return std::nullopt;
        // The file is being copied (or is next): the save's "skip this file" and cancel reach
        // its copy as they would reach the copy made in its turn.
        if (copying_ == index) {
            if (saveControl_.SaveCancelled.load()) ownControl_.SaveCancelled = true;
            if (saveControl_.SkipCurrentFile.exchange(false)) ownControl_.SkipCurrentFile = true;
        }
        savingThreadWaits_ = true;
        changed_.wait_for(lock, std::chrono::milliseconds(2));
        savingThreadWaits_ = false;
    }
}

} // namespace vos
