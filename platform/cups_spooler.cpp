#include "platform/cups_spooler.h"

#include <cups/cups.h>

namespace tarmek {
namespace {

constexpr int kConnectTimeoutMs = 30000;

// A connection of its own to the scheduler: printing after the scheduler restarted never goes through a
// connection that was cached before.
http_t* Connect() {
  return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectTimeoutMs,
                      nullptr);
}

std::string DestName(const cups_dest_t& d) {
  std::string name = d.name ? d.name : "";
  if (d.instance) name += std::string("/") + d.instance;
  return name;
}

}  // namespace

CupsSpooler::~CupsSpooler() { ClosePrinter(); }

std::vector<std::string> CupsSpooler::Printers() {
  std::vector<std::string> names;
  http_t* http = Connect();
  if (!http) return names;
  cups_dest_t* dests = nullptr;
  int count = cupsGetDests2(http, &dests);
  for (int i = 0; i < count; ++i) names.push_back(DestName(dests[i]));
  cupsFreeDests(count, dests);
  httpClose(http);
  return names;
}

std::string CupsSpooler::DefaultPrinter() {
  http_t* http = Connect();
  if (!http) return {};
  std::string name;
  if (cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr)) {
    name = DestName(*dest);
    cupsFreeDests(1, dest);
  }
  httpClose(http);
  return name;
}

bool CupsSpooler::OpenPrinter(const std::string& name) {
  ClosePrinter();
  if (name.empty()) return false;
  http_ = Connect();
  if (!http_) return false;
  // "name/instance" names an instance of a destination; the job goes to the destination itself.
  const std::string queue = name.substr(0, name.find('/'));
  const std::string instance = name.find('/') == std::string::npos ? "" : name.substr(name.find('/') + 1);
  cups_dest_t* dest = cupsGetNamedDest(http_, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
  if (!dest) {
    ClosePrinter();
    return false;
  }
  cupsFreeDests(1, dest);
  printer_ = queue;
  return true;
}

bool CupsSpooler::StartDoc(const std::string& document_name) {
  if (!http_ || job_id_ != 0) return false;
  document_name_ = document_name;
  job_id_ = cupsCreateJob(http_, printer_.c_str(), document_name.c_str(), 0, nullptr);
  return job_id_ > 0;
}

bool CupsSpooler::StartPage() {
  if (!http_ || job_id_ <= 0 || page_open_) return false;
  http_status_t status =
      cupsStartDocument(http_, printer_.c_str(), job_id_, document_name_.c_str(), CUPS_FORMAT_RAW, 1);
  page_open_ = status == HTTP_STATUS_CONTINUE;
  return page_open_;
}

bool CupsSpooler::WritePrinter(const char* data, size_t size) {
  if (!page_open_ || write_failed_) return false;
  if (cupsWriteRequestData(http_, data, size) != HTTP_STATUS_CONTINUE) write_failed_ = true;
  return !write_failed_;
}

bool CupsSpooler::EndPage() {
  if (!page_open_) return false;
  page_open_ = false;
  if (write_failed_) return false;
  finished_ = cupsFinishDocument(http_, printer_.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  return finished_;
}

bool CupsSpooler::EndDoc() {
  if (!http_ || job_id_ <= 0) return false;
  bool ok = finished_;
  if (!finished_) {
    // The job's request may have stopped halfway: it is withdrawn over a new connection.
    httpClose(http_);
    http_ = Connect();
    ok = http_ && cupsCancelJob2(http_, printer_.c_str(), job_id_, 0) == IPP_STATUS_OK;
  }
  job_id_ = 0;
  finished_ = false;
  write_failed_ = false;
  return ok;
}

void CupsSpooler::ClosePrinter() {
  if (http_) httpClose(http_);
  http_ = nullptr;
  printer_.clear();
  document_name_.clear();
  job_id_ = 0;
  page_open_ = false;
  write_failed_ = false;
  finished_ = false;
}

}  // namespace tarmek
