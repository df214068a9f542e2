// The option set: each change with its reaction, which controls are live, and setting every value at once.

#include "options/option_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace tarmek {
namespace {

using Id = OptionId;
using Value = std::variant<bool, int, std::string>;

// Starting values with the SCORLAS defaults off and the other fields as a new OptionValues has
// them: repair switches on, texts empty, no paper.
OptionValues Own() {
  OptionValues v;
  v.defaults = false;
  return v;
}

// Gives the SCORLAS options values that differ from their initial ones, so that a reaction which
// empties a field too many or too few shows when whole sets are compared. The repair switches keep
// their initial true.
OptionValues Filled() {
  OptionValues v = Own();
  v.size = "1.5";
  v.paper = 2;
  v.offsets1 = "7";
  v.offsets2 = "8";
  v.freeze = v.rotate = v.set_stroke = v.mirror = true;
  v.resolution = "300";
  v.line_width = "2";
  v.header_footer = kHfBoth;
  v.from_top = "1";
  v.from_bottom = "2";
  v.project = "Opus";
  return v;
}

// `v` comes in by value, so the change is made to a copy and a row can state its expectation as a
// base plus the few fields that differ.
OptionValues With(OptionValues v, const std::function<void(OptionValues&)>& change) {
  change(v);
  return v;
}

// A row holds the values before, one call of Set and the complete values after it, so fields that
// must stay are checked along with those that must change.
TEST(OptionSet, EachChangeWithItsReaction) {
  const struct {
    const char* name;
    OptionValues before;
    Id id;
    // The alternative held here picks the overload of Set. The rows spell out std::string and
    // int{...} so that the intended one is held.
    Value value;
    OptionValues after;
  } cases[] = {
      {"defaults on empty every SCORLAS option, not the repair switches",
       With(Filled(), [](OptionValues& v) { v.naming = false; }), Id::kDefaults, true,
       With(OptionValues{}, [](OptionValues& v) { v.naming = false; })},
      {"defaults off empty nothing", With(Filled(), [](OptionValues& v) { v.defaults = true; }), Id::kDefaults, false,
       Filled()},
      {"defaults on when on already: no reaction", With(Filled(), [](OptionValues& v) { v.defaults = true; }),
       Id::kDefaults, true, With(Filled(), [](OptionValues& v) { v.defaults = true; })},
      {"the first offset emptied empties the second", Filled(), Id::kOffsets1, std::string(),
       With(Filled(), [](OptionValues& v) { v.offsets1 = v.offsets2 = ""; })},
      {"the first offset changed keeps the second", Filled(), Id::kOffsets1, std::string("9"),
       With(Filled(), [](OptionValues& v) { v.offsets1 = "9"; })},
      {"an empty first offset set again is no change", With(Filled(), [](OptionValues& v) { v.offsets1 = ""; }),
       Id::kOffsets1, std::string(), With(Filled(), [](OptionValues& v) { v.offsets1 = ""; })},
      {"header empties the bottom distance", Filled(), Id::kHeaderFooter, int{kHfHeader},
       With(Filled(), [](OptionValues& v) {
         // The top distance "1" and the project name "Opus" stay, since a header uses both.
         v.header_footer = kHfHeader;
         v.from_bottom = "";
       })},
      {"footer empties the top distance", Filled(), Id::kHeaderFooter, int{kHfFooter},
       With(Filled(), [](OptionValues& v) {
         // The reverse of the header row: "2" at the bottom stays and "1" at the top goes.
         v.header_footer = kHfFooter;
         v.from_top = "";
       })},
      {"the chosen button again: no reaction", With(Filled(), [](OptionValues& v) { v.header_footer = kHfHeader; }),
       Id::kHeaderFooter, int{kHfHeader}, With(Filled(), [](OptionValues& v) { v.header_footer = kHfHeader; })},
      {"no choice empties the distances and the project name", Filled(), Id::kHeaderFooter, int{kHfNone},
       With(Filled(), [](OptionValues& v) {
         // Without a header or footer nothing uses the distances or the name, so all three are
         // expected empty.
         v.header_footer = kHfNone;
         v.from_top = v.from_bottom = v.project = "";
       })},
      {"a mode outside 0..3 leaves the choice", Filled(), Id::kHeaderFooter, 7, Filled()},
      {"a paper outside 0..3 is none", Filled(), Id::kPaper, 9,
       With(Filled(), [](OptionValues& v) { v.paper = kPaperNone; })},
      {"a value of another kind is ignored", Filled(), Id::kSize, true, Filled()},
      {"a box without a reaction", Own(), Id::kMirror, true, With(Own(), [](OptionValues& v) { v.mirror = true; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OptionSet set(c.before);
    // The lambda is instantiated for bool, int and string, so the row giving `true` for kSize does
    // reach the bool overload and shows that a text option ignores it.
    std::visit([&](const auto& value) { set.Set(c.id, value); }, c.value);
    EXPECT_EQ(set.values(), c.after);
  }
}

TEST(OptionSet, WhichControlsAreLive) {
  // These ten follow the defaults switch alone. With the five below that stay live and the four
  // that have a column in the rows, they cover the nineteen options; a new option needs a place in
  // one of the three groups.
  const Id scorlas[] = {Id::kSize,     Id::kPaper,     Id::kOffsets1, Id::kFreeze, Id::kResolution,
                        Id::kLineWidth, Id::kRotate,    Id::kSetStroke, Id::kMirror, Id::kHeaderFooter};
  const Id always[] = {Id::kBoundingBox, Id::kLedgerFormat, Id::kNaming, Id::kFonts, Id::kDefaults};
  const struct {
    OptionValues values;
    bool offsets2, from_top, from_bottom, project;
  } cases[] = {
      {OptionValues{}, false, false, false, false},
      {Own(), false, false, false, false},
      {Filled(), true, true, true, true},
      {With(Filled(), [](OptionValues& v) { v.header_footer = kHfHeader; }), true, true, false, true},
      {With(Filled(), [](OptionValues& v) { v.header_footer = kHfFooter; }), true, false, true, true},
      {With(Filled(), [](OptionValues& v) { v.header_footer = kHfNone; }), true, false, false, false},
      {With(Filled(), [](OptionValues& v) { v.offsets1 = ""; }), false, true, true, true},
      // The fields that follow another control follow it with the defaults on too, as stored values
      // can leave them.
      {With(Filled(), [](OptionValues& v) { v.defaults = true; }), true, true, true, true},
  };
  for (const auto& c : cases) {
    // The constructor stores the values without running a reaction, so a combination such as an
    // empty first offset beside a second of "8" reaches Enabled as given.
    const OptionSet set(c.values);
    for (Id id : scorlas) EXPECT_EQ(set.Enabled(id), !c.values.defaults) << Index(id);
    for (Id id : always) EXPECT_TRUE(set.Enabled(id)) << Index(id);
    EXPECT_EQ(set.Enabled(Id::kOffsets2), c.offsets2);
    EXPECT_EQ(set.Enabled(Id::kFromTop), c.from_top);
    EXPECT_EQ(set.Enabled(Id::kFromBottom), c.from_bottom);
    EXPECT_EQ(set.Enabled(Id::kProject), c.project);
  }
}

TEST(OptionSet, SetAllLeavesTheValuesGivenWhateverCameBefore) {
  // A set that single changes in another order would not leave standing. It survives SetAll
  // because table order puts the switch before what its reaction empties: the defaults before the
  // size, the first offset before the second, the header/footer choice before the distances.
  const OptionValues stored_odd = With(OptionValues{}, [](OptionValues& v) {
    v.size = "3";  // texts stored beside the defaults, and fields no choice uses
    v.offsets2 = "4";
    v.header_footer = kHfHeader;
    v.from_bottom = "2";
  });
  // Twelve pairs, among them a set given to itself, where no value changes and so no reaction
  // runs.
  for (const OptionValues& before : {OptionValues{}, Own(), Filled()})
    for (const OptionValues& given : {OptionValues{}, Own(), Filled(), stored_odd}) {
      OptionSet set(before);
      set.SetAll(given);
      EXPECT_EQ(set.values(), given);
    }
  OptionSet set(Filled());
  set.SetAll(With(Own(), [](OptionValues& v) { v.header_footer = -1; }));  // the choice left as it was
  EXPECT_EQ(set.values().header_footer, kHfBoth);
}

TEST(OptionSet, ActivateEmptiesASecondOffsetWithoutAFirst) {
  // The second offset gets in without a first through the constructor, which runs no reaction;
  // Activate is then what clears it.
  OptionSet set(With(Own(), [](OptionValues& v) { v.offsets2 = "4"; }));
  set.Activate();
  EXPECT_EQ(set.values(), Own());
  // With "7" and "8" both present, showing the dialog must change nothing.
  OptionSet both(Filled());
  both.Activate();
  EXPECT_EQ(both.values(), Filled());
}

// Both sides of each comparison are booleans, so a member pointer must be set for its own kind and
// null for the others. Code that picks the pointer by kind, as the summary does with `v.*o.text`,
// relies on this: using a null one is undefined.
TEST(OptionTable, EveryOptionIsReachedWhereItsKindSays) {
  for (const OptionInfo& o : OptionTable()) {
    EXPECT_EQ(o.flag != nullptr, o.kind == OptionKind::kFlag) << Index(o.id);
    EXPECT_EQ(o.text != nullptr, o.kind == OptionKind::kText) << Index(o.id);
    EXPECT_EQ(o.number != nullptr, o.kind == OptionKind::kPaper || o.kind == OptionKind::kMode) << Index(o.id);
    EXPECT_EQ(o.rule != TextRule::kNone, o.kind == OptionKind::kText) << Index(o.id);
    EXPECT_EQ(o.bad_value != nullptr, o.kind == OptionKind::kText) << Index(o.id);
  }
}

}  // namespace
}  // namespace tarmek
