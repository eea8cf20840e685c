/*
 * Keeps the extension rows in one vector and compares them with ASCII-only case folding. Find is a
 * linear, case-insensitive search, and CheckOnly builds on it: it clears every check mark, then
 * checks each named row and collects the names that match nothing. Insert clamps its index, so an
 * out-of-range position puts the row at the nearest end. The row accessors ignore indices outside
 * the list.
 */
#include "engine/carving/extension_list.h"

#include <algorithm>

namespace vos {

namespace {
// Only the letters a to z change; every other byte, including the bytes of UTF-8 text, passes
// through unchanged.
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

std::string ToUpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

int ExtensionList::Find(std::string_view extension) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (EqualsIgnoreCase(rows_[i].extension, extension)) return static_cast<int>(i);
    return -1;
}

int ExtensionList::Insert(int index, std::string extension, std::string description) {
    // An index of -3 becomes 0 and an index of 99 on a 5-row list becomes 5, an append; the
    // returned index is where the row landed.
    const int at = std::clamp(index, 0, Size());
    rows_.insert(rows_.begin() + at,
                 ExtensionRow{std::move(extension), std::move(description), true});
    return at;
}

void ExtensionList::SetChecked(int row, bool checked) {
    if (row >= 0 && row < Size()) rows_[static_cast<std::size_t>(row)].checked = checked;
}

bool ExtensionList::IsChecked(int row) const {
    return row >= 0 && row < Size() && rows_[static_cast<std::size_t>(row)].checked;
}

void ExtensionList::SetAll(bool checked) {
    for (auto& r : rows_) r.checked = checked;
}

std::vector<std::string> ExtensionList::CheckOnly(const std::vector<std::string>& extensions) {
    // Clearing first means that the order of the names and any repeats among them do not matter,
    // and an empty list leaves every row unchecked.
    UncheckAll();
    std::vector<std::string> unknown;
    for (const auto& e : extensions) {
        std::string_view name = e;
        // Only one dot is removed, so ".jpg" finds the row "JPG"; an unknown name is returned as
        // given, dot included.
        if (!name.empty() && name.front() == '.') name.remove_prefix(1);
        const int row = Find(name);
        if (row < 0)
            unknown.push_back(e);
        else
            SetChecked(row, true);
    }
    return unknown;
}

int ExtensionList::CheckedCount() const {
    return static_cast<int>(
        std::count_if(rows_.begin(), rows_.end(), [](const auto& r) { return r.checked; }));
}

} // namespace vos
