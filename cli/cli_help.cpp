/*
 * Puts together the help, version and usage-hint texts as strings; nothing here prints or keeps
 * state between calls. The command rows supply names, synopses and options, while the option table
 * only decides which of convert's options go under SCORLAS's heading. Option rows pass from
 * OptionsOf through OptionLine, which sets the left column, to Wrap, which breaks the text;
 * running prose goes through Paragraph instead.
 */
#include "cli/cli_help.h"

#include <cstring>
#include <sstream>

#include "cli/command_table.h"
#include "options/option_model.h"
#include "workspace/program_version.h"

namespace tarmek::cli {

namespace {

constexpr const char* kProgram = "tarmek32-cli";
constexpr size_t kWidth = 79;        // the help's lines fit 80 columns
constexpr size_t kTextColumn = 24;  // where an option's text begins

// Whether the option of that name is one of SCORLAS's own (the option table's SCORLAS rows and their
// choices): the general help shows them apart.
bool ScorlasOption(const char* name) {
  // Names are compared whole and letter for letter, so a command row must spell its option as the
  // option table does; otherwise the option lands under "Options of convert". Names in the table
  // may be null, hence the test before each strcmp.
  for (const OptionInfo& o : OptionTable()) {
    if (!o.scorlas) continue;
    if (o.command_line && std::strcmp(o.command_line, name) == 0) return true;
    for (const CommandLineChoice& c : o.choices)
      if (c.name && std::strcmp(c.name, name) == 0) return true;
  }
  return false;
}

// The words of `text` in lines of at most `width` characters, each line but the first after `indent`.
std::string Wrap(const std::string& text, size_t first_column, size_t indent) {
  std::istringstream words(text);
  std::string out, word;
  size_t column = first_column;
  bool line_start = true;
  while (words >> word) {
    // The 1 is the blank before the word: at column 29 a word of 49 characters still fits (79),
    // one of 50 goes to the next line. A word too long for any line stands alone and uncut,
    // because no break is made at a line's start.
    if (!line_start && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
      line_start = true;
    }
    if (!line_start) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_start = false;
  }
  return out;
}

// "  --out DIR             the folder ...", its text wrapped under its own column.
std::string OptionLine(const std::string& left, const std::string& text) {
  std::string line = "  " + left;
  // A left part of 20 characters makes 22 with the indent and is padded to 24. One of 21 would
  // leave a single blank, so it gets two and its text begins at column 25; the wrapped lines below
  // it still start at 24.
  if (line.size() + 2 > kTextColumn) line += "  ";
  else line += std::string(kTextColumn - line.size(), ' ');
  return line + Wrap(text, line.size(), kTextColumn) + "\n";
}

std::string OptionLine(const OptionRow& o) {
  std::string left = o.short_name ? std::string(o.short_name) + ", " + o.name : std::string(o.name);
  if (o.TakesValue()) left += std::string(" ") + o.placeholder;
  return OptionLine(left, o.text);
}

std::string Paragraph(const std::string& text) { return Wrap(text, 0, 0) + "\n"; }

std::string UsageLines() {
  std::string text;
  bool first = true;
  for (const CommandRow& c : Commands()) {
    // Both prefixes are seven characters long, which keeps the program's name in one column.
    text += std::string(first ? "Usage: " : "  or:  ") + kProgram + " " + c.synopsis + "\n";
    first = false;
  }
  text += std::string("  or:  ") + kProgram + " COMMAND --help\n";
  text += std::string("  or:  ") + kProgram + " --help | --version\n";
  return text;
}

std::string OptionsOf(const std::vector<const OptionRow*>& options) {
  std::string text;
  for (const OptionRow* o : options) text += OptionLine(*o);
  return text;
}

std::string OptionsOf(const std::vector<OptionRow>& options) {
  std::string text;
  for (const OptionRow& o : options) text += OptionLine(o);
  return text;
}

const char* const kHelpLine = "show this help and exit";

}  // namespace

std::string HelpText() {
  std::string text = UsageLines();
  text += Paragraph(
      "Converts SCORE files to EPS with SCORLAS and repairs the EPS files, prints them and reports on their "
      "fonts, as the window tarmek32 does, from a shell.");
  text += "\nCommands:\n";
  for (const CommandRow& c : Commands()) text += OptionLine(c.name, c.about);
  text += "\nOptions of repair and convert:\n";
  // Both rows must stay in the command table under these names: the results are dereferenced at
  // once.
  const CommandRow& convert = *FindCommand("convert");
  const CommandRow& repair = *FindCommand("repair");
  text += OptionsOf(repair.options);
  std::vector<const OptionRow*> convert_only, scorlas;
  // An option that repair has too is left out here, having been listed above from repair's row.
  // The pointers lead into convert.options, so the loop variable has to be a reference: a copy
  // would leave them dangling.
  for (const OptionRow& option : convert.options)
    if (!repair.FindOption(option.name)) (ScorlasOption(option.name) ? scorlas : convert_only).push_back(&option);
  text += "\nOptions of convert:\n";
  text += OptionsOf(convert_only);
  text += "\nSCORLAS's options (convert; with none of them SCORLAS's own defaults are used):\n";
  text += OptionsOf(scorlas);
  for (const CommandRow& c : Commands()) {
    if (c.own_options.empty()) continue;
    text += std::string("\nOptions of ") + c.name + ":\n";
    text += OptionsOf(c.own_options);
  }
  text += "\nEvery command:\n";
  text += OptionLine("-h, --help", kHelpLine);
  text += "\nThe program alone:\n";
  text += OptionLine("-V, --version", "show the version and exit");
  text += "\n";
  text += Paragraph(
      "Options may stand anywhere after the command, as --name VALUE or --name=VALUE; -- ends the options. "
      "Messages go to standard error, each line beginning with \"tarmek32-cli: \"; results and the closing "
      "report go to standard output. A FILE of fonts, print, check and pdf may be -, standard input (pdf - "
      "writes the PDF on standard output). A folder with nothing to do says so and ends with status 0. "
      "Interrupted (Ctrl-C, SIGTERM), a run stops before its next file, cleans up and ends by that signal.");
  text += "\n" + Paragraph("Exit status: 0 the command ended normally; 1 it failed (a file, folder or printer "
                           "that cannot be used, a write error on standard output or error); 2 a usage error or "
                           "a refused value; 128+N ended by signal N (130 for Ctrl-C).");
  text += "\n'tarmek32-cli COMMAND --help' tells more of each command.\n";
  text += "\n" + BugReportLines();
  return text;
}

std::string CommandHelpText(const CommandRow& c) {
  std::string text = std::string("Usage: ") + kProgram + " " + c.synopsis + "\n";
  // Makes the first letter a capital by its distance from 'a' ('c' gives 99 - 97 + 65 = 67, 'C'),
  // so about must begin with a lower-case ASCII letter.
  text += Paragraph(std::string(1, static_cast<char>(c.about[0] - 'a' + 'A')) + (c.about + 1));
  text += "\nOptions:\n";
  text += OptionsOf(c.options);
  text += OptionsOf(c.own_options);
  text += OptionLine("-h, --help", kHelpLine);
  text += "\nExample:\n";
  for (const char* line : c.example) text += std::string("  ") + line + "\n";
  return text;
}

std::string VersionText() { return GnuVersionText(kProgram); }

std::string TryHelpLine(const std::string& command) {
  // A word that is no command is not repeated: the hint then names the program alone.
  const std::string what = FindCommand(command) ? std::string(kProgram) + " " + command : kProgram;
  return "Try '" + what + " --help' for more information.";
}

bool AsksForHelp(const std::vector<std::string>& argv, size_t from) {
  for (size_t i = from; i < argv.size(); ++i) {
    // What follows "--" is never taken as an option, even when spelled -h. The words before it are
    // not parsed, so an -h in the place of an option's value counts as well.
    if (argv[i] == "--") return false;
    if (argv[i] == "--help" || argv[i] == "-h") return true;
  }
  return false;
}

}  // namespace tarmek::cli
