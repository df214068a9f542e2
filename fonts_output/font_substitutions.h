#pragma once
// FontSubstitutions: font names kept sorted with letter case ignored, each carrying its substitute.
// Adding a name the list already holds (in any case) is ignored, so the first entry of a name wins.

#include <string>
#include <string_view>
#include <vector>

namespace tarmek {

class FontSubstitutions {
 public:
  struct Entry {
    std::string name;
    std::string value;  // the substitute font name
  };

  // Inserts in sorted place; returns false (and changes nothing) when the name is present already.
  bool Add(std::string name, std::string value);
  // The substitute for `name` (letter case ignored), or nullptr.
  const std::string* Find(std::string_view name) const;
  // Sets the substitute of a present name, or adds it. Returns false when nothing changed.
  bool Set(std::string_view name, std::string value);
  // Removes the entry of `name` (letter case ignored); false when there is none.
  bool Remove(std::string_view name);
  void Clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry>::iterator LowerBound(std::string_view name);
  std::vector<Entry>::const_iterator LowerBound(std::string_view name) const;
  std::vector<Entry> entries_;
};

}  // namespace tarmek
