// Feeds arbitrary bytes as the start of a partition to the boot-record readers of every file
// system (main boot sector, then the backups each keeps), to the FAT32 backup-copy test, and to
// the FAT layout estimate. The partition is said to start at sector 0 and to run to the end of
// the input, or further (a table that claims more than the medium holds).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/partitions/boot_backup.h"
#include "engine/partitions/boot_record.h"
#include "engine/partitions/partition_params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos::MemoryImage disk(std::vector<std::uint8_t>(data, data + size));
    const std::uint64_t sectors = disk.SectorCount();
    for (const std::uint64_t end : {sectors, sectors * 2 + 1, std::uint64_t{0xFFFFFFFF}}) {
        for (vos::FileSystemKind fs :
             {vos::FileSystemKind::Fat12, vos::FileSystemKind::Fat16, vos::FileSystemKind::Fat32,
              vos::FileSystemKind::Ntfs, vos::FileSystemKind::Exfat}) {
            vos::PartitionParams p;
            vos::ReadBootRecord(disk, {fs, 0, end}, p);
        }
    }
    for (std::uint64_t s = 0; s < sectors && s < 16; ++s)
        vos::ClassifyFat32BootCopy(disk, vos::ByteSpan(data + s * 512, 512), s);
    for (vos::FileSystemKind fs : {vos::FileSystemKind::Fat16, vos::FileSystemKind::Fat32}) {
        vos::PartitionParams p;
        vos::EstimateFatParams(disk, {fs, 0, sectors}, p);
    }
    return 0;
}
