// Arbitrary bytes through the PFB reader: announced lengths past the end, zero and 2 GB lengths,
// unknown markers, binary runs split anywhere.
// Besides the sanitizers' findings, it aborts when a failure leaves no reason, or when a success gives
// text that cannot be the data's: longer than twice the data plus the line ends, or with a hex line that
// holds anything but capital hexadecimal digits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fonts_output/type1_lookup.h"

using namespace tarmek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view pfb(reinterpret_cast<const char*>(data), size);
  const Result<std::string> converted = PfbDataToPfa(pfb);
  if (!converted) {
    if (converted.reason().empty()) std::abort();
    return 0;
  }
  const std::string& pfa = *converted;
  // Each text byte gives at most two characters (CR), each binary byte two digits, each run CR LF.
  if (pfa.size() > 2 * size + 2 * (size / 6 + 1)) std::abort();
  // A lone binary segment: the whole text is its hex line.
  if (size >= 6 && data[0] == 0x80 && data[1] == 2) {
    const uint32_t length = data[2] | data[3] << 8 | data[4] << 16 | uint32_t(data[5]) << 24;
    if (size == 6 + size_t(length)) {
      if (pfa.size() != 2 * size_t(length) + 2) std::abort();
      for (size_t i = 0; i + 2 < pfa.size(); ++i)
        if (!((pfa[i] >= '0' && pfa[i] <= '9') || (pfa[i] >= 'A' && pfa[i] <= 'F'))) std::abort();
    }
  }
  return 0;
}
