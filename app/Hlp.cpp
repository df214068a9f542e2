/*
 * Builds the help text and the fixed-size dialog that shows it. HelpText puts the title and
 * version lines in front of the constant body, and the constructor copies the result into a
 * read-only text box once. The dialog has no state that changes afterwards, so it can be run again
 * and again. Closing it by the button, Enter or Escape comes down to the same reject().
 */
#include "app/Hlp.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include "app/build_info.h"

namespace tarmek {

namespace {

// The help text after its two title lines.
const char* const kHelpBody =
    "\n"
    "USING TARMEK32\n"
    "\n"
    "****************************************************************\n"
    "SCORLAS is a DOS program: on Linux it runs through a terminal\n"
    "DOS emulator, such as emu2.\n"
    "The emulator is the command in the environment variable\n"
    "TARMEK32_DOS_RUNNER, else emu2 when it is found on PATH.\n"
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
    "- Existing EPS files in the selected folder are replaced without warning.\n"
    "- EPS-files with built-in binary preview will not be processed.\n"
    "- Software fonts other than the 35 built-in printer fonts are sent to the printer with the "
    "job; they must be installed like any other Type 1 font.\n"
    "\n"
    "TIPS\n"
    "- Select several files with the Ctrl and Shift keys. With no file selected, all SCORE files "
    "of the folder are processed.\n"
    "- To send the EPS files back to the folder of the SCORE files, open \"EPS files location\" "
    "and delete the path.\n"
    "\n"
    "OTHER FEATURES\n"
    "- A right click on a SCORE file sends it straight to the printer, with the SCORLAS bugs "
    "corrected.\n"
    "- A right click on a SCORE EPS file displays it in GhostView, or shows its PostScript code in "
    "a simple text viewer.\n"
    "- Several selected SCORE EPS files can be printed at once through the \"Print\" item of the "
    "right-click menu.\n"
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

// The leading std::string makes the chain of + work, as two C strings can't be added. The body
// opens with a line break of its own, which leaves an empty line between the version and the first
// heading.
std::string HelpText() {
  return std::string("TARMEK32  for Linux\n") + "Version " + kTarmekVersion + " for Linux, " + kTarmekReleaseDate +
         "\n" + kHelpBody;
}

// CustomizeWindowHint switches off the default title bar buttons, so the window gets just those
// named here: the system menu and the close button, with no maximise button to work against the
// fixed size.
THelpForm::THelpForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("HelpForm"));
  setWindowTitle(QStringLiteral("Tarmek32 - Help"));
  // There is no layout: the button and the text box are placed by hand for exactly this size, so a
  // change here means changing their geometry too.
  setFixedSize(415, 476);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("&Close"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  // Centred by its numbers: (415 - 75) / 2 = 170. It ends at 8 + 25 = 33, which leaves 7 pixels
  // above the text box.
  BitBtn1->setGeometry(170, 8, 75, 25);
  BitBtn1->setAutoDefault(false);
  BitBtn1->setDefault(true);  // Enter closes the help as Escape does
  // reject() hides the dialog without deleting it, so its owner can show it again.
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);  // Escape rejects as well

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  // The text box takes the lower 436 pixels, from 40 down to the bottom edge at 476.
  Memo1->setGeometry(0, 476 - 436, 415, 436);
  Memo1->setReadOnly(true);
  // With the scroll bar always there, the width left for the text stays the same, and the long
  // paragraphs wrap in the same places.
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Set as plain text, so characters such as "&" and "<" in the guide appear as written. The
  // paragraphs that have no line breaks of their own are wrapped by the widget.
  Memo1->setPlainText(QString::fromStdString(HelpText()));
}

}  // namespace tarmek
