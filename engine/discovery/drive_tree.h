// A toolkit-free model of the drive tree: items with a text, an image, an optional colour and
// children, in insertion order. The desktop program shows it; the CLI prints it; tests inspect it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vos {

using DriveItemId = std::int32_t;
inline constexpr DriveItemId NoDriveItem = -1;

// Images of the tree: 0 computer, 1 volume group, 2 partition or volume, 3 disk or disk group.
enum DriveImage : int {
    ImageComputer = 0,
    ImageVolumeGroup = 1,
    ImagePartition = 2,
    ImageDisk = 3
};

// Colour of partitions found by the lost partition search (dark green).
inline constexpr std::uint32_t FoundPartitionColour = 0x008000;

struct DriveItem {
    std::string text;
    int image = 0;
    int selectedImage = 0;
    DriveItemId parent = NoDriveItem;
    std::vector<DriveItemId> children;
    std::optional<std::uint32_t> colour; // RGB; none means the default colour
    bool expanded = false;
    // False for items shown for information only (a partition that no search reads): they cannot
    // be selected, and `note` says why.
    bool selectable = true;
    std::string note;
};

class DriveTree {
public:
    // Inserts an item as the last child of `parent` (NoDriveItem for a root) and returns it.
    DriveItemId Insert(DriveItemId parent, std::string text, int image, int selectedImage);
    DriveItemId Insert(DriveItemId parent, std::string text, int image) {
        return Insert(parent, std::move(text), image, image);
    }
    void Clear() {
        items_.clear();
        roots_.clear();
    }

    bool Valid(DriveItemId id) const {
        return id >= 0 && static_cast<std::size_t>(id) < items_.size();
    }
    const DriveItem& Item(DriveItemId id) const { return items_.at(static_cast<std::size_t>(id)); }
    DriveItem& Item(DriveItemId id) { return items_.at(static_cast<std::size_t>(id)); }
    const std::string& Text(DriveItemId id) const { return Item(id).text; }
    DriveItemId Parent(DriveItemId id) const { return Valid(id) ? Item(id).parent : NoDriveItem; }
    const std::vector<DriveItemId>& Children(DriveItemId id) const { return Item(id).children; }
    bool HasChildren(DriveItemId id) const { return Valid(id) && !Item(id).children.empty(); }
    // True when `id` has a child that can be selected (a disk showing a partition to search).
    bool HasSelectableChildren(DriveItemId id) const;
    const std::vector<DriveItemId>& Roots() const { return roots_; }
    std::size_t Size() const { return items_.size(); }

    // First child of `parent` (or root when parent is NoDriveItem) with exactly this text.
    DriveItemId FindChild(DriveItemId parent, const std::string& text) const;
    void Expand(DriveItemId id) {
        if (Valid(id)) Item(id).expanded = true;
    }
    void SetImages(DriveItemId id, int image, int selectedImage);
    void SetColour(DriveItemId id, std::optional<std::uint32_t> colour) {
        if (Valid(id)) Item(id).colour = colour;
    }
    // Orders the children of `id` by their texts (byte order).
    void SortChildren(DriveItemId id);
    // Number of steps from `id` up to its root (0 for a root, -1 for no item).
    int Depth(DriveItemId id) const;

private:
    std::vector<DriveItem> items_;
    std::vector<DriveItemId> roots_;
};

} // namespace vos
