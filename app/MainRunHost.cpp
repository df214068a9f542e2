#include "app/MainRunHost.h"

#include <QListWidget>
#include <QProgressBar>
#include <QStatusBar>

#include "app/Main.h"
#include "conversion/batch_run.h"
#include "conversion/uConsoleLib.h"
#include "options/Options.h"

namespace tarmek {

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
  Console* console = run_console_ ? run_console_ : ConsoleSession();
  if (!console || !run_clock_) return;
  RunServices services{*console, *run_clock_, modal_, host,
                       [this](const RepairPassArgs& args, RepairHost& repair_host) {
                         RepairOutcome outcome =
                             RunRepairPass(args, repair_host, modal_, FontSubstitutionsList, RepairFiles);
                         return RepairPassResult{outcome, static_cast<int>(RepairFiles.size())};
                       },
                       actions};
  RunRequest request = GoRunRequest();
  request.starter = starter;
  RunBatch(request, state_, services);
}

char MainRunHost::DecimalSeparator() { return TOptionsForm::RegionalSeparator(); }

}  // namespace tarmek
