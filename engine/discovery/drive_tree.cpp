/*
 * Implements the drive tree model over one flat item vector, where an item's id is its index; each
 * item keeps its parent and an ordered list of child ids, and parentless items go into the root
 * list. Insert is the only place ids are made, and it only accepts a parent that already exists,
 * so a parent's id is always smaller than any of its children's.
 */
#include "engine/discovery/drive_tree.h"

#include <algorithm>

namespace vos {

DriveItemId DriveTree::Insert(DriveItemId parent, std::string text, int image, int selectedImage) {
    // The new id is the index the item is about to take. This holds only because items are
    // appended, and are removed only all at once by Clear.
    const auto id = static_cast<DriveItemId>(items_.size());
    DriveItem item;
    item.text = std::move(text);
    item.image = image;
    item.selectedImage = selectedImage;
    // Any invalid parent id makes the item a root, not only NoDriveItem: Insert(99, ...) on a
    // three-item tree adds a fourth root.
    item.parent = Valid(parent) ? parent : NoDriveItem;
    items_.push_back(std::move(item));
    if (Valid(parent))
        Item(parent).children.push_back(id);
    else
        roots_.push_back(id);
    return id;
}

DriveItemId DriveTree::FindChild(DriveItemId parent, const std::string& text) const {
    const auto& list = Valid(parent) ? Item(parent).children : roots_;
    for (DriveItemId c : list)
        if (Item(c).text == text) return c;
    return NoDriveItem;
}

bool DriveTree::HasSelectableChildren(DriveItemId id) const {
    if (!Valid(id)) return false;
    return std::any_of(Item(id).children.begin(), Item(id).children.end(),
                       [this](DriveItemId c) { return Item(c).selectable; });
}

void DriveTree::SetImages(DriveItemId id, int image, int selectedImage) {
    if (!Valid(id)) return;
    Item(id).image = image;
    Item(id).selectedImage = selectedImage;
}

void DriveTree::SortChildren(DriveItemId id) {
    if (!Valid(id)) return;
    auto& list = Item(id).children;
    // A stable sort keeps children with equal texts in their insertion order.
    std::stable_sort(list.begin(), list.end(),
                     [this](DriveItemId a, DriveItemId b) { return Item(a).text < Item(b).text; });
}

int DriveTree::Depth(DriveItemId id) const {
    if (!Valid(id)) return -1;
    int depth = 0;
    // Parents always have smaller ids, so the walk ends; the bound guards a corrupted model.
    for (DriveItemId p = Parent(id); p != NoDriveItem && depth <= static_cast<int>(items_.size());
         p = Parent(p))
        ++depth;
    return depth;
}

} // namespace vos
