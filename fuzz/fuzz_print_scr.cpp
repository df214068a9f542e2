// Feeds arbitrary bytes to the PRINT.SCR parser as a file's contents: lines of any length, any bytes,
// with or without a line end at the end. The changes must be those a dialog can make, in its order.
// Keywords and choices are found in any letter case; the texts keep theirs.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "options/print_scr.h"

using namespace tarmek;
using Control = PrintScrChange::Control;

namespace {

// The place of each control in the order the import changes them.
int Place(Control c) {
  switch (c) {
    case Control::kDefaults: return 0;
    case Control::kFreeze: return 1;
    case Control::kHeaderFooter: return 2;
    case Control::kProject: return 3;
    case Control::kFromTop: return 4;
    case Control::kFromBottom: return 5;
    case Control::kLineWidth: return 6;
    case Control::kMirror: return 7;
    case Control::kOffsets1: return 8;
    case Control::kOffsets2: return 9;
    case Control::kPaper: return 10;
    case Control::kResolution: return 11;
    case Control::kRotate: return 12;
    case Control::kSetStroke: return 13;
    case Control::kSize: return 14;
    default: break;  // the repair switches: no PRINT.SCR line changes them
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<PrintScrChange> changes = ParsePrintScr(bytes);
  if (changes.empty() || changes[0].control != Control::kDefaults) std::abort();
  int last = -1;
  for (const PrintScrChange& c : changes) {
    const int place = Place(c.control);
    if (place <= last) std::abort();  // each control at most once, in the dialog's order
    last = place;
    for (char ch : c.text)
      if (ch == '\n') std::abort();  // parts of one line, in their letter case
    // A text is never longer than the line it came from.
    if (c.text.size() > bytes.size()) std::abort();
    if (c.control == Control::kHeaderFooter && (c.number < kHfHeader || c.number > kHfBoth)) std::abort();
    if (c.control == Control::kPaper && (c.number < 0 || c.number > 3)) std::abort();
  }
  // The header/footer fields come only with a choice.
  bool choice = false;
  for (const PrintScrChange& c : changes) choice |= c.control == Control::kHeaderFooter;
  for (const PrintScrChange& c : changes)
    if (!choice && (c.control == Control::kProject || c.control == Control::kFromTop ||
                    c.control == Control::kFromBottom))
      std::abort();
  if (ParsePrintScr(bytes) != changes) std::abort();

  OptionValues v;
  ApplyPrintScrChanges(changes, v);
  if (v.defaults || v.paper < -1 || v.paper > 3 || v.header_footer < kHfNone || v.header_footer > kHfBoth) std::abort();
  if (v.offsets1.empty() && !v.offsets2.empty()) {
    // Only the import's one-value offsets line leaves a second offset without a first one.
    bool one_value = false;
    for (const PrintScrChange& c : changes) one_value |= c.control == Control::kOffsets1 && c.text.empty();
    if (!one_value) std::abort();
  }
  return 0;
}
