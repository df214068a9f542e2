#pragma once
// Delivery of finished files into a destination folder without ever leaving a half-written file there,
// and all of a run's files or none: the data goes into temporaries of the run's own inside the
// destination folder (a DeliveryStage), which are then renamed over the old files one by one.
// Durable with one sync: every temporary of a delivery is written first, then the file system is synced
// once, then the renames are made, then the folder is synced, so that a crash at any moment leaves each
// file of the folder either as it was or whole.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarmek {

// The levels of folders inside a DeliveryStage's folder: its subfolders, one per writing thread.
inline constexpr int kDeliveryStageDepth = 1;

// The temporaries of one run's delivery. They live in a hidden folder of the run's own inside the
// destination folder (named after kTemporaryNameTemplate, platform/files.h), which the run holds
// (platform/held_folder.h) from its making to its removal: a later run never takes the temporaries of a
// live one for stale, whatever their age, and removes those of a killed one. Each thread that makes
// temporaries writes them into a subfolder of its own, so that threads writing at once do not wait for
// each other on one folder. The folder is made with the first temporary and removed, with whatever is
// left in it, by Close or the destructor. Everything works on descriptors opened at the start: a
// destination folder that is moved away meanwhile keeps receiving, and losing, its temporaries where it
// now is.
class DeliveryStage {
 public:
  // Opens `destination`; error() says why when it cannot be opened.
  explicit DeliveryStage(std::filesystem::path destination);
  ~DeliveryStage();
  DeliveryStage(const DeliveryStage&) = delete;
  DeliveryStage& operator=(const DeliveryStage&) = delete;

  const std::filesystem::path& destination() const { return destination_; }
  // The destination folder, open; -1 when it could not be opened.
  int destination_fd() const { return destination_fd_; }
  // The folder of the temporaries, open; -1 until the first temporary.
  int stage_fd() const { return stage_fd_; }

  // A new, empty temporary with permission bits `mode` (the umask applied), open for writing; `name`
  // receives its name relative to stage_fd(). -1 when it cannot be made, with error() set. Any thread.
  int Create(mode_t mode, std::string& name);
  // Removes the temporary `name`. Any thread.
  void Remove(const std::string& name);
  // Removes every temporary and the folder of the temporaries. Called by the thread that owns the stage,
  // once no other thread makes temporaries.
  void Close();

  // The first failure: "Cannot write into FOLDER: REASON" (or what Fail gave); empty while none.
  std::string error() const;
  // Records `message` as the failure when there is none yet.
  void Fail(const std::string& message);

 private:
  int FolderOfThisThread();

  std::filesystem::path destination_;
  int destination_fd_ = -1;
  int stage_fd_ = -1;
  int lock_fd_ = -1;
  std::string stage_name_;
  mutable std::mutex mutex_;
  std::map<std::thread::id, int> thread_folders_;  // subfolder number per thread
  std::vector<int> folder_fds_;                    // by subfolder number
  std::atomic<unsigned long> next_name_{0};
  std::string error_;
};

// One file to deliver: its path and the name it takes in the destination folder.
struct Delivery {
  std::string source;  // a path (as text: a run of many files keeps one for each)
  std::string name;
  // True when `source` is a temporary of the delivery's stage already (its name relative to
  // DeliveryStage::stage_fd, written whole): it is renamed into place as it is.
  bool staged = false;
  // True when the destination's file under `name` is the file to deliver already (`source` is that
  // file): it is left as it is, nothing written or renamed.
  bool unchanged = false;
};

// Copies `src` into `dest_folder` under its own file name (or under `dest_name` when that is given),
// replacing a file of that name. A new file keeps the permission bits of `src`, a replaced one keeps its
// own. Returns false when anything fails; the destination's old file (if any) is then untouched and no
// temporary file is left behind.
bool DeliverFile(const std::filesystem::path& src, const std::filesystem::path& dest_folder,
                 const std::string& dest_name = {});

// Creates a new, empty temporary file in `folder` (a folder of the run's own) with permission bits
// `mode` (the umask applied), open for writing. The descriptor, with `path` set, or -1.
int CreateTemporaryFile(const std::filesystem::path& folder, mode_t mode, std::filesystem::path& path);

// How DeliverAll ended.
enum class DeliveryEnd {
  kDelivered,  // every file is in place
  kFailed,     // a file could not be delivered
  kStopped,    // `stop` said so before the renames began: nothing was replaced
};

// Delivers all of `files` into the stage's destination folder, or none: every file is first copied whole
// into a temporary of `stage` (a full folder, a folder in the way of a name or any other failure stops
// before anything is replaced); `stop`, when given, is asked before each of these copies and ends the
// delivery the same way. Then every target is checked to be replaceable (no folder in its place, not
// immutable or append-only, not another user's file in a sticky folder that is not ours, not a file
// this user cannot write); a temporary that replaces a file takes that file's permission bits and, where
// the process may set them, its owner (as root) and group. A target that holds
// exactly the bytes of its file already is not in the way: it is left as it is (nothing checked,
// written or renamed, its time kept), as a file marked `unchanged` is, and `up_to_date` (when given)
// counts the former. The file system
// is synced once; then each is renamed over its name in turn and `delivered` is called with its path
// (also for the files left as they were); then the folder is synced. A rename that fails at that stage (which nothing short of another
// program's meddling causes) gives kFailed and leaves the files renamed before it delivered, each whole.
// The stage is closed at the end, whatever the end. On kFailed `reason` (when given) names the folder
// or file and the system's reason.
DeliveryEnd DeliverAll(const std::vector<Delivery>& files, DeliveryStage& stage,
                       const std::function<void(const std::filesystem::path&)>& delivered = {},
                       const std::function<bool()>& stop = {}, std::string* reason = nullptr,
                       std::size_t* up_to_date = nullptr);

}  // namespace tarmek
