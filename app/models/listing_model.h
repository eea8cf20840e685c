// The listing of the selected folder as a Qt table model: "Name" (with the file type's icon),
// "Type", "Size", "Date", "Time" and the debug columns that the list keeps hidden. Rows are
// read from the engine's FolderListing, never copied.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <vector>

#include "app/models/file_icons.h"
#include "engine/results/item_model.h"

namespace vos::app {

// Role whose value orders a cell: an integer for number columns, else the text.
inline constexpr int SortKeyRole = Qt::UserRole + 1;

class ListingModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The engine's listing columns, numbered as the view's sections.
    static constexpr int Column(ListingColumn column) { return static_cast<int>(column); }
    static constexpr int FirstHiddenColumn = static_cast<int>(FirstHiddenListingColumn);

    using QAbstractTableModel::QAbstractTableModel;
    // Shows `rows` (not owned; nullptr shows nothing) after they changed.
    void SetRows(const std::vector<ListingRow>* rows);
    const ListingRow* Row(int row) const;
    FileIconCache& Icons() { return icons_; }
    // Deep Search's headings of the hidden columns, and its "FILE_SYS" column.
    void SetDeepColumns(bool deep);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const std::vector<std::string>& Headings() const;
    const std::vector<ListingRow>* rows_ = nullptr;
    bool deep_ = false;
    mutable FileIconCache icons_;
};

// Sorts by SortKeyRole: numbers as numbers, texts without regard to case.
class ListingSortModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// The order a header click gives: the same column again reverses it, another column starts
// ascending.
class SortToggle {
public:
    Qt::SortOrder Click(int column);
    int Column() const { return column_; }

private:
    int column_ = -1;
    Qt::SortOrder order_ = Qt::AscendingOrder;
};

} // namespace vos::app
