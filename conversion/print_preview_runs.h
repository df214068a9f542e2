#pragma once
// What the SCORE menu's "Print" and "Preview" add to the run of one SCORE file: the printer choice
// before it and each delivered file printed, or the last delivered file opened in the viewer; and
// their own closing report.

#include <filesystem>
#include <string>

#include "workspace/program_state.h"
#include "conversion/run_host.h"
#include "conversion/run_request.h"
#include "fonts_output/eps_printing.h"
#include "platform/viewer_launcher.h"

namespace tarmek {

inline constexpr const char* kPrintedStatus = "1 MUS-file processed and printed";
inline constexpr const char* kPreviewedStatus = "1 MUS-file processed";

// "Print" (PMIPrintMus).
class PrintRunActions : public StarterActions {
 public:
  PrintRunActions(PrintServices& print, RunHost& host) : print_(print), host_(host) {}

  // "Cannot find printer" (warning box) when the system has no printer; then the print dialog, whose
  // printer the files go to. Cancelled: false, without a message. A printer that cannot be opened:
  // "Cannot open printer NAME", false; SCORLAS does not start.
  bool CheckBeforeRun() override;
  // Prints the delivered copy; a failure shows its message and the run goes on with the next file.
  void FileDelivered(const std::filesystem::path& delivered) override;
  // The status text: "1 MUS-file processed and printed" when every delivered file was sent, else how
  // many of how many were sent (PrintedStatus); no count box, no re-reading of the list.
  bool ReportAfterRepair() override;
  // After the count box of the run without repair: the status text when not every file was sent.
  void AfterCountReport() override;
  // "1 MUS-file processed and printed", or "1 MUS-file processed; 1 of 2 files sent to PRINTER".
  std::string PrintedStatus() const;

  const std::string& Printer() const { return printer_; }
  int Printed() const { return printed_; }
  int Failed() const { return failed_; }

 private:
  PrintServices& print_;
  RunHost& host_;
  std::string printer_;
  int printed_ = 0;
  int failed_ = 0;
};

// "Preview" (PMIPreview).
class PreviewRunActions : public StarterActions {
 public:
  PreviewRunActions(const ProgramState& state, Modal& modal, RunHost& host, ViewerLauncher& launcher)
      : state_(state), modal_(modal), host_(host), launcher_(launcher) {}

  bool CheckBeforeRun() override { return true; }
  // The delivered file becomes the last delivered file.
  void FileDelivered(const std::filesystem::path& delivered) override { last_delivered_ = delivered; }
  // The status text "1 MUS-file processed", then the preview.
  bool ReportAfterRepair() override;
  // Without repair, the count box has been shown: the preview follows it too, since the user asked to
  // see the file.
  void AfterCountReport() override { Preview(); }

  const std::filesystem::path& LastDelivered() const { return last_delivered_; }

 private:
  // The last delivered file in the viewer when GhostViewPath is given; "GhostView not found." (plain
  // box) when it is empty. Nothing when no file was delivered.
  void Preview();

  const ProgramState& state_;
  Modal& modal_;
  RunHost& host_;
  ViewerLauncher& launcher_;
  std::filesystem::path last_delivered_;
};

}  // namespace tarmek
