// What a search window's result views work on, whichever search made the results: the folder
// listing, opening a listed file, and saving, with the save's progress. Basic Search answers
// through its flow; Deep Search through its search's results.
#pragma once

#include <QString>
#include <cstddef>

#include "app/bridge/qt_save_progress.h"
#include "engine/core/user_prompts.h"
#include "engine/output/extraction.h"
#include "engine/output/save_items.h"
#include "engine/results/folder_listing.h"
#include "engine/results/search_context.h"

namespace vos::app {

enum class ResultsEffect { None, Started };

class ResultsBackend {
public:
    virtual ~ResultsBackend() = default;
    // The results shown, or nullptr (drive page, scan running).
    virtual SearchContext* Results() = 0;
    // Lists folder `node` into Listing(); called on a worker. False when refused.
    virtual bool ListFolder(TreeHandle node) = 0;
    virtual const FolderListing& Listing() const = 0;
    // Opens listing row `row` (a file: copied and handed to the desktop); called on a worker.
    virtual bool OpenRow(std::size_t row) = 0;
    // Save of `items` (none: the whole tree), asked and checked on the window's thread; Started
    // when the save runs on its worker, reporting to SaveProgress().
    virtual ResultsEffect Save(const SaveSelection& items) = 0;
    virtual ExtractionControl& SaveControl() = 0;
    virtual QtSaveProgress& SaveProgress() = 0;
    virtual QString SaveDestination() const = 0;
};

} // namespace vos::app
