#pragma once
// Looking a name up in a folder with letter case ignored.
//
// Threads: any thread may call it, several at once.

#include <filesystem>
#include <optional>
#include <string_view>

namespace tarmek {

// What a looked-up entry must be (links followed; a dangling link is nothing).
enum class EntryKind { kAny, kFile, kFolder };

// The entry of `folder` named `name` with letter case ignored and of the given kind. When several
// names differ only in case, the one spelled exactly as `name` wins, else the first in the folder's
// sorted order (byte order among names that are equal ignoring case). Nothing when none is there.
std::optional<std::filesystem::path> FindNameIgnoringCase(const std::filesystem::path& folder,
                                                          std::string_view name, EntryKind kind);

}  // namespace tarmek
