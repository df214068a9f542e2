/*
 * Holds the table that describes each option and the rules by which one option's value affects
 * others. A table entry carries a pointer to its member of OptionValues, so the setters and SetAll
 * can work on any option by its id. Each Set checks the kind, stores a value only when it differs,
 * and then calls React, which empties the options that depend on the changed one. Enabled reads
 * the same dependencies to tell which options can be edited.
 */
#include "options/option_model.h"

#include <utility>

namespace tarmek {
namespace {

using V = OptionValues;

// Of the three member pointers that end an entry (flag, text, number) only the one for its kind is
// filled; here it is the flag.
constexpr OptionInfo Flag(OptionId id, int field, bool scorlas, const char* summary, int row,
                          const char* command_line, bool V::*member) {
  return {id, OptionKind::kFlag, field, scorlas, summary, nullptr, row, TextRule::kNone, DecimalField::kSize, 0,
          nullptr, command_line, nullptr, member, nullptr, nullptr};
}

// Decimal texts hold at most 6 characters, enough for "999.99", and belong to the Scorlas group,
// so turning the defaults on empties them.
constexpr OptionInfo Decimal(OptionId id, int field, const char* summary, int row, DecimalField decimal,
                             const char* bad_value, const char* command_line, const char* range,
                             std::string V::*member) {
  return {id,       OptionKind::kText, field,   true,         summary, nullptr, row, TextRule::kDecimal, decimal, 6,
          bad_value, command_line,     range,   nullptr,      member,  nullptr};
}

// Takes the length limit per option, 4 for the resolution and 2 for the line width, and gives no
// range text.
constexpr OptionInfo Digits(OptionId id, int field, const char* summary, const char* unit, int row, int max_chars,
                            const char* bad_value, const char* command_line, std::string V::*member) {
  return {id,        OptionKind::kText, field,   true,    summary, unit, row, TextRule::kDigits, DecimalField::kSize,
          max_chars, bad_value,         command_line, nullptr, nullptr, member, nullptr};
}

// The order matters twice: InIdOrder checks it against the ids, and SetAll relies on an option
// standing before those that React empties for it. Paper and mode are written out because they use
// the number member, the project name because its text is free.
constexpr std::array<OptionInfo, kOptionCount> kTable = {{
    Flag(OptionId::kBoundingBox, 7, false, "Fix bounding box bug: ", 0, "--no-bounding-box", &V::bounding_box),
    Flag(OptionId::kLedgerFormat, 8, false, "Fix ledger format bug: ", 0, "--no-ledger", &V::ledger_format),
    Flag(OptionId::kNaming, 9, false, "Fix naming bug: ", 0, "--no-naming", &V::naming),
    Flag(OptionId::kFonts, 10, false, "Fix long font name bug: ", 0, "--no-fonts", &V::fonts),
    Flag(OptionId::kDefaults, 11, false, "Use Scorlas defaults: ", 0, nullptr, &V::defaults),
    Decimal(OptionId::kSize, 12, "Size: ", 2, DecimalField::kSize, kBadSize, "--size", "0 to 99.999", &V::size),
    Decimal(OptionId::kOffsets1, 13, "X-Offset: ", 4, DecimalField::kOffsets1, kBadOffsets1, "--x-offset",
            "0 to 999.99", &V::offsets1),
    Decimal(OptionId::kOffsets2, 14, "Y-Offset: ", 4, DecimalField::kOffsets2, kBadOffsets2, "--y-offset",
            "0 to 999.99", &V::offsets2),
    {OptionId::kPaper, OptionKind::kPaper, 15, true, "Paper size: ", nullptr, 3, TextRule::kNone,
     DecimalField::kSize, 0, nullptr, "--paper", nullptr, nullptr, nullptr, &V::paper},
    Flag(OptionId::kFreeze, 16, true, "Freeze offsets: ", 5, "--freeze", &V::freeze),
    Digits(OptionId::kResolution, 17, "Resolution: ", " dpi", 6, 4, kBadResolution, "--resolution", &V::resolution),
    Digits(OptionId::kLineWidth, 18, "Line: ", " pixels", 7, 2, kBadLineWidth, "--line-width", &V::line_width),
    Flag(OptionId::kRotate, 19, true, "Rotate: ", 9, "--rotate", &V::rotate),
    Flag(OptionId::kSetStroke, 20, true, "Setstroke: ", 11, "--setstroke", &V::set_stroke),
    Flag(OptionId::kMirror, 21, true, "Mirror: ", 10, "--mirror", &V::mirror),
    {OptionId::kHeaderFooter, OptionKind::kMode, 22, true, "Header && Footer: ", nullptr, 8, TextRule::kNone,
     DecimalField::kSize, 0, nullptr, nullptr, nullptr, nullptr, nullptr, &V::header_footer},
    Decimal(OptionId::kFromTop, 23, nullptr, 0, DecimalField::kFromTop, kBadFromTop, "--from-top", "0 to 3.937",
            &V::from_top),
    Decimal(OptionId::kFromBottom, 24, nullptr, 0, DecimalField::kFromBottom, kBadFromBottom, "--from-bottom",
            "0 to 39.369", &V::from_bottom),
    {OptionId::kProject, OptionKind::kText, 25, true, "Project name: ", nullptr, 0, TextRule::kFree,
     DecimalField::kSize, 18, kBadProject, "--project", nullptr, nullptr, &V::project, nullptr},
}};

// Entry i must have id index i and stored field i + 7: the first is field 7 and the last, entry
// 18, field 25. A row added or moved out of step stops the build.
constexpr bool InIdOrder() {
  for (size_t i = 0; i < kTable.size(); ++i)
    if (Index(kTable[i].id) != i || kTable[i].stored_field != static_cast<int>(i) + 7) return false;
  return true;
}
static_assert(InIdOrder(), "the option table is in OptionId order, which is the settings file's field order");

// True for header, footer or both, and false for kHfNone, which lies below the range.
bool ChosenMode(int mode) { return mode >= kHfHeader && mode <= kHfBoth; }

}  // namespace

const std::array<OptionInfo, kOptionCount>& OptionTable() { return kTable; }

// These three readers need an id of the matching kind: for another kind the entry's member pointer
// is null and must not be followed.
bool FlagOf(const OptionValues& v, OptionId id) { return v.*Option(id).flag; }
const std::string& TextOf(const OptionValues& v, OptionId id) { return v.*Option(id).text; }
int NumberOf(const OptionValues& v, OptionId id) { return v.*Option(id).number; }

void OptionSet::Set(OptionId id, bool on) {
  const OptionInfo& o = Option(id);
  // A wrong kind is ignored, and an unchanged value ends here too, so that React runs only on a
  // real change.
  if (o.kind != OptionKind::kFlag || values_.*o.flag == on) return;
  values_.*o.flag = on;
  React(id);
}

void OptionSet::Set(OptionId id, int number) {
  const OptionInfo& o = Option(id);
  if (o.kind == OptionKind::kPaper) {
    // An unknown paper number, such as 7, falls back to none, whereas an unknown mode below is
    // refused and the old one stays.
    if (number < 0 || number > 3) number = kPaperNone;
  } else if (o.kind == OptionKind::kMode) {
    if (number < kHfNone || number > kHfBoth) return;
  } else {
    return;
  }
  if (values_.*o.number == number) return;
  values_.*o.number = number;
  React(id);
}

void OptionSet::Set(OptionId id, std::string text) {
  const OptionInfo& o = Option(id);
  if (o.kind != OptionKind::kText || values_.*o.text == text) return;
  values_.*o.text = std::move(text);
  React(id);
}

// Called after the new value is stored. It writes the dependent members directly instead of
// through Set, so one change never sets off another round.
void OptionSet::React(OptionId id) {
  OptionValues& v = values_;
  switch (id) {
    case OptionId::kDefaults:
      if (!v.defaults) return;  // turning them off empties nothing
      // Covers the whole Scorlas group, dependents included, so no offset, margin or project name
      // outlives the option it hangs on.
      for (const OptionInfo& o : OptionTable()) {
        if (!o.scorlas) continue;
        switch (o.kind) {
          case OptionKind::kFlag: v.*o.flag = false; break;
          case OptionKind::kText: (v.*o.text).clear(); break;
          case OptionKind::kPaper: v.*o.number = kPaperNone; break;
          case OptionKind::kMode: v.*o.number = kHfNone; break;
        }
      }
      return;
    case OptionId::kOffsets1:
      if (v.offsets1.empty()) v.offsets2.clear();
      return;
    case OptionId::kHeaderFooter:
      // Going from both to header drops the bottom distance but keeps the top one and the project
      // name; choosing both empties nothing.
      if (v.header_footer == kHfHeader) v.from_bottom.clear();
      if (v.header_footer == kHfFooter) v.from_top.clear();
      if (v.header_footer == kHfNone) {
        v.from_top.clear();
        v.from_bottom.clear();
        v.project.clear();
      }
      return;
    default:
      return;
  }
}

// Goes through Set in table order. Emptying caused by the defaults, the first offset or the mode
// thus happens before the dependent values are copied: with defaults on and size "10" in `values`,
// the size is first cleared and then set to "10".
void OptionSet::SetAll(const OptionValues& values) {
  for (const OptionInfo& o : OptionTable()) {
    switch (o.kind) {
      case OptionKind::kFlag: Set(o.id, values.*o.flag); break;
      case OptionKind::kText: Set(o.id, values.*o.text); break;
      case OptionKind::kPaper:
      case OptionKind::kMode: Set(o.id, values.*o.number); break;
    }
  }
}

// SetAll can leave a second offset without a first, because it copies the second after React has
// run; this restores the rule.
void OptionSet::Activate() {
  if (values_.offsets1.empty()) values_.offsets2.clear();
}

// The dependent options look only at the option they hang on, not at the defaults flag, since
// turning the defaults on empties that option as well.
bool OptionSet::Enabled(OptionId id) const {
  const OptionValues& v = values_;
  switch (id) {
    case OptionId::kOffsets2: return !v.offsets1.empty();
    case OptionId::kFromTop: return v.header_footer == kHfHeader || v.header_footer == kHfBoth;
    case OptionId::kFromBottom: return v.header_footer == kHfFooter || v.header_footer == kHfBoth;
    case OptionId::kProject: return ChosenMode(v.header_footer);
    // Options outside the Scorlas group are always enabled, the defaults flag among them, so it
    // can be turned off again.
    default: return !Option(id).scorlas || !v.defaults;
  }
}

}  // namespace tarmek
