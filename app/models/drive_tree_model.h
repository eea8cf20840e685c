// The drive tree of a search dialog as a Qt item model. It shows a copy of the engine's DriveTree
// taken on the window's thread (the tree is small), so a partition search that adds items on its
// worker never races the painting; Reload() takes a new copy when the worker has ended.
#pragma once

#include <QAbstractItemModel>

#include "engine/discovery/drive_tree.h"

namespace vos::app {

class DriveTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using QAbstractItemModel::QAbstractItemModel;

    void Reload(const DriveTree& tree);
    const DriveTree& Tree() const { return tree_; }

    QModelIndex IndexOf(DriveItemId id) const;
    static DriveItemId ItemOf(const QModelIndex& index);
    // The first item with exactly this text, or an invalid index.
    QModelIndex FindText(const QString& text) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Items shown for information only (partitions no search reads) cannot be selected.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const std::vector<DriveItemId>& ChildrenOf(DriveItemId id) const;
    DriveTree tree_;
};

} // namespace vos::app
