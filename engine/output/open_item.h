// Opening a recovered item of a folder listing: a folder row selects that folder in the result
// tree; a file row is copied into the private temporary folder ("JXN<n>.<ext>") and handed to the
// desktop's opener.
#pragma once

#include "engine/core/user_prompts.h"
#include "engine/output/extraction.h"
#include "engine/output/temporary_copies.h"
#include "engine/results/search_context.h"

namespace vos {

enum class OpenItemResult {
    FolderSelected, // a folder row: `selectFolder` names its node
    Opened,         // the copy was handed to the opener
    NotOpened,      // the copy was made but could not be opened (the message was shown)
    Nothing,        // not a file row, no cluster size, or no temporary folder: nothing happened
};

struct OpenItemOutcome {
    OpenItemResult result = OpenItemResult::Nothing;
    TreeHandle selectFolder = NoTreeNode;
    std::filesystem::path copy;
};

// Opens `row` of a listing of `ctx`. Messages ("Does not exist.", no program to open it) go to
// `prompts`; the opener is run through `runner` (xdg-open when empty).
OpenItemOutcome OpenRecoveredItem(SearchContext& ctx, const ListingRow& row,
                                  TemporaryCopies& copies, UserPrompts& prompts,
                                  const ProgramRunner& runner = {});

} // namespace vos
