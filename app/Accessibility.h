#pragma once
// The names that screen readers read for the controls of the program's windows: a label that names a
// field becomes its buddy (the field is read with the label's words, and the label's mnemonic, where it
// has one, moves the focus there); a control without such a label gets an accessible name of its own.

namespace tarmek {

class Program;

// Names the controls of the windows that `program` made at start.
void NameControlsForScreenReaders(Program& program);

}  // namespace tarmek
