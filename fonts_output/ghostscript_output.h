#pragma once
// Reading what Ghostscript writes and what an EPS file declares: the first error line of its messages,
// the bbox device's box as the page was shown, a %%BoundingBox comment's values, the header of a
// binary PPM picture. Plain functions over text: they never throw and take any bytes.
//
// Threads: every function may be called from any thread, several at once.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarmek {

// A box in PostScript points.
struct PsBox {
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
  double Width() const { return right - left; }
  double Height() const { return top - bottom; }
  bool operator==(const PsBox&) const = default;
};

// The values of a %%BoundingBox comment (the text after the colon): four whole numbers, as the repair
// reads them (ReadWholeNumber, platform/text.h), between blanks, and nothing else. Nothing otherwise.
// The one reading of a declared box: the box check, the PDF and the repair accept and refuse the same.
std::optional<PsBox> ReadBoxValues(std::string_view values);

// The declared box of an EPS file's lines: the first "%%BoundingBox:" line that is not "(atend)"
// decides. `refused` is its values when they are not a box (ReadBoxValues), cut to a readable length.
struct BoxDeclaration {
  std::optional<PsBox> box;
  std::string refused;
};
BoxDeclaration ReadDeclaredBox(const std::vector<std::string>& lines);

// The first line of Ghostscript's messages that tells of an error ("Error: ..." from there on), else the
// first line that is neither blank nor a "%%" comment; empty when there is none.
std::string FirstErrorLine(std::string_view messages);

// The bbox device's box in the messages of a measure, as the page was shown: the last
// "%%HiResBoundingBox:" line before `page_end` (where the program's own end-of-page line stands), after
// anything the file printed. Not found: no such line, or not four numbers on it. `ink` empty when the
// device saw no ink (an empty box).
struct DeviceBox {
  bool found = false;
  std::optional<PsBox> ink;
};
DeviceBox ReadDeviceBox(std::string_view messages, size_t page_end);

// The header of a binary PPM picture ("P6", width, height, 255, one blank) when the pixels that follow
// it are exactly width x height x 3 bytes; nothing otherwise.
struct PpmHeader {
  size_t width = 0;
  size_t height = 0;
  size_t pixels_at = 0;  // the offset of the first pixel
};
std::optional<PpmHeader> ReadPpmHeader(std::string_view picture);

}  // namespace tarmek
