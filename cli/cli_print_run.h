#pragma once
// tarmek32-cli convert --print: the run of "&Go!" with every delivered file printed as it is delivered,
// as the SCORE menu's "Print" prints it; the closing report stays the count line.

#include <filesystem>
#include <string>

#include "conversion/run_request.h"
#include "fonts_output/eps_printing.h"

namespace tarmek::cli {

class CliPrintActions : public StarterActions {
 public:
  // `printer` empty: the spooler's default printer.
  CliPrintActions(PrintServices& print, std::string printer) : print_(print), printer_(std::move(printer)) {}

  // Before anything is converted: "Cannot find printer" when the system has no printer; without a
  // printer given, the default one, and a message when there is none; the printer opened once, so that
  // a wrong name ends the run with "Cannot open printer NAME" before SCORLAS starts; a printer that does
  // not take PostScript is said once.
  bool CheckBeforeRun() override;
  // Prints the delivered copy; a failure shows its message and the run goes on.
  void FileDelivered(const std::filesystem::path& delivered) override;
  // The run's own count report.
  bool ReportAfterRepair() override { return false; }

  const std::string& Printer() const { return printer_; }
  int Failed() const { return failed_; }

 private:
  PrintServices& print_;
  std::string printer_;
  int failed_ = 0;
};

}  // namespace tarmek::cli
