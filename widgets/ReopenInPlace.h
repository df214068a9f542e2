#pragma once
// A dialog that is shown again opens where it was when it was last closed. Without this, a window
// manager that reports the frame late (openbox, among others) gets the dialog back lower by its title
// bar each time it is shown.

class QWidget;

namespace tarmek {

// From now on `window` reopens where it was last hidden. Its first showing is placed as before.
void ReopenInPlace(QWidget* window);

}  // namespace tarmek
