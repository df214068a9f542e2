#pragma once
// The Type 1 fonts installed on the system, as the font lookup asks for them: the PostScript name and
// the outline file of each. The realisation is fontconfig (platform/fontconfig_fonts); a Windows one
// would read the Type 1 installer key of the registry.
//
// Threads: ListType1Fonts may be called from any thread, the Ghostscript checks' workers included
// (fonts_output/eps_ghostscript.h's ListedOnceFonts, which they share, asks its source once).
// FontconfigFonts may be called from several threads at once: they share the process's one list.

#include <optional>
#include <string>
#include <vector>

namespace tarmek {

struct InstalledType1Font {
  std::string postscript_name;  // "MusicSymbols-Bold"
  std::string file;             // full path of the outline file (PFB or PFA)
};

class Type1FontCatalogue {
 public:
  virtual ~Type1FontCatalogue() = default;
  // Every installed font of format Type 1, read from the system's font configuration now (so a font
  // installed while the program runs is seen). Nothing when that configuration cannot be loaded.
  virtual std::optional<std::vector<InstalledType1Font>> ListType1Fonts() = 0;
};

}  // namespace tarmek
