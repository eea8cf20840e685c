// The extension-selection list of the Video and Signature searches as a toolkit-free model: rows
// of an extension (upper case, no dot) and a description, each with a check box. The desktop
// program shows it; the command line sets the check marks from --types.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vos {

struct ExtensionRow {
    std::string extension;
    std::string description;
    bool checked = true;
};

class ExtensionList {
public:
    // Index of the row whose extension equals `extension` without regard to case; -1 when none.
    int Find(std::string_view extension) const;
    // Inserts a row at `index` (clamped to the list), checked; returns its index.
    int Insert(int index, std::string extension, std::string description);
    void SetChecked(int row, bool checked);
    bool IsChecked(int row) const;
    void CheckAll() { SetAll(true); }
    void UncheckAll() { SetAll(false); }
    void Clear() { rows_.clear(); }
    // Checks exactly the rows named in `extensions` (case ignored, a leading dot allowed) and
    // clears the others. Returns the names that match no row.
    std::vector<std::string> CheckOnly(const std::vector<std::string>& extensions);
    int CheckedCount() const;

    const std::vector<ExtensionRow>& Rows() const { return rows_; }
    int Size() const { return static_cast<int>(rows_.size()); }

private:
    void SetAll(bool checked);
    std::vector<ExtensionRow> rows_;
};

// Case-insensitive equality of two ASCII texts.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string ToUpperAscii(std::string_view text);

} // namespace vos
