/*
 * Runs the placement over a table of screens and main windows, with a console of 600 by 500 in
 * each case.
 */
#include "conversion/console_placement.h"

#include <gtest/gtest.h>

namespace tarmek {
namespace {

TEST(ConsolePlacement, BesideTheMainWindowOnTheScreen) {
  const ScreenRect screen{0, 0, 1920, 1080};
  struct Case {
    const char* what;
    ScreenRect screen, main;
    PlacedOrigin expected;
  };
  // First case: the room on the right is 1920 - (880 + 8) = 1032, enough for 600, so left is 888.
  // Second case: only 132 remain on the right, while the left has 1292, so left is 1300 - 8 - 600
  // = 692.
  const Case cases[] = {
      {"room on the right", screen, {400, 300, 480, 380}, {888, 300}},
      {"no room on the right, room on the left", screen, {1300, 300, 480, 380}, {692, 300}},
      {"room on neither side: the wider one, right", {0, 0, 1024, 768}, {200, 100, 480, 380}, {424, 100}},
      {"room on neither side: the wider one, left", {0, 0, 1024, 768}, {500, 100, 480, 380}, {0, 100}},
      {"low main window: moved up to keep the bottom on the screen", screen, {400, 900, 480, 380}, {888, 580}},
      {"screen smaller than the console: kept at its corner", {0, 0, 500, 300}, {0, 0, 480, 380}, {0, 0}},
      {"second screen area to the right", {1920, 0, 1920, 1080}, {2000, 200, 480, 380}, {2488, 200}},
  };
  for (const Case& c : cases) EXPECT_EQ(BesideMainWindow(c.screen, c.main, 600, 500), c.expected) << c.what;
}

}  // namespace
}  // namespace tarmek
