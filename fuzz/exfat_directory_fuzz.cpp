// Feeds arbitrary bytes to the exFAT reader: as a directory's content and as entry sets at each
// entry of its first 4 KiB, as a boot region, and as a whole small volume (FAT at sector 24, heap
// at sector 32, 512-byte clusters, root at cluster 2) whose tree is walked, whose lost folders
// are looked for and walked in turn, and whose files are read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fs/exfat/exfat_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vos::ByteSpan bytes(data, size);
    vos::ParseExfatDirectory(bytes);
    for (std::size_t at = 0; at + vos::ExfatEntrySize <= size && at < 4096;
         at += vos::ExfatEntrySize)
        vos::ParseExfatEntrySet(bytes, at, vos::ExfatChecksumRule::OrNameHash);
    vos::MemoryImage disk(std::vector<std::uint8_t>(data, data + size));
    vos::ExfatBootSector boot;
    vos::ReadExfatBootRegion(disk, 0, boot);
    vos::ExfatVolume opened(disk, 0, disk.SectorCount());
    if (opened.Open()) opened.WalkTree();

    vos::ExfatBootSector layout;
    layout.BytesPerSectorShift = 9;
    layout.SectorsPerClusterShift = 0;
    layout.NumberOfFats = 1;
    layout.FatOffset = 24;
    layout.FatLength = 8;
    layout.ClusterHeapOffset = 32;
    layout.ClusterCount = 1000;
    layout.VolumeLength = 32 + 1000;
    layout.FirstClusterOfRootDirectory = 2;
    vos::ExfatVolume volume(disk, 0, disk.SectorCount());
    if (!volume.OpenWithLayout(layout)) return 0;
    vos::ExfatTree tree = volume.WalkTree();
    if (!tree.Stopped) tree = volume.WalkTree({}, volume.FindLostDirectories(tree));
    for (const vos::ExfatNode& node : tree.Nodes) {
        vos::ExfatFileEntry file = node.Entry;
        if (file.DataLength > (1u << 16)) file.DataLength = 1u << 16;
        volume.ReadContent(file, [](vos::ByteSpan) { return true; });
    }
    return 0;
}
