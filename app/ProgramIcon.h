#pragma once
// The program's own icon, drawn from the SVG the desktop entry uses, for the windows of the program.

#include <QIcon>

namespace tarmek {

// The icon at the usual window and task bar sizes.
QIcon ProgramIcon();

}  // namespace tarmek
