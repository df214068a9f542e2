#pragma once
// A command line as the console and the DOS runner take it: words split without a shell, and words
// joined back into a line that splits into them again.

#include <string>
#include <vector>

namespace tarmek {

// Splits a command line into program and arguments: blanks and tabs separate arguments, a pair of
// double quotes groups blanks into one argument (also in the middle of a word: a"b c"d is `ab cd`), ""
// is an empty argument, and a quote left open runs to the end.
std::vector<std::string> SplitCommandLine(const std::string& command_line);

// A command line that splits back into `args`: a word holding a blank or a tab, or an empty word, in
// quotes.
std::string JoinCommandLine(const std::vector<std::string>& args);

}  // namespace tarmek
