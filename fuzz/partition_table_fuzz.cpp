// Feeds arbitrary bytes as a disk to the partition walk and the boot-record readers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/discovery/partition_items.h"
#include "engine/partitions/boot_record.h"
#include "engine/partitions/partition_table.h"

// Each input is used first as a whole disk for the partition walk, then as a partition starting at
// sector 0 for the boot-record reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos::MemoryImage disk(std::vector<std::uint8_t>(data, data + size));
    vos::DiskPartitionList list;
    vos::DriveTree tree;
    const auto item =
        tree.Insert(vos::NoDriveItem, "Removable Media (Disk1 - 1.00 MB)", vos::ImageDisk);
    // The claimed total sector count comes from the first two bytes when at least 8 are given. For
    // example, 0x01 then 0x02 gives 0x010000 | 0x02 = 65538; shorter inputs claim 0.
    const std::uint64_t total =
        size >= 8 ? (static_cast<std::uint64_t>(data[0]) << 16) | data[1] : 0;
    vos::WalkPartitionTableToTree(disk, total, list, tree, item);
    for (vos::FileSystemKind fs :
         {vos::FileSystemKind::Fat16, vos::FileSystemKind::Fat32, vos::FileSystemKind::Ntfs}) {
        vos::PartitionParams p;
        vos::ReadBootRecord(disk, {fs, 0, disk.SectorCount()}, p);
        // Cleared so the FAT estimate starts from default fields rather than whatever the
        // boot-record read left in them.
        p = {};
        vos::EstimateFatParams(disk, {fs, 0, disk.SectorCount()}, p);
    }
    return 0;
}
