#pragma once
// The option model: one table of the options, a row each with everything about it (its value,
// kind and limits, where the settings file keeps it, its label on the main window's summary, its row in
// SCORLAS's option menu, its option of tarmek32-cli with the help text and the order the command line
// takes it, its controls in the options dialog with their places in the focus order), and the option
// set, which holds the values and applies the options dialog's reactions to a change.
//
// Every part that handles the options (the dialog, the settings file, the summary, the keystroke
// script, the PRINT.SCR import, the command line and its help) goes through the table rather than
// naming the options one by one; the lists they need in an order of their own are worked out from it.

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "options/option_values.h"
#include "options/validation.h"

namespace tarmek {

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

// A control of the options dialog that shows an option: its object name, its place in the dialog's
// focus order (the dialog ranks its other controls among these), and for a radio button the
// header/footer mode it chooses.
struct DialogControl {
  const char* name = nullptr;
  int tab_rank = 0;
  int choice = kHfNone;
};

// Where the main window's summary shows an option: its label's object name, its left edge, its line and
// its width on the panel (the left panel for the repair switches and the SCORLAS defaults, the right one
// for the SCORLAS options).
struct SummarySlot {
  const char* label = nullptr;
  int x = 0;
  int line = 0;
  int width = 0;
};

// One header/footer choice of the command line: "--header" and the mode it chooses, with its help text.
struct CommandLineChoice {
  const char* name = nullptr;
  int mode = kHfNone;
  const char* help = nullptr;
};

// One option's row. The fields a row leaves out are empty: no summary, no keystroke, no command line.
struct OptionInfo {
  OptionId id;
  OptionKind kind;
  // A SCORLAS option: live only while the SCORLAS defaults are off, and emptied when they go on.
  bool scorlas = false;
  // Where OptionValues holds it: `flag` for kFlag, `text` for kText, `number` for kPaper and kMode.
  bool OptionValues::*flag = nullptr;
  std::string OptionValues::*text = nullptr;
  int OptionValues::*number = nullptr;
  int stored_field = 0;  // its field in the settings file

  // Text options: what the field lets in.
  TextRule rule = TextRule::kNone;
  DecimalField decimal = DecimalField::kSize;  // kDecimal only
  int max_chars = 0;                           // the most characters its field takes when typed
  const char* bad_value = nullptr;             // the field's "Bad value" message
  const char* range = nullptr;  // what a decimal option takes ("0 to 99.999"), for the command line's refusals

  // The caption of its label on the main window's summary, before the value ("&&" is one "&");
  // nullptr for an option shown within another's label.
  const char* summary = nullptr;
  const char* unit = nullptr;  // after a value on the summary (" dpi"), or nullptr
  SummarySlot slot;

  // The number of its row in SCORLAS's option menu, 0 for none. Options of one row are typed on it
  // together, a blank before each (the two offsets); the header/footer row takes the project name and
  // the distances on the lines after it, in the order of their `typed_after` (1, 2, 3).
  int keystroke_row = 0;
  int typed_after = 0;

  // Its option of tarmek32-cli, or nullptr (the header/footer choice has three: `choices`), with what
  // its value is called in the help ("N"; nullptr for a switch) and its help text.
  const char* command_line = nullptr;
  const char* placeholder = nullptr;
  const char* help = nullptr;
  CommandLineChoice choices[3] = {};
  // SCORLAS options: the place in the order the command line checks and takes them, which is the order
  // its help lists them; 0 for the others.
  int apply_rank = 0;

  // Its controls in the options dialog (a box, a field, the paper box or the radio buttons), and the
  // labels that go live with them.
  DialogControl controls[3] = {};
  const char* labels[2] = {};
};

// The table, in OptionId order.
const std::array<OptionInfo, kOptionCount>& OptionTable();
inline const OptionInfo& Option(OptionId id) { return OptionTable()[Index(id)]; }

// The SCORLAS options by apply rank: the order in which the command line checks and takes them, so that
// the first refusal is the one reported, and the order its help lists them.
std::span<const OptionId> ApplyOrder();

// The text options in the order the keystroke script types them, which is the order the options
// dialog checks them for control characters when OK is pressed (and the order the same check takes
// elsewhere).
std::span<const OptionId> TextCheckOrder();

// Reading one text option of plain values.
const std::string& TextOf(const OptionValues& v, OptionId id);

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
