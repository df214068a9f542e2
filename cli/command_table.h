#pragma once
// The commands of tarmek32-cli, one row each: its name, its usage line, what it does, its options (how
// the help shows each and how the command line reads it), an example, the checks once its options are
// read, and the function that runs it. The parser (ParseArguments), the dispatch (RunCommandLine) and
// the help read these rows; the manual page and the bash completion read the help.
//
// A new command is one more row in command_table.cpp and its run function; the values of its options,
// when it has any, are fields of Arguments.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/streams.h"
#include "platform/status.h"

namespace tarmek::cli {

struct Arguments;

// Reads an option's value (empty for an option that takes none) into the arguments: done, or failed with
// the usage error that refuses it.
using OptionReader = std::function<Status(Arguments&, const std::string& value)>;

// One option of a command.
struct OptionRow {
  const char* name;         // "--out"
  const char* placeholder;  // "DIR", "ltr|leg|ldg|a4"; empty when the option takes no value
  const char* text;         // what it does, as the help shows it
  OptionReader read;
  const char* short_name = nullptr;  // "-s": also "-s VALUE" and "-sVALUE"
  bool takes_empty = false;          // an empty value is read (else "NAME needs a value")

  bool TakesValue() const { return *placeholder != '\0'; }
};

// One command.
struct CommandRow {
  const char* name;      // "repair"
  const char* synopsis;  // what follows "tarmek32-cli" on its usage line
  const char* about;     // what it does, for its own help and the general help
  std::vector<OptionRow> options;      // the options it shares with other commands, in the order shown
  std::vector<OptionRow> own_options;  // the options of this command alone (or that mean here what they
                                       // mean nowhere else), shown after those
  std::vector<const char*> example;    // command lines, each with a comment line before it ("# ...")
  // The usage error for an option NAME that the command does not take.
  std::function<std::string(const std::string& name)> unknown;
  // An option the command does not take is told only once every option it takes has been read.
  bool unknown_after_options = false;
  // The checks once every option is read (the operands are in Arguments): done, or the usage error.
  std::function<Status(Arguments&)> finish;
  // Runs the command over the arguments read, and gives its exit status.
  std::function<int(Arguments&, Streams&)> run;

  // The option of that name ("--out", or the short name "-s"); nothing for any other.
  const OptionRow* FindOption(const std::string& name) const;
};

// The commands, in the order of the general help.
const std::vector<CommandRow>& Commands();
// The command of that name; nothing for any other word.
const CommandRow* FindCommand(const std::string& name);

}  // namespace tarmek::cli
