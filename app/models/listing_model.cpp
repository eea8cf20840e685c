/*
 * Shows rows of a ListingRow vector it does not own as a table whose columns follow the plain or
 * deep headings. ListingSortModel orders rows by the SortKeyRole value each cell gives, and
 * SortToggle decides the order each header click asks for.
 */
#include "app/models/listing_model.h"

#include <QColor>

namespace vos::app {

void ListingModel::SetRows(const std::vector<ListingRow>* rows) {
    beginResetModel();
    // The vector must stay alive until the next SetRows; later changes to it are shown only when
    // this is called again.
    rows_ = rows;
    endResetModel();
}

const ListingRow* ListingModel::Row(int row) const {
    if (!rows_ || row < 0 || static_cast<std::size_t>(row) >= rows_->size()) return nullptr;
    return &(*rows_)[static_cast<std::size_t>(row)];
}

int ListingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
}

void ListingModel::SetDeepColumns(bool deep) {
    beginResetModel();
    // Deep columns change the headings and possibly their count, so views are reset.
    deep_ = deep;
    endResetModel();
}

const std::vector<std::string>& ListingModel::Headings() const {
    return deep_ ? FolderListing::DeepHeadings() : FolderListing::Headings();
}

int ListingModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(Headings().size());
}

QVariant ListingModel::data(const QModelIndex& index, int role) const {
    const ListingRow* r = Row(index.row());
    if (!r) return {};
    if (index.column() < 0 || index.column() >= int(Headings().size())) return {};
    const auto column = static_cast<ListingColumn>(index.column());
    const QString text = QString::fromStdString(r->Cell(column));
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return text;
    case Qt::DecorationRole:
        if (column != ListingColumn::Name) return {};
        // The name cell's icon is looked up from its text, so files match by their extension.
        return r->isFolder ? icons_.ForFolder() : icons_.ForFile(text);
    case SortKeyRole:
        // Folders sort as size 0.
        if (column == ListingColumn::Size) return qulonglong(r->isFolder ? 0 : r->sizeBytes);
        return text;
    case Qt::TextAlignmentRole:
        return column == ListingColumn::Size ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                             : QVariant();
    case Qt::ForegroundRole:
        // Deleted rows are drawn in a fixed colour.
        return r->deleted ? QVariant(QColor(160, 0, 0)) : QVariant();
    default:
        return {};
    }
}

QVariant ListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    const auto& headings = Headings();
    if (orientation != Qt::Horizontal || section < 0 ||
        static_cast<std::size_t>(section) >= headings.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString::fromStdString(headings[static_cast<std::size_t>(section)]);
    return {};
}

bool ListingSortModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    const QVariant a = left.data(SortKeyRole), b = right.data(SortKeyRole);
    // Keys compare as numbers only when both are numbers: sizes 9 and 10 order 9 first, where text
    // would put "10" first. Every other column compares text, ignoring case.
    if (a.typeId() == QMetaType::ULongLong && b.typeId() == QMetaType::ULongLong)
        return a.toULongLong() < b.toULongLong();
    return QString::compare(a.toString(), b.toString(), Qt::CaseInsensitive) < 0;
}

Qt::SortOrder SortToggle::Click(int column) {
    // Clicking column 3 gives ascending, column 3 again descending, then column 5 ascending.
    if (column == column_)
        order_ = order_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else
        order_ = Qt::AscendingOrder;
    column_ = column;
    return order_;
}

} // namespace vos::app
