// Runs Photo Search through its windows without a person, for benchmarks and smoke runs: opens the
// dialog on a disk image, selects the image's disk, presses "Next", fills the destination, presses
// "Next" and waits until the scan has ended and every thumbnail is shown. The windows are the real
// ones (under any Qt platform, offscreen included).
#pragma once

#include <QString>

namespace vos::app {

struct ScriptedPhotoSearch {
    QString image;
    QString destination;
    bool thorough = true;
};

// Prints one line ("thumbnails N, files M") and returns 0 when every carved picture got its
// thumbnail, 1 otherwise or when a page refused to go on (its message is printed).
int RunScriptedPhotoSearch(const ScriptedPhotoSearch& run);

} // namespace vos::app
