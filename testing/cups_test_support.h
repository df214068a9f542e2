#pragma once
// A private CUPS scheduler for tests: cupsd started in the foreground from a folder of its own, listening
// only on a Unix socket named by CUPS_SERVER, with a raw queue "capture" (the default destination) on a
// backend of the tests' own that writes each job's bytes and title to files. The scheduler runs as root
// (as CI does) and hands jobs to the backend as user lp. The test that starts it stops it, also when the
// test fails (the destructor), and can stop it early to see what printing does without a scheduler.
//
//   PrivateCups cups;
//   if (!cups.Start()) GTEST_SKIP() << cups.Problem();
//   ... print on "capture" ...
//   std::vector<CapturedJob> jobs = cups.WaitForJobs(2);

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <cups/cups.h>

#include "testing/test_kit.h"

namespace tarmek::testing {

struct CapturedJob {
  int id = 0;
  std::string title;  // the job's title as the backend got it
  std::string data;   // the job's bytes as they reached the backend
  std::string content_type;  // the job's document format as the scheduler took it (CONTENT_TYPE)
};

// A PPD for a test queue: a PostScript printer's (no filter) or, with `filter` (a *cupsFilter2 line's
// words), a driver's. A filter whose program is "-" passes the bytes on, so that no CUPS filter needs
// to be installed.
inline std::string TestPpd(const std::string& model, const std::string& filter = {}) {
  std::string ppd =
      "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
      "*LanguageEncoding: ISOLatin1\n*PCFileName: \"TARMEK.PPD\"\n*Manufacturer: \"Tarmek\"\n"
      "*Product: \"(" + model + ")\"\n*ModelName: \"" + model + "\"\n*ShortNickName: \"" + model +
      "\"\n*NickName: \"" + model + "\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n"
      "*ColorDevice: False\n*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n"
      "*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n";
  if (!filter.empty()) ppd += "*cupsFilter2: \"" + filter + "\"\n";
  ppd +=
      "*OpenUI *PageSize: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: Letter\n"
      "*PageSize Letter: \"<</PageSize[612 792]>>setpagedevice\"\n*CloseUI: *PageSize\n"
      "*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n*DefaultPageRegion: Letter\n"
      "*PageRegion Letter: \"<</PageSize[612 792]>>setpagedevice\"\n*CloseUI: *PageRegion\n"
      "*DefaultImageableArea: Letter\n*ImageableArea Letter: \"0 0 612 792\"\n"
      "*DefaultPaperDimension: Letter\n*PaperDimension Letter: \"612 792\"\n";
  return ppd;
}

// A print job as it must reach the printer, from the fixture testdata/print/`name`: its bytes, where the
// fixture has the line "<font text>" the font text and CR LF, or nothing when there is none (the fonts
// are made by each test).
inline std::string ExpectedJob(const std::string& name, const std::string& font_text = {}) {
  std::string job = ReadText(std::filesystem::path(TARMEK_TESTDATA_DIR) / "print" / name);
  const std::string mark = "<font text>\r\n";
  if (const size_t at = job.find(mark); at != std::string::npos)
    job.replace(at, mark.size(), font_text.empty() ? "" : font_text + "\r\n");
  return job;
}

class PrivateCups {
 public:
  static constexpr const char* kQueue = "capture";

  PrivateCups() = default;
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;
  ~PrivateCups() {
    Stop();
    folder_.reset();
    server_.reset();
    cupsSetServer(nullptr);
  }

  // Makes the folder, starts cupsd, waits until it answers and adds the queue. False, with Problem()
  // saying why, when that cannot be done here (not root, no cupsd, no user lp).
  bool Start(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) return Fail("the private scheduler needs root (as CI runs)");
    struct passwd* lp = ::getpwnam("lp");
    if (!lp) return Fail("no user lp");
    if (!fs::exists("/usr/sbin/cupsd")) return Fail("cupsd is not installed (cups-daemon)");
    folder_.emplace("tarmek-cups");
    root_ = folder_->root;
    fs::permissions(root_, fs::perms(0755));  // lp passes through it to the job folder
    for (const char* d : {"bin", "bin/backend", "cache", "state", "spool", "tmp", "log", "jobs"})
      fs::create_directories(root_ / d);
    fs::permissions(root_ / "jobs", fs::perms(01777));
    for (const auto& e : fs::directory_iterator("/usr/lib/cups"))
      if (e.path().filename() != "backend") fs::create_symlink(e.path(), root_ / "bin" / e.path().filename());
    WriteText(root_ / "bin/backend/capture", kBackend);
    fs::permissions(root_ / "bin/backend/capture", fs::perms(0755));
    socket_ = root_ / "cups.sock";
    WriteText(root_ / "cupsd.conf", "Listen " + socket_.string() +
                                        "\nWebInterface No\nBrowsing Off\nLogLevel warn\n"
                                        "<Location />\nOrder allow,deny\nAllow all\n</Location>\n");
    const std::string r = root_.string();
    WriteText(root_ / "cups-files.conf", "ServerRoot " + r + "\nStateDir " + r + "/state\nCacheDir " + r +
                                             "/cache\nRequestRoot " + r + "/spool\nTempDir " + r +
                                             "/tmp\nAccessLog " + r + "/log/access_log\nErrorLog " + r +
                                             "/log/error_log\nPageLog " + r +
                                             "/log/page_log\nUser lp\nGroup lp\nServerBin " + r + "/bin\n");
    server_.emplace("CUPS_SERVER", socket_.c_str());
    cupsSetServer(nullptr);  // the library reads CUPS_SERVER anew

    // Its output and error into one log; a process group of its own.
    const int log = ::open((root_ / "log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = StartProgram(
        {"/usr/sbin/cupsd", "-f", "-c", (root_ / "cupsd.conf").string(), "-s", (root_ / "cups-files.conf").string()},
        {.stdout_fd = log, .stdin_path = "/dev/null", .stderr_fd = log, .own_group = true});
    if (log >= 0) ::close(log);
    if (pid_ < 0) return Fail("fork failed");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Answers()) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return Fail("cupsd ended at start: " + ReadText(root_ / "log/cupsd.out") + ReadText(root_ / "log/error_log"));
      }
      if (std::chrono::steady_clock::now() > deadline) return Fail("cupsd does not answer");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string uri = std::string("capture:") + (root_ / "jobs").string();
    if (RunProgram({"lpadmin", "-p", kQueue, "-E", "-v", uri, "-m", "raw"}) != 0)
      return Fail("lpadmin cannot add the queue");
    if (RunProgram({"lpadmin", "-d", kQueue}) != 0) return Fail("lpadmin cannot make the queue the default");
    return true;
  }

  // Adds the queue `name` with this PPD on the same backend (its jobs arrive beside the others').
  bool AddQueue(const std::string& name, const std::string& ppd) {
    const std::filesystem::path file = root_ / (name + ".ppd");
    WriteText(file, ppd);
    const std::string uri = std::string("capture:") + (root_ / "jobs").string();
    if (RunProgram({"lpadmin", "-p", name, "-E", "-v", uri, "-P", file.string()}) == 0) return true;
    problem_ = "lpadmin cannot add the queue " + name;
    return false;
  }

  // Pauses the scheduler (SIGSTOP): it takes connections and answers nothing, as one that hangs.
  void Pause() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
  }
  void Resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
  }

  // Stops the scheduler (by its process id) and waits for it to end. Harmless when it does not run.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

  const std::string& Problem() const { return problem_; }
  std::filesystem::path Socket() const { return socket_; }
  std::filesystem::path JobFolder() const { return root_ / "jobs"; }

  // The jobs the backend has finished writing, by job id.
  std::vector<CapturedJob> Jobs() const {
    std::vector<CapturedJob> jobs;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(JobFolder(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind("job-", 0) != 0 || e.path().extension() != ".data") continue;
      CapturedJob job;
      job.id = std::atoi(name.c_str() + 4);
      job.data = ReadText(e.path());
      job.title = ReadText(JobFolder() / ("job-" + std::to_string(job.id) + ".title"));
      job.content_type = ReadText(JobFolder() / ("job-" + std::to_string(job.id) + ".type"));
      jobs.push_back(std::move(job));
    }
    std::sort(jobs.begin(), jobs.end(), [](const CapturedJob& a, const CapturedJob& b) { return a.id < b.id; });
    return jobs;
  }

  // Waits until `count` jobs have arrived (or the time is up) and gives what has arrived.
  std::vector<CapturedJob> WaitForJobs(size_t count, std::chrono::seconds timeout = std::chrono::seconds(60)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<CapturedJob> jobs = Jobs();
    while (jobs.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      jobs = Jobs();
    }
    return jobs;
  }

  // The jobs the scheduler still holds, not yet done (pending, held or processing).
  int ActiveJobs() const {
    cups_job_t* jobs = nullptr;
    int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kQueue, 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(n, jobs);
    return n;
  }

 private:
  // Called with no arguments it names its device; with six it copies file $6 (else standard input) to
  // the job folder named by its device URI, then its title $3 and its document format; the data file appears whole, by rename.
  static constexpr const char* kBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Capture"'; exit 0; fi
dir=${DEVICE_URI#capture:}
if [ $# -ge 6 ]; then cat "$6" > "$dir/.job-$1" || exit 1; else cat > "$dir/.job-$1" || exit 1; fi
printf '%s' "$3" > "$dir/job-$1.title"
printf '%s' "$CONTENT_TYPE" > "$dir/job-$1.type"
mv "$dir/.job-$1" "$dir/job-$1.data"
)";

  bool Fail(std::string why) {
    problem_ = std::move(why);
    Stop();
    return false;
  }
  bool Answers() const {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof(addr.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
  }

  std::optional<TempFolder> folder_;
  std::filesystem::path root_;
  std::filesystem::path socket_;
  pid_t pid_ = -1;
  std::string problem_;
  std::optional<ScopedEnv> server_;  // CUPS_SERVER naming the socket, while the scheduler may run
};

}  // namespace tarmek::testing
