// The Basic recovery fixture images (made by tests/fixtures/basic/make_*.sh) unpacked into a
// temporary folder, and their manifests of what a recovery must write.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vos::test {

struct ExpectedFile {
    std::string path; // recovered path; a "*" component matches one generated folder name
    std::uint64_t size = 0;
    std::string sha256;
    bool deleted = false;
};

// Unpacks tests/fixtures/basic/<name>.img.gz into `dir` and returns the image path.
std::filesystem::path UnpackBasicFixture(const TempDir& dir, const std::string& name);
std::vector<ExpectedFile> ReadManifest(const std::string& name);
// The same for the fixtures of another folder below tests/fixtures/ ("deep").
std::filesystem::path UnpackFixture(const TempDir& dir, const std::string& folder,
                                    const std::string& name);
std::vector<ExpectedFile> ReadManifest(const std::string& folder, const std::string& name);
// True when `relative` matches the manifest `pattern` component by component ("*" = any one).
bool PathMatches(const std::string& pattern, const std::string& relative);
// The expected files found below `dest` with their exact content; the paths of those missing.
std::vector<std::string> MissingFiles(const std::vector<ExpectedFile>& expected,
                                      const std::filesystem::path& dest);

} // namespace vos::test
