#pragma once
// A file of a user's that stands under the name a new file is to take makes way: it moves to "~" and
// its name, or where that is taken (letter case ignored) to "~2~" and its name, then "~3~" and so on,
// so that no file the program writes ever replaces another. A file there that already holds exactly
// the bytes of the new one is not in the way: it stays as it is, and the new one goes.
//
// Threads: any thread may call these, several at once, also on one folder (every rename is one that
// does not replace, and a name taken meanwhile is passed over).

#include <filesystem>
#include <string>

#include "platform/status.h"

namespace tarmek {

// The `n`th name a file makes way to for `name` (1: "~" and the name, then "~2~" and the name, ...).
// Where that would be longer than a file name may be, the name's stem loses whole characters from its
// end, so that the file can still be moved aside ("~2~" and a name of 255 bytes would not fit).
std::string MakeWayName(unsigned n, const std::string& name);

// True when the regular files open on `a` and `b` hold the same bytes (compared from the start, in
// blocks; two files of different sizes are told apart by their sizes alone). False also when a read fails.
bool SameFileContents(int a, int b);

// Moves what stands under `name` in the folder open on `folder_fd` (a file or a link, never a folder)
// to the first MakeWayName(n, name) that the folder does not hold in any letter case, without replacing
// anything. The name it moved to, empty when nothing stands there; else the reason naming `shown` (the
// path the user knows the file by) and the system's reason, when it cannot be moved.
Result<std::string> MoveAside(int folder_fd, const std::string& name, const std::string& shown);

// How PlaceFile ended. A failure may come after a file was moved aside: `moved_aside` tells it then too.
struct Placed {
  Status status = Fail();   // when failed: the path and the system's reason
  bool unchanged = false;   // the file there held the same bytes: it stays, `finished` is gone
  std::string moved_aside;  // the name the file in the way moved to (in the same folder), or empty
};

// Renames the finished file `finished` (a regular file on the file system of `folder`) to `name` in
// `folder`, never replacing a file: a file (or link) in the way moves aside first (MoveAside), one
// with the same bytes stays and `finished` is removed instead. On failure `finished` is left where it
// is, for its owner to remove.
Placed PlaceFile(const std::filesystem::path& finished, const std::filesystem::path& folder, const std::string& name);

}  // namespace tarmek
