#pragma once
// Spooler over CUPS, talking to the scheduler that cupsServer() names ($CUPS_SERVER, else the system's).
// The printers are the CUPS destinations. OpenPrinter connects and looks the destination up; StartDoc
// creates a job titled with the document name; StartPage starts its one document in the raw format;
// WritePrinter writes request data; EndPage finishes the document; EndDoc cancels a job that was not
// finished; ClosePrinter closes the connection.

#include "platform/spooler.h"

struct _http_s;

namespace tarmek {

class CupsSpooler : public Spooler {
 public:
  CupsSpooler() = default;
  ~CupsSpooler() override;
  CupsSpooler(const CupsSpooler&) = delete;
  CupsSpooler& operator=(const CupsSpooler&) = delete;

  std::vector<std::string> Printers() override;
  std::string DefaultPrinter() override;
  bool OpenPrinter(const std::string& name) override;
  bool StartDoc(const std::string& document_name) override;
  bool StartPage() override;
  bool WritePrinter(const char* data, size_t size) override;
  bool EndPage() override;
  bool EndDoc() override;
  void ClosePrinter() override;

 private:
  _http_s* http_ = nullptr;
  std::string printer_;
  std::string document_name_;
  int job_id_ = 0;
  bool page_open_ = false;
  bool write_failed_ = false;
  bool finished_ = false;
};

}  // namespace tarmek
