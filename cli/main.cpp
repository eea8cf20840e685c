// vosterine: the command-line face of the recovery engine. One subcommand per search mode or
// layer; see `vosterine --help`. Exit codes: 0 done, 1 nothing found or partial failure,
// 2 bad usage or unreadable input.
#include <algorithm>
#include <iostream>
#include <string_view>

#include "cli/cli_texts.h"
#include "cli/command.h"
#include "cli/common.h"

namespace vos::cli {

std::vector<RegisteredCommand>& RegisteredCommands() {
    static std::vector<RegisteredCommand> commands;
    return commands;
}

CommandRegistration::CommandRegistration(int order, CommandSetup setup) {
    RegisteredCommands().push_back({order, std::move(setup)});
}

} // namespace vos::cli

int main(int argc, char** argv) {
    using namespace vos::cli;
    CLI::App app{CliProgramDescription};
    app.require_subcommand(1);
    app.set_version_flag("--version", CliVersion);
    int exitCode = 0;
    auto& commands = RegisteredCommands();
    std::sort(commands.begin(), commands.end(),
              [](const auto& a, const auto& b) { return a.order < b.order; });
    for (auto& c : commands) c.setup(app, exitCode);
    const auto known = [&](const std::string& name) {
        for (const auto* sub : app.get_subcommands([](const CLI::App*) { return true; }))
            if (sub->get_name() == name) return true;
        return false;
    };
    // With --json, a script reads one JSON document on stdout whatever happens: an error that
    // ends the command before it printed its own becomes {"error": ..., "exitCode": ...}.
    const bool json = std::any_of(argv + 1, argv + argc,
                                  [](const char* a) { return std::string_view(a) == "--json"; });
    const auto fail = [&](int code, const std::string& message) {
        std::cerr << CliErrorPrefix << message << "\n";
        if (json && !JsonPrinted()) PrintJson(Json{{"error", message}, {"exitCode", code}});
        return code;
    };
    if (argc > 1 && argv[1][0] != '-' && !known(argv[1]))
        return fail(ExitUsage, fmt::format(CliUnknownCommandFormat, argv[1]));
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(ExitUsage, fmt::format(CliSeeHelpFormat, e.what()));
    } catch (const CliError& e) {
        return fail(e.Code(), e.what());
    } catch (const std::exception& e) {
        return fail(ExitUsage, e.what());
    }
    return exitCode;
}
