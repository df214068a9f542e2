#pragma once
// What tarmek32-cli says about itself: the general help, each command's own help, the version, and the
// line that follows a usage error, all from the rows of the commands (command_table.h).

#include <string>
#include <vector>

namespace tarmek::cli {

struct CommandRow;

// The general help: the usage lines of every command, what each does, every option once.
std::string HelpText();
// A command's own help: its usage, what it does, its options, an example.
std::string CommandHelpText(const CommandRow& command);
// The version with its copyright and licence, as GNU programs give them.
std::string VersionText();
// The line after a usage error: "Try 'tarmek32-cli COMMAND --help' for more information.", naming the
// command when `command` is one.
std::string TryHelpLine(const std::string& command);

// True when an argument before any "--" asks for the help ("--help" or "-h").
bool AsksForHelp(const std::vector<std::string>& argv, size_t from);

}  // namespace tarmek::cli
