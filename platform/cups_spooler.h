#pragma once
// Spooler over CUPS, talking to the scheduler that cupsServer() names ($CUPS_SERVER, else the system's).
// The printers are the CUPS destinations. OpenPrinter connects, looks the destination up and reads its
// PPD, once per destination (TakesPostScript); StartDoc creates a job titled with the document name;
// StartPage starts its one document in the raw format, or as application/postscript on a queue that
// does not take PostScript;
// WritePrinter writes request data; EndPage finishes the document; EndDoc cancels a job that was not
// finished; ClosePrinter closes the connection.
//
// libcups is loaded when the first call is made, not when the program starts. Without it every call
// fails (no printers, nothing opens): CupsLibraryAvailable says why.
//
// Every call waits at most the timeout for the scheduler (connecting, each answer, each write). When a
// wait runs out, the call fails, the timeout report (if set) receives "the print scheduler did not
// answer within N s" once, and every later call of this spooler fails at once.
//
// Threads: one CupsSpooler is used by one thread at a time (it keeps the connection and the job); the
// timeout report is called on that thread, inside the call that waited. Several spoolers may work at
// once on threads of their own. CupsLibraryAvailable may be called from any thread.

#include <functional>
#include <map>
#include <string>

#include "platform/spooler.h"
#include "platform/status.h"

struct _http_s;

namespace tarmek {

inline constexpr const char* kCupsLibraryName = "libcups.so.2";
inline constexpr const char* kMsgSchedulerDidNotAnswer = "the print scheduler did not answer within ";
// The bound of every wait on the scheduler when the run gives none.
inline constexpr int kSchedulerTimeoutSeconds = 60;

// Done when libcups can be loaded; otherwise the reason says what is missing, for a message.
Status CupsLibraryAvailable();

class CupsSpooler : public Spooler {
 public:
  explicit CupsSpooler(int timeout_seconds = kSchedulerTimeoutSeconds);
  ~CupsSpooler() override;
  CupsSpooler(const CupsSpooler&) = delete;
  CupsSpooler& operator=(const CupsSpooler&) = delete;

  // Receives the timeout's message, once. Without it the timeout only makes the calls fail.
  void SetTimeoutReport(std::function<void(const std::string&)> report) { on_timeout_ = std::move(report); }
  bool TimedOut() const { return timed_out_; }
  std::string TimeoutMessage() const;

  std::vector<std::string> Printers() override;
  std::string DefaultPrinter() override;
  bool OpenPrinter(const std::string& name) override;
  bool StartDoc(const std::string& document_name) override;
  bool StartPage() override;
  bool WritePrinter(const char* data, size_t size) override;
  bool EndPage() override;
  bool EndDoc() override;
  void ClosePrinter() override;
  bool TakesPostScript() override { return takes_postscript_; }

 private:
  static int OnTimeout(_http_s* http, void* self);
  _http_s* Connect();
  void Disconnect(_http_s*& http);
  void ReportTimeout();
  bool QueueTakesPostScript(_http_s* http, const std::string& queue);

  int timeout_seconds_;
  std::function<void(const std::string&)> on_timeout_;
  bool timed_out_ = false;
  bool reported_ = false;
  _http_s* http_ = nullptr;
  std::string printer_;
  std::string document_name_;
  int job_id_ = 0;
  bool page_open_ = false;
  bool write_failed_ = false;
  bool finished_ = false;
  bool takes_postscript_ = true;
  std::map<std::string, bool> postscript_of_;  // what the PPD of each destination opened said
};

// Whether a destination with this PPD text takes PostScript as it is: a PPD without filters (a
// PostScript printer's), or one whose filters end in application/postscript (a driverless queue of a
// printer that takes it). Any other filter line (a raster driver, driverless raster or PDF) says no.
bool PpdTakesPostScript(const std::string& ppd);

}  // namespace tarmek
