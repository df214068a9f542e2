#pragma once
// What tarmek32-cli says about itself: the general help, each command's own help, the version, and the
// line that follows a usage error. Every command and every option is described once, in the tables of
// cli_help.cpp; a new command is one more row there (its usage, what it does, its options, an example).

#include <string>
#include <vector>

namespace tarmek::cli {

// One option as the help shows it: "--out DIR" and what it does.
struct OptionDoc {
  const char* name;         // "--out"
  const char* placeholder;  // "DIR", "ltr|leg|ldg|a4"; empty when the option takes no value
  const char* text;
};

// One command as the help shows it.
struct CommandDoc {
  const char* name;                  // "repair"
  const char* synopsis;              // what follows "tarmek32-cli" on its usage line
  const char* about;                 // what it does, for its own help and the general help
  std::vector<const char*> options;  // the options it shares with other commands, in the order shown
  std::vector<OptionDoc> own_options;  // the options of this command alone (or that mean here what they
                                       // mean nowhere else), shown after those
  std::vector<const char*> example;  // command lines, each with a comment line before it ("# ...")
};

// The commands, in the order of the general help.
const std::vector<CommandDoc>& CommandDocs();
// The command of that name; nothing for any other word.
const CommandDoc* FindCommandDoc(const std::string& name);
// The option of that name ("--out"); nothing for any other.
const OptionDoc* FindOptionDoc(const std::string& name);

// The general help: the usage lines of every command, what each does, every option once.
std::string HelpText();
// A command's own help: its usage, what it does, its options, an example.
std::string CommandHelpText(const CommandDoc& command);
// The version with its copyright and licence, as GNU programs give them.
std::string VersionText();
// The line after a usage error: "Try 'tarmek32-cli COMMAND --help' for more information.", naming the
// command when `command` is one.
std::string TryHelpLine(const std::string& command);

// True when an argument before any "--" asks for the help ("--help" or "-h").
bool AsksForHelp(const std::vector<std::string>& argv, size_t from);

}  // namespace tarmek::cli
