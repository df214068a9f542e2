// The EPS menu's "Print" and "Font usage" items of the main window.

#include <QCoreApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>

#include "app/Main.h"
#include "workspace/score_recognition.h"
#include "fonts_output/eps_printing.h"
#include "fonts_output/font_usage.h"
#include "fonts_output/print_list.h"
#include "fonts_output/standard_fonts.h"
#include "platform/cups_spooler.h"
#include "platform/fontconfig_fonts.h"

namespace tarmek {

namespace {

// The pauses of the "Print" item between two files sent: the window stays painted and takes no input
// meanwhile (what the user types or clicks waits until the printing is over).
class PaintedPauseClock : public Clock {
 public:
  void Sleep(int ms) override {
    if (ms <= 0) return;
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  std::int64_t NowMs() override { return RealClock().NowMs(); }
};

}  // namespace

void TMainForm::PMIPrintClick() {
  std::vector<PrintListEntry> entries;
  for (int i = 0; i < FileListBox1->count(); ++i)
    entries.push_back({FileListBox1->item(i)->text().toStdString(), FileListBox1->item(i)->isSelected()});
  CupsSpooler spooler;
  spooler.SetTimeoutReport([this](const std::string& text) { modal_.Message(MessageKind::Error, text); });
  FontconfigFonts fonts;
  PaintedPauseClock clock;
  PrintServices services{spooler, fonts, modal_};
  PrintEpsList(entries, job_folder_, services, clock, [this](const std::string& text) {
    ShowStatus(text);
    // The window stays painted between the jobs; what the user types waits until the printing is over.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
}

void TMainForm::PMIDatacheckClick() {
  QListWidgetItem* current = FileListBox1->currentItem();
  if (!current) return;
  const std::filesystem::path file = job_folder_ / current->text().toStdString();
  FontconfigFonts fonts;
  try {
    modal_.Message(MessageKind::Plain, BuildFontUsage(file, IsScoreEpsFile(file), fonts, modal_).text);
  } catch (const FontScanError& e) {
    // The scan's input-output error: an error box with its text.
    modal_.Message(MessageKind::Error, e.what());
  }
}

}  // namespace tarmek
