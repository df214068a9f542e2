#pragma once
// The repairs of one SCORE EPS file, each over the file's line buffer (one entry per line, without its
// line end). The repair pass applies them in the order naming, substitution, ledger line, bounding box.

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/modal.h"
#include "repair/line_buffer.h"

namespace tarmek {

// LongFontNames: sorted, letter case ignored, the first spelling of a name kept.
class LongFontNames {
 public:
  void Add(std::string name);
  const std::vector<std::string>& names() const { return names_; }
  bool empty() const { return names_.empty(); }

 private:
  std::vector<std::string> names_;
};

// The length at which SCORLAS cuts font names.
inline constexpr size_t kCutFontNameLength = 28;

// Adds to `names` every font name of exactly 28 characters that the file's last "DocumentFonts:" line
// and the "%%+" lines after it give (one name per line).
void ScanLongFontNames(const LineBuffer& lines, LongFontNames& names);

// The same scan over the first `size` bytes of the file open on `fd`, read from its end: only the last
// "DocumentFonts:" line and the lines after it are read. False when a read fails.
bool ScanLongFontNamesInFile(int fd, off_t size, LongFontNames& names);

// The final name that the third line gives ("%%Title: SONATA.PAG " gives "SONATA.eps"). Only the last
// path component is kept. Where the file is too short or the name could not be delivered as an EPS file
// (hidden, not ending in ".eps", longer than a file name may be), `own_name`.
std::string FinalNameFromTitle(const LineBuffer& lines, const std::string& own_name);

// The final name that the third line gives, or nothing when it gives none that can be delivered.
// A title that names one of `aliases` (a SCORE file staged for a DOS SCORLAS under a DOS name of its own,
// by that name in capitals) gives that file's own name with ".eps" in place of its extension
// ("MENUET~1.PAG" gives "Menuet à trois.eps"). A title in a DOS code page (bytes that are not UTF-8) is
// read in that code page (platform/locale_text.h: DosTextToUtf8) and given in UTF-8.
std::optional<std::string> TitleFinalName(const LineBuffer& lines,
                                          const std::map<std::string, std::string>* aliases = nullptr);

// The longest file name, in bytes.
inline constexpr size_t kFileNameMax = 255;

// For every line, and within it for every row in order, the first occurrence of the row's font (letter
// case significant) is replaced by its substitute; rows with an empty substitute are passed over.
// `applied`, when given, is sized to the rows and marks each row that replaced something.
void ApplySubstitutions(LineBuffer& lines, const std::vector<FontSubstituteRow>& rows,
                        std::vector<bool>* applied = nullptr);

// Deletes the first ledger page-size line (whole line, letter case ignored). True when one was deleted.
bool DeleteLedgerLine(LineBuffer& lines);
// The first ledger page-size line, or end().
LineBuffer::const_iterator FindLedgerLine(const LineBuffer& lines);
inline constexpr std::string_view kLedgerLine =
    " statusdict /setpage known {statusdict begin  792 1224 1 setpage end} if";

// Rounds to the nearest integer, a half to the even neighbour.
long double RoundHalfEven(long double x);

enum class BoundingBoxResult {
  kUnchanged,  // nothing to move, or the values needed are missing or unreadable
  kMoved,      // the box line was rewritten with a new left value
  kBadNumber,  // a lineto or moveto line whose x cannot be read in either form
};

// The x of a lineto or moveto line from its first token: with the regional separator, else with the
// two separators exchanged; nothing when neither reads.
std::optional<long double> ReadDrawingX(std::string_view token, char regional_separator);

// The values of the box line (the text after "%%BoundingBox: ") before and after a move.
struct BoundingBoxChange {
  std::string old_box;
  std::string new_box;
};

struct SmallestX;

// The bounding-box repair's reading of a file that comes in parts (consecutive runs of whole lines, in
// order, each after the substitutions and the ledger line's deletion): the box, scale and margin lines
// and the drawing's smallest x. Finish then gives what FixBoundingBox gives over the whole file.
class BoundingBoxScan {
 public:
  BoundingBoxScan();
  ~BoundingBoxScan();
  BoundingBoxScan(const BoundingBoxScan&) = delete;
  BoundingBoxScan& operator=(const BoundingBoxScan&) = delete;

  // The next part, which starts at byte `offset` of the file.
  void Take(const LineBuffer& part, size_t offset, char regional_separator, const ParallelFor& parallel = {});
  // The result once every part is taken; on kMoved the box line's new text in `box_text`.
  BoundingBoxResult Finish(std::string* box_text, BoundingBoxChange* change = nullptr) const;

  struct Found {
    size_t offset = 0;  // where the line starts in the file
    size_t next = 0;    // where the line after it starts
    std::string text;
  };
  // The box line, once a part held it.
  const std::optional<Found>& BoxLine() const { return box_; }

 private:
  std::optional<Found> box_, scale_, margin_;
  std::unique_ptr<SmallestX> drawing_;
};

// Moves the left edge of the box when the drawing reaches left of the margin. `regional_separator` is
// the decimal separator used first for the drawing's x values. `change`, when given, receives the
// box's values on kMoved. The drawing of a large file is looked through in parts on the threads of
// `parallel`.
BoundingBoxResult FixBoundingBox(LineBuffer& lines, char regional_separator,
                                 BoundingBoxChange* change = nullptr, const ParallelFor& parallel = {});

}  // namespace tarmek
