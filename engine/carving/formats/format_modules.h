// The format modules' factories, gathered for the registry in format_reader.cpp.
#pragma once

#include <memory>
#include <string_view>

#include "engine/carving/formats/format_reader.h"

namespace vos {

std::unique_ptr<FormatReader> MakeJpegReader();
std::unique_ptr<FormatReader> MakePngReader();
std::unique_ptr<FormatReader> MakeGifReader();
std::unique_ptr<FormatReader> MakeBmpReader();
std::unique_ptr<FormatReader> MakeTiffReader();
std::unique_ptr<FormatReader> MakeRiffReader();
std::unique_ptr<FormatReader> MakeIsoMediaReader();
std::unique_ptr<FormatReader> MakeMatroskaReader();
std::unique_ptr<FormatReader> MakeMp3Reader();
std::unique_ptr<FormatReader> MakePdfReader();
// `extension` (upper case, no dot) is the record's: a ZIP of another kind is refined to it.
std::unique_ptr<FormatReader> MakeZipReader(std::string_view extension);
std::unique_ptr<FormatReader> MakeSevenZipReader();
std::unique_ptr<FormatReader> MakeRarReader();
std::unique_ptr<FormatReader> MakeSqliteReader();
std::unique_ptr<FormatReader> MakeOle2Reader();

} // namespace vos
