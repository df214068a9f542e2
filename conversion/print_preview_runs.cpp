#include "conversion/print_preview_runs.h"

#include "fonts_output/print_list.h"

#include "fonts_output/eps_viewer.h"

namespace tarmek {

bool PrintRunActions::CheckBeforeRun() {
  if (print_.spooler.Printers().empty()) {
    print_.modal.Message(MessageKind::Warning, kMsgCannotFindPrinter);
    return false;
  }
  const std::optional<std::string> chosen = print_.modal.ChoosePrinter();
  if (!chosen) return false;
  printer_ = *chosen;
  // The printer is checked before SCORLAS starts: a printer that cannot be opened converts nothing.
  return CheckPrinter(printer_, print_);
}

void PrintRunActions::FileDelivered(const std::filesystem::path& delivered) {
  if (PrintEpsFile(delivered, printer_, print_))
    ++printed_;
  else
    ++failed_;
}

bool PrintRunActions::ReportAfterRepair() {
  host_.SetStatusText(PrintedStatus());
  return true;
}

// The count box has said what was converted; a file that was not sent is said on the status bar.
void PrintRunActions::AfterCountReport() {
  if (failed_ > 0 || printed_ == 0) host_.SetStatusText(PrintedStatus());
}

std::string PrintRunActions::PrintedStatus() const {
  const int total = printed_ + failed_;
  if (failed_ == 0 && printed_ > 0) return kPrintedStatus;
  return std::string(kPreviewedStatus) + "; " + SentStatus(printed_, total, printer_);
}

bool PreviewRunActions::ReportAfterRepair() {
  host_.SetStatusText(kPreviewedStatus);
  Preview();
  return true;
}

void PreviewRunActions::Preview() {
  if (last_delivered_.empty()) return;
  if (state_.ghost_view_path.empty()) {
    modal_.Message(MessageKind::Plain, kMsgGhostViewNotFound);
    return;
  }
  OpenInGhostView(state_.ghost_view_path, last_delivered_, launcher_);
}

}  // namespace tarmek
