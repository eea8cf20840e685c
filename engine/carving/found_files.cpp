#include "engine/carving/found_files.h"

namespace vos {

FoundFilesList::AddResult FoundFilesList::Add(std::string fileName, bool thorough,
                                              bool stopRequested) {
    if (thorough)
        ++thoroughFound_;
    else
        ++generalFound_;
    AddResult result = AddResult::Listed;
    if (items_.size() >= FoundFilesClearEvery) {
        if (stopRequested) return AddResult::NotListed;
        if (!thorough) {
            generalFound_ -= std::min<std::uint64_t>(generalFound_, FoundFilesClearEvery);
        } else {
            // The emptied list held the general files still counted and thorough ones for the
            // rest: only those thorough files are taken off, so the count never wraps below zero.
            const std::uint64_t generalListed =
                std::min<std::uint64_t>(generalFound_, FoundFilesClearEvery);
            thoroughFound_ -=
                std::min<std::uint64_t>(thoroughFound_, FoundFilesClearEvery - generalListed);
            generalFound_ = 0;
        }
        items_.clear();
        result = AddResult::ClearedThenListed;
    }
    items_.push_back(std::move(fileName));
    return result;
}

std::filesystem::path FoundFilesList::PathOfItem(std::size_t index, const CarvingSearch& search,
                                                 const std::filesystem::path& destination) const {
    if (index >= items_.size()) return {};
    const bool general = index + 1 <= generalFound_;
    const std::string& name = items_[index];
    return search.OutputFolder(destination, !general) / SafeNameComponent(TypeFolderForName(name)) /
           name;
}

void FoundFilesList::Clear() {
    items_.clear();
    generalFound_ = thoroughFound_ = 0;
}

} // namespace vos
