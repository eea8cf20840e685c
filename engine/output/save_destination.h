// The checks on the folder chosen for a save: it must be usable (created when missing) and must
// not lie on the medium being recovered, where writing could overwrite what is being recovered.
#pragma once

#include <filesystem>
#include <string>

namespace vos {

enum class DestinationCheck {
    Ok,
    SameDrive, // on the device being read (or a partition of it)
    Invalid,   // empty, not a folder, or cannot be created
};

// Checks `destination` against `devicePath` (a block device or an image file; an image file is
// never "the same drive" as a folder, it is only read). Creates the folder when it is missing.
DestinationCheck CheckSaveDestination(const std::filesystem::path& destination,
                                      const std::string& devicePath);

// The text for a check that is not Ok.
const char* DestinationCheckMessage(DestinationCheck check);

} // namespace vos
