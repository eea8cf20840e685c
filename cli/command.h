// Subcommands register themselves here, one file each, so main() needs no list of them.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace vos::cli {

// Sets up one subcommand on the app. The subcommand's callback stores its exit code in `exitCode`.
using CommandSetup = std::function<void(CLI::App& app, int& exitCode)>;

struct CommandRegistration {
    CommandRegistration(int order, CommandSetup setup);
};

struct RegisteredCommand {
    int order;
    CommandSetup setup;
};

std::vector<RegisteredCommand>& RegisteredCommands();

} // namespace vos::cli
