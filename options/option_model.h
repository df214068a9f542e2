#pragma once
// The option model: one table of the nineteen options (what each is, where the settings file keeps it,
// its caption on the main window's summary, its row in SCORLAS's option menu, its limits), and the
// option set, which holds the values and applies the options dialog's reactions to a change.
//
// Every part that handles the options (the dialog, the settings file, the summary, the keystroke
// script, the PRINT.SCR import, the command line) goes through the table rather than naming the
// options one by one.

#include <array>
#include <cstddef>
#include <string>

#include "options/option_values.h"
#include "options/validation.h"

namespace tarmek {

// The options, in the order the settings file stores them (its fields 7 to 25).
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

enum class OptionKind {
  kFlag,    // a check box
  kText,    // an edit field
  kPaper,   // the paper box: kPaperNone or 0..3 ("Ltr", "Leg", "Ldg", "A4")
  kMode,    // the header/footer radio buttons: kHfNone, kHfHeader, kHfFooter or kHfBoth
};

// What an edit field lets in.
enum class TextRule {
  kNone,     // not a text option
  kDecimal,  // the decimal key filter and a leave check of its DecimalField
  kDigits,   // digits only; leading zeros removed on leaving
  kFree,     // any text within the field's limit
};

struct OptionInfo {
  OptionId id;
  OptionKind kind;
  int stored_field;  // its field in the settings file
  // A SCORLAS option: live only while the SCORLAS defaults are off, and emptied when they go on.
  bool scorlas;
  // The caption of its label on the main window's summary, before the value ("&&" is one "&");
  // nullptr for an option shown within another's label.
  const char* summary;
  const char* unit;  // after a value on the summary (" dpi"), or nullptr
  // The number of its row in SCORLAS's option menu, 0 for none. Options of one row are typed on it
  // together, a blank before each (the two offsets); the header/footer row takes the project name and
  // the distances on lines after it.
  int keystroke_row;
  TextRule rule;
  DecimalField decimal;  // kDecimal only
  int max_chars;         // the most characters its field takes when typed; 0 for no field
  const char* bad_value;  // the field's "Bad value" message (text options)
  const char* command_line;  // its option of tarmek32-cli, or nullptr
  const char* range;         // what a decimal option takes ("0 to 99.999"), for the command line's refusals
  // Where OptionValues holds it: `flag` for kFlag, `text` for kText, `number` for kPaper and kMode.
  bool OptionValues::*flag;
  std::string OptionValues::*text;
  int OptionValues::*number;
};

// The table, in OptionId order.
const std::array<OptionInfo, kOptionCount>& OptionTable();
inline const OptionInfo& Option(OptionId id) { return OptionTable()[Index(id)]; }

// The text options in the order the options dialog checks them for control characters when OK is
// pressed (and the order the same check takes elsewhere).
inline constexpr OptionId kTextCheckOrder[] = {OptionId::kSize,      OptionId::kOffsets1,  OptionId::kOffsets2,
                                               OptionId::kResolution, OptionId::kLineWidth, OptionId::kProject,
                                               OptionId::kFromTop,   OptionId::kFromBottom};

// Reading one option of plain values.
bool FlagOf(const OptionValues& v, OptionId id);
const std::string& TextOf(const OptionValues& v, OptionId id);
int NumberOf(const OptionValues& v, OptionId id);

// The options as the dialog's controls hold them, with the dialog's reactions to a change.
class OptionSet {
 public:
  OptionSet() = default;  // the first-start values: every repair switch on, the SCORLAS defaults on
  explicit OptionSet(const OptionValues& values) : values_(values) {}

  const OptionValues& values() const { return values_; }

  // Sets one option as its control takes a change. Only a change runs a reaction:
  //  - the SCORLAS defaults turned on empty every SCORLAS option (boxes off, no paper, no header/footer);
  //  - the first offset emptied empties the second;
  //  - header chosen empties the bottom distance, footer chosen the top one; no choice (the radio
  //    button's double-click) empties both and the project name.
  // A value of the wrong kind is ignored; a paper outside 0..3 is none; a mode outside 0..3 leaves the
  // choice as it is.
  void Set(OptionId id, bool on);
  void Set(OptionId id, int number);
  void Set(OptionId id, std::string text);
  void Set(OptionId id, const char* text) { Set(id, std::string(text)); }

  // Every option of `values`, one after another in table order, each with its reaction: what the
  // dialog's controls hold after it are `values` (but a mode outside 0..3 leaves the choice).
  void SetAll(const OptionValues& values);

  // The showing of the dialog: an empty first offset leaves the second empty.
  void Activate();

  // Whether the option's control (and its label) is live: the SCORLAS options only with the defaults
  // off; the second offset only beside a first one; the distances and the project name only with the
  // header/footer choices that use them.
  bool Enabled(OptionId id) const;

 private:
  void React(OptionId id);

  OptionValues values_;
};

}  // namespace tarmek
