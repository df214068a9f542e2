#pragma once
// What runs that were killed on the way (kill -9, a crash, a power cut) leave behind: their work
// folders in the temporary folder, and the folders of delivery temporaries of an unfinished delivery in
// an EPS folder. A run clears the first when it starts and the second in the folder it delivers into,
// and never touches anything of a run that is still alive: both kinds of folder are held by their run
// (platform/held_folder.h), whatever their age.

#include <filesystem>

#include "platform/held_folder.h"

namespace tarmek {

// Removes, with the work folder removal routine (links removed, never followed), every "~L<number>"
// folder of `temp_folder` that belongs to this user and holds a lock file that no live run holds (one
// without a lock file only when empty). Failures are
// silent; a folder that cannot be emptied stays.
void RemoveStaleWorkFolders(const std::filesystem::path& temp_folder);

// Removes from `folder` what deliveries of killed runs left there: the folders of delivery temporaries
// (repair/delivery.h) of this user that hold a lock file no live run holds, with what they hold (such a
// folder without a lock file only when empty), and plain files of this user with that name pattern and
// the form mkstemp gives (mode 0600, one link), lying in `folder` itself, whose lock no one holds.
// Nothing else is touched.
void RemoveStaleDeliveryTemporaries(const std::filesystem::path& folder);

}  // namespace tarmek
