#pragma once
// The print spooler as printing uses it: one printer opened at a time, one raw document on it, its data
// written in chunks. The realisation is CUPS (platform/cups_spooler). A job is these calls in this
// order: OpenPrinter, StartDoc, StartPage, WritePrinter as often as the data needs, EndPage, EndDoc,
// ClosePrinter.
//
// Threads: a Spooler is used by one thread at a time, the one that prints (the user-interface thread,
// or the command line's); a job's calls all come from that thread. Printing never runs on a worker.
// SpoolerWrapper is called as its target may be.

#include <cstddef>
#include <string>
#include <vector>

namespace tarmek {

class Spooler {
 public:
  virtual ~Spooler() = default;

  // The names of the system's printers, as the printer choice lists them. Empty when there is none or
  // the spooler cannot be reached.
  virtual std::vector<std::string> Printers() = 0;
  // The system's default printer; empty when there is none.
  virtual std::string DefaultPrinter() = 0;

  // Opens the printer `name`. False when there is no such printer or the spooler cannot be reached;
  // then nothing is open and ClosePrinter need not be called.
  virtual bool OpenPrinter(const std::string& name) = 0;
  // Starts a document of raw data named `document_name` on the open printer. A failure here shows
  // itself at StartPage.
  virtual bool StartDoc(const std::string& document_name) = 0;
  // Starts the page that the data goes into. False when there is no document or it cannot take data.
  virtual bool StartPage() = 0;
  // Sends `size` bytes of the page's data.
  virtual bool WritePrinter(const char* data, size_t size) = 0;
  // Ends the page: the data is complete and the job goes to the printer. False when the spooler
  // refused it, or when a write failed before (a job with data missing is never sent).
  virtual bool EndPage() = 0;
  // Ends the document. A document whose page did not end well is withdrawn here.
  virtual bool EndDoc() = 0;
  // Releases the printer. Safe to call when nothing is open.
  virtual void ClosePrinter() = 0;

  // Whether the open printer takes PostScript as it is: a PostScript printer, or a raw queue that passes
  // the bytes on to its device. False for a queue whose driver serves a printer that does not take
  // PostScript (a driverless IPP Everywhere queue, a driver for a raster printer): its documents go to
  // it as PostScript for the spooler's own filters to render, the same bytes, not as raw data. True
  // when nothing is open or it cannot be told.
  virtual bool TakesPostScript() { return true; }
};

// Forwards every call to another spooler, so that a test can watch the calls or make one fail.
class SpoolerWrapper : public Spooler {
 public:
  explicit SpoolerWrapper(Spooler& target) : target_(target) {}
  std::vector<std::string> Printers() override { return target_.Printers(); }
  std::string DefaultPrinter() override { return target_.DefaultPrinter(); }
  bool OpenPrinter(const std::string& name) override { return target_.OpenPrinter(name); }
  bool StartDoc(const std::string& document_name) override { return target_.StartDoc(document_name); }
  bool StartPage() override { return target_.StartPage(); }
  bool WritePrinter(const char* data, size_t size) override { return target_.WritePrinter(data, size); }
  bool EndPage() override { return target_.EndPage(); }
  bool EndDoc() override { return target_.EndDoc(); }
  void ClosePrinter() override { target_.ClosePrinter(); }
  bool TakesPostScript() override { return target_.TakesPostScript(); }

 private:
  Spooler& target_;
};

}  // namespace tarmek
