// vosterine drives [--image PATH]... [--json]: the drive tree (removable disks with their
// partitions, removable volumes) with every item's properties rows. Disks whose partition table
// gives nothing are searched for lost partitions (Standard mode) as the tree does when it is built.
#include <cstdio>
#include <fmt/format.h>
#include <iostream>

#include "cli/cli_texts.h"
#include "cli/command.h"
#include "cli/common.h"
#include "cli/drive_list.h"
#include "engine/discovery/selection.h"

namespace vos::cli {
namespace {

// Builds the removable-drive tree, searches disks whose partition table gives nothing for lost
// partitions, and prints the tree as JSON or as indented text. RunDrives opens every --image path
// first, so a bad path fails before any tree is built. ItemJson then walks the tree from its root
// item and attaches each item's properties, which ItemRows finds by matching the item's id against
// the context's disks, their partitions and volumes. PrintItem reads that same JSON back, so the
// text output and --json come from one set of data.
struct DrivesArgs {
    std::vector<std::string> images;
    bool json = false;
};

// Keeps the rows in their given order, each as a name/value pair.
Json RowsJson(const std::vector<PropertyRow>& rows) {
    Json out = Json::array();
    for (const auto& r : rows) out.push_back({{"name", r.name}, {"value", r.value}});
    return out;
}

// Returns no rows when no disk, partition or volume owns the item, and ItemJson then leaves out
// "properties". Partitions are looked up only under the disk whose item is this item's parent,
// unreadable ones before listed ones.
std::vector<PropertyRow> ItemRows(const DriveContext& c, DriveItemId item) {
    const DriveItemId parent = c.tree.Parent(item);
    for (const auto& d : c.disks) {
        if (d.item == item) return DiskPropertyRows(d.info);
        if (d.item == parent) {
            // Bounded by both vectors, so an id list and a partition list of different lengths are
            // never indexed past either end.
            for (std::size_t i = 0; i < d.otherItems.size() && i < d.partitions.Others.size(); ++i)
                if (d.otherItems[i] == item)
                    return OtherPartitionPropertyRows(d.info.Number, d.partitions.Others[i]);
            // Listed partitions stop at MaxListedPartitions even when PartitionCount is larger.
            for (int i = 0; i < d.partitions.PartitionCount && i < MaxListedPartitions; ++i)
                if (d.partitions.Entries[static_cast<std::size_t>(i)].TreeItem == item)
                    return PartitionPropertyRows(d.info.Number, i, d.partitions, c.kind);
        }
    }
    for (const auto& v : c.volumes)
        if (v.item == item) return VolumePropertyRows(v.info);
    return {};
}

// Recurses through the children, so the JSON nests as deeply as the tree does.
Json ItemJson(const DriveContext& c, DriveItemId item) {
    const DriveItem& it = c.tree.Item(item);
    Json out = {{"text", it.text}, {"image", it.image}};
    if (it.colour) {
        // Six upper-case hex digits, zero-padded: a colour of 0xFF8000 gives "#FF8000" and 0x80
        // gives "#000080".
        out["colour"] = fmt::format("#{:06X}", static_cast<unsigned>(*it.colour));
        out["found"] = true;
    }
    for (const auto& d : c.disks) {
        if (d.item == item) {
            out["path"] = d.info.Path;
            if (d.info.OpenError != 0)
                out["error"] = DescribeOpenError(d.info.Path, d.info.OpenError);
        }
        // A partition no search reads: its type and why, as `partitions` words them.
        for (std::size_t i = 0; i < d.otherItems.size() && i < d.partitions.Others.size(); ++i)
            if (d.otherItems[i] == item) {
                out["type"] = d.partitions.Others[i].Type;
                out["searched"] = false;
                out["reason"] = d.partitions.Others[i].Reason;
            }
    }
    for (const auto& v : c.volumes)
        if (v.item == item) out["path"] = v.info.VolumePath;
    const auto rows = ItemRows(c, item);
    if (!rows.empty()) out["properties"] = RowsJson(rows);
    Json children = Json::array();
    for (DriveItemId child : it.children) children.push_back(ItemJson(c, child));
    if (!children.empty()) out["children"] = std::move(children);
    return out;
}

// Each level is indented two spaces, so an item at depth 3 starts after six spaces and its
// property rows after twelve.
void PrintItem(const Json& item, int depth) {
    const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
    // An unsearched partition carries "reason", so it prints its type and the reason in place of
    // its tree text.
    if (item.contains("reason"))
        PrintLine("{}{}{}", indent, item["type"].get<std::string>(),
                  fmt::format(CliNotSearchedFormat, item["reason"].get<std::string>()));
    else
        std::printf("%s%s%s\n", indent.c_str(), item["text"].get<std::string>().c_str(),
                    item.value("found", false) ? CliFoundMark : "");
    if (item.contains("error"))
        std::printf("%s    ! %s\n", indent.c_str(), item["error"].get<std::string>().c_str());
    if (item.contains("properties"))
        for (const auto& r : item["properties"])
            std::printf("%s      %-28s %s\n", indent.c_str(), r["name"].get<std::string>().c_str(),
                        r["value"].get<std::string>().c_str());
    if (item.contains("children"))
        for (const auto& child : item["children"]) PrintItem(child, depth + 1);
}

int RunDrives(const DrivesArgs& args) {
    // A wrong --image path is bad input, not a disk to show.
    for (const auto& image : args.images) OpenMedium(image);
    const DriveSources sources = CliDriveSources(args.images);
    DriveContext c;
    // Partition-less disks are searched only when the tree holds some medium.
    BuildDriveTree(c, SearchKind::Basic, sources);
    Json messages = Json::array();
    if (!NoMedia(c)) {
        TerminalProgress progress;
        for (const auto& r : SearchDisksWithoutPartitions(c, sources.open, progress))
            messages.push_back(r.message);
        progress.Finish();
    }
    // Rooted at the tree's top item, so every disk and volume appears as one of its descendants.
    Json out = {
        {"tree", ItemJson(c, c.myComputer)}, {"noMedia", NoMedia(c)}, {"messages", messages}};
    if (NoMedia(c)) out["notice"] = MsgNoDeviceTitle;
    if (args.json) {
        PrintJson(out);
        return ExitOk;
    }
    PrintItem(out["tree"], 0);
    // The search messages follow the tree, one per line.
    for (const auto& m : messages) std::printf("%s\n", m.get<std::string>().c_str());
    if (NoMedia(c)) std::printf("%s\n%s\n", MsgNoDeviceTitle, CliConnectAMedium);
    return ExitOk;
}

const CommandRegistration registration(10, [](CLI::App& app, int& exitCode) {
    auto args = std::make_shared<DrivesArgs>();
    auto* cmd = app.add_subcommand(
        "drives", "list removable disks, their partitions and volumes, with their properties");
    cmd->add_option("--image", args->images,
                    "a disk image to list as a removable disk (repeatable)");
    cmd->add_flag("--json", args->json, "print one JSON document");
    cmd->callback([args, &exitCode] { exitCode = RunDrives(*args); });
});

} // namespace
} // namespace vos::cli
