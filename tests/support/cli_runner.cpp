/*
 * Runs the built program through the shell with empty standard input, returning stdout and the
 * stderr that is captured through a temporary file.
 */
#include "support/cli_runner.h"

#include "support/temp_dir.h"

namespace vos::test {

CliResult RunCli(const std::string& args) {
    TempDir dir;
    const auto errPath = (dir / "stderr").string();
    CliResult r;
    r.exitCode = RunCommand(
        std::string("'") + VOS_CLI_PATH + "' " + args + " </dev/null 2>'" + errPath + "'", &r.out);
    const auto err = ReadFile(errPath);
    r.err.assign(err.begin(), err.end());
    return r;
}

} // namespace vos::test
