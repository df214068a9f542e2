#pragma once
// The option set as plain values: what the options dialog's controls hold at one moment. The dialog
// gathers one with TOptionsForm::Values(); the settings file, the summary, the SCORLAS dialogue and the
// command line read and fill it. Each option's row in the option table (option_model.cpp) says
// everything else about it.

#include <cstddef>
#include <string>

namespace tarmek {

// The options, in the order the settings file stores them (its fields from 7 on, one each).
enum class OptionId : int {
  kBoundingBox,
  kLedgerFormat,
  kNaming,
  kFonts,
  kDefaults,
  kSize,
  kOffsets1,
  kOffsets2,
  kPaper,
  kFreeze,
  kResolution,
  kLineWidth,
  kRotate,
  kSetStroke,
  kMirror,
  kHeaderFooter,
  kFromTop,
  kFromBottom,
  kProject,
};
inline constexpr size_t kOptionCount = 19;

inline constexpr size_t Index(OptionId id) { return static_cast<size_t>(id); }

// Paper index: 0 "Ltr", 1 "Leg", 2 "Ldg", 3 "A4", -1 none.
inline constexpr int kPaperNone = -1;
// Header and footer mode: 0 none, 1 header, 2 footer, 3 both.
enum HeaderFooterMode : int { kHfNone = 0, kHfHeader = 1, kHfFooter = 2, kHfBoth = 3 };

struct OptionValues {
  // Repair switches.
  bool bounding_box = true;
  bool ledger_format = true;
  bool naming = true;
  bool fonts = true;
  // Use SCORLAS's own preferences: no SCORLAS option is typed.
  bool defaults = true;
  // SCORLAS options, numbers held as the texts of their fields; empty = not given.
  std::string size;
  int paper = kPaperNone;
  std::string offsets1;
  std::string offsets2;
  bool freeze = false;
  std::string resolution;
  std::string line_width;
  bool rotate = false;
  bool set_stroke = false;
  bool mirror = false;
  int header_footer = kHfNone;
  std::string from_top;
  std::string from_bottom;
  std::string project;

  bool operator==(const OptionValues&) const = default;
};

// "Ltr", "Leg", "Ldg", "A4" for 0..3, empty otherwise.
inline std::string PaperText(int index) {
  switch (index) {
    case 0: return "Ltr";
    case 1: return "Leg";
    case 2: return "Ldg";
    case 3: return "A4";
    default: return "";
  }
}

}  // namespace tarmek
