#pragma once
// The names of delivery's temporary files: the data of a file being delivered goes into a hidden file
// beside its destination, named by this pattern, and is renamed over the destination once complete.
// A file of this pattern that stays behind is left over from a run that was killed while delivering.

#include <cstddef>
#include <string_view>

namespace tarmek {

// ".tarmek32-" followed by the six characters that mkstemp puts in place of "XXXXXX".
inline constexpr std::string_view kDeliveryTemporaryPrefix = ".tarmek32-";
inline constexpr std::size_t kDeliveryTemporaryRandomChars = 6;

// True for a name of the pattern: the prefix and exactly six letters or digits.
constexpr bool IsDeliveryTemporaryName(std::string_view name) {
  if (name.size() != kDeliveryTemporaryPrefix.size() + kDeliveryTemporaryRandomChars) return false;
  if (name.substr(0, kDeliveryTemporaryPrefix.size()) != kDeliveryTemporaryPrefix) return false;
  for (char c : name.substr(kDeliveryTemporaryPrefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace tarmek
