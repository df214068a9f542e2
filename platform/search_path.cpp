/*
 * Looks a program name up by trying each PATH folder in turn. ProgramToExecute hands back the bare
 * name when nothing is found, so the failure surfaces at exec.
 */
#include "platform/search_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace tarmek {

bool IsExecutableFile(const std::string& path) {
  std::error_code ec;
  // A directory with search permission passes X_OK too, hence the second test.
  return ::access(path.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(path, ec);
}

std::string FindOnPath(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return IsExecutableFile(name) ? name : "";
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // With `<=` a trailing empty entry still counts: for "/bin:" the second round starts at 5, the
  // size, and tries "./name".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

std::string ProgramToExecute(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string found = FindOnPath(name);
  return found.empty() ? name : found;
}

}  // namespace tarmek
