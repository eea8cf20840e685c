// What the Photo, Video and Signature Search windows check and show around their pages, without a
// window: the sector range typed on the drive page, and the summary the options page lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/carving/carving_search.h"
#include "engine/discovery/selection.h"

namespace vos {

inline constexpr const char* MsgEnterStartSector =
    "Please enter the \xE2\x80\x98Start Sector\xE2\x80\x99 of the Drive.";

// A sector number as typed in a range field: digits with blanks around them. Nothing for an empty
// text, other characters or a number past 64 bits.
std::optional<std::uint64_t> ParseSectorText(std::string_view text);

// "Next" on the drive page: returns the message that refuses the typed range, or an empty text
// when it may be searched. The start must be given, and lie below the end minus one.
std::string CheckDrivePageRange(std::string_view startText, std::string_view endText);

// The summary of the options page: the search, and for a partition its type, then the range.
std::vector<PropertyRow> CarvingSummaryRows(CarvingMode mode, const CurrentSelection& selection);

// The search of a drive-page mode (Photo, Video, Signature), if it is one.
std::optional<CarvingMode> CarvingModeOf(SearchKind kind);

} // namespace vos
