/*
 * Builds the text that tells which software fonts an EPS file uses and whether each is installed.
 * Two early returns give a message instead of a report; otherwise each name found by the scan is
 * looked up and gets its own line.
 */
#include "fonts_output/font_usage.h"

#include <vector>

#include "fonts_output/standard_fonts.h"
#include "fonts_output/type1_lookup.h"

namespace tarmek {

FontUsage BuildFontUsage(const std::filesystem::path& path, bool is_score_eps, Type1FontCatalogue& fonts,
                         Modal& modal) {
  if (!is_score_eps) return {FontUsage::kNotScoreEps, kMsgNotScoreEps};
  std::vector<std::string> names;
  if (!FindSoftwareFonts(path, names)) return {FontUsage::kNoSoftwareFonts, kMsgSoftwareFontsNotFound + path.string()};
  std::string report = kMsgSoftwareFontsUsed + path.string() + "\r\r";
  for (const std::string& name : names)
    report += name + (IsFontInstalled(name, fonts, modal) ? " (installed)" : " (NOT installed)") + "\r";
  return {FontUsage::kReport, std::move(report)};
}

}  // namespace tarmek
