// Runs the built `vosterine` program for end-to-end tests.
#pragma once

#include <string>

namespace vos::test {

struct CliResult {
    int exitCode = -1;
    std::string out; // stdout
    std::string err; // stderr
};

// Runs `vosterine ARGS` (ARGS is shell text: quote paths) with no standard input.
CliResult RunCli(const std::string& args);

} // namespace vos::test
