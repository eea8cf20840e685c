// The found-files list of Video and Signature Search as a list model: the names the scan reports,
// each with its type's icon, emptied every 2000 files with the bookkeeping that keeps each item's
// folder (General or Omitted) known.
#pragma once

#include <QAbstractListModel>

#include "app/models/file_icons.h"
#include "engine/carving/found_files.h"

namespace vos::app {

class FoundFilesModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Adds a finished file; see FoundFilesList::Add.
    FoundFilesList::AddResult Add(const QString& name, bool thorough, bool stopRequested);
    void Clear();
    const FoundFilesList& List() const { return list_; }
    FileIconCache& Icons() { return icons_; }

private:
    FoundFilesList list_;
    FileIconCache icons_;
};

} // namespace vos::app
