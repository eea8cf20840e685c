/*
 * Reads and checks an exFAT boot region, then chooses between the main region and its backup.
 * ParseExfatBootSector reads the layout fields at fixed byte offsets and tests them against the
 * format's range rules. ReadRegion adds the checksum test on the twelve-sector region, and
 * ReadExfatBootRegion tries the main region first, then a backup position for each sector size.
 * `out` changes only when a whole region passes.
 */
#include "engine/partitions/exfat_boot.h"

#include <algorithm>
#include <vector>

namespace vos {

namespace {

constexpr std::string_view ExfatName = "EXFAT   ";
constexpr std::uint32_t RegionSectors = 12; // boot, 8 extended boot, OEM, reserved, checksum

} // namespace

bool LooksLikeExfatBootSector(ByteSpan sector) {
    return HasBootSignature(sector) && BytesEqual(sector, 3, ExfatName);
}

ExfatBootCheck ParseExfatBootSector(ByteSpan sector, ExfatBootSector& out) {
    if (sector.size() < SectorSize || !BytesEqual(sector, 3, ExfatName))
        return ExfatBootCheck::NotExfat;
    ExfatBootSector b;
    b.PartitionOffset = ReadU64(sector, 64);
    b.VolumeLength = ReadU64(sector, 72);
    b.FatOffset = ReadU32(sector, 80);
    b.FatLength = ReadU32(sector, 84);
    b.ClusterHeapOffset = ReadU32(sector, 88);
    b.ClusterCount = ReadU32(sector, 92);
    b.FirstClusterOfRootDirectory = ReadU32(sector, 96);
    b.VolumeSerialNumber = ReadU32(sector, 100);
    b.FileSystemRevision = ReadU16(sector, 104);
    b.VolumeFlags = ReadU16(sector, 106);
    b.BytesPerSectorShift = ReadU8(sector, 108);
    b.SectorsPerClusterShift = ReadU8(sector, 109);
    b.NumberOfFats = ReadU8(sector, 110);
    b.PercentInUse = ReadU8(sector, 112);
    // `out` is filled before any rule is checked, so a Damaged result still hands back the parsed
    // fields.
    out = b;

    bool ok = HasBootSignature(sector);
    // The legacy BIOS parameter block must be zero, so FAT drivers never mount the volume.
    for (std::size_t i = 11; ok && i < 64; ++i) ok = sector[i] == 0;
    ok = ok && b.BytesPerSectorShift >= 9 && b.BytesPerSectorShift <= 12;
    // Caps a cluster at 2^25 bytes (32 MiB): with 512-byte sectors (shift 9) the cluster shift may
    // reach 16.
    ok = ok && b.SectorsPerClusterShift <= 25 - b.BytesPerSectorShift;
    ok = ok && (b.NumberOfFats == 1 || b.NumberOfFats == 2);
    if (!ok) return ExfatBootCheck::Damaged;
    const std::uint64_t fatEnd =
        std::uint64_t{b.FatOffset} + std::uint64_t{b.FatLength} * b.NumberOfFats;
    // Each cluster needs a four-byte FAT entry, plus two reserved entries. For example, 1000
    // clusters need 4008 bytes, which FatLength 8 covers with 512-byte sectors (4096 bytes).
    const std::uint64_t fatBytesNeeded = (std::uint64_t{b.ClusterCount} + 2) * 4;
    ok = b.FatOffset >= 24 && b.FatLength != 0 &&
         (std::uint64_t{b.FatLength} << b.BytesPerSectorShift) >= fatBytesNeeded &&
         b.ClusterHeapOffset >= fatEnd && b.ClusterCount != 0 &&
         b.VolumeLength > b.ClusterHeapOffset &&
         b.ClusterCount <= (b.VolumeLength - b.ClusterHeapOffset) >> b.SectorsPerClusterShift &&
         b.FirstClusterOfRootDirectory >= 2 &&
         std::uint64_t{b.FirstClusterOfRootDirectory} <= std::uint64_t{b.ClusterCount} + 1;
    return ok ? ExfatBootCheck::Valid : ExfatBootCheck::Damaged;
}

std::uint32_t ExfatBootChecksum(ByteSpan region, std::uint32_t bytesPerSector) {
    std::uint32_t sum = 0;
    const std::size_t n = std::min<std::size_t>(region.size(), std::size_t{11} * bytesPerSector);
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 106 || i == 107 || i == 112) continue;
        // Rotates the sum right by one bit before adding each byte. Bytes 106–107 (VolumeFlags)
        // and 112 (PercentInUse) are skipped.
        sum = ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + region[i];
    }
    return sum;
}

namespace {

// Reads and checks one region whose first 512-byte sector is `first`. False when the boot
// sector is not valid or the checksum sector disagrees with the eleven sectors before it.
bool ReadRegion(SectorSource& device, std::uint64_t first, ExfatBootSector& out) {
    std::vector<std::uint8_t> head(SectorSize);
    if (!device.Read(first, head).Ok()) return false;
    ExfatBootSector b;
    if (ParseExfatBootSector(head, b) != ExfatBootCheck::Valid) return false;
    const std::uint32_t bps = b.BytesPerSector();
    std::vector<std::uint8_t> region(std::size_t{RegionSectors} * bps);
    if (!device.Read(first, region).Ok()) return false;
    const std::uint32_t sum = ExfatBootChecksum(region, bps);
    // The checksum sector repeats the sum in every 32-bit word, for example 128 copies with
    // 512-byte sectors; one mismatch rejects the region.
    for (std::uint32_t i = 0; i < bps / 4; ++i)
        if (ReadU32(region, std::size_t{11} * bps + i * 4) != sum) return false;
    out = b;
    return true;
}

} // namespace

ExfatRegionUsed ReadExfatBootRegion(SectorSource& device, std::uint64_t volumeStart,
                                    ExfatBootSector& out) {
    if (ReadRegion(device, volumeStart, out)) return ExfatRegionUsed::Main;
    // The backup region lies twelve of the volume's sectors on; the main one may be gone, so
    // every sector size is tried.
    for (std::uint32_t shift = 9; shift <= 12; ++shift) {
        ExfatBootSector b;
        // Converts twelve volume sectors into 512-byte sectors: 12 for shift 9, 96 for shift 12.
        const std::uint64_t backup = volumeStart + (std::uint64_t{RegionSectors} << shift) / 512;
        // The region found must state the same sector size that placed it at this offset.
        if (ReadRegion(device, backup, b) && b.BytesPerSectorShift == shift) {
            out = b;
            return ExfatRegionUsed::Backup;
        }
    }
    return ExfatRegionUsed::None;
}

} // namespace vos
