#include "workspace/file_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "workspace/folder_listing.h"
#include "workspace/score_recognition.h"
#include "platform/text.h"

namespace tarmek {

// An entry other than 1, including a negative index, gives the SCORE mask.
std::string_view MaskOfFilterEntry(int entry) { return entry == 1 ? kEpsMask : kScoreMask; }

namespace {

// The folder's modification time in nanoseconds; 0 when it cannot be read.
std::int64_t ModifiedNs(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

void StatusThrottle::operator()(const std::string& text) {
  const std::int64_t now = clock_.NowMs();
  // With an interval of 30 and a text shown at 100, one given at 120 is held and one at 130 is
  // shown. A held text is replaced by the next, so only the latest waits.
  if (shown_any_ && now - shown_at_ < interval_ms_) {
    pending_ = text;
    has_pending_ = true;
    return;
  }
  shown_any_ = true;
  shown_at_ = now;
  has_pending_ = false;
  show_(text);
}

// Showing the held text also starts a new interval.
void StatusThrottle::Flush() {
  if (!has_pending_) return;
  has_pending_ = false;
  shown_any_ = true;
  shown_at_ = clock_.NowMs();
  show_(pending_);
}

namespace {

// The names ListFolder gives, in the folder's own order.
std::vector<std::string> UnsortedNames(const std::filesystem::path& folder, std::string_view masks) {
  std::vector<std::string> names;
  ForEachEntry(folder, [&](const char* name, char kind) {
    // A link counts as what it leads to: a broken link leads to no file.
    if (kind == 'f' && name[0] != '.' && MatchesMask(name, masks)) names.emplace_back(name);
  });
  return names;
}

void SortByName(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = CompareNoCase(a, b);
    return c != 0 ? c < 0 : a < b;
  });
}

}  // namespace

std::vector<std::string> ListFolder(const std::filesystem::path& folder, std::string_view masks) {
  std::vector<std::string> names = UnsortedNames(folder, masks);
  SortByName(names);
  return names;
}

std::vector<std::string> FolderListing::Names(const std::filesystem::path& folder, std::string_view masks) {
  const std::int64_t modified = ModifiedNs(folder);
  if (!reusable_ || folder != folder_ || modified == 0 || modified != modified_ns_) {
    names_ = UnsortedNames(folder, "*");
    by_mask_.clear();
    folder_ = folder;
    modified_ns_ = modified;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t now_ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    reusable_ = modified != 0 && now_ns - modified >= 1000000000;
  }
  for (const auto& [mask, names] : by_mask_)
    if (mask == masks) return names;
  std::vector<std::string> names;
  for (const std::string& name : names_)
    if (MatchesMask(name, masks)) names.push_back(name);
  SortByName(names);  // only the names that the mask lets through
  if (order_) order_(names);
  if (reusable_) by_mask_.emplace_back(std::string(masks), names);
  return names;
}

// The shorter length counts: missing flags are unselected, and flags beyond the last name are
// ignored.
size_t FileListEntries::SelectedCount() const {
  size_t n = std::min(names.size(), selected.size());
  return static_cast<size_t>(std::count(selected.begin(), selected.begin() + static_cast<ptrdiff_t>(n), true));
}

bool CheckFileList(FileListEntries& list) {
  if (!list.names.empty() && list.names.front() != list.placeholder) return true;
  list.names.assign(1, std::string(list.placeholder));
  list.selected.assign(1, false);
  return false;
}

namespace {

std::string CountStatus(size_t selected, size_t entries) {
  if (selected > 0) return std::to_string(selected) + " file(s) selected";
  return std::to_string(entries) + " file(s) in list";
}

// `name` in `folder`, open as `dir` (or -1 when it could not be opened: then by its whole path).
bool IsRecognised(const std::filesystem::path& folder, int dir, const std::string& name) {
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : ToLower(std::string_view(name).substr(dot));
  if (ext != ".mus" && ext != ".pag" && ext != ".eps") return true;  // other extensions are left in the list unchecked
  const std::string whole = dir < 0 ? (folder / name).string() : std::string();
  const int at = dir < 0 ? AT_FDCWD : dir;
  const char* file = dir < 0 ? whole.c_str() : name.c_str();
  return ext == ".eps" ? IsScoreEpsFileAt(at, file) : IsScoreBinaryFileAt(at, file);
}

// The verdicts of IsRecognised for a list of names, found on a few threads beside the caller's, part
// by part: the caller takes them in the order of the names (Take blocks until that name's part is done),
// so it can tell the counts as they move while the later parts are still being read. A short list is
// checked on the calling thread alone.
class Recognition {
 public:
  Recognition(const std::filesystem::path& folder, const std::vector<std::string>& names)
      : folder_(folder),
        dir_(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        names_(names),
        verdicts_(names.size(), 0),
        parts_((names.size() + kPart - 1) / kPart) {
    done_.assign(parts_, false);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t helpers = std::min<size_t>({kMaxThreads - 1, cores - 1, parts_ > 1 ? parts_ - 1 : 0});
    for (size_t i = 0; i < helpers; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~Recognition() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      next_ = parts_;  // nothing more is handed out
    }
    for (std::thread& t : threads_) t.join();
    if (dir_ >= 0) ::close(dir_);
  }

  bool Take(size_t i) {
    const size_t part = i / kPart;
    if (part == taken_part_) return verdicts_[i] == 1;  // its part was seen done under the lock
    std::unique_lock<std::mutex> lock(mutex_);
    // The caller reads the next part that nobody has taken while it waits.
    while (!done_[part])
      if (!CheckNext(lock)) changed_.wait(lock);
    taken_part_ = part;
    return verdicts_[i] == 1;
  }

 private:
  static constexpr size_t kPart = 256;
  static constexpr size_t kMaxThreads = 4;  // more only contend in the kernel for the one folder

  void Check(size_t part) {
    const size_t end = std::min(names_.size(), (part + 1) * kPart);
    for (size_t i = part * kPart; i < end; ++i) verdicts_[i] = IsRecognised(folder_, dir_, names_[i]) ? 1 : 2;
  }

  // Checks the next part that nobody has taken, if there is one: the lock is held on entry and on
  // return, not while the files are read.
  bool CheckNext(std::unique_lock<std::mutex>& lock) {
    if (next_ >= parts_) return false;
    const size_t mine = next_++;
    lock.unlock();
    Check(mine);
    lock.lock();
    done_[mine] = true;
    changed_.notify_all();
    return true;
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (CheckNext(lock)) {
    }
  }

  const std::filesystem::path& folder_;
  const int dir_;  // the folder, open for the names' lookups
  const std::vector<std::string>& names_;
  std::vector<unsigned char> verdicts_;  // per name, written by the thread that checks its part
  const size_t parts_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;         // the next part to hand out
  std::vector<bool> done_;  // per part, under mutex_
  std::vector<std::thread> threads_;
  size_t taken_part_ = static_cast<size_t>(-1);  // the caller's last part found done
};

}  // namespace

std::string FileCountStatus(const FileListEntries& list) {
  return CountStatus(list.SelectedCount(), list.names.size());
}

FileListFilterResult FilterFileList(FileListEntries& list, const std::filesystem::path& folder,
                                    const std::function<void(const std::string&)>& on_status) {
  FileListFilterResult result;
  if (on_status) on_status(result.status);
  if (CheckFileList(list)) {
    // Every entry of a name gets the same verdict, so marking the refused entries and dropping them at
    // the end leaves the list that removing them one by one would; the counts follow each removal.
    list.selected.resize(list.names.size(), false);
    std::vector<bool> refused(list.names.size(), false);
    size_t entries = list.names.size();
    size_t selected = list.SelectedCount();
    {
      Recognition recognition(folder, list.names);
      for (size_t i = 0; i < list.names.size(); ++i) {
        if (!recognition.Take(i)) {
          refused[i] = true;
          --entries;
          if (list.selected[i]) --selected;
        }
        if (entries > 0) {
          result.status = CountStatus(selected, entries);
          if (on_status) on_status(result.status);
        }
      }
    }
    size_t out = 0;
    for (size_t i = 0; i < list.names.size(); ++i) {
      if (refused[i]) continue;
      if (out != i) {
        list.names[out] = std::move(list.names[i]);
        list.selected[out] = list.selected[i];
      }
      ++out;
    }
    list.names.resize(out);
    list.selected.resize(out);
  }
  result.has_files = CheckFileList(list);
  // A list that ended empty shows no count, even when the count was set before its last name went.
  if (!result.has_files && !result.status.empty()) {
    result.status.clear();
    if (on_status) on_status(result.status);
  }
  return result;
}

std::string EpsLocationCaption(const std::string& eps_folder) {
  return "EPS files location: " + eps_folder;
}

// With two files selected, the EPS mask still gives a menu, its single-file items off; the SCORE
// mask gives none.
FileListPopup ChooseFileListPopup(std::string_view mask, size_t selected_count) {
  FileListPopup p;
  if (mask == kEpsMask) {
    if (selected_count == 0) return p;
    p.menu = FileListPopup::EpsMenu;
    p.single_file_items = selected_count == 1;
  } else if (selected_count == 1) {
    p.menu = FileListPopup::ScoreMenu;
  }
  return p;
}

// Window (100, 50), list (245, 8) and mouse (30, 40) give (385, 108).
ScreenPoint FileListPopupPoint(ScreenPoint window, ScreenPoint list, ScreenPoint mouse) {
  return {window.x + list.x + mouse.x + 10, window.y + list.y + mouse.y + 10};
}

}  // namespace tarmek
