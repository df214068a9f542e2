/*
 * Builds the help window from a long fixed text, a function that puts the title and version lines
 * in front of it, and a dialog that shows the result. The text is a constant in the program, so no
 * file has to be found or read at run time. The dialog's constructor asks HelpText() for the whole
 * text once and lays out a Close button above a read-only text field. The button, Escape and the
 * title bar's close button all end in the dialog's reject().
 */
#include "app/Hlp.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "workspace/build_info.h"

namespace tarmek {

namespace {

// The help text after its two title lines.
const char* const kHelpBody =
    "\n"
    "USING TARMEK32\n"
    "\n"
    "****************************************************************\n"
    "SCORLAS is a DOS program: on Linux it runs through a terminal\n"
    "DOS emulator, such as emu2 or dosemu2.\n"
    "The emulator is the one given with Options > DOS emulator...,\n"
    "else the command in the environment variable\n"
    "TARMEK32_DOS_RUNNER, else emu2, then dosemu2 (dosemu -t),\n"
    "when it is found on PATH. dosemu2 is needed for a SCORLAS that\n"
    "uses DPMI, EMS or XMS.\n"
    "Without an emulator SCORLAS won't start on Linux.\n"
    "****************************************************************\n"
    "\n"
    "1. On the first run, give the path of Scorlas.exe or Scorlas4.exe: navigate to it in the "
    "window that asks for it and double-click it. The path is remembered from one run of the "
    "program to the next.\n"
    "\n"
    "2. Select a folder of SCORE files. FINALE files in it, which also use the \".MUS\" extension, "
    "are left alone: only files created by SCORE with the proper trailer identification are "
    "processed.\n"
    "\n"
    "3. The \"Options\" button lets you set another location for the generated EPS files. By "
    "default they go into the folder of the \".MUS\" files.\n"
    "\n"
    "4. The location of GhostView can be set in the Options window, for previewing.\n"
    "\n"
    "5. The bugs to correct can be chosen in the Options window. By default all of them are "
    "corrected.\n"
    "\n"
    "6. Unchecking \"Use Scorlas defaults\" allows you to set individual SCORLAS options, which are "
    "remembered from one run to the next, or to load them from the \"PRINT.SCR\" file of the job "
    "folder. By default the options of \"PREF.SCR\" apply.\n"
    "\n"
    "   ************************************************************\n"
    "   Locating SCORLAS preferences file\n"
    "   SCORLAS(3) looks for \"PREF.SCR\" first in the current work\n"
    "   folder, then in the SCORLAS folder.\n"
    "   SCORLAS4 looks for \"PREF-4.SCR\" first in the current work\n"
    "   folder, then in the \"SCOR4\\LIB\" folder.\n"
    "   ************************************************************\n"
    "\n"
    "7. To unselect Header/Footer/Both option, double-click on any of these words in "
    "the Options windows.\n"
    "\n"
    "8. After completing the changes, close the Options window and click the \"Go!\" button.\n"
    "\n"
    "NOTES\n"
    "- An EPS file already in the way of a new one is not replaced: it makes way as ~NAME (or "
    "~2~NAME, ~3~NAME and so on when that name is taken too), so that nothing is lost. A run "
    "delivers all its files or none.\n"
    "- EPS-files with built-in binary preview will not be processed.\n"
    "- Software fonts other than the 35 built-in printer fonts are sent to the printer with the "
    "job; they must be installed like any other Type 1 font.\n"
    "\n"
    "TIPS\n"
    "- Select several files with the Ctrl and Shift keys. With no file selected, all SCORE files "
    "of the folder are processed.\n"
    "- To send the EPS files back to the folder of the SCORE files, open \"EPS files location\" "
    "and delete the path.\n"
    "- The file list's menu opens with a right click, the Menu key or Shift+F10.\n"
    "\n"
    "OTHER FEATURES\n"
    "- A right click on a SCORE file sends it straight to the printer, with the SCORLAS bugs "
    "corrected.\n"
    "- A right click on a SCORE EPS file displays it in GhostView, or shows its PostScript code in "
    "a simple text viewer.\n"
    "- Several selected SCORE EPS files can be printed at once through the \"Print\" item of the "
    "right-click menu. Before anything is sent, one question names the files that use fonts that "
    "are not installed, or asks whether more than 20 files are all to be printed; the printer "
    "question says how many files will be sent.\n"
    "\n"
    "THE PAGE WINDOW\n"
    "\"Show page\" in the menu of an EPS file, or a double click on it, opens the page window: "
    "the page as Ghostscript draws it, the box the file declares (its bounding box) as a blue "
    "frame and what it really draws as a dashed red frame, each with its four numbers in the "
    "legend, and a line that says whether the drawing lies inside the box.\n"
    "- Ctrl+Plus, Ctrl+Minus and Ctrl+wheel zoom; Ctrl+0 shows 100 %; F fits the page into the "
    "window.\n"
    "- The arrow keys and Page Up/Down scroll; at the page's end, Up and Down show the previous "
    "or next file of the list.\n"
    "- Escape or Ctrl+W closes it. It opens beside the main window, at the size it had.\n"
    "\n"
    "CHECK BOXES\n"
    "\"Check boxes\" measures what the selected EPS files draw (all of them when none is "
    "selected) and lists each with how its drawing relates to its box, the files whose drawing "
    "reaches outside the box or could not be measured first. A click on a column's header sorts "
    "by it; Enter or a double click shows the file's page; Escape closes the list.\n"
    "\n"
    "PDF\n"
    "\"Save as PDF\" writes NAME.pdf beside each selected EPS file: one page the size of the "
    "declared box, with the fonts embedded. A font that is not installed is named when it is "
    "done.\n"
    "\n"
    "THE CONSOLE\n"
    "SCORLAS runs in a console window of its own, hidden while the run goes well. It shows "
    "itself when SCORLAS reports an error or stands still: you can then answer SCORLAS in it with "
    "the keyboard. Closing it ends SCORLAS, and the run delivers nothing.\n"
    "\n"
    "THE COMMAND LINE\n"
    "- tarmek32 FILE or tarmek32 FOLDER opens the window on that folder (with the EPS filter and "
    "the file selected for an EPS file). While the program runs, a file opened again (from a "
    "file manager, or with tarmek32 FILE) is shown in the running window, which comes to the "
    "front.\n"
    "- tarmek32-cli does the same work without a window: repair, convert, fonts, pfa, print, "
    "check and pdf. See tarmek32-cli --help, tarmek32-cli COMMAND --help and man tarmek32-cli.\n"
    "\n"
    "WHERE SETTINGS LIVE\n"
    "The settings are kept in ~/.config/tarmek32/tarmek32.dat ($XDG_CONFIG_HOME/tarmek32/ when "
    "that is set), and the sizes of the windows in windows.ini beside it. The file is held "
    "while the program runs and written when it ends; delete it to start afresh (the program "
    "then asks for SCORLAS again).\n"
    "\n"
    "If you find further SCORLAS faults, or faults of this program, please report them to the "
    "maintainers of this Tarmek32 build through its project's issue tracker, with the SCORE file "
    "that shows the problem if you can.\n"
    "\n"
    "Thanks to the SCORE users who sent files and reports, and to the authors of Qt, libvterm, "
    "CUPS, fontconfig and Ghostscript, on which this build rests.\n"
    "\n"
    "SCORE FOREVER ;)\n";

}  // namespace

// Needs no window, so the text can be had without building the form.
std::string HelpText() {
  // The leading std::string makes each + a string concatenation; two bare literals could not be
  // added. kHelpBody starts with a line break, so after the one added here a blank line parts the
  // two title lines from the guide.
  return std::string("TARMEK32  for Linux\n") + "Version " + kTarmekVersion + " for Linux, " + kTarmekReleaseDate +
         "\n" + kHelpBody;
}

// CustomizeWindowHint switches off the default title bar hints, so just those listed are asked
// for: title, system menu, maximize and close, but no minimize. Nothing here shows the window:
// that is left to the caller.
THelpForm::THelpForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("HelpForm"));
  setWindowTitle(QStringLiteral("Tarmek32 - Help"));
  // Resizable: the text takes the room the window gains, the button stays centred above it.
  auto* layout = new QVBoxLayout(this);
  // No margin at the sides and the bottom lets the text field reach the window's edges; the 8
  // pixels on top keep the button off the title bar.
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(7);

  // The ampersand makes Alt+C press the button. The icon comes from the style in use, so it may
  // look different from one desktop to another.
  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("&Close"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  // The size doesn't follow the caption or the font, so a longer caption has to fit into 75 by 25
  // pixels together with the icon.
  BitBtn1->setFixedSize(75, 25);
  // A push button in a dialog is auto-default from the start; with that off, the default role
  // rests on the next line alone.
  BitBtn1->setAutoDefault(false);
  BitBtn1->setDefault(true);  // Enter closes the help as Escape does
  // reject() hides the dialog and doesn't delete it, so the same form can be shown again.
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects as well
  layout->addWidget(BitBtn1, 0, Qt::AlignHCenter);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  // This field has no label to be its buddy, and NameControlsForScreenReaders leaves this window
  // out, so the name is set here.
  Memo1->setAccessibleName(QStringLiteral("Help text"));
  // Stops the user's typing but not the setPlainText call below. Text can still be selected with
  // the mouse and copied.
  Memo1->setReadOnly(true);
  layout->addWidget(Memo1, 1);
  setSizeGripEnabled(true);
  // Above the text go 8 pixels of margin, 25 of button and 7 of spacing, 40 in all: the field is
  // 200 pixels high at the minimum height of 240 and 436 at the starting height of 476.
  setMinimumSize(300, 240);
  resize(415, 476);
  // Many paragraphs of the guide are single long lines that the field wraps to its width. With the
  // bar always there, that width doesn't depend on whether the text overflows.
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Set as plain text, so characters such as & and < would be shown as they stand. The cursor ends
  // up at the start, so the window opens on the title lines.
  Memo1->setPlainText(QString::fromStdString(HelpText()));
}

}  // namespace tarmek
