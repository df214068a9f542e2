// Feeds arbitrary bytes to the readings of Ghostscript's output and of a declared box: as the messages
// of a measure (the end-of-page line anywhere or nowhere), as a picture, and line by line as an EPS
// file's comments. A box read must be one; a picture's header must leave exactly its pixels.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fonts_output/ghostscript_output.h"
#include "platform/text.h"

using namespace tarmek;

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const std::string error = FirstErrorLine(bytes);
  Require(error.size() <= bytes.size());

  const size_t marked = bytes.rfind("\n%%TarmekPageEnd");
  for (size_t page_end : {marked, bytes.size(), size_t{0}, bytes.size() / 2}) {
    const DeviceBox box = ReadDeviceBox(bytes, page_end);
    if (box.ink) {
      Require(box.found);
      Require(std::isfinite(box.ink->left) && std::isfinite(box.ink->right) && std::isfinite(box.ink->bottom) &&
              std::isfinite(box.ink->top));
      Require(box.ink->right > box.ink->left && box.ink->top > box.ink->bottom);
    }
  }

  if (const auto header = ReadPpmHeader(bytes)) {
    Require(header->width > 0 && header->height > 0 && header->pixels_at <= bytes.size());
    Require(bytes.size() - header->pixels_at == header->width * header->height * 3);
  }

  const std::vector<std::string> lines = SplitLines(bytes);
  const BoxDeclaration declared = ReadDeclaredBox(lines);
  Require(!(declared.box && !declared.refused.empty()));
  if (declared.box) {
    for (double v : {declared.box->left, declared.box->bottom, declared.box->right, declared.box->top})
      Require(v == std::trunc(v) && std::fabs(v) <= 2147483648.0);
  }
  for (const std::string& line : lines) {
    if (const auto box = ReadBoxValues(line)) Require(box->left == std::trunc(box->left));
    if (const auto n = ReadWholeNumber(line)) Require(std::to_string(*n).size() <= line.size());
  }
  return 0;
}
