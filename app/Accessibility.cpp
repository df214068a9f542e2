/*
 * Walks through six windows of the program and gives each listed control its spoken name, either
 * through the label beside it or as a text of its own. Each window's pairs go to one helper,
 * Apply, which handles the labels first and the plain names after. The forms are used without a
 * null check, so they must all exist before the call.
 */
#include "app/Accessibility.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <utility>

#include "app/Main.h"
#include "app/Program.h"
#include "app/View.h"
#include "fonts_output/Fonts.h"
#include "options/EPSPath.h"
#include "options/Options.h"
#include "widgets/SlPath.h"

namespace tarmek {

namespace {

// The words on the label are the field's name, so a changed caption changes what is spoken too.
struct Buddy {
  QLabel* label;
  QWidget* field;
};

struct Named {
  QWidget* control;
  const char* name;
};

// Either list may be empty. The names are read as Latin-1, so a character outside that set would
// come out wrong.
void Apply(std::initializer_list<Buddy> buddies, std::initializer_list<Named> names) {
  for (const Buddy& b : buddies) b.label->setBuddy(b.field);
  for (const Named& n : names) n.control->setAccessibleName(QString::fromLatin1(n.name));
}

}  // namespace

void NameControlsForScreenReaders(Program& program) {
  TMainForm* main = program.MainForm();
  Apply({{main->LbPath, main->EdPath}},
        {{main->DirectoryListBox1, "Folders"},
         {main->DriveComboBox1, "Mounted file systems"},
         {main->FileListBox1, "Files"},
         {main->FilterComboBox1, "File type"}});

  TOptionsForm* options = program.OptionsForm();
  Apply({{options->Label3, options->EdSize},
         {options->Label4, options->ComboPaper},
         {options->Label6, options->EdResolution},
         {options->Label8, options->EdLineWidth},
         {options->LbFromTop, options->EdFromTop},
         {options->LbFromBottom, options->EdFromBottom},
         {options->LbProject, options->EdProject}},
        // "Offsets" names two fields: each is read with its own part.
        {{options->EdOffsets1, "X offset"}, {options->EdOffsets2, "Y offset"}});

  TScorlasPathForm* path = program.ScorlasPathForm();
  // No label is paired here; even the edit field gets a text of its own.
  Apply({},
        {{path->DirectoryListBox1, "Folders"},
         {path->DriveComboBox1, "Mounted file systems"},
         {path->FileListBox1, "Files"},
         {path->FilterComboBox1, "File type"},
         {path->Edit1, "Path and file name"}});

  TEPSPathForm* eps = program.EPSPathForm();
  Apply({{eps->Label1, eps->Edit1}},
        {{eps->DirectoryListBox1, "Folders"}, {eps->DriveComboBox1, "Mounted file systems"}, {eps->FileListBox1, "Files"}});

  Apply({}, {{program.FontsForm()->StringGrid1, "Fonts found and their substitutes"},
             {program.ViewForm()->RichEdit1, "PostScript source"}});
}

}  // namespace tarmek
