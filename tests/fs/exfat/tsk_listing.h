// The Sleuth Kit's listing of a file system (`fls -r -p -l`), as rows the exFAT tests compare with
// what this program reads. The volume's own files ($ALLOC_BITMAP, the label entry, virtual
// entries) are left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace vos::test {

struct TskRow {
    std::uint64_t size = 0;
    bool deleted = false;
    bool directory = false;
};

// Path -> row for the file system at `offset` sectors of `image`.
inline std::map<std::string, TskRow> TskListing(const std::filesystem::path& image,
                                                std::uint64_t offset) {
    std::string out;
    RunCommand("fls -r -p -l -o " + std::to_string(offset) + " '" + image.string() + "'", &out);
    std::map<std::string, TskRow> rows;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream split(line);
        for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
        if (cells.size() < 7) continue;
        const std::string& kind = cells[0];
        const std::string& name = cells[1];
        if (kind.rfind("r/r", 0) != 0 && kind.rfind("d/d", 0) != 0) continue;
        if (name.find('$') != std::string::npos ||
            name.find("(Volume Label Entry)") != std::string::npos)
            continue;
        TskRow row;
        row.directory = kind[0] == 'd';
        row.deleted = kind.find('*') != std::string::npos;
        row.size = std::stoull(cells[6]);
        rows[name] = row;
    }
    return rows;
}

} // namespace vos::test
