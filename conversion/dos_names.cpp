#include "conversion/dos_names.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/text.h"

namespace tarmek {
namespace {

bool IsDosCharacter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool IsDosPart(std::string_view part, size_t longest) {
  return !part.empty() && part.size() <= longest &&
         std::all_of(part.begin(), part.end(), [](char c) { return IsDosCharacter(static_cast<unsigned char>(c)); });
}

// The plain letters of U+00C0 to U+00FF in capitals ('.' where there is none: the multiplication and
// division signs).
constexpr char kLatin1Letters[] = "AAAAAAACEEEEIIIIDNOOOOO.OUUUUYTSAAAAAAACEEEEIIIIDNOOOOO.OUUUUYTY";

// The letters and digits of `text` in capitals, accented Latin letters (U+00C0 to U+00FF, read from
// UTF-8) as their plain letter; everything else is left out.
std::string DosLetters(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += static_cast<char>(c);
      else if (c >= 'a' && c <= 'z') out += static_cast<char>(c - 'a' + 'A');
      continue;
    }
    if ((c == 0xC3) && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0xBF) {
        const char plain = kLatin1Letters[next - 0x80];
        if (plain != '.') out += plain;
        ++i;
      }
    }
  }
  return out;
}

}  // namespace

bool IsDosName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IsDosPart(name, 8);
  return IsDosPart(name.substr(0, dot), 8) && IsDosPart(name.substr(dot + 1), 3);
}

std::vector<std::string> DosStagedNames(const std::vector<std::string>& names) {
  std::vector<std::string> staged(names.size());
  std::set<std::string> taken;  // in capitals
  // Plain names first, so that no alias takes the name of a file that has it already.
  for (size_t i = 0; i < names.size(); ++i) {
    if (!IsDosName(names[i]) || !taken.insert(ToUpper(names[i])).second) continue;
    staged[i] = names[i];
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (!staged[i].empty()) continue;
    const std::string& name = names[i];
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos ? std::string() : DosLetters(name.substr(dot + 1));
    if (extension.size() > 3) extension.resize(3);
    std::string base = DosLetters(stem);
    if (base.empty()) base = "SCORE";
    for (unsigned n = 1;; ++n) {
      const std::string tail = "~" + std::to_string(n);
      std::string alias = base.substr(0, 8 - std::min<size_t>(tail.size(), 7)) + tail;
      if (!extension.empty()) alias += "." + extension;
      if (taken.insert(alias).second) {
        staged[i] = alias;
        break;
      }
    }
  }
  return staged;
}

std::map<std::string, std::string> StagedAliases(const std::vector<std::string>& names,
                                                 const std::vector<std::string>& staged) {
  std::map<std::string, std::string> aliases;
  for (size_t i = 0; i < names.size() && i < staged.size(); ++i)
    if (staged[i] != names[i]) aliases[ToUpper(staged[i])] = names[i];
  return aliases;
}

}  // namespace tarmek
