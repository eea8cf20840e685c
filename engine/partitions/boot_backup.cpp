#include "engine/partitions/boot_backup.h"

#include <algorithm>
#include <array>

namespace vos {
namespace {

bool IsFat32Boot(ByteSpan s) {
    return s.size() >= SectorSize && s[510] == 0x55 && s[511] == 0xAA && s[85] == '3' &&
           s[86] == '2';
}

// The first sector of a FAT: the media byte (0xF8 for fixed media, 0xF0 for removable) and ones.
bool StartsLikeFat(ByteSpan s) {
    return (s[0] == 0xF8 || s[0] == 0xF0) && s[1] == 0xFF && s[2] == 0xFF;
}

} // namespace

BootCopy ClassifyFat32BootCopy(SectorSource& disk, ByteSpan boot, std::uint64_t number) {
    BootCopy out;
    if (!IsFat32Boot(boot)) return out;
    const std::uint64_t copyAt = ReadU16(boot, 50); // where the backup lies, from the start
    const std::uint64_t reserved = ReadU16(boot, 14);
    if (copyAt == 0 || copyAt == 0xFFFF || copyAt >= reserved || copyAt > number) return out;
    const std::uint64_t start = number - copyAt;
    std::array<std::uint8_t, SectorSize> primary{};
    const bool primaryRead = disk.Read(start, primary).Ok();
    if (primaryRead && std::equal(primary.begin(), primary.end(), boot.begin())) {
        out.kind = BootCopyKind::CopyOfPresent;
        out.partitionStart = start;
        return out;
    }
    if (primaryRead && IsFat32Boot(primary)) return out; // another boot sector owns that place
    // The real boot sector is gone: the copy belongs there when the first FAT lies where the
    // copy says it lies as seen from there, and not as seen from the copy's own place.
    std::array<std::uint8_t, SectorSize> fat{};
    if (!disk.Read(start + reserved, fat).Ok() || !StartsLikeFat(fat)) return out;
    std::array<std::uint8_t, SectorSize> shifted{};
    if (disk.Read(number + reserved, shifted).Ok() && StartsLikeFat(shifted)) return out;
    out.kind = BootCopyKind::CopyOfLost;
    out.partitionStart = start;
    return out;
}

} // namespace vos
