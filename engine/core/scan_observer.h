// How long operations report to whoever runs them: status texts, the sector being read, counts,
// progress and messages. The GUI forwards these to its widgets, the CLI draws a bar on stderr,
// tests record them. Every method has an empty default so an observer overrides only what it shows.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/core/progress.h"

namespace vos {

enum class Outcome {
    Completed,   // ran to its end
    Stopped,     // the stop flag was raised; partial results are kept
    DeviceError, // the medium could not be opened or disappeared
};

class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // A status line ("Searching FAT Directories...", "Calculating Partition Params: ").
    virtual void OnStatus(std::string_view /*text*/) {}
    // The sector being examined and the last one of the range.
    virtual void OnSector(std::uint64_t /*current*/, std::uint64_t /*end*/) {}
    // A bar changed; `bar` names which one when an operation drives several (0 is the main one).
    virtual void OnProgress(int /*bar*/, const ProgressBar& /*state*/) {}
    // A named counter changed ("Folders", "Files", a file type...).
    virtual void OnCount(std::string_view /*what*/, std::uint64_t /*value*/) {}
    // A message for the user; the operation goes on or ends as it says.
    virtual void OnMessage(std::string_view /*text*/) {}
};

// An observer that shows nothing.
inline ScanObserver& NullObserver() {
    static ScanObserver none;
    return none;
}

} // namespace vos
