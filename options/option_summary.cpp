/*
 * Turns a set of option values into the captions of the main window's labels. BuildOptionSummary
 * walks the option table once and stores each caption at its option's index, either bare while the
 * SCORLAS defaults hold or with its value. LabelText is a separate last step that turns a caption
 * into the text seen on screen.
 */
#include "options/option_summary.h"

namespace tarmek {
namespace {

std::string YesNo(const std::string& caption, bool on) { return caption + (on ? "Yes" : "No"); }

// A lone header or footer replaces `caption` with its own word; an empty distance reads "Default".
std::string HeaderFooterText(const std::string& caption, const OptionValues& v) {
  const std::string& t = v.from_top;
  const std::string& b = v.from_bottom;
  switch (v.header_footer) {
    case kHfHeader:
      return "Header: (" + (t.empty() ? std::string("Default") : t) + ")";
    case kHfFooter:
      return "Footer: (" + (b.empty() ? std::string("Default") : b) + ")";
    case kHfBoth:
      if (t.empty()) return caption + "(Default, " + (b.empty() ? std::string("Default") : b) + ")";
      if (b.empty()) return caption + "(" + t + ", Default)";
      // Two blanks follow the comma when both distances are given: "1" and "2" make "(1,  2)".
      return caption + "(" + t + ",  " + b + ")";
    default:
      return caption + "No";
  }
}

// The caption of one option's label with its value.
std::string Caption(const OptionInfo& o, const OptionValues& v) {
  const std::string caption = o.summary;
  switch (o.kind) {
    case OptionKind::kFlag: return YesNo(caption, v.*o.flag);
    case OptionKind::kPaper: return caption + PaperText(v.*o.number);
    case OptionKind::kMode: return HeaderFooterText(caption, v);
    case OptionKind::kText: break;
  }
  const std::string& text = v.*o.text;
  if (o.id == OptionId::kProject) {
    // A stored project name shows only beside a header/footer choice.
    const bool chosen = v.header_footer >= kHfHeader && v.header_footer <= kHfBoth;
    return caption + (chosen && !text.empty() ? text : "No name");
  }
  // An empty value gets no unit, so "300" reads "300 dpi" but nothing reads "dpi" alone.
  return caption + text + (o.unit && !text.empty() ? o.unit : "");
}

}  // namespace

OptionSummary BuildOptionSummary(const OptionValues& v) {
  OptionSummary s;
  for (const OptionInfo& o : OptionTable()) {
    // Skipped options keep an empty caption.
    if (!o.summary) continue;
    std::string& caption = s.captions[Index(o.id)];
    if (o.scorlas && v.defaults) {
      // With SCORLAS's own preferences the SCORLAS labels show their bare captions, greyed.
      caption = o.summary;
      // "Size: " becomes "Size:".
      if (!caption.empty() && caption.back() == ' ') caption.pop_back();
    } else {
      caption = Caption(o, v);
    }
  }
  s.scorlas_labels_enabled = !v.defaults;
  return s;
}

std::string LabelText(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    out += caption[i];
    // Skipping the second of a pair makes "&&&&" read "&&"; a single "&" stays.
    if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] == '&') ++i;
  }
  return out;
}

}  // namespace tarmek
