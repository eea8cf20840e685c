#include "engine/discovery/drive_tree.h"

namespace vos {

DriveItemId DriveTree::Insert(DriveItemId parent, std::string text, int image, int selectedImage) {
    const auto id = static_cast<DriveItemId>(items_.size());
    DriveItem item;
    item.text = std::move(text);
    item.image = image;
    item.selectedImage = selectedImage;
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

void DriveTree::SetImages(DriveItemId id, int image, int selectedImage) {
    if (!Valid(id)) return;
    Item(id).image = image;
    Item(id).selectedImage = selectedImage;
}

} // namespace vos
