// Feeds arbitrary bytes to the DOS name aliasing as the names of one run's SCORE files (one a line):
// any bytes, UTF-8 or not, names that differ only in letter case, names that are aliases already. Every
// staged name must be a DOS 8.3 name, unique in the run with letter case ignored; a DOS name keeps its
// own name unless an earlier one of the run has it; the aliases map each staged name back to its file.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/dos_names.h"
#include "platform/text.h"

using namespace tarmek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names;
  for (size_t at = 0; at <= bytes.size() && names.size() < 512;) {
    const size_t end = std::min(bytes.find('\n', at), bytes.size());
    names.emplace_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  const std::vector<std::string> staged = DosStagedNames(names);
  if (staged.size() != names.size()) std::abort();
  if (DosStagedNames(names) != staged) std::abort();  // the same run, the same names

  std::set<std::string> taken;  // in capitals
  std::set<std::string> plain_seen;
  for (size_t i = 0; i < names.size(); ++i) {
    if (!IsDosName(staged[i])) std::abort();
    if (!taken.insert(ToUpper(staged[i])).second) std::abort();  // two files under one DOS name
    // A DOS name stands as it is, unless an earlier file of the run has it in another letter case.
    const bool first_of_its_name = IsDosName(names[i]) && plain_seen.insert(ToUpper(names[i])).second;
    if (first_of_its_name && staged[i] != names[i]) std::abort();
    if (!first_of_its_name && staged[i].find('~') == std::string::npos) std::abort();
  }

  const std::map<std::string, std::string> aliases = StagedAliases(names, staged);
  size_t renamed = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    if (staged[i] == names[i]) continue;
    ++renamed;
    const auto it = aliases.find(ToUpper(staged[i]));
    if (it == aliases.end() || it->second != names[i]) std::abort();
  }
  if (aliases.size() != renamed) std::abort();
  return 0;
}
