#include "conversion/print_preview_runs.h"

#include "fonts_output/ghost_view.h"

namespace tarmek {

bool PrintRunActions::CheckBeforeRun() {
  if (print_.spooler.Printers().empty()) {
    print_.modal.Message(MessageKind::Warning, kMsgCannotFindPrinter);
    return false;
  }
  const std::optional<std::string> chosen = print_.modal.ChoosePrinter();
  if (!chosen) return false;
  printer_ = *chosen;
  return true;
}

void PrintRunActions::FileDelivered(const std::filesystem::path& delivered) {
  if (PrintEpsFile(delivered, printer_, print_))
    ++printed_;
  else
    ++failed_;
}

bool PrintRunActions::ReportAfterRepair() {
  host_.SetStatusText(kPrintedStatus);
  return true;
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
