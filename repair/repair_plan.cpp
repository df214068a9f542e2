/*
 * Takes files into a work folder under temporary names, places results under lower-case output
 * names and tells which inputs still have a result there. WorkFolderPlan does the naming and
 * bookkeeping and reaches the folder through PassFolder, which has two forms here: one acts on a
 * real directory, the other keeps a record in memory and puts new contents into a DeliveryStage. A
 * file is taken in first and placed later; placing moves aside the file that holds the output
 * name. With the record, Deliveries comes last, because it empties the record into a sorted list.
 */
#include "repair/repair_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/locale_text.h"
#include "platform/text.h"
#include "repair/eps_repairs.h"
#include "repair/repair_pass.h"
#include "workspace/file_list.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

// The permission bits a listed file is taken to have.
constexpr mode_t kListedFileMode = 0644;

// Renames without replacing an existing file: fails when the target name exists.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  // An existing target ends here with false. The two errors let through below mean that the flag
  // or the call itself is not supported, so the check has to be made by hand.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  std::error_code ec;  // a filesystem without RENAME_NOREPLACE
  // The status of the link itself is asked for, so a link that leads nowhere still counts as a
  // taken name.
  if (fs::exists(fs::symlink_status(to, ec))) return false;
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// The permission bits of what `path` leads to, or nothing when that is not a regular file.
std::optional<mode_t> FileMode(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The mask drops the file type and keeps the permission bits together with set-user-ID,
  // set-group-ID and sticky.
  return st.st_mode & 07777;
}

// WorkFolder itself.
class WorkFolderFiles : public PassFolder {
 public:
  explicit WorkFolderFiles(fs::path work) : work_(std::move(work)) {}

  void ClearForTemporary(const std::string& temp) override {
    const fs::path target = work_ / temp;
    std::error_code ec;
    auto st = fs::symlink_status(target, ec);
    // A link is judged and removed as a link, whatever it leads to. A folder stays, and taking a
    // file in under that name then fails.
    if (fs::exists(st) && !fs::is_directory(st)) {
      if (fs::is_regular_file(st)) fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
      fs::remove(target, ec);
    }
  }
  bool TakeIn(const fs::path& source, const std::string&, const std::string& temp, bool move) override {
    const fs::path target = work_ / temp;
    if (move) return std::rename(source.c_str(), target.c_str()) == 0;
    std::error_code ec;
    return fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec) && !ec;
  }
  std::optional<fs::path> ReadPath(const std::string& name) override {
    if (!FileMode(work_ / name)) return std::nullopt;
    return work_ / name;
  }
  std::optional<std::string> Holder(const std::string& name) override {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(work_ / name, ec))) return name;
    // No exact match, so the folder is scanned without regard to case. The name comes back as it
    // is spelled on disk, because callers rename by it; among several matches the first one the
    // directory yields wins.
    const std::string key = LowerInLocale(name);
    for (fs::directory_iterator it(work_, ec), end; !ec && it != end; it.increment(ec)) {
      std::string present = it->path().filename().string();
      if (LowerInLocale(present) == key) return present;
    }
    return std::nullopt;
  }
  bool IsFolder(const std::string& name) override {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(work_ / name, ec));
  }
  bool RenameNoReplace(const std::string& from, const std::string& to) override {
    return tarmek::RenameNoReplace(work_ / from, work_ / to);
  }
  // The staged file is consumed either way: renamed onto the target, or unlinked on failure, so a
  // caller has nothing to clean up. The mode passed in is not used here, as CreateStaged already
  // gave it to the file.
  bool Put(const std::string& name, const std::string& staged, mode_t) override {
    const fs::path target = work_ / name;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
      // A file that gets replaced hands its permission bits to its successor. A folder, or a link
      // that leads to no regular file, has none to give, and the call fails before the rename.
      const std::optional<mode_t> mode = FileMode(target);
      if (!mode || ::chmod(staged.c_str(), *mode) != 0) {
        ::unlink(staged.c_str());
        return false;
      }
    }
    if (std::rename(staged.c_str(), target.c_str()) == 0) return true;
    ::unlink(staged.c_str());
    return false;
  }
  Result<int> CreateStaged(mode_t mode, std::string& staged) override {
    fs::path path;
    const int fd = CreateTemporaryFile(work_, mode, path);
    // Saved at once, since building the strings below may change errno.
    const int error = errno;
    staged = path.string();
    if (fd < 0) return Fail("Cannot write into " + work_.string() + ": " + std::generic_category().message(error));
    return fd;
  }
  void RemoveStaged(const std::string& staged) override { ::unlink(staged.c_str()); }
  const char* ReadFailureMessage() const override { return kBadNumberMessage; }
  void DropStaged() override {}  // they have their names in WorkFolder, which goes as a whole

 private:
  fs::path work_;
};

}  // namespace

// Replaces the last character, so "a.eps" becomes "a.ep~". Names that differ in that character
// alone share one temporary name. The name must not be empty.
std::string TemporaryName(const std::string& name) {
  std::string t = name;
  t.back() = '~';
  return t;
}

// Without naming, a rewritten file gets its name back from the temporary one: "a.ep~" gives
// "a.eps". In the other cases the final name is used as given.
std::string OutputName(const std::string& temporary, const std::string& final_name, bool naming, bool rewrite) {
  if (!rewrite || naming) return final_name;
  std::string out = temporary;
  out.back() = 's';
  return out;
}

std::unique_ptr<PassFolder> WorkFolderItself(fs::path work) {
  return std::make_unique<WorkFolderFiles>(std::move(work));
}

// ---- RecordedWorkFolder

RecordedWorkFolder::RecordedWorkFolder(const fs::path& work, DeliveryStage& stage) : stage_(&stage) {
  // Entries are recorded in the order the directory yields them, which later decides between names
  // that differ in case. A link to a regular file is recorded as a file with the target's mode; a
  // link to a folder becomes kOther.
  std::error_code ec;
  for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    Entry entry{EntryKind::kOther, path.string(), 0, false};
    if (S_ISDIR(st.st_mode)) entry.kind = EntryKind::kFolder;
    else if (std::optional<mode_t> mode = FileMode(path)) entry = {EntryKind::kFile, path.string(), *mode, false};
    Insert(path.filename().string(), std::move(entry));
  }
}

// Built from a listing alone, with no stage given. Methods that test stage_ then skip the disk:
// modes are assumed and creating a staged file fails.
RecordedWorkFolder::RecordedWorkFolder(const std::vector<FolderEntry>& listing) {
  for (const FolderEntry& e : listing) Insert(e.name, {e.kind, e.name, kListedFileMode, false});
}

// Takes the name out of the record and leaves an unstaged file on disk alone. The name is marked
// as shared, so that TakenFrom no longer drops what is recorded under it.
void RecordedWorkFolder::ClearForTemporary(const std::string& temp) {
  auto it = entries_.find(temp);
  if (it != entries_.end() && it->second.kind != EntryKind::kFolder) {
    shared_temps_.insert(temp);
    Remove(it);
  }
}

bool RecordedWorkFolder::TakeIn(const fs::path& source, const std::string& name, const std::string& temp, bool move) {
  auto at = entries_.find(temp);
  if (at != entries_.end() && at->second.kind == EntryKind::kFolder) return false;
  if (move) {
    auto it = entries_.find(name);
    if (it == entries_.end()) return false;
    // Copied out first, because Erase destroys the entry that `it` points to.
    Entry moved = it->second;
    Erase(it);
    // Looked up again: if name and temp are the same, the Erase above has also ended `at`.
    if ((at = entries_.find(temp)) != entries_.end()) {
      shared_temps_.insert(temp);
      Remove(at);
    }
    Insert(temp, std::move(moved));
    return true;
  }
  const std::optional<mode_t> mode = stage_ ? FileMode(source) : std::optional<mode_t>(kListedFileMode);
  if (!mode) return false;
  if (at != entries_.end()) {
    shared_temps_.insert(temp);
    Remove(at);
  }
  // The first file copied in sets the source folder. A later one from elsewhere fails the
  // comparison below and is recorded with its full path.
  if (source_folder_.empty()) source_folder_ = source.parent_path();
  // A file of the source folder is kept by its name alone (the path of each would be a heap block).
  const bool in_source = source.has_filename() && (source_folder_ / source.filename()).native() == source.native();
  Entry entry{EntryKind::kFile, in_source ? source.filename().string() : source.string(), *mode, false};
  entry.in_source = in_source;
  Insert(temp, std::move(entry));
  return true;
}

std::string RecordedWorkFolder::Where(const Entry& entry) const {
  return entry.in_source ? (source_folder_ / entry.content).string() : entry.content;
}

// A staged entry has no path to give: its content is a name relative to the stage's descriptor,
// not a place to read from.
std::optional<fs::path> RecordedWorkFolder::ReadPath(const std::string& name) {
  auto it = entries_.find(name);
  if (it == entries_.end() || it->second.kind != EntryKind::kFile || it->second.staged) return std::nullopt;
  return fs::path(Where(it->second));
}

std::optional<std::string> RecordedWorkFolder::Holder(const std::string& name) {
  if (entries_.count(name) > 0) return name;
  // Of the names with this lower case, the one that came first.
  const std::string lower = LowerInLocale(name);
  // Names that are their own lower case are missing from lowered_, so they are looked up directly.
  // With "A.eps" recorded before "a.eps", asking for "A.EPS" finds "a.eps" here and then yields to
  // "A.eps", whose order is lower.
  auto best = entries_.find(lower);
  if (best != entries_.end() && !best->second.own_lower) best = entries_.end();
  // The index is keyed by hash alone, so different names can meet under one key; the loop compares
  // the lower-case text as well.
  auto [first, last] = lowered_.equal_range(std::hash<std::string>{}(lower));
  for (; first != last; ++first) {
    const auto it = first->second;
    if ((best == entries_.end() || it->second.order < best->second.order) && LowerInLocale(it->first) == lower)
      best = it;
  }
  if (best == entries_.end()) return std::nullopt;
  return best->first;
}

bool RecordedWorkFolder::IsFolder(const std::string& name) {
  auto it = entries_.find(name);
  return it != entries_.end() && it->second.kind == EntryKind::kFolder;
}

bool RecordedWorkFolder::RenameNoReplace(const std::string& from, const std::string& to) {
  auto it = entries_.find(from);
  if (it == entries_.end() || entries_.count(to) > 0) return false;
  Entry moved = std::move(it->second);
  moved.unchanged = false;  // under another name it is a copy of the file
  // Erase still needs the key and own_lower, and both outlast the move above. Insert then gives
  // the entry a new order, so a renamed file ranks as the latest.
  Erase(it);
  Insert(to, std::move(moved));
  return true;
}

bool RecordedWorkFolder::Put(const std::string& name, const std::string& staged, mode_t mode) {
  auto it = entries_.find(name);
  if (it != entries_.end()) {
    if (it->second.kind != EntryKind::kFile ||
        (stage_ && ::fchmodat(stage_->stage_fd(), staged.c_str(), it->second.mode, 0) != 0)) {
      RemoveStagedFile(staged);
      return false;
    }
    // The earlier staged file under this name would be left with nothing pointing to it, so it
    // goes before the entry is replaced.
    if (it->second.staged) RemoveStagedFile(it->second.content);
    mode = it->second.mode;
  }
  Insert(name, {EntryKind::kFile, staged, mode, true});
  return true;
}

Result<int> RecordedWorkFolder::CreateStaged(mode_t mode, std::string& staged) {
  if (!stage_) return Fail();
  const int fd = stage_->Create(mode, staged);
  if (fd < 0) return Fail(stage_->error());
  return fd;
}

void RecordedWorkFolder::RemoveStaged(const std::string& staged) { RemoveStagedFile(staged); }

const char* RecordedWorkFolder::ReadFailureMessage() const { return kWriteFailedMessage; }

// Records the file where it lies, without copying it. The same file may be kept again under the
// same name; any other holder of the name, even in different case, refuses it.
bool RecordedWorkFolder::KeepAsItIs(const std::string& name, const fs::path& file) {
  if (!stage_) return false;
  if (auto it = entries_.find(name); it != entries_.end())
    return it->second.unchanged && Where(it->second) == file.string();  // kept for an earlier file
  if (Holder(name)) return false;
  const std::optional<mode_t> mode = FileMode(file);
  if (!mode) return false;
  Insert(name, {EntryKind::kFile, file.string(), *mode, false, true});
  return true;
}

// Drops the record of a temporary name once its file has been used; the file itself is not
// touched. Shared names and staged results stay.
void RecordedWorkFolder::TakenFrom(const std::string& temp) {
  if (temp.empty() || temp.back() != '~' || shared_temps_.count(temp) > 0) return;
  auto it = entries_.find(temp);
  if (it != entries_.end() && it->second.kind == EntryKind::kFile && !it->second.staged) Erase(it);
}

void RecordedWorkFolder::DropStaged() {
  // Staged files go while the stage is still open, as their removal runs through it.
  for (auto& [name, entry] : entries_)
    if (entry.staged) RemoveStagedFile(entry.content);
  entries_.clear();
  lowered_.clear();
  if (stage_) stage_->Close();
}

std::vector<Delivery> RecordedWorkFolder::Deliveries() {
  // The record goes entry by entry into the list, so that a run of many files never holds both whole.
  lowered_.clear();
  auto found = [](const std::string& name, const Entry& entry) {
    return entry.kind == EntryKind::kFile && !name.empty() && name[0] != '.' && MatchesMask(name, kEpsMask);
  };
  std::vector<Delivery> files;
  files.reserve(static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return found(e.first, e.second); })));
  while (!entries_.empty()) {
    auto node = entries_.extract(entries_.begin());
    const std::string& name = node.key();
    Entry& entry = node.mapped();
    if (found(name, entry)) files.push_back({entry.staged ? std::move(entry.content) : Where(entry), std::move(node.key()), entry.staged, entry.unchanged});
    else if (entry.staged) RemoveStagedFile(entry.content);
  }
  // Names equal but for case are ordered by their bytes, so the result does not depend on the
  // order of insertion: "A.eps" comes before "a.eps".
  std::sort(files.begin(), files.end(), [](const Delivery& a, const Delivery& b) {
    const int c = CompareNoCase(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return files;
}

void RecordedWorkFolder::Remove(Entries::iterator it) {
  if (it->second.staged) RemoveStagedFile(it->second.content);
  Erase(it);
}

void RecordedWorkFolder::Insert(const std::string& name, Entry entry) {
  auto [it, fresh] = entries_.try_emplace(name);
  if (!fresh) {  // replaced under the same name: it keeps its place among the names
    entry.own_lower = it->second.own_lower;
    entry.order = it->second.order;
    // Assigned in place, so an iterator that lowered_ holds for this name stays valid.
    it->second = std::move(entry);
    return;
  }
  const std::string lower = LowerInLocale(name);
  entry.own_lower = lower == name;
  entry.order = next_order_++;
  it->second = std::move(entry);
  if (!it->second.own_lower) lowered_.emplace(std::hash<std::string>{}(lower), it);
}

void RecordedWorkFolder::Erase(Entries::iterator it) {
  if (!it->second.own_lower) {
    // The index entry has to go before the map entry, whose key is needed to find it. Several
    // names may share the hash, so the iterator picks the right one.
    auto [first, last] = lowered_.equal_range(std::hash<std::string>{}(LowerInLocale(it->first)));
    for (; first != last; ++first)
      if (first->second == it) {
        lowered_.erase(first);
        break;
      }
  }
  entries_.erase(it);
}

void RecordedWorkFolder::RemoveStagedFile(const std::string& staged) {
  if (stage_) stage_->Remove(staged);
}

// ---- WorkFolderPlan

WorkFolderPlan::WorkFolderPlan(PassFolder& folder, const std::vector<std::string>& present) : folder_(folder) {
  for (const std::string& name : present) present_.insert(LowerInLocale(name));
}

bool WorkFolderPlan::TakeIn(const fs::path& source_folder, const std::string& name, bool move) {
  const std::string temp = TemporaryName(name);
  // A file in the way of the temporary name goes; it is cleared where the temporary file is made, never
  // in a folder of the user's.
  folder_.ClearForTemporary(temp);
  return folder_.TakeIn(source_folder / name, name, temp, move);
}

// Returns the new name of the file moved aside. Empty means that nothing was moved: the name was
// free, a folder holds it, or the rename failed. A candidate is skipped if the folder or the names
// given at the start have it in any case.
std::string WorkFolderPlan::MakeWay(const std::string& output_name, const std::string& name) {
  const std::optional<std::string> holder = folder_.Holder(output_name);
  if (!holder || folder_.IsFolder(*holder)) return "";
  // Wrapping round to 0 ends the search.
  for (unsigned n = 1; n != 0; ++n) {
    const std::string aside = MakeWayName(n, name);
    if (folder_.Holder(aside) || present_.count(LowerInLocale(aside)) > 0) continue;
    if (!folder_.RenameNoReplace(*holder, aside)) return "";
    Moved(*holder, aside);
    return aside;
  }
  return "";
}

WorkFolderPlan::Placement WorkFolderPlan::Place(size_t index, const std::string& temp, const std::string& output_name,
                                                std::optional<Rewritten> rewritten) {
  Placement placement;
  placement.name = LowerInLocale(output_name);
  // This must come before Placed. If inputs 0 and 2 both give "a.eps", Moved first carries index 0
  // to the new name, and Placed then records 2 under "a.eps"; the other way round, 0 would be
  // lost.
  placement.moved_aside = MakeWay(placement.name, output_name);
  placement.done = rewritten ? folder_.Put(placement.name, rewritten->staged, rewritten->mode)
                             : folder_.RenameNoReplace(temp, placement.name);
  if (placement.done) Placed(index, placement.name);
  return placement;
}

bool WorkFolderPlan::KeepAsItIs(size_t index, const std::string& name, const fs::path& file) {
  if (!folder_.KeepAsItIs(name, file)) return false;
  // A name already in the set means the folder has just confirmed the same file, so the index
  // joins the earlier ones instead of replacing them.
  if (kept_names_.count(name) > 0) {
    placed_[name].push_back(index);  // several files whose result this one file is
  } else {
    Placed(index, name);
    kept_names_.insert(name);
  }
  kept_.insert(index);
  return true;
}

// An input whose result was overwritten by a later one is no longer in placed_ and reads as false,
// as does one that was never placed.
std::vector<bool> WorkFolderPlan::Delivered(size_t count) const {
  std::vector<bool> there(count, false);
  for (const auto& [name, indexes] : placed_)
    for (size_t index : indexes)
      if (index < count) there[index] = true;
  return there;
}

void WorkFolderPlan::Placed(size_t index, const std::string& name) {
  placed_[name] = {index};  // a file that stood there was overwritten
  kept_names_.erase(name);
}

void WorkFolderPlan::Moved(const std::string& from, const std::string& to) {
  auto it = placed_.find(from);
  if (kept_names_.erase(from) > 0 && it != placed_.end())  // moved, it is a copy of the file kept
    for (size_t index : it->second) kept_.erase(index);
  // A file that was in the folder from the start belongs to no input, so there is nothing to carry
  // over.
  if (it == placed_.end()) return;
  std::vector<size_t> indexes = std::move(it->second);
  placed_.erase(it);
  placed_[to] = std::move(indexes);
}

}  // namespace tarmek
