/*
 * Builds a table of import cases, each a file text with the control values before and after it.
 * The values are made from shared base sets, and With() changes a copy of a base in the fields the
 * row is about. The test parses a row's text, applies the changes to its before values and
 * compares the whole result with its after values. A row must therefore state every difference
 * from its base, including a paper selection that falls back to entry 0.
 */
#pragma once
// PRINT.SCR files and the option values they leave, for the tests of the parser with the option set's
// reactions and of the options dialog's import, which must show those values in its controls.

#include <string>
#include <vector>

#include "options/option_values.h"

namespace tarmek::testing {

struct PrintScrCase {
  const char* name;
  // The text of the file itself, not a path.
  std::string file;
  OptionValues before;  // the controls before the import
  OptionValues after;   // and after it
};

// Values with CBDefaults off and every SCORLAS option given, to show what an import leaves alone.
inline OptionValues Filled() {
  OptionValues v;
  v.defaults = false;
  v.size = "1.5";
  // Not entry 0, so that rows without a paper line show the selection falling back to 0.
  v.paper = 2;
  v.offsets1 = "7";
  v.offsets2 = "8";
  v.freeze = true;
  v.resolution = "300";
  v.line_width = "2";
  v.header_footer = kHfBoth;
  v.from_top = "1";
  v.from_bottom = "2";
  v.project = "Opus";
  return v;
}

// Takes the base by value, so a change made for one row never reaches the base or another row.
template <class F>
OptionValues With(OptionValues v, F change) {
  change(v);
  return v;
}

inline std::vector<PrintScrCase> PrintScrCases() {
  const OptionValues first_start;  // CBDefaults on, every SCORLAS control empty
  // Base for imports into a first start: defaults go off and, with no paper line in the file,
  // paper entry 0 is selected.
  const OptionValues own = With(first_start, [](OptionValues& v) {
    v.defaults = false;
    v.paper = 0;
  });
  return {
      {"defaults go off; the paper line holds none of the paper texts",
       "size 5.5\npaper 8.27 11.69\nrotate yes\n", first_start, With(own, [](OptionValues& v) {
         // Decimal separators come out exchanged: 5.5 in the file becomes 5,5 here, and 1,25 in a
         // later row becomes 1.25.
         v.size = "5,5";
         v.rotate = true;
       })},
      {"an empty file: defaults off and Ltr", "", first_start, own},
      {"both, with its three lines; the top loses its minus",
       "header/footer both\nMy Title\n-0.5\n0.4\n", first_start, With(own, [](OptionValues& v) {
         v.header_footer = kHfBoth;
         v.project = "My Title";
         v.from_top = "0,5";
         v.from_bottom = "0,4";
       })},
      {"footer keeps the bottom's minus and empties the top", "header/footer footer\nx\n-1\n", Filled(),
       With(Filled(), [](OptionValues& v) {
         v.paper = 0;
         v.header_footer = kHfFooter;
         v.project = "x";
         v.from_top = "";
         v.from_bottom = "-1";
       })},
      {"header, the lines trimmed", "Header/Footer HEADER\n  Sonata \n 1,25\n", Filled(),
       With(Filled(), [](OptionValues& v) {
         v.paper = 0;
         v.header_footer = kHfHeader;
         v.project = "Sonata";
         v.from_top = "1.25";
         v.from_bottom = "";
       })},
      {"none leaves the choice and its fields", "header/footer none\nx\n1\n2\npaper ldg\n", Filled(), Filled()},
      {"two offsets", "offsets 1.5 2.25\n", first_start, With(own, [](OptionValues& v) {
         v.offsets1 = "1,5";
         v.offsets2 = "2,25";
       })},
      {"one offset goes to the second field, the first one emptied", "offsets 3\n", Filled(),
       With(Filled(), [](OptionValues& v) {
         v.paper = 0;
         // Filled() had 7 here, so the import writes the empty text and does not merely skip the
         // field.
         v.offsets1 = "";
         v.offsets2 = "3";
       })},
      {"boxes: case ignored, only yes turns one on, none is turned off",
       "FREEZE YES\nmirror yes\nsetstroke  yes \nrotate no\n", With(own, [](OptionValues& v) { v.rotate = true; }),
       With(own, [](OptionValues& v) {
         // rotate was already on before the import and stays on despite the line "rotate no".
         v.freeze = v.mirror = v.set_stroke = v.rotate = true;
       })},
      {"freeze no keeps the box off", "freeze no\n", first_start, own},
      {"a later line holding a keyword counts: the project name feeds size",
       "size 2\nheader/footer header\nbig sizes\n0.3\n", first_start, With(own, [](OptionValues& v) {
         // "big sizes" without its first four characters, the length of the keyword "size", leaves
         // "sizes".
         v.size = "sizes";
         v.header_footer = kHfHeader;
         v.project = "big sizes";
         v.from_top = "0,3";
       })},
      {"the last line of a keyword counts", "resolution 300\nline_width 03\nresolution 0600\n", first_start,
       With(own, [](OptionValues& v) {
         v.resolution = "0600";  // no tidying
         // The leading zero stays, whereas CheckDigitFieldOnLeave would turn this text into "3".
         v.line_width = "03";
       })},
      {"paper by its text", "paper leg\n", first_start, With(own, [](OptionValues& v) { v.paper = 1; })},
      {"A4 in its three forms, CR LF line ends", "size 1\r\npaper 8.27  11.70\r\n", first_start,
       With(own, [](OptionValues& v) {
         // The carriage return must not end up in the value.
         v.size = "1";
         v.paper = 3;
       })},
      {"A4 without the trailing zero", "paper 8.27 11.7\n", first_start, With(own, [](OptionValues& v) { v.paper = 3; })},
      {"a paper line of another value leaves the selection", "paper xltr\n", Filled(), Filled()},
      {"a paper text without its keyword is still the paper line", "ltr\n", Filled(), Filled()},
      {"the lines after the first equal header/footer line",
       "header/footer header\na\n1\nsize 4,5\nheader/footer header\nb\n2\n", first_start,
       With(own, [](OptionValues& v) {
         // This line is the third after header/footer, where a header has no field to fill, and it
         // still counts as the size line.
         v.size = "4.5";
         v.header_footer = kHfHeader;
         // The second header/footer line has the same text, but its followers "b" and "2" are not
         // used.
         v.project = "a";
         v.from_top = "1";
       })},
      {"lines missing at the end read as empty", "size 3\nheader/footer both\nproj", Filled(),
       With(Filled(), [](OptionValues& v) {
         v.size = "3";
         v.paper = 0;
         // header_footer needs no change here, because Filled() already holds kHfBoth.
         v.project = "proj";
         v.from_top = "";
         v.from_bottom = "";
       })},
      {"a header/footer line as the last line", "header/footer footer\n", first_start,
       With(own, [](OptionValues& v) { v.header_footer = kHfFooter; })},
  };
}

}  // namespace tarmek::testing
