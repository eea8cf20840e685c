/*
 * Converts Deep search table rows to and from the decimal text cells the recovery log stores, and
 * numbers drive table rows as they are appended. Cell and Number are the two directions for one
 * optional number. AppendDiskPartitions goes through Append, so the numbering stays continuous.
 */
#include "engine/deep/deep_tables.h"

#include <algorithm>

namespace vos {
namespace {

// An empty optional gives an empty cell, and Number reads that back as empty, so the round trip
// keeps it.
std::string Cell(const std::optional<std::uint64_t>& v) {
    return v ? std::to_string(*v) : std::string();
}

// Unlike ParseSectorEdit it does not trim, so a cell with a space reads as empty. More than 20
// digits or a value above 2^64-1 also reads as empty.
std::optional<std::uint64_t> Number(const std::string& s) {
    if (s.empty() || s.size() > 20) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (~0ULL - d) / 10) return std::nullopt; // beyond 64 bits
        v = v * 10 + d;
    }
    return v;
}

} // namespace

// The heading order matches the indexes used by Cells and FromCells; changing one means changing
// all three.
const std::array<std::string, 12>& FatFileSystemRow::Headings() {
    static const std::array<std::string, 12> h = {
        "Sector",        "SPF",      "SPC",       "Root Sectors", "Root Start", "Reserve Sectors",
        "Cluster0Start", "firstFAT", "secondFAT", "TotalSectors", "PartType",   "End Sector"};
    return h;
}

std::array<std::string, 12> FatFileSystemRow::Cells() const {
    return {Cell(Sector),
            Cell(SPF),
            Cell(SPC),
            Cell(RootSectors),
            Cell(RootStart),
            Cell(ReserveSectors),
            Cell(Cluster0Start),
            Cell(firstFAT),
            Cell(secondFAT),
            Cell(TotalSectors),
            std::string(FileSystemName(PartType)),
            Cell(EndSector)};
}

// Never fails: each unreadable cell becomes an empty optional on its own, and the other cells are
// still read.
FatFileSystemRow FatFileSystemRow::FromCells(const std::array<std::string, 12>& c) {
    FatFileSystemRow r;
    r.Sector = Number(c[0]);
    r.SPF = Number(c[1]);
    r.SPC = Number(c[2]);
    r.RootSectors = Number(c[3]);
    r.RootStart = Number(c[4]);
    r.ReserveSectors = Number(c[5]);
    r.Cluster0Start = Number(c[6]);
    r.firstFAT = Number(c[7]);
    r.secondFAT = Number(c[8]);
    r.TotalSectors = Number(c[9]);
    r.PartType = ParseFileSystemName(c[10]).value_or(FileSystemKind::None);
    r.EndSector = Number(c[11]);
    return r;
}

const std::array<std::string, 6>& DeepDriveTableRow::Headings() {
    static const std::array<std::string, 6> h = {"Drive",   "Part",  "St_Sec",
                                                 "End_Sec", "Clus0", "Drive_E_Sec"};
    return h;
}

void DeepDriveTable::Append(const std::string& drive, std::uint64_t start, std::uint64_t end,
                            std::uint64_t cluster0Start, std::uint64_t driveEnd) {
    // Part is the row count before the push plus one, so the first row is "1"; rows are never
    // cleared here, so numbering continues across scans.
    rows.push_back({drive, std::to_string(rows.size() + 1), std::to_string(start),
                    std::to_string(end), std::to_string(cluster0Start), std::to_string(driveEnd)});
}

void DeepDriveTable::AppendDiskPartitions(int diskIndex, const std::vector<std::uint64_t>& starts,
                                          const std::vector<std::uint64_t>& ends,
                                          std::uint64_t diskSectors) {
    // Pairs starts and ends by index and stops at the shorter list. Each end is cut to the disk,
    // so an end of 5000 on a 4096-sector disk is stored as 4096, and each start is also stored as
    // the partition's cluster 0.
    for (std::size_t i = 0; i < starts.size() && i < ends.size(); ++i)
        Append(std::to_string(diskIndex), starts[i], std::min(ends[i], diskSectors), starts[i],
               diskSectors);
}

} // namespace vos
