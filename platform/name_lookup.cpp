/*
 * Finds a folder entry by name, trying the exact spelling first and scanning the folder only when
 * that fails. Filesystem errors go into error codes instead of being thrown, so a folder that
 * cannot be opened gives no result.
 */
#include "platform/name_lookup.h"

#include <string>
#include <system_error>

#include "platform/text.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

bool IsKind(const fs::path& p, EntryKind kind) {
  std::error_code ec;
  switch (kind) {
    case EntryKind::kAny: return fs::exists(p, ec);
    case EntryKind::kFile: return fs::is_regular_file(p, ec);
    case EntryKind::kFolder: return fs::is_directory(p, ec);
  }
  return false;
}

}  // namespace

std::optional<fs::path> FindNameIgnoringCase(const fs::path& folder, std::string_view name, EntryKind kind) {
  if (name.empty()) return std::nullopt;
  const fs::path exact = folder / fs::path(std::string(name));
  if (IsKind(exact, kind)) return exact;
  std::optional<std::string> first;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (!EqualsNoCase(entry, name) || !IsKind(it->path(), kind)) continue;
    // Keeping the smallest match makes the result independent of the order in which the folder is
    // listed: "ABC" beats "Abc".
    if (!first || entry < *first) first = std::move(entry);
  }
  if (!first) return std::nullopt;
  return folder / *first;
}

}  // namespace tarmek
