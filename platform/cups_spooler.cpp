#include "platform/cups_spooler.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <mutex>

namespace tarmek {
namespace {

// The print stack is loaded when a command first prints, not at every start of the programs: libcups
// pulls in some thirty libraries of its own (TLS, Kerberos, D-Bus...). The calls below go through this
// table of its entry points.
struct CupsLibrary {
  void* handle = nullptr;
  std::string error;
  decltype(&::cupsServer) server = nullptr;
  decltype(&::ippPort) port = nullptr;
  decltype(&::cupsEncryption) encryption = nullptr;
  decltype(&::httpConnect2) connect = nullptr;
  decltype(&::httpClose) close = nullptr;
  decltype(&::httpSetTimeout) set_timeout = nullptr;
  decltype(&::cupsGetDests2) get_dests = nullptr;
  decltype(&::cupsFreeDests) free_dests = nullptr;
  decltype(&::cupsGetNamedDest) get_named_dest = nullptr;
  decltype(&::cupsCreateJob) create_job = nullptr;
  decltype(&::cupsStartDocument) start_document = nullptr;
  decltype(&::cupsWriteRequestData) write_request_data = nullptr;
  decltype(&::cupsFinishDocument) finish_document = nullptr;
  decltype(&::cupsCancelJob2) cancel_job = nullptr;
  // cupsGetPPD3, declared with the PPD calls that CUPS keeps for old drivers.
  http_status_t (*get_ppd)(http_t*, const char*, time_t*, char*, size_t) = nullptr;

  template <typename F>
  bool Bind(F& f, const char* name) {
    f = reinterpret_cast<F>(::dlsym(handle, name));
    if (!f && error.empty()) error = std::string(kCupsLibraryName) + " lacks " + name;
    return f != nullptr;
  }

  void Load() {
    handle = ::dlopen(kCupsLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      error = why ? why : kCupsLibraryName;
      return;
    }
    const bool all = Bind(server, "cupsServer") & Bind(port, "ippPort") & Bind(encryption, "cupsEncryption") &
                     Bind(connect, "httpConnect2") & Bind(close, "httpClose") & Bind(set_timeout, "httpSetTimeout") & Bind(get_dests, "cupsGetDests2") &
                     Bind(free_dests, "cupsFreeDests") & Bind(get_named_dest, "cupsGetNamedDest") &
                     Bind(create_job, "cupsCreateJob") & Bind(start_document, "cupsStartDocument") &
                     Bind(write_request_data, "cupsWriteRequestData") &
                     Bind(finish_document, "cupsFinishDocument") & Bind(cancel_job, "cupsCancelJob2") &
                     Bind(get_ppd, "cupsGetPPD3");
    if (!all) {
      ::dlclose(handle);
      handle = nullptr;
    }
  }
};

// The library, loaded on first use; null when it cannot be.
const CupsLibrary* Cups() {
  static CupsLibrary library;
  static std::once_flag once;
  // Threads that arrive during the load wait for it here, and a failed load is not tried again on
  // this table.
  std::call_once(once, [] { library.Load(); });
  return library.handle ? &library : nullptr;
}

std::string DestName(const cups_dest_t& d) {
  std::string name = d.name ? d.name : "";
  if (d.instance) name += std::string("/") + d.instance;
  return name;
}

}  // namespace

Status CupsLibraryAvailable() {
  if (Cups()) return Status();
  static CupsLibrary probe;  // the reason, from one more attempt
  static std::once_flag once;
  std::call_once(once, [] { probe.Load(); });
  return Fail(std::string("printing needs ") + kCupsLibraryName + " (Debian package libcups2): " + probe.error);
}

// A timeout of 0 or less becomes 1 second.
CupsSpooler::CupsSpooler(int timeout_seconds) : timeout_seconds_(timeout_seconds > 0 ? timeout_seconds : 1) {}

CupsSpooler::~CupsSpooler() { ClosePrinter(); }

std::string CupsSpooler::TimeoutMessage() const {
  return std::string(kMsgSchedulerDidNotAnswer) + std::to_string(timeout_seconds_) + " s";
}

// libcups calls this from inside a request, so it only sets the flag; the message follows from
// ReportTimeout once the request has returned.
int CupsSpooler::OnTimeout(_http_s*, void* self) {
  static_cast<CupsSpooler*>(self)->timed_out_ = true;
  return 0;  // no further wait: the call fails
}

void CupsSpooler::ReportTimeout() {
  if (!timed_out_ || reported_) return;
  reported_ = true;
  if (on_timeout_) on_timeout_(TimeoutMessage());
}

// A connection of its own to the scheduler: printing after the scheduler restarted never goes through a
// connection that was cached before. Every wait on it is bounded by the timeout.
_http_s* CupsSpooler::Connect() {
  if (timed_out_) return nullptr;  // it did not answer before: no second wait of the same length
  const CupsLibrary* cups = Cups();
  if (!cups) return nullptr;
  int cancel = 0;
  // Cleared so that an ETIMEDOUT left by an earlier call is not taken for this one's.
  errno = 0;
  http_t* http = cups->connect(cups->server(), cups->port(), nullptr, AF_UNSPEC, cups->encryption(), 1,
                               timeout_seconds_ * 1000, &cancel);
  if (!http) {
    if (errno == ETIMEDOUT) timed_out_ = true;
    ReportTimeout();
    return nullptr;
  }
  cups->set_timeout(http, timeout_seconds_, &CupsSpooler::OnTimeout, this);
  return http;
}

void CupsSpooler::Disconnect(_http_s*& http) {
  if (http) Cups()->close(http);
  http = nullptr;
}

// An empty list can mean no printers, no library, no connection or a timeout; of these only the
// timeout is reported through on_timeout_.
std::vector<std::string> CupsSpooler::Printers() {
  std::vector<std::string> names;
  http_t* http = Connect();
  if (!http) return names;
  const CupsLibrary* cups = Cups();
  cups_dest_t* dests = nullptr;
  int count = cups->get_dests(http, &dests);
  for (int i = 0; i < count; ++i) names.push_back(DestName(dests[i]));
  cups->free_dests(count, dests);
  Disconnect(http);
  ReportTimeout();
  return names;
}

std::string CupsSpooler::DefaultPrinter() {
  http_t* http = Connect();
  if (!http) return {};
  const CupsLibrary* cups = Cups();
  std::string name;
  if (cups_dest_t* dest = cups->get_named_dest(http, nullptr, nullptr)) {
    name = DestName(*dest);
    cups->free_dests(1, dest);
  }
  Disconnect(http);
  ReportTimeout();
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
  const CupsLibrary* cups = Cups();
  cups_dest_t* dest = cups->get_named_dest(http_, queue.c_str(), instance.empty() ? nullptr : instance.c_str());
  if (!dest) {
    ClosePrinter();
    ReportTimeout();
    return false;
  }
  cups->free_dests(1, dest);
  printer_ = queue;
  auto known = postscript_of_.find(queue);
  if (known == postscript_of_.end()) known = postscript_of_.emplace(queue, QueueTakesPostScript(http_, queue)).first;
  takes_postscript_ = known->second;
  return true;
}

// The destination's PPD, read into a private temporary file and removed at once. A queue without one
// (a raw queue) takes the bytes as they are.
bool CupsSpooler::QueueTakesPostScript(_http_s* http, const std::string& queue) {
  char file[1024] = "";
  time_t modified = 0;
  const http_status_t status = Cups()->get_ppd(http, queue.c_str(), &modified, file, sizeof file);
  ReportTimeout();
  if (status != HTTP_STATUS_OK) {
    if (file[0]) ::unlink(file);
    return true;
  }
  std::ostringstream text;
  {
    std::ifstream in(file, std::ios::binary);
    text << in.rdbuf();
  }
  ::unlink(file);
  return PpdTakesPostScript(text.str());
}

bool PpdTakesPostScript(const std::string& ppd) {
  std::istringstream lines(ppd);
  bool filtered = false;
  for (std::string line; std::getline(lines, line);) {
    const bool two = line.rfind("*cupsFilter2:", 0) == 0;
    if (!two && line.rfind("*cupsFilter:", 0) != 0) continue;
    filtered = true;
    // *cupsFilter2: "SOURCE DESTINATION COST PROGRAM": a destination of PostScript is the printer's own.
    const size_t quote = line.find('"');
    if (!two || quote == std::string::npos) continue;
    std::istringstream words(line.substr(quote + 1));
    std::string source, destination;
    words >> source >> destination;
    if (destination == "application/postscript") return true;
  }
  return !filtered;
}

bool CupsSpooler::StartDoc(const std::string& document_name) {
  // create_job gives 0 on failure, so a failed start leaves job_id_ at 0 and may be tried again.
  if (!http_ || job_id_ != 0) return false;
  document_name_ = document_name;
  job_id_ = Cups()->create_job(http_, printer_.c_str(), document_name.c_str(), 0, nullptr);
  ReportTimeout();
  return job_id_ > 0;
}

bool CupsSpooler::StartPage() {
  if (!http_ || job_id_ <= 0 || page_open_) return false;
  const char* format = takes_postscript_ ? CUPS_FORMAT_RAW : CUPS_FORMAT_POSTSCRIPT;
  http_status_t status =
      Cups()->start_document(http_, printer_.c_str(), job_id_, document_name_.c_str(), format, 1);
  page_open_ = status == HTTP_STATUS_CONTINUE;
  ReportTimeout();
  return page_open_;
}

bool CupsSpooler::WritePrinter(const char* data, size_t size) {
  if (!page_open_ || write_failed_) return false;
  // One failure is final for the job: later writes are refused, since the data would have a gap.
  if (Cups()->write_request_data(http_, data, size) != HTTP_STATUS_CONTINUE) write_failed_ = true;
  ReportTimeout();
  return !write_failed_;
}

bool CupsSpooler::EndPage() {
  if (!page_open_) return false;
  page_open_ = false;
  // After a failed write the document is not finished, which leaves the job for EndDoc to
  // withdraw.
  if (write_failed_) return false;
  // The success codes of IPP lie at or below this one, so a success with a remark, such as ignored
  // attributes, counts as finished too.
  finished_ = Cups()->finish_document(http_, printer_.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  ReportTimeout();
  return finished_;
}

bool CupsSpooler::EndDoc() {
  if (!http_ || job_id_ <= 0) return false;
  // The result is true for a finished job and also for a withdrawn one, so a caller learns of lost
  // data from WritePrinter or EndPage.
  bool ok = finished_;
  if (!finished_) {
    // The job's request may have stopped halfway: it is withdrawn over a new connection.
    Disconnect(http_);
    http_ = Connect();
    ok = http_ && Cups()->cancel_job(http_, printer_.c_str(), job_id_, 0) == IPP_STATUS_OK;
    ReportTimeout();
  }
  job_id_ = 0;
  finished_ = false;
  write_failed_ = false;
  return ok;
}

void CupsSpooler::ClosePrinter() {
  Disconnect(http_);
  printer_.clear();
  document_name_.clear();
  job_id_ = 0;
  page_open_ = false;
  write_failed_ = false;
  finished_ = false;
  takes_postscript_ = true;
}

}  // namespace tarmek
