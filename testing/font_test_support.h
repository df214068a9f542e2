#pragma once
// Fonts for tests: a private fontconfig configuration over folders the test chooses, and PFB fonts made
// from the URW fonts of fonts-urw-base35 under new PostScript names with t1utils (t1ascii, then the
// /FontName and the header comment rewritten, then t1binary).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/test_kit.h"

namespace tarmek::testing {

// The PFB files of fonts-urw-base35, by name.
inline const std::filesystem::path kUrwPfbFolder = "/usr/share/fonts/X11/Type1";
// Its PFA files (".t1"), same names.
inline const std::filesystem::path kUrwPfaFolder = "/usr/share/fonts/type1/urw-base35";

inline std::vector<std::filesystem::path> UrwPfbFonts() {
  std::vector<std::filesystem::path> fonts;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(kUrwPfbFolder, ec))
    if (e.path().extension() == ".pfb") fonts.push_back(e.path());
  std::sort(fonts.begin(), fonts.end());
  return fonts;
}

// Makes `out_pfb` from the URW PFB `urw_pfb` under the PostScript name `new_name`. With `block` > 0 the
// binary part is split into segments of that many bytes (t1binary -l), as some font tools write them.
// False when a tool failed.
inline bool MakeRenamedPfb(const std::filesystem::path& urw_pfb, const std::string& new_name,
                           const std::filesystem::path& out_pfb, int block = 0) {
  const std::filesystem::path pfa = out_pfb.string() + ".pfa";
  if (RunProgram({"t1ascii", urw_pfb.string()}, pfa.string()) != 0) return false;
  std::string text = ReadText(pfa);
  const std::string old_name = urw_pfb.stem().string();
  for (const std::string& from : {"/FontName /" + old_name + " ", "%!PS-AdobeFont-1.0: " + old_name + " "}) {
    const size_t at = text.find(from);
    if (at == std::string::npos) return false;
    std::string to = from;
    to.replace(to.find(old_name), old_name.size(), new_name);
    text.replace(at, from.size(), to);
  }
  WriteText(pfa, text);
  std::vector<std::string> args = {"t1binary"};
  if (block > 0) args.insert(args.end(), {"-l", std::to_string(block)});
  args.insert(args.end(), {pfa.string(), out_pfb.string()});
  const bool ok = RunProgram(args) == 0;
  std::filesystem::remove(pfa);
  return ok;
}

// A fontconfig configuration of its own, over the folders given: its file (for FontconfigFonts, or
// FONTCONFIG_FILE for programs the test starts) and its cache inside `folder`.
inline std::filesystem::path WriteFontconfig(const std::filesystem::path& folder,
                                             const std::vector<std::filesystem::path>& font_folders) {
  std::filesystem::create_directories(folder);
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  for (const auto& d : font_folders) xml += "  <dir>" + d.string() + "</dir>\n";
  xml += "  <cachedir>" + (folder / "cache").string() + "</cachedir>\n</fontconfig>\n";
  const std::filesystem::path file = folder / "fonts.conf";
  WriteText(file, xml);
  return file;
}

// The fonts of the printing fixtures (testdata/fonts) in `folder`/fonts, with a configuration over them
// in `folder`/fontconfig: MusicSymbols-Bold as a sound PFB (made from NimbusSans-Bold) and
// MusicBroken-Roman as a PFB cut short (fontconfig lists it; its segment announces more than is there).
// MusicText-Roman is not installed. The configuration file, or empty when a tool failed.
struct MusicFonts {
  std::filesystem::path config;
  std::filesystem::path symbols_pfb;
  std::filesystem::path broken_pfb;
};

inline MusicFonts MakeMusicFonts(const std::filesystem::path& folder) {
  MusicFonts m;
  const std::filesystem::path fonts = folder / "fonts";
  std::filesystem::create_directories(fonts);
  m.symbols_pfb = fonts / "MUSSY___.PFB";
  m.broken_pfb = fonts / "MUSBR___.PFB";
  const std::filesystem::path urw = kUrwPfbFolder / "NimbusSans-Bold.pfb";
  if (!MakeRenamedPfb(urw, "MusicSymbols-Bold", m.symbols_pfb)) return m;
  if (!MakeRenamedPfb(urw, "MusicBroken-Roman", m.broken_pfb)) return m;
  const std::string broken = ReadText(m.broken_pfb);
  WriteText(m.broken_pfb, broken.substr(0, broken.size() - 200));
  m.config = WriteFontconfig(folder / "fontconfig", {fonts});
  return m;
}

}  // namespace tarmek::testing
