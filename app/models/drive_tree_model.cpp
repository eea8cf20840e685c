/*
 * Presents a copied DriveTree as a one-column Qt tree. Each model index carries the item id plus
 * one as its internal id, and ItemOf turns it back into an id. The rows under a parent are its
 * children in the tree's order, or the roots under the invisible top. data() and flags() read
 * text, icon, colour, note and selectability from the item.
 */
#include "app/models/drive_tree_model.h"

#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QStyle>

namespace vos::app {
namespace {

// Image numbers other than the three named ones get the hard-disk icon; each theme icon falls back
// to the style's standard one.
QIcon DriveIcon(int image) {
    QStyle* style = QApplication::style();
    switch (image) {
    case ImageComputer:
        return QIcon::fromTheme("computer", style->standardIcon(QStyle::SP_ComputerIcon));
    case ImageVolumeGroup:
        return QIcon::fromTheme("folder", style->standardIcon(QStyle::SP_DirIcon));
    case ImageDisk:
        return QIcon::fromTheme("drive-removable-media",
                                style->standardIcon(QStyle::SP_DriveFDIcon));
    default:
        return QIcon::fromTheme("drive-harddisk", style->standardIcon(QStyle::SP_DriveHDIcon));
    }
}

} // namespace

void DriveTreeModel::Reload(const DriveTree& tree) {
    // The reset makes attached views drop every index they hold, since rows may differ in the new
    // copy.
    beginResetModel();
    tree_ = tree;
    endResetModel();
}

const std::vector<DriveItemId>& DriveTreeModel::ChildrenOf(DriveItemId id) const {
    // NoDriveItem stands for the invisible top, whose children are the roots.
    return id == NoDriveItem ? tree_.Roots() : tree_.Children(id);
}

QModelIndex DriveTreeModel::IndexOf(DriveItemId id) const {
    if (!tree_.Valid(id)) return {};
    const auto& siblings = ChildrenOf(tree_.Parent(id));
    // The row comes from a linear search among the siblings; ItemOf subtracts the added one again,
    // so the two must change together.
    for (std::size_t row = 0; row < siblings.size(); ++row)
        if (siblings[row] == id) return createIndex(static_cast<int>(row), 0, quintptr(id) + 1);
    return {};
}

DriveItemId DriveTreeModel::ItemOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<DriveItemId>(index.internalId() - 1) : NoDriveItem;
}

QModelIndex DriveTreeModel::FindText(const QString& text) const {
    const std::string wanted = text.toStdString();
    // Scans ids in order and compares the UTF-8 text exactly, so among duplicates the lowest id
    // wins.
    for (std::size_t i = 0; i < tree_.Size(); ++i)
        if (tree_.Text(static_cast<DriveItemId>(i)) == wanted)
            return IndexOf(static_cast<DriveItemId>(i));
    return {};
}

QModelIndex DriveTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const DriveItemId parentId = ItemOf(parent);
    // An id the current copy does not hold has no children.
    if (parent.isValid() && !tree_.Valid(parentId)) return {};
    const auto& children = ChildrenOf(parentId);
    if (static_cast<std::size_t>(row) >= children.size()) return {};
    return createIndex(row, 0, quintptr(children[static_cast<std::size_t>(row)]) + 1);
}

QModelIndex DriveTreeModel::parent(const QModelIndex& child) const {
    const DriveItemId id = ItemOf(child);
    if (!tree_.Valid(id)) return {};
    return IndexOf(tree_.Parent(id));
}

int DriveTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    const DriveItemId id = ItemOf(parent);
    if (parent.isValid() && !tree_.Valid(id)) return 0;
    return static_cast<int>(ChildrenOf(id).size());
}

int DriveTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant DriveTreeModel::data(const QModelIndex& index, int role) const {
    const DriveItemId id = ItemOf(index);
    if (!tree_.Valid(id)) return {};
    const DriveItem& item = tree_.Item(id);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return QString::fromStdString(item.text);
    case Qt::DecorationRole:
        return DriveIcon(item.image);
    case Qt::ForegroundRole:
        if (item.colour) {
            const std::uint32_t c = *item.colour;
            // Packed as 0xRRGGBB: 0x336699 gives red 51, green 102 and blue 153. An item with its
            // own colour keeps it even when it cannot be selected.
            return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
        }
        if (!item.selectable)
            return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        if (!item.note.empty()) return QString::fromStdString(item.note);
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags DriveTreeModel::flags(const QModelIndex& index) const {
    const DriveItemId id = ItemOf(index);
    if (!tree_.Valid(id)) return Qt::NoItemFlags;
    if (!tree_.Item(id).selectable) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace vos::app
