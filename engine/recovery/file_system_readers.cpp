/*
 * Picks the reader for a file system kind. Each reader is built over the same search context, so
 * it reads the volume state that context's scan left there.
 */
#include "engine/recovery/file_system_readers.h"

#include "engine/recovery/exfat/exfat_reader.h"
#include "engine/recovery/fat/fat_reader.h"
#include "engine/recovery/ntfs/ntfs_reader.h"

namespace vos {

std::unique_ptr<FileSystemReader> MakeFileSystemReader(SearchContext& ctx, FileSystemKind kind) {
    if (IsFat(kind)) return std::make_unique<FatReader>(ctx);
    if (kind == FileSystemKind::Exfat) return std::make_unique<ExfatReader>(ctx);
    if (kind == FileSystemKind::Ntfs) return std::make_unique<NtfsReader>(ctx);
    // Any other kind, such as an unknown one, yields null, so callers must check the pointer.
    return nullptr;
}

} // namespace vos
