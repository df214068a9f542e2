#include "platform/fontconfig_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <tuple>
#include <utility>

namespace tarmek {

namespace {

// The configuration with its fonts; null when its file cannot be read or parsed.
FcConfig* LoadConfig(const std::string& config_file) {
  FcConfig* config = FcConfigCreate();
  if (!config) return nullptr;
  // A null name makes fontconfig take $FONTCONFIG_FILE, else its default fonts.conf.
  const FcChar8* name = config_file.empty() ? nullptr : reinterpret_cast<const FcChar8*>(config_file.c_str());
  if (!FcConfigParseAndLoad(config, name, FcTrue) || !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    return nullptr;
  }
  return config;
}

}  // namespace

std::optional<std::vector<InstalledType1Font>> FontconfigFonts::ListType1Fonts() {
  FcConfig* config = LoadConfig(config_file_);
  if (!config) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("Type 1"));
  FcObjectSet* objects = FcObjectSetBuild(FC_POSTSCRIPT_NAME, FC_FILE, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  std::vector<InstalledType1Font> fonts;
  for (int i = 0; set && i < set->nfont; ++i) {
    FcChar8* ps_name = nullptr;
    FcChar8* file = nullptr;
    if (FcPatternGetString(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &ps_name) != FcResultMatch) continue;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    fonts.push_back({reinterpret_cast<const char*>(ps_name), reinterpret_cast<const char*>(file)});
  }
  if (set) FcFontSetDestroy(set);
  FcConfigDestroy(config);
  // fontconfig gives no order of its own: the same fonts always come in the same order.
  std::sort(fonts.begin(), fonts.end(), [](const InstalledType1Font& a, const InstalledType1Font& b) {
    return std::tie(a.postscript_name, a.file) < std::tie(b.postscript_name, b.file);
  });
  return fonts;
}

}  // namespace tarmek
