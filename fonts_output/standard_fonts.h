#pragma once
// The catalogue of the 35 standard printer fonts of PostScript, and the scan of an EPS file's
// DocumentFonts comments for the fonts outside it (the software fonts), named the way installed Type 1
// fonts are registered: every "-" a blank.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarmek {

// The file to scan cannot be opened or read.
class FontScanError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The 35 standard fonts, in their catalogue order (Times-Roman first, ZapfDingbats last).
inline constexpr std::array<std::string_view, 35> kStandardFonts = {
    "Times-Roman",
    "Times-Bold",
    "Times-Italic",
    "Times-BoldItalic",
    "Helvetica",
    "Helvetica-Bold",
    "Helvetica-Oblique",
    "Helvetica-BoldOblique",
    "Helvetica-Narrow",
    "Helvetica-Narrow-Bold",
    "Helvetica-Narrow-Oblique",
    "Helvetica-Narrow-BoldOblique",
    "Palatino-Roman",
    "Palatino-Bold",
    "Palatino-Italic",
    "Palatino-BoldItalic",
    "AvantGarde-Book",
    "AvantGarde-BookOblique",
    "AvantGarde-Demi",
    "AvantGarde-DemiOblique",
    "Bookman-Light",
    "Bookman-LightItalic",
    "Bookman-Demi",
    "Bookman-DemiItalic",
    "NewCenturySchlbk-Roman",
    "NewCenturySchlbk-Bold",
    "NewCenturySchlbk-Italic",
    "NewCenturySchlbk-BoldItalic",
    "ZapfChancery-MediumItalic",
    "Courier",
    "Courier-Bold",
    "Courier-Oblique",
    "Courier-BoldOblique",
    "Symbol",
    "ZapfDingbats",
};

// True when `name` equals a standard font as a whole, letter case ignored.
bool IsStandardFont(std::string_view name);

// The scan over a file's lines: empties `names` and fills it with the software fonts, sorted with letter
// case ignored, without duplicates. True when there is at least one.
bool FindSoftwareFontsInLines(const std::vector<std::string>& lines, std::vector<std::string>& names);

// The same scan over the first `size` bytes of the file open on `fd` (named `file` in errors), reading
// only what it needs: blocks from the end back to the last line with "DocumentFonts:", then that line
// and the lines after it. Throws FontScanError when a read fails.
inline constexpr size_t kFontScanBlock = 1 << 16;
bool FindSoftwareFontsInFile(int fd, off_t size, const std::filesystem::path& file, std::vector<std::string>& names,
                             size_t block = kFontScanBlock);

// The scan of the EPS file `file_name` (read, never changed), as FindSoftwareFontsInFile reads it.
// Throws FontScanError when the file cannot be opened or read, or is not a regular file (a FIFO, a
// device: refused before it is read).
bool FindSoftwareFonts(const std::filesystem::path& file_name, std::vector<std::string>& names);

// The file's text, whole. Throws FontScanError when it cannot be opened or read.
std::string ReadTextFile(const std::filesystem::path& file_name);

}  // namespace tarmek
