/*
 * Settles what the folder dialog does to the program state it is handed. EpsDialogFolder picks the
 * folder to open on; the typed name, trimmed by TrimEpsFolderName, then goes to
 * ApplyEpsFolderName, which makes it a full path before testing, creating or storing it. A refusal
 * or a failed creation leaves the state as it was.
 */
#include "options/eps_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/text.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

bool IsFolder(const fs::path& p) {
  // With an error_code the test does not throw; a path that cannot be examined counts as no
  // folder.
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// The name as a full path: a relative one inside `base`, without a trailing "/" (the root stays).
fs::path FullName(std::string_view name, const fs::path& base) {
  fs::path p{std::string(name)};
  if (p.is_absolute()) return p;
  // Resolves ".." too: "../eps" in "/jobs" gives "/eps". For "." the result is "/jobs/", hence the
  // loop below.
  p = (base / p).lexically_normal();
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

bool EpsFolderKeyPasses(char32_t c) {
  switch (c) {
    case U'*':
    case U'?':
    case U'"':
    case U'<':
    case U'>':
    case U'|':
      return false;
    default:
      return true;
  }
}

std::string TrimEpsFolderName(std::string_view text) {
  // "/out/ / " becomes "/out/ /" here, and the loop then takes off "/", " " and "/", leaving
  // "/out".
  std::string s = Trim(text);
  while (!s.empty() && (s.back() == '/' || s.back() == ' ') && s != "/") s.pop_back();
  return s;
}

std::string CannotCreateFolderMessage(std::string_view name, int error, const std::string& missing_parent) {
  std::string text = "Directory '" + std::string(name) + "' cannot be created: " + std::strerror(error) + ".";
  if (!missing_parent.empty()) text += "\nThe folder '" + missing_parent + "' does not exist.";
  return text;
}

fs::path EpsDialogFolder(ProgramState& state, const fs::path& job_folder) {
  if (IsFolder(state.eps_folder)) return state.eps_folder;
  state.eps_folder = job_folder.string();
  return job_folder;
}

EpsFolderOutcome ApplyEpsFolderName(ProgramState& state, std::string_view name, const fs::path& tree_folder,
                                    const fs::path& job_folder, Modal& modal) {
  if (name.empty()) {
    state.eps_folder = job_folder.string();
    state.eps_folder_set = false;
    return {true, true};
  }
  const fs::path folder = FullName(name, tree_folder);
  if (IsFolder(folder)) {
    state.eps_folder = folder.string();
    state.eps_folder_set = true;
    return {true, false};
  }
  if (!modal.Confirm(kMsgCreateFolder)) return {};
  if (::mkdir(folder.c_str(), 0777) != 0) {
    // Saved at once, because later calls may overwrite errno.
    const int error = errno;
    const fs::path parent = folder.parent_path();
    std::error_code ec;
    // The parent is named only after a look confirms its absence; ENOENT alone does not prove it.
    const bool parent_missing = error == ENOENT && !parent.empty() && !fs::exists(parent, ec);
    modal.Message(MessageKind::Plain, CannotCreateFolderMessage(name, error, parent_missing ? parent.string() : ""));
    return {};
  }
  state.eps_folder = folder.string();
  state.eps_folder_set = true;
  return {true, true};
}

}  // namespace tarmek
