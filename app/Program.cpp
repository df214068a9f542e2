#include "app/Program.h"

#include "app/Accessibility.h"
#include "app/Hlp.h"
#include "app/InstanceChannel.h"
#include "app/Main.h"
#include "app/MainEpsFolder.h"
#include "widgets/ReopenInPlace.h"
#include "widgets/SlPath.h"
#include "app/View.h"
#include "conversion/pty_console.h"
#include "fonts_output/Fonts.h"
#include "fonts_output/font_suggestion.h"
#include "platform/fontconfig_fonts.h"
#include "options/EPSPath.h"
#include "options/Options.h"

namespace tarmek {

Program::Program() {
  main_ = std::make_unique<TMainForm>(modal_);
  if (!main_->Constructed()) return;
  places_ = WindowPlaces(WindowPlaces::Beside(main_->Settings().path()));
  modal_.SetParent(main_.get());
  QWidget* owner = main_.get();
  options_ = std::make_unique<TOptionsForm>(main_->State(), owner);
  scorlas_path_ = std::make_unique<TScorlasPathForm>(owner);
  help_ = std::make_unique<THelpForm>(owner);
  view_ = std::make_unique<TViewForm>(owner);
  fonts_ = std::make_unique<TFontsForm>(owner);
  // The font dialog suggests substitutes for cut names from the installed Type 1 fonts.
  fonts_->SetInstalledFontNames([] {
    FontconfigFonts installed;
    return Type1PostScriptNames(installed);
  });
  eps_path_ = std::make_unique<TEPSPathForm>(owner);
  // Each dialog opens again where the user left it.
  for (QWidget* dialog : std::initializer_list<QWidget*>{options_.get(), scorlas_path_.get(), help_.get(), view_.get(),
                                                         fonts_.get(), eps_path_.get()})
    ReopenInPlace(dialog);

  main_->SetDialogs(options_.get(), help_.get());
  main_->SetStartupDialogs(scorlas_path_.get(), view_.get());
  options_->SetSummaryUpdater([this] { main_->UpdateOptionSummary(); });
  options_->SetSettingsWriter([this] { WriteSettings(); });
  modal_.options_dialog = [this] {
    return options_->exec() == QDialog::Accepted ? ModalResult::Ok : ModalResult::Cancel;
  };
  modal_.font_dialog = [this](std::vector<FontSubstituteRow>& rows) { return fonts_->ShowRows(rows); };
  options_->SetModal(&modal_);
  eps_path_->SetModal(&modal_);
  options_->SetEpsFolderHooks(MainEpsFolderHooks(*main_, eps_path_.get()));
  console_host_.PlaceBeside(main_.get());
  // Closing the console window during a run is the user's stop of it.
  console_host_.OnClosedByUser([this] { main_->StopBtnClick(); });
  options_->SetGhostViewAsker([this] { main_->AskGhostViewPath(); });
  options_->SetScorlasAsker([this] { return main_->AskScorlasAgain(); });
  options_->SetDosEmulatorAsker([this] { main_->AskDosEmulator(); });
  main_->SetRunSeams(&OpenConsoleSession(modal_, clock_, &console_host_), &clock_);
  NameControlsForScreenReaders(*this);
  // This copy holds the settings lock: later starts hand their file or folder to its window.
  instance_ = std::make_unique<InstanceServer>();
  instance_->Listen([this](const std::optional<std::filesystem::path>& given) { main_->TakeLaterStart(given); });
  // The main window opens where it was left, else centred at its default size.
  places_.Restore(main_.get(), QStringLiteral("MainWindow"));
}

Program::~Program() {
  instance_.reset();
  if (Started()) places_.Keep(main_.get(), QStringLiteral("MainWindow"));
  // The console session ends before the windows (and its console window) go away.
  CloseConsoleSession();
  if (main_) main_->SetRunSeams(nullptr, nullptr);
  modal_.font_dialog = nullptr;
  modal_.options_dialog = nullptr;
  if (main_) main_->SetStartupDialogs(nullptr, nullptr);
  if (options_) options_->SetEpsFolderHooks({});
  if (options_) options_->SetGhostViewAsker(nullptr);
  if (options_) options_->SetScorlasAsker(nullptr);
  if (options_) options_->SetDosEmulatorAsker(nullptr);
  eps_path_.reset();
  fonts_.reset();
  view_.reset();
  help_.reset();
  scorlas_path_.reset();
  options_.reset();
  if (main_) main_->SetDialogs(nullptr, nullptr);
  main_.reset();
}

void Program::WriteSettings() {
  std::vector<std::string> dropped;
  const std::string data = main_->EncodeCurrentSettings(&dropped);
  // Said only when the file is written: a file that cannot be was said at the start.
  if (main_->Settings().cannot_save().empty())
    for (const std::string& message : dropped) modal_.Message(MessageKind::Warning, message);
  main_->Settings().Save(data, modal_);
}

}  // namespace tarmek
