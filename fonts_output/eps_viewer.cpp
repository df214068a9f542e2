/*
 * Finds, checks and starts the outside viewer. The shared state is ghost_view_path in
 * ProgramState: AcceptGhostViewPath stores or empties it, while the prompt and the preview read
 * it. PreviewEpsFile reads it again after the question, so `ask` must have stored the viewer there
 * before it answers true.
 */
#include "fonts_output/eps_viewer.h"

#include <algorithm>
#include <system_error>

#include "platform/search_path.h"
#include "platform/text.h"

namespace tarmek {

namespace fs = std::filesystem;

const std::vector<std::string>& ViewerNames() {
  static const std::vector<std::string> names = {"gsview32.exe", "gv", "evince", "okular", "zathura", "xdg-open"};
  return names;
}

std::string ViewerMask() {
  std::string mask;
  for (const std::string& name : ViewerNames()) mask += (mask.empty() ? "" : ";") + name;
  return mask;
}

bool IsViewerName(const std::string& path) {
  // A path that ends in a slash has an empty file name, so "/usr/bin/" matches no viewer.
  const std::string name = ToLower(fs::path(path).filename().string());
  const auto& names = ViewerNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool ViewerFileExists(const std::string& path) {
  std::error_code ec;
  // With `ec` given, a path that cannot be examined counts as no file instead of throwing.
  return !path.empty() && fs::is_regular_file(path, ec);
}

bool ViewerCanRun(const std::string& path) {
  std::error_code ec;
  if (!ViewerFileExists(path)) return false;
  const fs::perms p = fs::status(path, ec).permissions();
  // One execute bit of any class is enough: mode 0100 passes, 0644 does not.
  return !ec && (p & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) != fs::perms::none;
}

GhostViewPrompt GhostViewPromptStart(const ProgramState& state) {
  if (ViewerFileExists(state.ghost_view_path))
    return {fs::path(state.ghost_view_path).parent_path(), state.ghost_view_path};
  // PATH is searched only when no path is given; a path whose file is gone falls through to the
  // program folder.
  if (state.ghost_view_path.empty()) {
    const std::string found = FindOnPath(kPathViewer);
    if (!found.empty()) {
      std::error_code ec;
      const fs::path full = fs::absolute(found, ec).lexically_normal();
      if (!ec) return {full.parent_path(), full.string()};
    }
  }
  return {fs::path(state.program_folder), ""};
}

bool AcceptGhostViewPath(ProgramState& state, const std::string& text, Modal& modal) {
  // A viewer of a known name, or any program the user chose that exists and can be run.
  if ((IsViewerName(text) && ViewerFileExists(text)) || ViewerCanRun(text)) {
    std::error_code ec;
    const fs::path full = fs::absolute(text, ec);
    state.ghost_view_path = ec ? text : full.string();
    return true;
  }
  modal.Message(MessageKind::Plain, kMsgCannotLocateGsview);
  // The earlier path is dropped too, even if it still worked, so GhostViewNeedsAsking is true at
  // the next preview.
  state.ghost_view_path.clear();
  return false;
}

bool GhostViewNeedsAsking(const std::string& ghost_view_path) {
  if (ghost_view_path.empty()) return true;
  return !IsViewerName(ghost_view_path) && !ViewerFileExists(ghost_view_path);
}

bool OpenInGhostView(const std::string& ghost_view_path, const fs::path& file, ViewerLauncher& launcher) {
  std::error_code ec;
  const fs::path full = fs::absolute(file, ec);
  return launcher.StartViewer(ghost_view_path, (ec ? file : full).string());
}

bool PreviewEpsFile(ProgramState& state, const fs::path& file, const std::function<bool()>& ask,
                    ViewerLauncher& launcher) {
  // The question runs only when needed, and an empty `ask` counts as a refusal.
  if (GhostViewNeedsAsking(state.ghost_view_path) && !(ask && ask())) return false;
  return OpenInGhostView(state.ghost_view_path, file, launcher);
}

}  // namespace tarmek
