// Arbitrary EPS text through the DocumentFonts scan and the print job's reading of the lines.
// Besides the sanitizers' findings, it aborts when a software font comes out with a "-" or untrimmed
// (a name of hyphens only comes out empty, as the rules have it), when the result and the list
// disagree, when the job's lines differ from the scan's, or when the insertion point lies past the
// lines it must stand after.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fonts_output/eps_printing.h"
#include "fonts_output/standard_fonts.h"
#include "platform/text.h"

using namespace tarmek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> names = {"left over"};
  const bool found = FindSoftwareFontsInLines(lines, names);
  if (found != !names.empty()) std::abort();
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    if (n.find('-') != std::string::npos || Trim(n) != n) std::abort();
  }
  const EpsJob job = ReadEpsJob(text);
  if (job.lines != lines) std::abort();
  if (job.insertion_point != 0 && (job.insertion_point < 2 || job.insertion_point > lines.size() + 1)) std::abort();
  return 0;
}
