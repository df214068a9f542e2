/*
 * Compares the free room on both sides of the main window to choose the left edge, then limits the
 * corner to the screen area.
 */
#include "conversion/console_placement.h"

#include <algorithm>

namespace tarmek {

namespace {
constexpr int kGap = 8;  // between the two windows
}

PlacedOrigin BesideMainWindow(const ScreenRect& screen, const ScreenRect& main, int width, int height) {
  const int right_room = screen.right() - (main.right() + kGap);
  const int left_room = (main.left - kGap) - screen.left;
  int left;
  if (width <= right_room) {
    left = main.right() + kGap;
  } else if (width <= left_room) {
    left = main.left - kGap - width;
  } else if (right_room >= left_room) {
    left = screen.right() - width;
  } else {
    left = screen.left;
  }
  int top = std::min(main.top, screen.bottom() - height);
  // These limits come last so that they win for an oversized console: height 500 on a screen of
  // 300 gives top -200, then 0.
  left = std::max(left, screen.left);
  top = std::max(top, screen.top);
  return {left, top};
}

}  // namespace tarmek
