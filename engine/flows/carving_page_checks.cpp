/*
 * Checks and lays out the drive and options pages of the Photo, Video and Signature searches.
 * ParseSectorText turns a typed field into a number and CheckDrivePageRange uses it to accept the
 * typed range or to give the message that refuses it. CarvingSummaryRows numbers the summary rows
 * and CarvingModeOf maps a search kind to its carving mode.
 */
#include "engine/flows/carving_page_checks.h"

namespace vos {

// Trims spaces and tabs at both ends, then accepts decimal digits only: " 42\t" gives 42, while "4
// 2" or "-1" gives nothing.
std::optional<std::uint64_t> ParseSectorText(std::string_view text) {
    const auto b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return std::nullopt;
    const auto e = text.find_last_not_of(" \t");
    std::uint64_t v = 0;
    for (char c : text.substr(b, e - b + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Refuses a digit that would carry v*10+d past the largest 64-bit value, so
        // 18446744073709551616 gives nothing instead of wrapping.
        if (v > (~0ULL - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

std::string CheckDrivePageRange(std::string_view startText, std::string_view endText) {
    if (startText.find_first_not_of(" \t") == std::string_view::npos) return MsgEnterStartSector;
    const auto start = ParseSectorText(startText);
    // A field that does not parse, or an end of 0, is refused before end - 1 is taken, since end -
    // 1 would wrap at 0; with an end of 12, a start of 10 passes and a start of 11 is refused.
    const auto end = ParseSectorText(endText);
    // Two sectors at least: the start lies below the end minus one.
    if (!start || !end || *end == 0 || *start >= *end - 1) return MsgEndSectorNotAboveStart;
    return {};
}

std::vector<PropertyRow> CarvingSummaryRows(CarvingMode mode, const CurrentSelection& s) {
    std::vector<PropertyRow> rows{{"1. Search Type : ", InfoFor(mode).summaryEntry}};
    const bool wholeDisk = s.SelectionKind == KindHardDisk;
    // The counter numbers the rows, so a whole disk gets rows 1 to 3, and a partition gets its
    // type as row 2, which moves the range to rows 3 and 4.
    int n = 2;
    if (!wholeDisk)
        rows.push_back({std::to_string(n++) + ". Partition Type : ", s.FileSystemText()});
    rows.push_back({std::to_string(n++) + ". Start Sector : ", std::to_string(s.StartSector)});
    rows.push_back({std::to_string(n++) + ". End Sector : ", std::to_string(s.EndSector)});
    return rows;
}

std::optional<CarvingMode> CarvingModeOf(SearchKind kind) {
    switch (kind) {
    case SearchKind::Photo:
        return CarvingMode::Photo;
    case SearchKind::Video:
        return CarvingMode::Video;
    case SearchKind::Signature:
        return CarvingMode::Signature;
    // Any other search kind has no carving mode.
    default:
        return std::nullopt;
    }
}

} // namespace vos
