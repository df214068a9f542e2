#pragma once
// Delivery of finished files into a destination folder without ever leaving a half-written file there:
// the data goes into a hidden temporary file beside the destination (named after
// kTemporaryNameTemplate, platform/files.h), which is then renamed over the old file in one step.
// Durable with one sync: every temporary file of a delivery is written first, then the file system is
// synced once, then the renames are made, then the folder is synced, so that a crash at any moment
// leaves each file of the folder either as it was or whole.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarmek {

// Copies `src` into `dest_folder` under its own file name (or under `dest_name` when that is given),
// replacing a file of that name. The copy keeps the permission bits of `src`. Returns false when anything
// fails; the destination's old file (if any) is then untouched and no temporary file is left behind.
bool DeliverFile(const std::filesystem::path& src, const std::filesystem::path& dest_folder,
                 const std::string& dest_name = {});

// One file to deliver: its path and the name it takes in the destination folder.
struct Delivery {
  std::filesystem::path source;
  std::string name;
  // True when `source` is a temporary file of the destination folder already (made with
  // CreateTemporaryFile and written whole): it is renamed into place as it is, and removed when the
  // delivery does not get that far.
  bool staged = false;
};

// Creates a new, empty temporary file in `folder` with permission bits `mode` (the umask applied),
// open for writing and locked while it is written. The descriptor, with `path` set, or -1.
int CreateTemporaryFile(const std::filesystem::path& folder, mode_t mode, std::filesystem::path& path);

// How DeliverAll ended.
enum class DeliveryEnd {
  kDelivered,  // every file is in place
  kFailed,     // a file could not be delivered
  kStopped,    // `stop` said so before the renames began: nothing was replaced
};

// Delivers all of `files` into `dest_folder`, or none: every file is first copied whole into a temporary
// file there (a full folder, a folder in the way of a name or any other failure stops before anything is
// replaced, and every temporary file goes again, the staged ones of `files` included); `stop`, when
// given, is asked before each of these copies and ends the delivery the same way. The file system is
// synced once; then each is renamed over its name in turn and `delivered` is called with its path; then
// the folder is synced. A rename that fails at that stage (which nothing short of another program's
// meddling causes) gives kFailed and leaves the files renamed before it delivered, each whole.
DeliveryEnd DeliverAll(const std::vector<Delivery>& files, const std::filesystem::path& dest_folder,
                       const std::function<void(const std::filesystem::path&)>& delivered = {},
                       const std::function<bool()>& stop = {});

}  // namespace tarmek
