#include "app/MainRunHost.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QProgressBar>
#include <QStatusBar>

#include "app/Main.h"
#include "conversion/batch_run.h"
#include "conversion/dos_runner.h"
#include "conversion/scorlas_dialogue.h"
#include "conversion/pty_console.h"
#include "options/Options.h"

namespace tarmek {

namespace {

// The run's boxes, with SCORLAS's failures quoting the rows of its screen that explain them, and the
// count box naming the folder the files went into when that is not the job folder.
class ExplainingModal : public ModalWrapper {
 public:
  ExplainingModal(Modal& inner, Console& console, const ProgramState& state, const std::string& job_folder)
      : ModalWrapper(&inner), console_(console), state_(state), job_folder_(job_folder) {}
  void Message(MessageKind kind, const std::string& text) override {
    std::vector<std::string> screen;
    bool failure = text == kCannotRunScorlas || text.rfind(kScorlasReportsError, 0) == 0;
    for (const char* fatal : {kFatalNotFound, kFatalCannot, kFatalErrorPress, kScorlasEnded}) {
      if (text != fatal) continue;
      console_.ReadScreen(screen);
      failure = true;
    }
    last_message = text.substr(0, text.find('\n'));
    std::string shown = WithExplainingRows(text, screen);
    // A DOS emulator's own words on a failure, which never reach SCORLAS's screen.
    if (failure) shown = WithDosEmulatorSaid(shown, console_.DosEmulatorSaid());
    ModalWrapper::Message(kind, WithDeliveryFolder(shown, job_folder_, state_.eps_folder));
  }
  // The first line of the last message the run showed.
  std::string last_message;

 private:
  Console& console_;
  const ProgramState& state_;
  std::string job_folder_;
};

}  // namespace

void MainRunHost::EnterBusy() { form_.EnterBusy(); }
void MainRunHost::LeaveBusy() { form_.LeaveBusy(); }

void MainRunHost::SetStatusText(const std::string& text) {
  form_.StatusBar1->showMessage(QString::fromStdString(text));
  form_.StatusBar1->repaint();
}

void MainRunHost::RepaintMainWindow() {
  form_.raise();
  form_.activateWindow();
  form_.repaint();
}

void MainRunHost::ShowProgress(int maximum) {
  form_.ProgressBar1->setRange(0, maximum);
  form_.ProgressBar1->setValue(0);
  form_.ProgressBar1->show();
  form_.ProgressBar1->repaint();
}

void MainRunHost::StepProgress() {
  QProgressBar* bar = form_.ProgressBar1;
  if (bar->value() < bar->maximum()) bar->setValue(bar->value() + 1);
  bar->repaint();
  // Between the files of the repair pass the window takes its "Stop" (the busy state keeps every other
  // control from taking input).
  QCoreApplication::processEvents();
}

void MainRunHost::HideProgressBar() { form_.ProgressBar1->hide(); }

void MainRunHost::RefreshFileList() { form_.ReadFileList(); }

void MainRunHost::CloseProgram() { form_.CloseProgram(); }

RunRequest TMainForm::GoRunRequest() const {
  RunRequest request;
  request.starter = RunStarter::kGoButton;
  request.job_folder = job_folder_;
  request.mask = FileMask();
  for (int i = 0; i < FileListBox1->count(); ++i)
    if (FileListBox1->item(i)->isSelected()) request.selected.push_back(FileListBox1->item(i)->text().toStdString());
  if (options_) request.options = options_->Values();
  return request;
}

void TMainForm::GoBtnClick() {
  MainRunHost host(*this);
  RunFrom(RunStarter::kGoButton, host, nullptr);
}

// The conversion run, with the repair pass working on this window's RepairFiles and font substitutions.
void TMainForm::RunFrom(RunStarter starter, RunHost& host, StarterActions* actions) {
  // A path typed into the Path field but not taken yet: it is taken now (and the user sees its files
  // before anything runs), or refused; never is the folder shown before converted in its place.
  if (!EdPathShowsJobFolder()) {
    ApplyEdPath();
    return;
  }
  // Without SCORLAS only the EPS work runs.
  if (scorlas_missing_ && FileMask() == kScoreMask) {
    SayConvertingNeedsScorlas();
    return;
  }
  Console* console = run_console_ ? run_console_ : ConsoleSession();
  if (!console || !run_clock_) return;
  ExplainingModal modal(modal_, *console, state_, job_folder_.string());
  RunServices services{*console, *run_clock_, modal, host, {&FontSubstitutionsList, &RepairFiles}, actions};
  RunRequest request = GoRunRequest();
  request.starter = starter;
  // The run's stop is the user's: "Stop", Escape, the console window closed, "Stop SCORLAS".
  BatchRun run(request, state_, services);
  run_stop_ = &run.stop();
  const RunResult result = run.Run();
  run_stop_ = nullptr;
  switch (result) {
    case RunResult::kInterrupted:
      ShowStatus(kStoppedStatus);
      modal_.Message(MessageKind::Plain, kRunStoppedMessage);
      break;
    case RunResult::kEndedEarly:
      // The status bar does not go on showing the progress of a run that has failed: it shows what
      // ended it.
      ShowStatus(modal.last_message);
      break;
    default:
      break;
  }
}

char MainRunHost::DecimalSeparator() { return TOptionsForm::RegionalSeparator(); }

}  // namespace tarmek
