// The program entry: the application title, the windows, the message loop.

#include "app/Main.h"

#include <signal.h>

#include <cstdio>

#include <QApplication>
#include <QFont>

#include "app/InstanceChannel.h"
#include "app/Program.h"
#include "app/ProgramIcon.h"
#include "workspace/build_info.h"
#include "app/program_info.h"
#include "conversion/job_preparation.h"

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) makes a write fail with EFBIG, which the run reports and cleans up
  // after, rather than ending the program with SIGXFSZ half way through a file.
  ::signal(SIGXFSZ, SIG_IGN);
  tarmek::AnchorTemporaryFolder();
  // --help and --version print and end, with no window and no display.
  if (std::optional<std::string> info = tarmek::WindowProgramInfo(std::vector<std::string>(argv + 1, argv + argc)))
    return tarmek::WriteProgramInfo(*info);
  // Without any display Qt would abort, telling the user to reinstall the program.
  if (std::optional<std::string> why = tarmek::NoDisplayMessage()) {
    std::fputs(why->c_str(), stderr);
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarmek32"));
  QApplication::setApplicationVersion(QString::fromLatin1(tarmek::kTarmekVersion));
  // Every window of the program (dialogs, the console window) carries the program's icon.
  QApplication::setWindowIcon(tarmek::ProgramIcon());
  // The forms are laid out in pixels for a small sans-serif face.
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                    QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  QApplication::setFont(font);

  // A file or folder given to the program (the desktop entry's %f): the window opens on it. When the
  // program runs already, its window takes it (or only comes to the front) and this start ends.
  const QStringList arguments = QApplication::arguments();
  std::optional<std::filesystem::path> given;
  if (arguments.size() > 1) given = arguments.at(1).toStdString();
  if (tarmek::HandOverToRunningProgram(given)) return 0;

  int result = 1;
  {
    tarmek::Program program;
    if (!program.Started()) return result;
    if (given) program.MainForm()->SetGivenPath(*given);
    program.MainForm()->show();
    program.MainForm()->activateWindow();
    result = QApplication::exec();
  }
  return result;
}
