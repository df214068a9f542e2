#pragma once
// Where the console window goes when it is first shown: beside the main window, so that the user sees
// SCORLAS's screen next to the window that started it.

namespace tarmek {

struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
  int right() const { return left + width; }
  int bottom() const { return top + height; }
};

struct PlacedOrigin {
  int left = 0, top = 0;
  bool operator==(const PlacedOrigin&) const = default;
};

// The outer top-left corner of a window of outer size `width` x `height` beside `main` (the main
// window's outer rectangle) on the screen area `screen`: to the right of it when it fits there, else to
// the left, else on the side with more room. Its top is the main window's top, moved up as far as needed
// to keep its bottom on the screen. The corner never leaves the screen area.
PlacedOrigin BesideMainWindow(const ScreenRect& screen, const ScreenRect& main, int width, int height);

}  // namespace tarmek
