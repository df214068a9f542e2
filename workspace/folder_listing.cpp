/*
 * Reads folders from the file system and does the path work around them: listing entries, building
 * the chain of parents, matching a folder to a drive root, and turning a typed or given path into
 * a folder or a message. ForEachEntry does the raw reading and Subfolders filters and sorts what
 * it yields. The path functions keep no state between calls, and failures come back as empty
 * results, fallback values or message text.
 */
#include "workspace/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "platform/text.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {
// Names equal but for case fall back to a byte comparison, so "Aria" precedes "aria" whatever
// order the folder gave them in.
bool NameLess(const std::string& a, const std::string& b) {
  int c = CompareNoCase(a, b);
  return c != 0 ? c < 0 : a < b;
}
}  // namespace

void ForEachEntry(const fs::path& folder, const std::function<void(const char* name, char kind)>& entry) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const struct dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    char kind = 0;
    if (e->d_type == DT_REG) {
      kind = 'f';
    } else if (e->d_type == DT_DIR) {
      kind = 'd';
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      // Flags of 0 make fstatat follow a link, and the lookup is relative to the open folder. File
      // systems that report no type also come here; when the call fails, kind stays 0.
      struct stat st {};
      if (::fstatat(::dirfd(dir), name, &st, 0) == 0) kind = S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : 0;
    }
    // The name lies in readdir's own buffer, so a callback that keeps it must copy it.
    entry(name, kind);
  }
  ::closedir(dir);
}

std::vector<fs::path> Subfolders(const fs::path& folder) {
  std::vector<fs::path> dirs;
  ForEachEntry(folder, [&](const char* name, char kind) {
    if (kind == 'd' && name[0] != '.') dirs.push_back(folder / name);
  });
  std::sort(dirs.begin(), dirs.end(), [](const fs::path& a, const fs::path& b) {
    return NameLess(a.filename().string(), b.filename().string());
  });
  return dirs;
}

std::vector<fs::path> FolderChain(const fs::path& folder) {
  std::vector<fs::path> chain;
  fs::path p = folder.lexically_normal();
  // Normalising "/a/b/" keeps the final slash, and its parent_path is "/a/b"; without this step
  // the chain would hold that folder twice.
  if (p.has_filename() == false && p != p.root_path()) p = p.parent_path();
  while (true) {
    chain.push_back(p);
    if (p == p.root_path() || !p.has_parent_path() || p.parent_path() == p) break;
    p = p.parent_path();
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

fs::path ListedFolder(const fs::path& folder) {
  std::error_code ec;
  fs::path absolute = fs::absolute(folder, ec).lexically_normal();
  if (ec || absolute.empty()) return "/";
  if (!absolute.has_filename() && absolute != absolute.root_path()) absolute = absolute.parent_path();
  return absolute;
}

int DriveRootIndex(const std::vector<std::string>& roots, const fs::path& folder) {
  const std::string f = folder.string();
  int best = -1;
  size_t best_len = 0;
  for (size_t i = 0; i < roots.size(); ++i) {
    const std::string& root = roots[i];
    // The added "/" stops "/mnt/a" from claiming "/mnt/ab". The root needs its own test, since
    // "//" would begin no normalised path.
    bool under = root == "/" || f == root || f.rfind(root + "/", 0) == 0;
    // Of "/" and "/mnt", the folder "/mnt/x" gets "/mnt"; between duplicate roots the first stays.
    if (under && (best < 0 || root.size() > best_len)) {
      best = static_cast<int>(i);
      best_len = root.size();
    }
  }
  return best;
}

std::string ProgramFolderOf(const fs::path& executable) {
  std::string folder = executable.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

WindowOrigin CentredOrigin(int screen_width, int screen_height, int window_width, int window_height) {
  return {(screen_width - window_width) / 2, (screen_height - window_height) / 2};
}

std::string PathFieldRefusal(const std::string& typed) {
  std::error_code ec;
  const fs::file_status status = typed.empty() ? fs::file_status{} : fs::status(typed, ec);
  if (!fs::exists(status)) return "The folder '" + typed + "' does not exist.";
  if (!fs::is_directory(status)) return "'" + typed + "' is not a folder.";
  // Read as the lists will read it.
  fs::directory_iterator listing(typed, ec);
  // The status of a folder can be had without the right to read it, so only opening it shows a
  // refusal.
  if (ec) return "The folder '" + typed + "' cannot be read: " + ec.message() + ".";
  return "";
}

GivenPath OpenGivenPath(const fs::path& given) {
  GivenPath open;
  std::error_code ec;
  const fs::path full = fs::absolute(given, ec);
  if (ec || given.empty()) {
    open.problem = "'" + given.string() + "' cannot be opened: it does not exist.";
    return open;
  }
  const fs::file_status status = fs::status(full, ec);
  if (fs::is_directory(status)) {
    open.folder = full.lexically_normal();
    return open;
  }
  if (!fs::is_regular_file(status)) {
    open.problem = "'" + given.string() + "' cannot be opened: it does not exist.";
    if (fs::exists(status)) open.problem = "'" + given.string() + "' cannot be opened: it is no file or folder.";
    return open;
  }
  // For "/m/../n/a.EPS" this gives the folder "/n", the selection "a.EPS" and eps_filter set;
  // another extension such as ".txt" leaves both filter flags false.
  open.folder = full.parent_path().lexically_normal();
  open.select = full.filename().string();
  const std::string ext = full.extension().string();
  open.eps_filter = ToLower(ext) == ".eps";
  open.score_filter = ToLower(ext) == ".mus" || ToLower(ext) == ".pag";
  return open;
}

}  // namespace tarmek
