#pragma once
// The main window's file list as plain data: reading a folder through a mask, dropping the names that
// the recognition checks refuse, the placeholder for an empty list, the status counts and the choice of
// pop-up menu.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace tarmek {

inline constexpr std::string_view kScoreMask = "*.mus;*.pag";
inline constexpr std::string_view kEpsMask = "*.eps";
inline constexpr std::string_view kNoScoreFiles = "No SCORE files found";
// The placeholder of the EPS filter's list.
inline constexpr std::string_view kNoEpsFiles = "No EPS files found";
inline constexpr const char* kScoreFilter =
    "Score binary files (*.mus;*.pag)|*.mus;*.pag|Score PostScript files (*.eps)|*.eps";

// Mask of entry 0 (SCORE files) or 1 (EPS files) of the filter box.
std::string_view MaskOfFilterEntry(int entry);

// The names of the files in `folder` matching `masks` (letter case ignored), sorted by name with letter
// case ignored. Hidden names (starting with "."), folders and links that lead to no file are left out;
// an unreadable folder gives no names.
std::vector<std::string> ListFolder(const std::filesystem::path& folder, std::string_view masks);

// A folder's listing kept for the file list: the names of its files (as ListFolder finds them, before
// any mask) read once and masked again for another filter, while the folder's modification time is the
// one it had when read and that time lay a second or more before the reading (a time stamp may not move
// for files made within a few milliseconds). Forget makes the next call read, for "Refresh" and the list
// after a run.
class FolderListing {
 public:
  // `order` (when given) puts the names of each mask in the order they are shown, once per reading.
  explicit FolderListing(std::function<void(std::vector<std::string>&)> order = {}) : order_(std::move(order)) {}
  // The names of `folder` matching `masks`, as ListFolder gives them, then put in `order`. While the
  // listing is reused, a mask asked for again gets the names it got before, without masking and
  // ordering them again.
  std::vector<std::string> Names(const std::filesystem::path& folder, std::string_view masks);
  void Forget() { reusable_ = false; }

 private:
  std::function<void(std::vector<std::string>&)> order_;
  std::filesystem::path folder_;
  std::int64_t modified_ns_ = 0;
  bool reusable_ = false;           // the folder had not changed for a while when it was read
  std::vector<std::string> names_;  // every file of the folder, in the folder's own order
  std::vector<std::pair<std::string, std::vector<std::string>>> by_mask_;  // of this reading
};

// The status texts of a long filtering passed on at most once every `interval_ms` (by `clock`), so that
// the count still moves while each repaint costs a round trip to the display: the first text at once,
// a later one when the interval has passed since the last shown, and with Flush the last one given,
// if it has not been shown.
inline constexpr int kStatusRepaintIntervalMs = 30;
class StatusThrottle {
 public:
  StatusThrottle(Clock& clock, std::function<void(const std::string&)> show, int interval_ms = kStatusRepaintIntervalMs)
      : clock_(clock), show_(std::move(show)), interval_ms_(interval_ms) {}
  void operator()(const std::string& text);
  void Flush();

 private:
  Clock& clock_;
  std::function<void(const std::string&)> show_;
  int interval_ms_;
  bool shown_any_ = false;
  std::int64_t shown_at_ = 0;
  std::string pending_;
  bool has_pending_ = false;
};

// The entries of the file list and which of them are selected.
struct FileListEntries {
  std::vector<std::string> names;
  std::vector<bool> selected;  // parallel to names; missing values count as not selected
  // The entry that stands for none: kNoScoreFiles, or kNoEpsFiles with the EPS filter.
  std::string_view placeholder = kNoScoreFiles;

  size_t SelectedCount() const;
};

// The placeholder of the list filtered by `mask`.
inline std::string_view PlaceholderOf(std::string_view mask) { return mask == kEpsMask ? kNoEpsFiles : kNoScoreFiles; }

// Puts up the placeholder when the list holds no real entry; true when it holds real entries (the list
// and "&Go!" are then enabled, otherwise disabled).
bool CheckFileList(FileListEntries& list);

// "<n> file(s) selected" when any entry is selected, else "<n> file(s) in list".
std::string FileCountStatus(const FileListEntries& list);

struct FileListFilterResult {
  bool has_files = false;  // CheckFileList's last answer
  std::string status;      // the status text at the end
};

// The filtering of the list's change event (after the path edit and EPS folder have followed the
// folder): drops ".mus"/".pag" names that are no SCORE binary file and ".eps" names that are no SCORE
// EPS file in `folder`; names of other extensions stay. The files of a long list are read on a few
// threads at once; the counts are told in the order of the names, on the calling thread. `on_status` gets every status text as it is set:
// emptied at the start, the count after each checked name (so the caller can repaint the status bar at
// once), and emptied again when the list ends without a real entry.
FileListFilterResult FilterFileList(FileListEntries& list, const std::filesystem::path& folder,
                                    const std::function<void(const std::string&)>& on_status = {});

// "EPS files location: " followed by the folder as it is stored (a case-sensitive file system tells
// "Sonata" from "sonata", so the label must not lower-case it).
std::string EpsLocationCaption(const std::string& eps_folder);

// Which pop-up menu a right click on the file list shows.
struct FileListPopup {
  enum Menu { None, EpsMenu, ScoreMenu } menu = None;
  bool single_file_items = false;  // EPS menu: "Font usage", "View PS source" and "Preview" enabled
};
FileListPopup ChooseFileListPopup(std::string_view mask, size_t selected_count);

// The screen point of the menu: the main window's outer position + the list's position in it + the
// mouse position in the list + 10 on each axis.
struct ScreenPoint {
  int x = 0;
  int y = 0;
};
ScreenPoint FileListPopupPoint(ScreenPoint window, ScreenPoint list, ScreenPoint mouse);

}  // namespace tarmek
