#include "options/option_summary.h"

namespace tarmek {
namespace {

std::string YesNo(const char* caption, bool on) { return std::string(caption) + (on ? "Yes" : "No"); }

std::string WithUnit(const char* caption, const std::string& value, const char* unit) {
  return value.empty() ? std::string(caption) : caption + value + unit;
}

std::string HeaderFooterText(const OptionValues& v) {
  const std::string& t = v.from_top;
  const std::string& b = v.from_bottom;
  switch (v.header_footer) {
    case kHfHeader:
      return "Header: (" + (t.empty() ? std::string("Default") : t) + ")";
    case kHfFooter:
      return "Footer: (" + (b.empty() ? std::string("Default") : b) + ")";
    case kHfBoth:
      if (t.empty()) return "Header && Footer: (Default, " + (b.empty() ? std::string("Default") : b) + ")";
      if (b.empty()) return "Header && Footer: (" + t + ", Default)";
      return "Header && Footer: (" + t + ",  " + b + ")";
    default:
      return "Header && Footer: No";
  }
}

}  // namespace

OptionSummary BuildOptionSummary(const OptionValues& v) {
  OptionSummary s;
  s.bounding_box = YesNo("Fix bounding box bug: ", v.bounding_box);
  s.ledger_format = YesNo("Fix ledger format bug: ", v.ledger_format);
  s.naming = YesNo("Fix naming bug: ", v.naming);
  s.fonts = YesNo("Fix long font name bug: ", v.fonts);
  s.scorlas_defaults = YesNo("Use Scorlas defaults: ", v.defaults);
  if (v.defaults) {
    s.size = "Size:";
    s.paper_size = "Paper size:";
    s.x_offset = "X-Offset:";
    s.y_offset = "Y-Offset:";
    s.freeze = "Freeze offsets:";
    s.resolution = "Resolution:";
    s.line = "Line:";
    s.rotate = "Rotate:";
    s.setstroke = "Setstroke:";
    s.mirror = "Mirror:";
    s.header_footer = "Header && Footer:";
    s.project = "Project name:";
    s.scorlas_labels_enabled = false;
    return s;
  }
  s.size = "Size: " + v.size;
  s.paper_size = "Paper size: " + PaperText(v.paper);
  s.x_offset = "X-Offset: " + v.offsets1;
  s.y_offset = "Y-Offset: " + v.offsets2;
  s.freeze = YesNo("Freeze offsets: ", v.freeze);
  s.resolution = WithUnit("Resolution: ", v.resolution, " dpi");
  s.line = WithUnit("Line: ", v.line_width, " pixels");
  s.rotate = YesNo("Rotate: ", v.rotate);
  s.setstroke = YesNo("Setstroke: ", v.set_stroke);
  s.mirror = YesNo("Mirror: ", v.mirror);
  s.header_footer = HeaderFooterText(v);
  bool chosen = v.header_footer >= kHfHeader && v.header_footer <= kHfBoth;
  s.project = chosen && !v.project.empty() ? "Project name: " + v.project : "Project name: No name";
  s.scorlas_labels_enabled = true;
  return s;
}

std::string LabelText(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    out += caption[i];
    if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] == '&') ++i;
  }
  return out;
}

}  // namespace tarmek
