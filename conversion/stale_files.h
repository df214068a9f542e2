#pragma once
// What runs that were killed on the way (kill -9, a crash, a power cut) leave behind: their work
// folders in the temporary folder, and the temporary files of an unfinished delivery in an EPS folder.
// A run clears the first when it starts and the second in the folder it delivers into, and never
// touches anything of a run that is still alive.
//
// How a live run is told from a dead one: a run holds the lock file of its work folder
// (kWorkFolderLockName) with an exclusive flock from the making of the folder to the end of the run,
// and the kernel drops that lock when the run dies, however it dies. A cleaner removes a work folder
// only after it has taken that lock itself and checked that the folder and the lock file it holds are
// still the ones at their names. A folder without a lock file (its run was killed between mkdir and
// the creation of the lock, or is just now between the two) is taken by creating the lock file
// exclusively first: the run that made the folder then fails to create its own, sees that it lost the
// folder and moves on to the next number. A run uses its folder only once it holds the lock and has
// made the same check, so there is no moment in which a cleaner can remove a folder in use.
//
// Delivery holds a flock on its temporary file while it writes it. A temporary is removed only when
// its name has the pattern of kTemporaryNameTemplate (platform/files.h), it is a plain file of this user last changed
// before the run began, and its lock can be taken.

#include <time.h>

#include <filesystem>

namespace tarmek {

// True when `fd` is open on the very file (device and inode) that `path` names now, a link at the name
// not followed.
bool SameFileAtName(int fd, const std::filesystem::path& path);
// The same for the entry `name` of the open folder `dir_fd`.
bool SameFileAtName(int fd, int dir_fd, const char* name);

// Removes, with the work folder removal routine (links removed, never followed), every "~L<number>"
// folder of `temp_folder` that belongs to this user and whose lock no live run holds. Failures are
// silent; a folder that cannot be emptied stays.
void RemoveStaleWorkFolders(const std::filesystem::path& temp_folder);

// Removes from `folder` the delivery temporaries that runs killed while delivering left there: plain
// files of this user whose name has the delivery temporary pattern, last changed before
// `run_started` (CLOCK_REALTIME_COARSE), whose lock no one holds. Nothing else is touched.
void RemoveStaleDeliveryTemporaries(const std::filesystem::path& folder, const timespec& run_started);

}  // namespace tarmek
