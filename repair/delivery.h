#pragma once
// Delivery of a finished file into a destination folder without ever leaving a half-written file
// there: the data goes into a hidden temporary file beside the destination, which is then renamed
// over the old file in one step.

#include <cstddef>
#include <filesystem>
#include <string>

namespace tarmek {

// Copies `src` into `dest_folder` under its own file name (or under `dest_name` when that is given),
// replacing a file of that name. The copy keeps the permission bits of `src`. Returns false when anything
// fails; the destination's old file (if any) is then untouched and no temporary file is left behind.
bool DeliverFile(const std::filesystem::path& src, const std::filesystem::path& dest_folder,
                 const std::string& dest_name = {});


}  // namespace tarmek
