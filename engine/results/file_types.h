// The type text of a file in the listings, chosen by its extension (exact, case-sensitive forms).
#pragma once

#include <string>
#include <string_view>

namespace vos {

// The extension of a name as the listings take it: from the last "." on, with the dot; empty when
// the name has no ".".
std::string ExtensionOf(std::string_view name);

// Description of `extension` (with its dot): "File" when blank, the listed description when a rule
// lists the exact form, else the extension without its dot in upper case followed by " File".
std::string DescribeFileType(std::string_view extension, std::string_view fileName = {});

} // namespace vos
