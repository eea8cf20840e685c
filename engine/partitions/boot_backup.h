// FAT32 keeps a copy of its boot sector a few sectors after the real one (the sector number is in
// the boot sector itself, 6 as every formatter writes it). A search that meets such a copy must
// never take it for the start of a partition: either the real boot sector is there too (the copy
// is passed over), or the real one was wiped or cannot be read, and the copy tells where the
// partition really starts.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/bytes.h"
#include "engine/core/sector_source.h"

namespace vos {

enum class BootCopyKind {
    NotACopy,      // a boot sector in its own right (or not FAT32)
    CopyOfPresent, // the backup of a boot sector that is still there: pass it over
    CopyOfLost,    // the backup of a boot sector that is gone: the partition starts earlier
};

struct BootCopy {
    BootCopyKind kind = BootCopyKind::NotACopy;
    std::uint64_t partitionStart = 0; // CopyOfPresent, CopyOfLost: the real start
};

// Tells what the FAT32 boot sector `boot`, found at sector `number` of `disk`, is. Reads at most
// the two sectors it needs (the real boot sector's place and the first FAT's first sector).
BootCopy ClassifyFat32BootCopy(SectorSource& disk, ByteSpan boot, std::uint64_t number);

} // namespace vos
