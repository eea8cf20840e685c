// Access to the committed fixture images. Compressed images (name.gz) are unpacked once into a
// cache folder shared by the test processes (written to a temporary name and renamed into place,
// so parallel tests never see half an image).
#pragma once

#include <filesystem>
#include <string>

namespace vos::test {

// The path of fixture image `relative` (below tests/fixtures/), unpacked when it is stored as .gz.
// Fails the calling test (and returns an empty path) when neither form exists.
std::filesystem::path FixtureImage(const std::string& relative);

// True when `tool` is on the PATH.
bool HaveTool(const std::string& tool);

} // namespace vos::test
