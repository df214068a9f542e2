/*
 * Recognises a DOS program by its first bytes, finds the command that can run it, and builds from
 * both the argv to start and a one-line form of it.
 */
#include "conversion/dos_runner.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "conversion/uConsoleLib.h"
#include "platform/search_path.h"

namespace tarmek {

namespace fs = std::filesystem;

bool IsDosExecutable(const fs::path& file) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. A folder can be
  // opened too, but reading it fails, so it gives false below.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char magic[2] = {};
  ssize_t n;
  do {
    n = ::read(fd, magic, sizeof magic);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n != 2) return false;
  return (magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M');
}

std::vector<std::string> FindDosRunner(const std::string& given) {
  std::vector<std::string> words = SplitCommandLine(given);
  if (!words.empty()) return words;
  // A variable that is set but holds only blanks splits into no words, and the search goes on to
  // PATH.
  if (const char* variable = std::getenv(kDosRunnerVariable)) {
    words = SplitCommandLine(variable);
    if (!words.empty()) return words;
  }
  const std::string found = FindOnPath(kDefaultDosRunner);
  // The path found is one word as it stands; it is not split, so a blank in a folder's name does
  // no harm.
  if (!found.empty()) return {found};
  return {};
}

std::vector<std::string> DosRunnerArgs(const std::vector<std::string>& runner,
                                       const std::vector<std::string>& program_args,
                                       const fs::path& start_folder) {
  std::vector<std::string> args = runner;
  if (program_args.empty()) return args;
  const fs::path program = program_args[0];
  bool here = !program.has_parent_path();
  if (!here) {
    std::error_code ec;
    const fs::path current = start_folder.empty() ? fs::current_path(ec) : start_folder;
    // Compares the folders themselves, not their spelling, so a path through a symbolic link also
    // matches. On an error the program keeps its full path.
    here = !ec && fs::equivalent(program.parent_path(), current, ec) && !ec;
  }
  args.push_back(here ? program.filename().string() : program.string());
  args.insert(args.end(), program_args.begin() + 1, program_args.end());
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
