#pragma once
// The conversion run's view of the main window: busy state, status bar, progress bar, file list and
// the program's end, each realised on TMainForm's controls. Every call touches widgets: on the
// user-interface thread only, where the window's runs go.

#include "conversion/run_host.h"

namespace tarmek {

class TMainForm;

class MainRunHost : public RunHost {
 public:
  explicit MainRunHost(TMainForm& form) : form_(form) {}

  void EnterBusy() override;
  void LeaveBusy() override;
  void SetStatusText(const std::string& text) override;
  void RepaintMainWindow() override;
  void ShowProgress(int maximum) override;
  void StepProgress() override;
  void HideProgressBar() override;
  void RefreshFileList() override;
  void CloseProgram() override;
  // From the user's regional settings (the default QLocale).
  char DecimalSeparator() override;

 private:
  TMainForm& form_;
};

}  // namespace tarmek
