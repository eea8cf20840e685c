// Copies a save's small files ahead of their turn on a second thread. Writing many small files is
// nearly all work in the kernel (creating each file, copying its bytes, naming it); with the copies
// made on one thread and the naming on the saving thread, both cores share it. Everything the user
// sees stays on the saving thread and in order: the conflict questions, the progress, the naming
// of each file (a copy made ahead is an unnamed file until then, and vanishes when not wanted).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/core/file_io.h"
#include "engine/output/extraction.h"

namespace vos {

// Files up to this size are copied ahead; larger ones are copied in their turn, with their byte
// progress and "skip this file".
inline constexpr std::uint64_t PrefetchMaxFileBytes = 1 << 20;
// How far the copies may run ahead of the saving thread: open files, and bytes copied but not yet
// named (room they take in the destination).
inline constexpr std::size_t PrefetchMaxFiles = 64;
inline constexpr std::uint64_t PrefetchMaxBytes = 32 << 20;

// A file copied ahead: its unnamed copy (open, for the saving thread to name or drop) and how the
// copy went.
struct PrefetchedCopy {
    std::unique_ptr<OutputFile> file;
    ExtractStatus status = ExtractStatus::Written;
    std::uint64_t unreadableBytes = 0;
};

class SavePrefetcher {
public:
    // Copies file `index` into `output`; `unreadableBytes` gets the bytes the medium could not
    // give. Called on the prefetch thread with the reader lock held.
    using CopyFunction =
        std::function<ExtractStatus(std::size_t index, OutputFile& output,
                                    ExtractionControl& control, std::uint64_t& unreadableBytes)>;

    // Copies files 0 .. count-1 (those of at most PrefetchMaxFileBytes, by `sizeOf`) into unnamed
    // files made in `folder`, in order. `saveControl` is the save's own: its cancel stops the
    // copies; its "skip this file" reaches a copy only while the saving thread waits for it.
    SavePrefetcher(std::filesystem::path folder, std::size_t count,
                   std::function<std::uint64_t(std::size_t)> sizeOf, CopyFunction copy,
                   ExtractionControl& saveControl);
    // Stops the copies; copies not taken vanish.
    ~SavePrefetcher();
    SavePrefetcher(const SavePrefetcher&) = delete;
    SavePrefetcher& operator=(const SavePrefetcher&) = delete;

    // Called for every file in order, once. The copy of file `index` when it was made ahead;
    // nullopt when the saving thread is to copy it itself (a large file, a file after a copy that
    // failed, or an unnamed file that could not be made), under LockReaders().
    std::optional<PrefetchedCopy> Take(std::size_t index);

    // The file system readers copy one file at a time: the saving thread holds this while it
    // copies a file itself.
    std::unique_lock<std::mutex> LockReaders() { return std::unique_lock(readers_); }

private:
    struct Slot {
        std::size_t index = 0;
        std::optional<PrefetchedCopy> copy; // none: the saving thread copies it
        std::uint64_t bytes = 0;
    };
    void Run(std::stop_token stop);
    void Push(Slot slot);
    bool RoomAgain() const;

    std::filesystem::path folder_;
    std::size_t count_;
    std::function<std::uint64_t(std::size_t)> sizeOf_;
    CopyFunction copy_;
    ExtractionControl& saveControl_;
    ExtractionControl ownControl_; // the copies' own: a failure ahead raises nothing for the save

    std::mutex readers_;
    std::mutex mutex_; // guards everything below
    std::condition_variable_any changed_;
    std::deque<Slot> ready_;
    std::uint64_t bytesAhead_ = 0;
    std::size_t done_ = 0; // files the saving thread is done with (it asks for the next)
    static constexpr std::size_t None = static_cast<std::size_t>(-1);
    std::size_t copying_ = None; // the file being copied ahead
    bool finished_ = false;      // no more copies come
    // Who waits for the other, so each wakes the other only when there is reason to.
    enum class Wait { Nothing, Room, Turn };
    Wait copiesWait_ = Wait::Nothing;
    bool savingThreadWaits_ = false;
    std::jthread worker_; // last: started once everything above is set
};

} // namespace vos
