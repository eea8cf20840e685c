// Feeds arbitrary bytes to the exFAT reader: as a directory's content, as a boot region, and as a
// whole small volume (FAT at sector 24, heap at sector 32, 512-byte clusters, root at cluster 2)
// whose tree is walked and whose files are read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fs/exfat/exfat_volume.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const vos::ByteSpan bytes(data, size);
    vos::ParseExfatDirectory(bytes);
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
    const vos::ExfatTree tree = volume.WalkTree();
    for (const vos::ExfatNode& node : tree.Nodes) {
        vos::ExfatFileEntry file = node.Entry;
        if (file.DataLength > (1u << 16)) file.DataLength = 1u << 16;
        volume.ReadContent(file, [](vos::ByteSpan) { return true; });
    }
    return 0;
}
