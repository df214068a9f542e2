#pragma once
// Finding a program as a shell would: the folders of PATH, in order.
//
// Threads: any thread may call these, several at once.

#include <string>

namespace tarmek {

// True for an existing regular file (links followed) that this process may execute.
bool IsExecutableFile(const std::string& path);

// The first executable file named `name` in the folders of PATH (an empty entry is the current
// folder); empty when there is none. A name holding a slash is not looked up: it is returned when it
// is executable.
std::string FindOnPath(const std::string& name);

// The file that starting the program `name` executes: `name` as given when it holds a slash, else the
// first executable file of that name on PATH, else `name` as given (executing it then fails).
std::string ProgramToExecute(const std::string& name);

}  // namespace tarmek
