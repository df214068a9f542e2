#pragma once
// The program's windows: the main window and the six dialogs, each created once in a fixed order at
// start and destroyed in the reverse order at the end.

#include <memory>

#include "widgets/QtClock.h"
#include "widgets/QtModal.h"
#include "widgets/WindowPlaces.h"
#include "conversion/ConsoleWindow.h"

namespace tarmek {

class TMainForm;
class TOptionsForm;
class TScorlasPathForm;
class THelpForm;
class TViewForm;
class TFontsForm;
class TEPSPathForm;
class InstanceServer;

class Program {
 public:
  // Creates the seven windows in order. When the main window's construction stops the program, none
  // of the dialogs is created and Started() is false.
  Program();
  // Destroys the windows in the reverse order of their creation.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return options_ != nullptr; }

  QtModal& modal() { return modal_; }
  QtClock& clock() { return clock_; }
  TMainForm* MainForm() const { return main_.get(); }
  TOptionsForm* OptionsForm() const { return options_.get(); }
  TScorlasPathForm* ScorlasPathForm() const { return scorlas_path_.get(); }
  THelpForm* HelpForm() const { return help_.get(); }
  TViewForm* ViewForm() const { return view_.get(); }
  TFontsForm* FontsForm() const { return fonts_.get(); }
  TEPSPathForm* EPSPathForm() const { return eps_path_.get(); }
  // Where the windows' places are kept between starts.
  const WindowPlaces& Places() const { return places_; }

 private:
  // Writes the settings file from the main window, the options dialog and the font substitutions; run
  // when the options dialog is destroyed, while all of them still exist.
  void WriteSettings();

  QtModal modal_;
  QtClock clock_;
  QtConsoleWindowHost console_host_;  // the console window of the program's console session
  WindowPlaces places_{{}};           // beside the settings file, once it is known
  std::unique_ptr<TMainForm> main_;
  std::unique_ptr<TOptionsForm> options_;
  std::unique_ptr<TScorlasPathForm> scorlas_path_;
  std::unique_ptr<THelpForm> help_;
  std::unique_ptr<TViewForm> view_;
  std::unique_ptr<TFontsForm> fonts_;
  std::unique_ptr<TEPSPathForm> eps_path_;
  std::unique_ptr<InstanceServer> instance_;  // where later starts hand over their file
};

}  // namespace tarmek
