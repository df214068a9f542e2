#pragma once
// The shared test kit, plain C++ and POSIX, used by the tests of every folder (it includes nothing of
// the project but run_program.h of its own folder, so that the lowest folder's tests can use it too):
//   TempFolder, PrivateTemp   a fresh folder for a test (PrivateTemp also points TMPDIR into it)
//   ScopedEnv                 an environment variable set or unset for the life of the object
//   ReadText, WriteText       a whole file, byte for byte
//   FolderContents, FolderNames, Present, Mode   what a folder holds, whether a name is there, a file's bits
//   WriteScoreFile, MakeStandInJob, WriteStandInDosRunner, WriteDosProgram   SCORE and SCORLAS fixtures
//   DarkPixels                a PPM picture's pixels as dark or light
//   OpenDescriptors, Processes, ProcessStatOf, Children, ProcessesMentioning   this process's descriptors,
//                             and the processes it has started
// With it: run_program.h (how a test starts a child process, a program or a function of the test, and
// waits for it; RunProgram). Beside it: cups_test_support.h (a private print scheduler and the expected
// print jobs), font_test_support.h (private fontconfig setups and PFB fonts), viewer_test_support.h (a
// stand-in viewer), QtTestApp.h (the forms tests' Qt application, clicks and keys).

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/run_program.h"

namespace tarmek::testing {

namespace fs = std::filesystem;

// A SCORE binary file: `body` followed by the eight-byte trailer.
inline void WriteScoreFile(const fs::path& file, const std::string& body = "score data") {
  std::ofstream out(file, std::ios::binary);
  out << body;
  const unsigned char trailer[8] = {0x00, 0x00, 0xA0, 0x40, 0x00, 0x3C, 0x1C, 0xC6};
  out.write(reinterpret_cast<const char*>(trailer), 8);
}

// Writes `text` as the whole file, byte for byte.
inline void WriteText(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// The whole file, byte for byte (empty when it cannot be read).
inline std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable (or unsets it, for nullptr) for the life of the object; the value it
// had before comes back at the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (old) old_ = old;
    Set(value);
  }
  // Another value (nullptr: unset) until the end; the value from before the object still comes back.
  void Set(const char* value) {
    if (value) ::setenv(name_.c_str(), value, 1); else ::unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_.c_str(), old_.c_str(), 1); else ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Processes whose command line mentions `text`. Processes come and go while /proc is read: one that
// has gone is not counted.
inline int ProcessesMentioning(const std::string& text) {
  int n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    try {
      n += ReadText(it->path() / "cmdline").find(text) != std::string::npos;
    } catch (const std::ios_base::failure&) {
      // The process ended while its command line was read (ESRCH): it mentions nothing any more.
    }
  }
  return n;
}

// Every file of a folder with its bytes ("<folder>" for a folder).
inline std::map<std::string, std::string> FolderContents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] = e.is_directory() ? "<folder>" : ReadText(e.path());
  return files;
}

// The names in a folder, sorted.
inline std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the name is there: a file, a folder or a link, also one that leads nowhere.
inline bool Present(const fs::path& p) { return fs::exists(fs::symlink_status(p)); }

// A file's permission bits (0 when it cannot be looked at).
inline unsigned Mode(const fs::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A fresh folder under /tmp, removed with all it holds at the end (its own write bit given back first).
class TempFolder {
 public:
  explicit TempFolder(const std::string& prefix = "tarmek-test") {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp: cannot make " + name);
    root = name;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // `root`/`name`, made with its parents when missing.
  fs::path MakeFolder(const std::string& name) const {
    fs::path p = root / name;
    fs::create_directories(p);
    return p;
  }

  fs::path root;
};

// A fresh folder for one test, with TMPDIR pointed at a "tmp" folder inside it so that parallel tests
// never meet over "~L1". Restores TMPDIR and the current folder afterwards.
class PrivateTemp : public TempFolder {
 public:
  PrivateTemp() : TempFolder("tarmek-run") {}
  ~PrivateTemp() {
    std::error_code ec;
    fs::current_path(old_cwd_, ec);
  }
  // The entries of the temporary folder (work folders left behind show up here).
  std::vector<std::string> TempEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(temp)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path temp = MakeFolder("tmp");

 private:
  ScopedEnv tmpdir_{"TMPDIR", temp.c_str()};
  fs::path old_cwd_ = fs::current_path();
};

// The open descriptors of this process.
inline int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

struct ProcessStat {
  char state;
  std::string ppid, pgrp, session;
};

// The state, parent, process group and session from a /proc/PID/stat file (nothing when the process
// has gone).
inline std::optional<ProcessStat> ReadProcessStat(const fs::path& stat_file) {
  std::ifstream stat(stat_file);
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 > line.size()) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  ProcessStat p{};
  rest >> p.state >> p.ppid >> p.pgrp >> p.session;
  return p;
}

inline std::optional<ProcessStat> ProcessStatOf(pid_t pid) {
  return ReadProcessStat("/proc/" + std::to_string(pid) + "/stat");
}

// The state, parent, process group and session of every process.
inline std::vector<ProcessStat> Processes() {
  std::vector<ProcessStat> all;
  for (const auto& e : fs::directory_iterator("/proc"))
    if (const auto p = ReadProcessStat(e.path() / "stat")) all.push_back(*p);
  return all;
}

// Processes whose parent is this process, zombies included.
inline int Children() {
  int n = 0;
  for (const auto& p : Processes()) n += p.ppid == std::to_string(::getpid());
  return n;
}

// A job folder with two SCORE files, an empty EPS folder, and the SCORLAS stand-in staged as
// SCORLAS.EXE beside a "pref.scr", all inside `tmp`.
struct StandInJob {
  fs::path job, score, eps;
  fs::path Scorlas() const { return score / "SCORLAS.EXE"; }
};

inline StandInJob MakeStandInJob(const PrivateTemp& tmp) {
  StandInJob j{tmp.MakeFolder("job"), tmp.MakeFolder("score"), tmp.MakeFolder("eps")};
  WriteScoreFile(j.job / "A.MUS", "first piece");
  WriteScoreFile(j.job / "B.PAG", "second piece, a little longer");
  fs::copy_file(TARMEK_SCORLAS_SIM, j.Scorlas());
  WriteText(j.score / "pref.scr", "prefs");
  return j;
}

// A stand-in for a terminal DOS emulator such as emu2: Debian 12 packages none, so the tests run the
// DOS runner's path with this script in its place. It checks that its last argument names the staged DOS
// program (a file in its current folder beginning with "MZ"), appends to `log` one line
// "runner=<tag>" followed by a line per argument ("arg=..."), its current folder ("cwd=..."), the
// terminal it was given ("env=TERM LINES COLUMNS", "size=ROWS COLUMNS"), and then executes the SCORLAS
// stand-in under the DOS program's name, as an emulator would run the DOS program itself, knowing only
// DOS 8.3 names in ASCII (SCORLAS_SIM_DOS_NAMES).
inline void WriteStandInDosRunner(const fs::path& script, const fs::path& log, const std::string& tag) {
  fs::create_directories(script.parent_path());
  WriteText(script,
            "#!/bin/bash\n"
            "last=\"${@: -1}\"\n"
            "{\n"
            "  echo \"runner=" + tag + "\"\n"
            "  for a in \"$@\"; do echo \"arg=$a\"; done\n"
            "  echo \"cwd=$(pwd -P)\"\n"
            "  echo \"env=$TERM $LINES $COLUMNS\"\n"
            "  echo \"size=$(stty size)\"\n"
            "} >> '" + log.string() + "'\n"
            "if [ $# -eq 0 ] || [ ! -f \"$last\" ] || [ \"$(head -c 2 -- \"$last\")\" != MZ ]; then\n"
            "  echo \"not a DOS program: $last\" >> '" + log.string() + "'\n"
            "  exit 9\n"
            "fi\n"
            "export SCORLAS_SIM_DOS_NAMES=1\n"
            "exec -a \"$last\" '" TARMEK_SCORLAS_SIM "'\n");
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// A small DOS program file: the "MZ" signature and a few bytes, as a real SCORLAS.EXE begins.
inline void WriteDosProgram(const fs::path& file) {
  WriteText(file, std::string("MZ\x90\x00\x03\x00\x00\x00\x04\x00", 10) + "SCORLAS stand-in image");
}

// The pixels of a binary PPM (P6) as dark (1) or light (0); `width` and `height` from its header. A
// picture cut short reads as light where its bytes are missing.
inline std::vector<char> DarkPixels(const std::string& ppm, int& width, int& height) {
  std::istringstream in(ppm);
  auto number = [&] {  // the next number of the header, comments passed over
    for (;;) {
      in >> std::ws;
      if (in.peek() != '#') break;
      std::string comment;
      std::getline(in, comment);
    }
    int v = 0;
    in >> v;
    return v;
  };
  std::string magic;
  in >> magic;
  width = number();
  height = number();
  number();
  in.get();
  std::vector<char> dark;
  for (int i = 0; i < width * height; ++i) {
    unsigned char rgb[3] = {255, 255, 255};
    in.read(reinterpret_cast<char*>(rgb), 3);
    dark.push_back((rgb[0] + rgb[1] + rgb[2]) < 3 * 128);
  }
  return dark;
}

}  // namespace tarmek::testing
