#pragma once
// Folders that a run holds while it lives: its work folder in the temporary folder, and the folder of its
// delivery temporaries inside the folder it delivers into. The run holds the folder's lock file
// (kHeldFolderLockName) with an exclusive flock from the making of the folder to the end of the run, and
// the kernel drops that lock when the run dies, however it dies; so a folder whose lock nobody holds was
// left by a run that was killed, and may go.
//
// A cleaner removes such a folder only when it holds a lock file of this user, after it has taken the
// lock itself and checked that the folder and the lock file it holds are still the ones at their names.
// A cleaner never makes a lock file: a folder of the same name without one is not known to be ours (a
// user's own "~L7" or ".tarmek32-backup"), and goes only when it is empty, by rmdir (its run was killed
// between mkdir and the creation of the lock, or is just now between the two: that run then fails to
// make its lock file or finds another folder at the name, and tries another name). A run uses its folder
// only once it holds the lock and has made the same check, so there is no moment in which a cleaner can
// remove a folder in use.
//
// Threads: every function may be called from any thread, several at once (the repair worker that
// delivers first takes the delivery folder; each group of `convert --jobs` takes a work folder). An
// flock belongs to the open file, so a hold keeps other threads of this program off a folder as it
// keeps other runs off.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tarmek {

inline constexpr const char* kHeldFolderLockName = ".tarmek32.lock";

// True when `fd` is open on the very file (device and inode) that the entry `name` of the open folder
// `dir_fd` names now, a link at the name not followed.
bool SameFileAtName(int fd, int dir_fd, const char* name);

// Deletes every entry of the open folder `folder_fd`, links removed and never followed. Folders inside
// are emptied first down to `depth` levels, and removed when empty. Failures are passed over.
void RemoveFolderEntries(int folder_fd, int depth = 0);

enum class FolderTake {
  kTaken,   // the lock file is made and held, and the names lead to the folder and the file held
  kLost,    // a cleaner of another run got there first (it removes the folder): try another name
  kFailed,  // the file system refuses
};

// Takes the hold on the folder `name` of `parent_fd`, which this run has just made: its lock file
// created exclusively and flocked, then the names checked. On kTaken `lock_fd` is the held lock file
// (close it to end the hold) and `folder_fd` the folder, open. On kFailed the folder is left as it was
// made (empty, for the caller to remove) and errno says why.
FolderTake TakeNewFolder(int parent_fd, const std::string& name, int& lock_fd, int& folder_fd);

// Removes the folder `name` of `parent_fd` (its entries down to `depth` levels, then itself) when it is
// a folder of this user that holds a lock file of this user which no live run holds; a folder of this
// user without a lock file only when it is empty. Anything else stays; failures are silent.
void RemoveFolderIfUnheld(int parent_fd, const std::string& name, int depth = 0);

// Removes every folder of `parent` whose name `is_ours` accepts, as RemoveFolderIfUnheld does.
void RemoveUnheldFolders(const std::filesystem::path& parent, const std::function<bool(std::string_view)>& is_ours,
                         int depth = 0);

// A folder this run makes and holds for as long as this lives: a new name, `prefix` followed by six
// random letters and digits, in the folder `parent`, taken as TakeNewFolder takes it; at the end its
// entries (down to `depth` levels) and the folder go. A run killed on the way leaves it unheld, for a
// clean-up (RemoveFolderIfUnheld) to remove.
class HeldFolder {
 public:
  HeldFolder(const std::filesystem::path& parent, std::string_view prefix, int depth = 1);
  ~HeldFolder() { Remove(); }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  // Made and held; else error() is the errno of the step that failed.
  bool ok() const { return folder_fd_ >= 0; }
  int error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }  // parent / name, made absolute
  const std::string& name() const { return name_; }
  int fd() const { return folder_fd_; }
  int parent_fd() const { return parent_fd_; }
  // Removes the folder with what it holds now (once; the destructor does it too).
  void Remove();

 private:
  std::filesystem::path path_;
  std::string name_;
  int depth_;
  int parent_fd_ = -1;
  int folder_fd_ = -1;
  int lock_fd_ = -1;
  int error_ = 0;
};

// True when `name` is `prefix` followed by six letters or digits: a HeldFolder's name.
bool IsHeldFolderName(std::string_view name, std::string_view prefix);

}  // namespace tarmek
