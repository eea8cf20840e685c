/*
 * Presents a ResultTree it does not own as a one-column tree of checkable folders whose single top
 * row is the tree's root. Check states live in a map of the nodes set since the last SetTree, and
 * every other node reports initial_. Checking a node sets its whole branch, then recomputes each
 * ancestor from its children, so parents read checked, unchecked or partly checked. Per-node
 * colours and fonts are kept beside the checks.
 */
#include "app/models/result_tree_model.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace vos::app {

void ResultTreeModel::SetTree(const ResultTree* tree, Qt::CheckState initial) {
    beginResetModel();
    tree_ = tree;
    initial_ = initial;
    // Checks and looks belong to the old tree's handles, so they are dropped with it.
    checks_.clear();
    looks_.clear();
    topLevel_.clear();
    // A tree without a root shows no rows.
    if (tree_ && tree_->Root() != NoTreeNode) topLevel_.push_back(tree_->Root());
    endResetModel();
}

const std::vector<TreeHandle>& ResultTreeModel::ChildrenOf(TreeHandle node) const {
    // Handles the tree does not know have no children.
    static const std::vector<TreeHandle> none;
    if (node == NoTreeNode) return topLevel_;
    const ResultTree::Node* n = tree_ ? tree_->GetNode(node) : nullptr;
    return n ? n->children : none;
}

TreeHandle ResultTreeModel::NodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<TreeHandle>(index.internalId()) : NoTreeNode;
}

QModelIndex ResultTreeModel::IndexOf(TreeHandle node) const {
    if (!tree_ || !tree_->GetNode(node)) return {};
    const ResultTree::Node* n = tree_->GetNode(node);
    const TreeHandle parentNode =
        (n->parent != NoTreeNode && tree_->GetNode(n->parent)) ? n->parent : NoTreeNode;
    const auto& siblings = ChildrenOf(parentNode);
    for (std::size_t row = 0; row < siblings.size(); ++row)
        if (siblings[row] == node) return createIndex(static_cast<int>(row), 0, quintptr(node));
    return {};
}

QModelIndex ResultTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0 || !tree_) return {};
    const auto& children = ChildrenOf(NodeOf(parent));
    if (static_cast<std::size_t>(row) >= children.size()) return {};
    return createIndex(row, 0, quintptr(children[static_cast<std::size_t>(row)]));
}

QModelIndex ResultTreeModel::parent(const QModelIndex& child) const {
    const TreeHandle node = NodeOf(child);
    const ResultTree::Node* n = tree_ ? tree_->GetNode(node) : nullptr;
    if (!n || n->parent == NoTreeNode) return {};
    return IndexOf(n->parent);
}

int ResultTreeModel::rowCount(const QModelIndex& parent) const {
    if (!tree_ || parent.column() > 0) return 0;
    return static_cast<int>(ChildrenOf(NodeOf(parent)).size());
}

int ResultTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

Qt::CheckState ResultTreeModel::CheckState(TreeHandle node) const {
    const auto it = checks_.find(node);
    // Nodes never set report the state given to SetTree.
    return it == checks_.end() ? initial_ : it->second;
}

QVariant ResultTreeModel::data(const QModelIndex& index, int role) const {
    const TreeHandle node = NodeOf(index);
    const ResultTree::Node* n = tree_ ? tree_->GetNode(node) : nullptr;
    if (!n) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(n->text);
    case Qt::CheckStateRole:
        return CheckState(node);
    case Qt::DecorationRole:
        return QIcon::fromTheme("folder", QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    case Qt::ForegroundRole: {
        const auto it = looks_.find(node);
        return it == looks_.end() || !it->second.colour.isValid() ? QVariant()
                                                                  : QVariant(it->second.colour);
    }
    case Qt::FontRole: {
        const auto it = looks_.find(node);
        return it == looks_.end() ? QVariant() : QVariant(it->second.font);
    }
    default:
        return {};
    }
}

bool ResultTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid()) return false;
    // A click on a partly checked box checks the whole branch.
    auto state = static_cast<Qt::CheckState>(value.toInt());
    if (state == Qt::PartiallyChecked) state = Qt::Checked;
    SetCheckState(NodeOf(index), state);
    return true;
}

Qt::ItemFlags ResultTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void ResultTreeModel::Changed(TreeHandle node) {
    const QModelIndex i = IndexOf(node);
    if (i.isValid()) emit dataChanged(i, i, {Qt::CheckStateRole});
}

void ResultTreeModel::SetBranch(TreeHandle node, Qt::CheckState state) {
    // Depth first without recursion: result trees can be deep.
    std::vector<TreeHandle> pending{node};
    while (!pending.empty()) {
        const TreeHandle h = pending.back();
        pending.pop_back();
        // Only nodes whose state actually changes are written and announced, so a repeated click
        // emits no dataChanged for the branch.
        if (CheckState(h) != state) {
            checks_[h] = state;
            Changed(h);
        }
        for (TreeHandle c : ChildrenOf(h)) pending.push_back(c);
    }
}

void ResultTreeModel::SetCheckState(TreeHandle node, Qt::CheckState state) {
    if (!tree_ || !tree_->GetNode(node)) return;
    SetBranch(node, state);
    // Walks up from the node's parent: each ancestor becomes checked when all its children are,
    // unchecked when none are, else partly checked. A folder with three children, one of them
    // unchecked, turns partly checked.
    for (TreeHandle p = tree_->GetNode(node)->parent; p != NoTreeNode && tree_->GetNode(p);
         p = tree_->GetNode(p)->parent) {
        bool all = true, none = true;
        for (TreeHandle c : ChildrenOf(p)) {
            const Qt::CheckState s = CheckState(c);
            all = all && s == Qt::Checked;
            none = none && s == Qt::Unchecked;
        }
        const Qt::CheckState next = all ? Qt::Checked : none ? Qt::Unchecked : Qt::PartiallyChecked;
        if (CheckState(p) != next) {
            checks_[p] = next;
            Changed(p);
        }
    }
    // Emitted once for the node clicked, after its branch and ancestors are settled.
    emit CheckStateChanged(node);
}

std::vector<TreeHandle> ResultTreeModel::CheckedNodes() const {
    std::vector<TreeHandle> out;
    // Children are pushed in reverse so they pop in display order, giving checked nodes in
    // pre-order, a checked folder before its checked contents.
    std::vector<TreeHandle> pending(topLevel_.rbegin(), topLevel_.rend());
    while (!pending.empty()) {
        const TreeHandle h = pending.back();
        pending.pop_back();
        // A partly checked folder is not listed, only its fully checked descendants.
        if (CheckState(h) == Qt::Checked) out.push_back(h);
        const auto& children = ChildrenOf(h);
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return out;
}

void ResultTreeModel::SetItemColourFont(TreeHandle node, ColourFont look) {
    // The look is kept even for a node not shown; only a shown node's row is repainted.
    looks_[node] = std::move(look);
    const QModelIndex i = IndexOf(node);
    if (i.isValid()) emit dataChanged(i, i, {Qt::ForegroundRole, Qt::FontRole});
}

} // namespace vos::app
