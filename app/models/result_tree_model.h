// The folder tree of a result ("Root" and the recovered folders) as a Qt item model with the
// check boxes and per-item colours of the result tree view. Checking an item sets its whole
// branch; its ancestors become checked when all their children are checked, unchecked when none
// is, and partly checked otherwise.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QFont>
#include <unordered_map>
#include <vector>

#include "engine/results/item_model.h"

namespace vos::app {

class ResultTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using QAbstractItemModel::QAbstractItemModel;

    // Shows `tree` (not owned; nullptr shows nothing). Every item starts with `initial`.
    void SetTree(const ResultTree* tree, Qt::CheckState initial = Qt::Unchecked);
    QModelIndex IndexOf(TreeHandle node) const;
    static TreeHandle NodeOf(const QModelIndex& index);

    Qt::CheckState CheckState(TreeHandle node) const;
    // Sets `node` and its branch to `state` and updates its ancestors.
    void SetCheckState(TreeHandle node, Qt::CheckState state);
    // The folders whose box is checked (partly checked ones are not listed).
    std::vector<TreeHandle> CheckedNodes() const;

    struct ColourFont {
        QColor colour;
        QFont font;
    };
    void SetItemColourFont(TreeHandle node, ColourFont look);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void CheckStateChanged(quint64 node);

private:
    const std::vector<TreeHandle>& ChildrenOf(TreeHandle node) const;
    void SetBranch(TreeHandle node, Qt::CheckState state);
    void Changed(TreeHandle node);

    const ResultTree* tree_ = nullptr;
    std::vector<TreeHandle> topLevel_;
    std::unordered_map<TreeHandle, Qt::CheckState> checks_;
    std::unordered_map<TreeHandle, ColourFont> looks_;
    Qt::CheckState initial_ = Qt::Unchecked;
};

} // namespace vos::app
