/*
 * Stores one command line in a small text file: the writer trims it and replaces the file by
 * rename, the reader takes the first line back and treats a failed read as no choice.
 */
#include "app/dos_emulator_choice.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "settings/settings_file.h"
#include "platform/files.h"
#include "platform/text.h"

namespace tarmek {

namespace fs = std::filesystem;

fs::path DosEmulatorChoicePath() { return SettingsPath().parent_path() / "dos-emulator"; }

std::string ReadDosEmulatorChoice() {
  const Result<std::string> text = ReadWholeFile(DosEmulatorChoicePath());
  if (!text || text->size() > 4096) return "";
  return Trim(text->substr(0, text->find('\n')));
}

bool WriteDosEmulatorChoice(const std::string& command_line) {
  const fs::path file = DosEmulatorChoicePath();
  const std::string line = Trim(command_line);
  if (line.empty()) {
    // Removing a file that is not there sets no error, so clearing twice still gives true.
    std::error_code ec;
    fs::remove(file, ec);
    return !ec;
  }
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Lies in the same folder because rename cannot cross file systems; a failure before the rename
  // leaves the old choice in place.
  const fs::path temporary = file.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string text = line + "\n";
  bool ok = WriteAllBytes(fd, text.data(), text.size());
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace tarmek
