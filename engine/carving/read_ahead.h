// One background reader, so that the next chunk of a sweep is read while the current one is
// tested and written out. The caller hands it one read at a time and collects the result before
// it touches the source itself, so the source is never used by two threads at once.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/core/sector_source.h"

namespace vos {

class ReadAhead {
public:
    ReadAhead() : thread_([this] { Loop(); }) {}
    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts reading `buffer` from `firstSector` of `source` (which must outlive the read).
    // Must not be called while a read is outstanding.
    void Start(SectorSource& source, std::uint64_t firstSector, MutableByteSpan buffer) {
        {
            std::lock_guard lock(mutex_);
            source_ = &source;
            sector_ = firstSector;
            buffer_ = buffer;
            requested_ = true;
            finished_ = false;
        }
        wake_.notify_all();
    }

    // Waits for the outstanding read and returns its result.
    ReadResult Wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return finished_; });
        return result_;
    }

private:
    void Loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || requested_; });
            if (requested_) {
                requested_ = false;
                SectorSource* source = source_;
                const std::uint64_t sector = sector_;
                const MutableByteSpan buffer = buffer_;
                lock.unlock();
                const ReadResult r = source->Read(sector, buffer);
                lock.lock();
                result_ = r;
                finished_ = true;
                done_.notify_all();
            }
            if (quit_) return;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    SectorSource* source_ = nullptr;
    std::uint64_t sector_ = 0;
    MutableByteSpan buffer_;
    ReadResult result_;
    bool requested_ = false;
    bool finished_ = true;
    bool quit_ = false;
    std::thread thread_; // last: starts after the state above exists
};

} // namespace vos
