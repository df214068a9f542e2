#pragma once
// The font usage report: which software fonts an EPS file needs and whether each is installed.

#include <filesystem>
#include <string>

#include "platform/modal.h"
#include "platform/type1_fonts.h"

namespace tarmek {

inline constexpr const char* kMsgNotScoreEps = "Not a SCORE EPS-file";
inline constexpr const char* kMsgSoftwareFontsNotFound = "Software fonts not found in ";
inline constexpr const char* kMsgSoftwareFontsUsed = "Software fonts used in ";

struct FontUsage {
  enum Kind { kNotScoreEps, kNoSoftwareFonts, kReport };
  Kind kind = kNotScoreEps;
  // The message as the box shows it; the report's lines are separated by a single CR each.
  std::string text;
};

// The report for `path` (a full path), which the caller has checked with IsScoreEpsFile: "Not a SCORE
// EPS-file"; "Software fonts not found in " and the path; or "Software fonts used in ", the path, CR CR,
// and for each software font its name followed by " (installed)" or " (NOT installed)" and CR. Throws
// FontScanError when the file cannot be read.
FontUsage BuildFontUsage(const std::filesystem::path& path, bool is_score_eps, Type1FontCatalogue& fonts,
                         Modal& modal);

}  // namespace tarmek
