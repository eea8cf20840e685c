// The found-files list of the Video and Signature searches as a toolkit-free model. The list is
// emptied every 2000 files to keep a long scan fast; GeneralFound and ThoroughFound count the
// listed files of each pass, so that an item's index tells which pass folder holds its file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/carving/carving_search.h"

namespace vos {

inline constexpr std::size_t FoundFilesClearEvery = 2000;
inline constexpr const char* MsgClearingFoundFiles = "Clearing recovered file window...";
inline constexpr const char* MsgFoundFilesClearedNote =
    "To maintain the speed of recovery, recovered file window is cleared after every 2000 files.";

class FoundFilesList {
public:
    enum class AddResult {
        Listed,            // appended
        ClearedThenListed, // the list was emptied first (the front end shows its notice)
        NotListed,         // the list was full while a stop was requested: the file is not listed
    };

    // Adds a finished file of the general or the thorough pass.
    AddResult Add(std::string fileName, bool thorough, bool stopRequested);

    // The output path of list item `index`: the General folder while index + 1 is not above
    // GeneralFound, else the Omitted folder. Empty when there is no such item.
    std::filesystem::path PathOfItem(std::size_t index, const CarvingSearch& search,
                                     const std::filesystem::path& destination) const;

    const std::vector<std::string>& Items() const { return items_; }
    std::uint64_t GeneralFound() const { return generalFound_; }
    std::uint64_t ThoroughFound() const { return thoroughFound_; }
    void Clear();

private:
    std::vector<std::string> items_;
    std::uint64_t generalFound_ = 0;
    std::uint64_t thoroughFound_ = 0;
};

} // namespace vos
