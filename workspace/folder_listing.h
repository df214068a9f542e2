#pragma once
// What the main window's folder list shows, and where its window goes on the screen.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarmek {

// The subfolders of `folder` (full paths), hidden ones left out, sorted by name with case ignored.
std::vector<std::filesystem::path> Subfolders(const std::filesystem::path& folder);

// Each entry of `folder` (not "." and ".."), in the folder's own order, with its kind as a link leads
// to it: `kind` is 'f' (a regular file), 'd' (a folder) or 0 (anything else, a broken link). Read with
// readdir and the kinds it gives, so that a folder of 100,000 files costs no path per entry; an
// unreadable folder gives none.
void ForEachEntry(const std::filesystem::path& folder, const std::function<void(const char* name, char kind)>& entry);

// `folder` (absolute) and its parents, from the root down to `folder` itself.
std::vector<std::filesystem::path> FolderChain(const std::filesystem::path& folder);

// `folder` as a folder list holds it: absolute, normalised, without a trailing "/" (the root stays "/").
// A folder that cannot be made absolute gives the root.
std::filesystem::path ListedFolder(const std::filesystem::path& folder);

// The entry of `roots` (the drive box's roots) that holds `folder`: the longest root that is the folder
// itself or one of its parents; -1 when none does.
int DriveRootIndex(const std::vector<std::string>& roots, const std::filesystem::path& folder);

// Why the path typed into the main window's Path field (or a folder chosen in its folder list) cannot
// become the folder of its lists: a message naming it as typed (missing, not a folder, a folder this
// user cannot read, with the system's reason), or empty when it can. Any mounted folder the user can
// read is taken: local disks, network shares (NFS, CIFS, sshfs), FUSE and optical mounts alike.
std::string PathFieldRefusal(const std::string& typed);

// What the window opens on for a file or folder given on the command line: the folder for the lists,
// the filter to choose (EPS for an EPS file, SCORE for a SCORE file, as it was otherwise), and the file
// to select (empty for a folder). A path that is
// neither an existing folder nor an existing file gives `problem`, a message naming it.
struct GivenPath {
  std::filesystem::path folder;
  bool eps_filter = false;
  bool score_filter = false;
  std::string select;
  std::string problem;
  bool operator==(const GivenPath&) const = default;
};
GivenPath OpenGivenPath(const std::filesystem::path& given);

// The folder part of the executable's path, with a trailing "/".
std::string ProgramFolderOf(const std::filesystem::path& executable);

// Top-left corner that centres a window of the given outer size on a screen: (screen - window) / 2,
// truncated toward zero; negative when the window is larger than the screen.
struct WindowOrigin {
  int left = 0;
  int top = 0;
  bool operator==(const WindowOrigin&) const = default;
};
WindowOrigin CentredOrigin(int screen_width, int screen_height, int window_width, int window_height);

}  // namespace tarmek
