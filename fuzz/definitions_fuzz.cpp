// Feeds arbitrary text as a signature definition file: record reading, signature conversion and
// the limits every record is held to.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/carving/definitions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vos::DefinitionSet set;
    vos::ParseDefinitions(std::string(reinterpret_cast<const char*>(data), size), set);
    return 0;
}
