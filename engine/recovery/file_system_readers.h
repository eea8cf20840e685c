// The readers a search lists, opens and saves through: the one for the file system a search
// context was set up for, reading the volume state its walk leaves in the context.
#pragma once

#include <memory>

#include "engine/results/search_context.h"

namespace vos {

// The reader over ctx's own volume for `kind` (FatReader for FAT12/16/32, ExfatReader, NtfsReader;
// null for any other kind). Handed to every SearchContext the program sets up.
std::unique_ptr<FileSystemReader> MakeFileSystemReader(SearchContext& ctx, FileSystemKind kind);

} // namespace vos
