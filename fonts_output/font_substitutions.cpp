/*
 * Keeps name and value pairs in a vector sorted by name with letter case ignored, so that a name
 * is found by binary search. Add, Find, Set and Remove work alike: LowerBound gives the first
 * entry that does not sort before the name, and EqualsNoCase tells whether that entry is the name
 * or only marks where it belongs. Inserting exactly there keeps the order that the next search
 * relies on.
 */
#include "fonts_output/font_substitutions.h"

#include <algorithm>

#include "platform/text.h"

namespace tarmek {

std::vector<FontSubstitutions::Entry>::iterator FontSubstitutions::LowerBound(std::string_view name) {
  return std::lower_bound(entries_.begin(), entries_.end(), name,
                          [](const Entry& e, std::string_view n) { return CompareNoCase(e.name, n) < 0; });
}

std::vector<FontSubstitutions::Entry>::const_iterator FontSubstitutions::LowerBound(std::string_view name) const {
  return std::lower_bound(entries_.begin(), entries_.end(), name,
                          [](const Entry& e, std::string_view n) { return CompareNoCase(e.name, n) < 0; });
}

bool FontSubstitutions::Add(std::string name, std::string value) {
  auto it = LowerBound(name);
  if (it != entries_.end() && EqualsNoCase(it->name, name)) return false;
  entries_.insert(it, Entry{std::move(name), std::move(value)});
  return true;
}

const std::string* FontSubstitutions::Find(std::string_view name) const {
  auto it = LowerBound(name);
  // Points into the vector, so a later insert or erase can leave it dangling.
  if (it != entries_.end() && EqualsNoCase(it->name, name)) return &it->value;
  return nullptr;
}

bool FontSubstitutions::Set(std::string_view name, std::string value) {
  auto it = LowerBound(name);
  if (it != entries_.end() && EqualsNoCase(it->name, name)) {
    // Values are compared with letter case counting, unlike names.
    if (it->value == value) return false;
    it->value = std::move(value);
    return true;
  }
  entries_.insert(it, Entry{std::string(name), std::move(value)});
  return true;
}

bool FontSubstitutions::Remove(std::string_view name) {
  auto it = LowerBound(name);
  if (it == entries_.end() || !EqualsNoCase(it->name, name)) return false;
  entries_.erase(it);
  return true;
}

}  // namespace tarmek
