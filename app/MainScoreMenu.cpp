// The SCORE menu's "Print" and "Preview": the run of the one selected SCORE file, then the delivered
// files printed, or the last one shown in the viewer.

#include "app/Main.h"
#include "app/MainRunHost.h"
#include "conversion/print_preview_runs.h"
#include "platform/cups_spooler.h"
#include "platform/fontconfig_fonts.h"
#include "platform/viewer_launcher.h"

namespace tarmek {

void TMainForm::PMIPrintMusClick() {
  CupsSpooler spooler;
  spooler.SetTimeoutReport([this](const std::string& text) { modal_.Message(MessageKind::Error, text); });
  FontconfigFonts fonts;
  PrintServices print{spooler, fonts, modal_};
  MainRunHost host(*this);
  PrintRunActions actions(print, host);
  RunFrom(RunStarter::kPrintMus, host, &actions);
}

void TMainForm::PMIPreviewClick() {
  PosixViewerLauncher launcher;
  MainRunHost host(*this);
  PreviewRunActions actions(state_, modal_, host, launcher);
  RunFrom(RunStarter::kPreview, host, &actions);
}

}  // namespace tarmek
