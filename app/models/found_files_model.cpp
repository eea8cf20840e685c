/*
 * Shows a FoundFilesList as a flat list of names with icons from a per-extension cache, telling
 * views of each change that the list's Add and Clear make.
 */
#include "app/models/found_files_model.h"

namespace vos::app {

int FoundFilesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list_.Items().size());
}

QVariant FoundFilesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const QString name = QString::fromStdString(list_.Items()[std::size_t(index.row())]);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return name;
    case Qt::DecorationRole:
        return const_cast<FileIconCache&>(icons_).ForFile(name);
    default:
        return {};
    }
}

FoundFilesList::AddResult FoundFilesModel::Add(const QString& name, bool thorough,
                                               bool stopRequested) {
    const std::size_t before = list_.Items().size();
    // From FoundFilesClearEvery names on, Add may empty the list, so views are reset rather than
    // told of one new row.
    if (before >= FoundFilesClearEvery) { // emptied first (or, while stopping, left as it is)
        beginResetModel();
        const auto result = list_.Add(name.toStdString(), thorough, stopRequested);
        endResetModel();
        return result;
    }
    // Otherwise the new name lands at the end, row `before`, and the insert notice must bracket
    // the Add.
    const int row = static_cast<int>(before);
    beginInsertRows({}, row, row);
    const auto result = list_.Add(name.toStdString(), thorough, stopRequested);
    endInsertRows();
    return result;
}

void FoundFilesModel::Clear() {
    beginResetModel();
    list_.Clear();
    endResetModel();
}

} // namespace vos::app
