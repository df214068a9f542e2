/*
 * Holds one table with a row for each option and applies the rules by which a change to one option
 * empties others or turns them off. Checks at compile time tie the table to the order of OptionId
 * and keep its ranks apart, and the apply and text check orders are computed from it, so a new
 * option is mostly a matter of a new row. Changes go through the Set overloads, which find the
 * row, ignore a value of the wrong kind or one already stored, write through the row's member
 * pointer and then call React. Enabled changes nothing and works out from the current values
 * whether an option is live.
 */
#include "options/option_model.h"

#include <utility>

namespace tarmek {
namespace {

using V = OptionValues;
using Id = OptionId;
using Kind = OptionKind;

// Each row sets the one member pointer that fits its kind: `flag` for kFlag, `text` for kText,
// `number` for kPaper and kMode. Code using the table must look at `kind` before it follows a
// pointer. In `controls` the number after the name is the control's tab rank, and for a radio
// button the mode it stands for comes third.
constexpr std::array<OptionInfo, kOptionCount> kTable = {{
    // The repair switches and the SCORLAS defaults switch.
    {.id = Id::kBoundingBox, .kind = Kind::kFlag, .flag = &V::bounding_box, .stored_field = 7,
     .summary = "Fix bounding box bug: ", .slot = {"LbBoundingBox", 5, 0, 156},
     .command_line = "--no-bounding-box", .help = "do not fix the bounding box bug",
     .controls = {{"CBBoundingBox", 80}}},
    {.id = Id::kLedgerFormat, .kind = Kind::kFlag, .flag = &V::ledger_format, .stored_field = 8,
     .summary = "Fix ledger format bug: ", .slot = {"LbLedgerFormat", 5, 1, 156},
     .command_line = "--no-ledger", .help = "do not fix the ledger format bug",
     .controls = {{"CBLedgerFormat", 90}}},
    {.id = Id::kNaming, .kind = Kind::kFlag, .flag = &V::naming, .stored_field = 9,
     .summary = "Fix naming bug: ", .slot = {"LbNaming", 5, 2, 156},
     .command_line = "--no-naming", .help = "do not fix the naming bug",
     .controls = {{"CBNaming", 100}}},
    {.id = Id::kFonts, .kind = Kind::kFlag, .flag = &V::fonts, .stored_field = 10,
     .summary = "Fix long font name bug: ", .slot = {"LbFonts", 5, 3, 156},
     .command_line = "--no-fonts", .help = "do not fix the long font name limitation",
     .controls = {{"CBFonts", 110}}},
    {.id = Id::kDefaults, .kind = Kind::kFlag, .flag = &V::defaults, .stored_field = 11,
     .summary = "Use Scorlas defaults: ", .slot = {"LbScorlasDefaults", 5, 5, 156},
     .controls = {{"CBDefaults", 30}}},

    // SCORLAS's options.
    {.id = Id::kSize, .kind = Kind::kText, .scorlas = true, .text = &V::size, .stored_field = 12,
     .rule = TextRule::kDecimal, .decimal = DecimalField::kSize, .max_chars = 6, .bad_value = kBadSize,
     .range = "0 to 99.999",
     .summary = "Size: ", .slot = {"LbSize", 5, 0, 108}, .keystroke_row = 2,
     .command_line = "--size", .placeholder = "N", .help = "the size, 0 to 99.999", .apply_rank = 1,
     .controls = {{"EdSize", 130}}, .labels = {"Label3"}},
    {.id = Id::kOffsets1, .kind = Kind::kText, .scorlas = true, .text = &V::offsets1, .stored_field = 13,
     .rule = TextRule::kDecimal, .decimal = DecimalField::kOffsets1, .max_chars = 6,
     .bad_value = kBadOffsets1, .range = "0 to 999.99",
     .summary = "X-Offset: ", .slot = {"LbXOffset", 5, 1, 108}, .keystroke_row = 4,
     .command_line = "--x-offset", .placeholder = "X",
     .help = "0 to 999.99, the left margin (SCORLAS's horizontal offset)", .apply_rank = 4,
     .controls = {{"EdOffsets1", 150}}, .labels = {"Label5"}},
    {.id = Id::kOffsets2, .kind = Kind::kText, .scorlas = true, .text = &V::offsets2, .stored_field = 14,
     .rule = TextRule::kDecimal, .decimal = DecimalField::kOffsets2, .max_chars = 6,
     .bad_value = kBadOffsets2, .range = "0 to 999.99",
     .summary = "Y-Offset: ", .slot = {"LbYOffset", 114, 1, 108}, .keystroke_row = 4,
     .command_line = "--y-offset", .placeholder = "Y",
     .help = "0 to 999.99, the bottom margin (its vertical offset); only with an X offset above 0. An offset "
             "of 0 is no offset given: SCORLAS keeps its own",
     .apply_rank = 5, .controls = {{"EdOffsets2", 160}}},
    {.id = Id::kPaper, .kind = Kind::kPaper, .scorlas = true, .number = &V::paper, .stored_field = 15,
     .summary = "Paper size: ", .slot = {"LbPaperSize", 114, 0, 108}, .keystroke_row = 3,
     .command_line = "--paper", .placeholder = "ltr|leg|ldg|a4", .help = "the paper", .apply_rank = 2,
     .controls = {{"ComboPaper", 140}}, .labels = {"Label4"}},
    {.id = Id::kFreeze, .kind = Kind::kFlag, .scorlas = true, .flag = &V::freeze, .stored_field = 16,
     .summary = "Freeze offsets: ", .slot = {"LbFreeze", 5, 2, 216}, .keystroke_row = 5,
     .command_line = "--freeze", .help = "freeze the size", .apply_rank = 3,
     .controls = {{"CBFreeze", 170}}},
    {.id = Id::kResolution, .kind = Kind::kText, .scorlas = true, .text = &V::resolution, .stored_field = 17,
     .rule = TextRule::kDigits, .max_chars = 4, .bad_value = kBadResolution,
     .summary = "Resolution: ", .unit = " dpi", .slot = {"LbResolution", 5, 3, 108}, .keystroke_row = 6,
     .command_line = "--resolution", .placeholder = "DPI", .help = "the resolution, up to 4 digits",
     .apply_rank = 6, .controls = {{"EdResolution", 180}}, .labels = {"Label6", "Label7"}},
    {.id = Id::kLineWidth, .kind = Kind::kText, .scorlas = true, .text = &V::line_width, .stored_field = 18,
     .rule = TextRule::kDigits, .max_chars = 2, .bad_value = kBadLineWidth,
     .summary = "Line: ", .unit = " pixels", .slot = {"LbLine", 114, 3, 108}, .keystroke_row = 7,
     .command_line = "--line-width", .placeholder = "PIXELS", .help = "the line width, up to 2 digits",
     .apply_rank = 7, .controls = {{"EdLineWidth", 190}}, .labels = {"Label8", "Label9"}},
    {.id = Id::kRotate, .kind = Kind::kFlag, .scorlas = true, .flag = &V::rotate, .stored_field = 19,
     .summary = "Rotate: ", .slot = {"LbRotate", 5, 4, 68}, .keystroke_row = 9,
     .command_line = "--rotate", .help = "rotate the page", .apply_rank = 8,
     .controls = {{"CBRotate", 220}}},
    {.id = Id::kSetStroke, .kind = Kind::kFlag, .scorlas = true, .flag = &V::set_stroke, .stored_field = 20,
     .summary = "Setstroke: ", .slot = {"LbSetstroke", 74, 4, 78}, .keystroke_row = 11,
     .command_line = "--setstroke", .help = "use setstroke", .apply_rank = 10,
     .controls = {{"CBSetStroke", 200}}},
    {.id = Id::kMirror, .kind = Kind::kFlag, .scorlas = true, .flag = &V::mirror, .stored_field = 21,
     .summary = "Mirror: ", .slot = {"LbMirror", 154, 4, 68}, .keystroke_row = 10,
     .command_line = "--mirror", .help = "mirror the page", .apply_rank = 9,
     .controls = {{"CBMirror", 210}}},
    {.id = Id::kHeaderFooter, .kind = Kind::kMode, .scorlas = true, .number = &V::header_footer,
     .stored_field = 22, .summary = "Header && Footer: ", .slot = {"LbHeaderFooter", 5, 5, 216},
     .keystroke_row = 8,
     .choices = {{"--header", kHfHeader, "a header (the last of --header, --footer and --both counts)"},
                 {"--footer", kHfFooter, "a footer"},
                 {"--both", kHfBoth, "a header and a footer"}},
     .apply_rank = 11,
     .controls = {{"RBHeader", 240, kHfHeader}, {"RBFooter", 250, kHfFooter}, {"RBBoth", 230, kHfBoth}}},
    {.id = Id::kFromTop, .kind = Kind::kText, .scorlas = true, .text = &V::from_top, .stored_field = 23,
     .rule = TextRule::kDecimal, .decimal = DecimalField::kFromTop, .max_chars = 6,
     .bad_value = kBadFromTop, .range = "0 to 3.937", .typed_after = 2,
     .command_line = "--from-top", .placeholder = "N",
     .help = "the header's distance from the top, 0 to 3.937; with --header or --both", .apply_rank = 12,
     .controls = {{"EdFromTop", 260}}, .labels = {"LbFromTop"}},
    {.id = Id::kFromBottom, .kind = Kind::kText, .scorlas = true, .text = &V::from_bottom, .stored_field = 24,
     .rule = TextRule::kDecimal, .decimal = DecimalField::kFromBottom, .max_chars = 6,
     .bad_value = kBadFromBottom, .range = "0 to 39.369", .typed_after = 3,
     .command_line = "--from-bottom", .placeholder = "N",
     .help = "the footer's distance from the bottom, 0 to 39.369; with --footer or --both",
     .apply_rank = 13, .controls = {{"EdFromBottom", 270}}, .labels = {"LbFromBottom"}},
    {.id = Id::kProject, .kind = Kind::kText, .scorlas = true, .text = &V::project, .stored_field = 25,
     .rule = TextRule::kFree, .max_chars = 18, .bad_value = kBadProject,
     .summary = "Project name: ", .slot = {"LbProject", 5, 6, 216}, .typed_after = 1,
     .command_line = "--project", .placeholder = "NAME",
     .help = "the project name in the header or footer, up to 18 characters", .apply_rank = 14,
     .controls = {{"EdProject", 280}}, .labels = {"LbProject"}},
}};

// A row's place must equal its id's index, as Row() relies on it, and its stored field must be
// that place plus 7: kSize is at place 5 and has field 12. A row put in the wrong place stops the
// build.
constexpr bool InIdOrder() {
  for (size_t i = 0; i < kTable.size(); ++i)
    if (Index(kTable[i].id) != i || kTable[i].stored_field != static_cast<int>(i) + 7) return false;
  return true;
}
static_assert(InIdOrder(), "the option table is in OptionId order, which is the settings file's field order");

// Every option is shown by a control of the options dialog. Every SCORLAS option is typed into SCORLAS's
// option menu and taken by the command line, in a place of its own in the order it takes them, with its
// help text there.
constexpr bool Complete(const OptionInfo& o) {
  if (!o.controls[0].name) return false;
  // A rank of 0 keeps an option out of ApplyOrder(). The option may still have a switch, as
  // kNaming has, or none, as kDefaults.
  if (!o.scorlas) return o.apply_rank == 0;
  // A place in the keystrokes comes from a row of its own or from a line after the header/footer
  // row; kFromTop has no row, but typed_after 2.
  if (o.apply_rank <= 0 || (o.keystroke_row <= 0 && o.typed_after <= 0)) return false;
  // A mode has no switch of its own, because each of its choices brings one with its help. For the
  // other kinds it is the other way round.
  if (o.kind == OptionKind::kMode) return !o.command_line && o.choices[0].name && o.choices[0].help;
  return o.command_line && o.help && !o.choices[0].name;
}

constexpr bool RanksApart() {
  for (const OptionInfo& a : kTable)
    for (const OptionInfo& b : kTable) {
      // Options outside SCORLAS share rank 0, so 0 is exempt from the comparison.
      if (&a != &b && a.apply_rank != 0 && a.apply_rank == b.apply_rank) return false;
      // Tab ranks are compared within one option too, since `a` and `b` may be the same row here:
      // the three radio buttons need 230, 240 and 250 apart. Comparing addresses leaves out just
      // the control itself.
      for (const DialogControl& ca : a.controls)
        for (const DialogControl& cb : b.controls)
          if (&ca != &cb && ca.name && cb.name && ca.tab_rank == cb.tab_rank) return false;
    }
  return true;
}

constexpr bool EveryOptionTaken() {
  // A summary caption and its slot must both be there or both be missing; kFromTop and kFromBottom
  // have neither.
  for (const OptionInfo& o : kTable)
    if (!Complete(o) || (o.summary != nullptr) != (o.slot.label != nullptr)) return false;
  return RanksApart();
}
static_assert(EveryOptionTaken(),
              "every option needs a dialog control, every SCORLAS option a keystroke row, an apply rank, a "
              "command-line name and its help; the ranks are apart, and a summary caption has its slot");

template <class Pick>
constexpr size_t CountOf(Pick pick) {
  // Runs at compile time, so that the count can be the size of the array that Ordered returns.
  size_t n = 0;
  for (const OptionInfo& o : kTable) n += pick(o) ? 1 : 0;
  return n;
}

// The options that `pick` takes, ordered by `key` (table order among equal keys).
template <size_t N, class Pick, class Key>
constexpr std::array<OptionId, N> Ordered(Pick pick, Key key) {
  // N must be the number of options that `pick` takes. With a smaller N the writes would leave the
  // array, with a larger one the tail would hold default ids; CountOf with the same `pick` gives
  // the right number.
  std::array<OptionId, N> out{};
  size_t n = 0;
  for (const OptionInfo& o : kTable) {
    if (!pick(o)) continue;
    size_t at = n++;
    // With the apply ranks, size (1) and the offsets (4 and 5) are in place when paper (2) comes.
    // It starts at place 3, moves both offsets up and lands at 1. The strict comparison lets equal
    // keys keep their table order.
    while (at > 0 && key(kTable[Index(out[at - 1])]) > key(o)) {  // insertion: stable
      out[at] = out[at - 1];
      --at;
    }
    out[at] = o.id;
  }
  return out;
}

// Looks up by position without a search, which is right only because InIdOrder() is asserted
// above.
constexpr const OptionInfo& Row(OptionId id) { return kTable[Index(id)]; }

constexpr auto kApplied = [](const OptionInfo& o) { return o.apply_rank > 0; };
constexpr auto kApplyRank = [](const OptionInfo& o) { return o.apply_rank; };
constexpr auto kTextOption = [](const OptionInfo& o) { return o.kind == OptionKind::kText; };
// Where the keystroke script types an option: its row, or its line after the header/footer row.
constexpr auto kTypedAt = [](const OptionInfo& o) {
  // Rows are spread ten apart to leave room for the lines after one of them. The header/footer row
  // is 8, so the project gets 81, from top 82 and from bottom 83, between the line width's 70 and
  // the 90 of rotate.
  return o.typed_after ? Row(OptionId::kHeaderFooter).keystroke_row * 10 + o.typed_after : o.keystroke_row * 10;
};

// The ranks put an option that can empty others before those others: the first offset (4) before
// the second (5), and the mode (11) before the distances and the project (12 to 14). Applied the
// other way round, a reaction could empty a value just set.
constexpr auto kApplyOrder = Ordered<CountOf(kApplied)>(kApplied, kApplyRank);
// Both offsets have the key 40, so their table order decides and the first one is checked first.
constexpr auto kTextCheckOrder = Ordered<CountOf(kTextOption)>(kTextOption, kTypedAt);

// Relies on the modes being consecutive numbers from kHfHeader to kHfBoth, with kHfNone outside
// that run.
bool ChosenMode(int mode) { return mode >= kHfHeader && mode <= kHfBoth; }

}  // namespace

const std::array<OptionInfo, kOptionCount>& OptionTable() { return kTable; }

// Both spans look into constants that last as long as the program, so callers may keep them.
std::span<const OptionId> ApplyOrder() { return kApplyOrder; }
std::span<const OptionId> TextCheckOrder() { return kTextCheckOrder; }

// `id` must name a kText option, as no other row sets the text member. The reference points into
// `v` and must not outlive it.
const std::string& TextOf(const OptionValues& v, OptionId id) { return v.*Option(id).text; }

void OptionSet::Set(OptionId id, bool on) {
  const OptionInfo& o = Option(id);
  // An unchanged value returns before React, so setting the defaults on twice empties nothing the
  // second time.
  if (o.kind != OptionKind::kFlag || values_.*o.flag == on) return;
  values_.*o.flag = on;
  React(id);
}

void OptionSet::Set(OptionId id, int number) {
  const OptionInfo& o = Option(id);
  if (o.kind == OptionKind::kPaper) {
    // An unknown paper number becomes "no paper", so 4 empties the choice. An unknown mode is
    // ignored instead, and the earlier choice stays.
    if (number < 0 || number > 3) number = kPaperNone;
  } else if (o.kind == OptionKind::kMode) {
    if (number < kHfNone || number > kHfBoth) return;
  } else {
    return;
  }
  // Compared after the correction above, so an unknown number counts as no change when no paper
  // was chosen already.
  if (values_.*o.number == number) return;
  values_.*o.number = number;
  React(id);
}

// Takes text of any length and content: the row's max_chars and rule are not applied here.
void OptionSet::Set(OptionId id, std::string text) {
  const OptionInfo& o = Option(id);
  if (o.kind != OptionKind::kText || values_.*o.text == text) return;
  values_.*o.text = std::move(text);
  React(id);
}

// Called after the new value is stored, so it reads the new state. It writes the fields directly
// and not through Set, so no further reaction follows, and each case has to empty everything that
// depends on its option.
void OptionSet::React(OptionId id) {
  OptionValues& v = values_;
  switch (id) {
    case OptionId::kDefaults:
      if (!v.defaults) return;  // turning them off empties nothing
      // Empties the rows marked `scorlas`, dependent ones included. The repair switches and the
      // defaults switch itself are not marked and keep their values.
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
      // Replacing one first offset with another leaves the second alone; only an empty first
      // offset takes it along.
      if (v.offsets1.empty()) v.offsets2.clear();
      return;
    case OptionId::kHeaderFooter:
      // Going from footer to header drops the footer's distance and keeps the project. kHfBoth
      // meets none of the three conditions and empties nothing.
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

// The table order matters here, because each Set may react. The defaults, the first offset and the
// mode come before the options they empty, so these are written afterwards and keep the values
// given. Even a second offset without a first one, or SCORLAS values together with the defaults,
// comes through.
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

void OptionSet::Activate() {
  // Does for values put in by SetAll what the first offset's reaction does on a change, since
  // SetAll can leave a second offset standing alone.
  if (values_.offsets1.empty()) values_.offsets2.clear();
}

bool OptionSet::Enabled(OptionId id) const {
  const OptionValues& v = values_;
  switch (id) {
    // This case and the next three don't ask for the defaults. They rely on the reaction to
    // turning the defaults on, which empties the first offset and the mode and so turns these
    // options off too.
    case OptionId::kOffsets2: return !v.offsets1.empty();
    case OptionId::kFromTop: return v.header_footer == kHfHeader || v.header_footer == kHfBoth;
    case OptionId::kFromBottom: return v.header_footer == kHfFooter || v.header_footer == kHfBoth;
    case OptionId::kProject: return ChosenMode(v.header_footer);
    // Options outside SCORLAS stay live whatever the defaults are. The defaults switch is one of
    // them, so it can be turned off again.
    default: return !Option(id).scorlas || !v.defaults;
  }
}

}  // namespace tarmek
