/*
 * Settles and checks the printer before anything is converted, then prints each delivered file on
 * it; CheckBeforeRun must run first, since it fills an empty printer_ with the default printer
 * that FileDelivered then uses.
 */
#include "cli/cli_print_run.h"

#include "fonts_output/print_list.h"
#include "platform/cups_spooler.h"

namespace tarmek::cli {

inline constexpr const char* kMsgNoDefaultPrinter = "no default printer: give --printer NAME";

bool CliPrintActions::CheckBeforeRun() {
  Spooler& spooler = print_.spooler;
  // Asked before the list of printers, so that an unavailable CUPS library is told by its own
  // reason and not as a missing printer.
  if (const Status cups = CupsLibraryAvailable(); !cups) {
    print_.modal.Message(MessageKind::Error, cups.reason());
    return false;
  }
  if (spooler.Printers().empty()) {
    print_.modal.Message(MessageKind::Warning, kMsgCannotFindPrinter);
    return false;
  }
  if (printer_.empty()) printer_ = spooler.DefaultPrinter();
  if (printer_.empty()) {
    print_.modal.Message(MessageKind::Error, kMsgNoDefaultPrinter);
    return false;
  }
  return CheckPrinter(printer_, print_);
}

void CliPrintActions::FileDelivered(const std::filesystem::path& delivered) {
  if (!PrintEpsFile(delivered, printer_, print_)) ++failed_;
}

}  // namespace tarmek::cli
