// A recovery log is a file people exchange, so what it says about a partition is untrusted: every
// parameter restored from it is checked against the medium it is loaded for and the partition it
// names before anything walks it, with the same limits the boot-record reader applies to a boot
// sector. A log that fails is refused as invalid, never walked.
#pragma once

#include <cstdint>
#include <string>

#include "engine/log/log_format.h"

namespace vos {

// Empty when the logged selection and parameters fit a medium of `deviceSectors` sectors (0:
// size unknown, only the partition bounds are checked); otherwise what is wrong, in words.
std::string CheckLoggedParameters(const RecoveryLogDocument& doc, std::uint64_t deviceSectors);

} // namespace vos
