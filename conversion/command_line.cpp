/*
 * Both directions take one pass and know no escape character: a backslash is kept as an ordinary
 * character.
 */
#include "conversion/command_line.h"

#include <utility>

namespace tarmek {

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> args;
  std::string current;
  bool in_arg = false;
  bool quoted = false;
  for (char ch : command_line) {
    if (ch == '"') {
      quoted = !quoted;
      // The quote itself starts an argument, so x "" y gives three words, the middle one empty.
      in_arg = true;
    } else if (!quoted && (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n')) {
      if (in_arg) args.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next word.
      current.clear();
      in_arg = false;
    } else {
      current += ch;
      in_arg = true;
    }
  }
  if (in_arg) args.push_back(std::move(current));
  return args;
}

std::string JoinCommandLine(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) {
    if (!line.empty()) line += ' ';
    if (a.empty() || a.find_first_of(" \t") != std::string::npos) {
      line += '"' + a + '"';
    } else {
      line += a;
    }
  }
  return line;
}

}  // namespace tarmek
