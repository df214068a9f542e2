/*
 * Turns a runner's command line into the argv and environment that start a DOS program through a
 * terminal emulator, and what the emulator prints into short lines for messages. The words from
 * FindDosRunner feed DosRunnerArgs, which appends the program, and DosRunnerEnvironment, which for
 * dosemu2 first builds a home folder on disk. The dumb-mode functions at the end take an argv that
 * is already complete, rewrite it and run it under a time limit. Nothing is cached between calls:
 * environment variables, PATH and files are consulted anew.
 */
#include "conversion/dos_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "conversion/command_line.h"
#include "platform/child_start.h"
#include "platform/files.h"
#include "platform/search_path.h"

extern char** environ;

namespace tarmek {

namespace fs = std::filesystem;

bool IsDosExecutable(const fs::path& file) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  char magic[2] = {};
  ssize_t n;
  do {
    n = ::read(fd, magic, sizeof magic);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  // Covers an empty or one-byte file, and a directory, which opens but cannot be read.
  if (n != 2) return false;
  return (magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M');
}

// Stops at the first source that yields a word, without checking that a given or configured
// program exists; CheckDosRunner does that for a command line.
std::vector<std::string> FindDosRunner(const std::string& given) {
  std::vector<std::string> words = SplitCommandLine(given);
  if (!words.empty()) return words;
  if (const char* variable = std::getenv(kDosRunnerVariable)) {
    words = SplitCommandLine(variable);
    if (!words.empty()) return words;
  }
  if (const std::string found = FindOnPath(kDefaultDosRunner); !found.empty()) return {found};
  if (const std::string found = FindOnPath(kDosemuRunner); !found.empty()) return {found, kDosemuTerminalMode};
  return {};
}

std::string DosRunnerShown(const std::vector<std::string>& runner) {
  if (runner.empty()) return "";
  std::vector<std::string> shown = runner;
  // Only the program loses its folder; the other words stay as they are, even where they hold a
  // path.
  shown[0] = fs::path(runner[0]).filename().string();
  return JoinCommandLine(shown);
}

std::string DosRunnerNote(const std::string& scorlas_path, const std::string& chosen) {
  if (scorlas_path.empty() || !IsDosExecutable(scorlas_path)) return "";
  const std::vector<std::string> runner = FindDosRunner(chosen);
  if (runner.empty()) return " (no DOS emulator found)";
  return " (through " + DosRunnerShown(runner) + ")";
}

Status CheckDosRunner(const std::string& command_line) {
  const std::vector<std::string> words = SplitCommandLine(command_line);
  if (words.empty()) return Status();
  const std::string program = ProgramToExecute(words[0]);
  struct stat st;
  if (program.empty() || ::stat(program.c_str(), &st) != 0)
    return Fail("Cannot find the DOS emulator " + words[0] + ": no such program" +
                (words[0].find('/') == std::string::npos ? " on PATH" : ""));
  // The regular-file test is needed beside X_OK, because on a directory that permission means
  // search and would pass.
  if (!S_ISREG(st.st_mode) || ::access(program.c_str(), X_OK) != 0)
    return Fail("Cannot use the DOS emulator " + words[0] + ": it is not a program that can be run");
  return Status();
}

bool IsDosemuRunner(const std::vector<std::string>& runner) {
  if (runner.empty()) return false;
  const std::string name = fs::path(runner[0]).filename().string();
  return name == "dosemu" || name == "dosemu.bin" || name == "dosemu2.bin";
}

namespace {

constexpr char kDosemuConfiguration[] =
    "# dosemu2's configuration when Tarmek32 starts it to run SCORLAS: a keyboard layout given, so that\n"
    "# dosemu2 asks for none. Tarmek32 writes this file anew when it differs.\n"
    "$_layout = \"us\"\n";

// The error of create_directories is not looked at, since lstat then decides whether a folder is
// there. As lstat does not follow links, a symbolic link in the folder's place is refused. A
// folder made under a usual umask has mode 0755; 0755 & 077 is not zero, so it is narrowed to
// 0700.
bool MakePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & 077) != 0 && st.st_uid == ::getuid()) ::chmod(folder.c_str(), 0700);
  return true;
}

// Writes beside the file and renames over it, so that a reader finds either the old text or the
// whole new one, never a part.
bool WriteIfDifferent(const fs::path& file, const std::string& text) {
  if (const Result<std::string> now = ReadWholeFile(file); now && *now == text) return true;
  const fs::path temporary = file.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAllBytes(fd, text.data(), text.size());
  // A write error may be reported only at close, so it counts as a failure and prevents the
  // rename.
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temporary.c_str(), file.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

}  // namespace

fs::path PrepareDosemuHome() {
  fs::path base;
  // A relative value is passed over, as it would make the folder depend on the current one; HOME
  // is held to the same rule.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = fs::path(home) / ".cache";
  } else {
    return {};
  }
  const fs::path folder = base / "tarmek32" / "dosemu";
  if (!MakePrivateFolder(folder) || !MakePrivateFolder(folder / ".dosemu") || !MakePrivateFolder(folder / "run"))
    return {};
  if (!WriteIfDifferent(folder / ".dosemu" / "dosemurc", kDosemuConfiguration)) return {};
  return folder;
}

std::vector<std::string> DosRunnerEnvironment(const std::vector<std::string>& runner) {
  if (!IsDosemuRunner(runner)) return {};
  const fs::path home = PrepareDosemuHome();
  if (home.empty()) return {};
  return {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + (home / "run").string()};
}

std::vector<std::string> DosEmulatorLines(const std::string& error_output) {
  std::vector<std::string> lines;
  std::string line;
  auto keep = [&] {
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) {
      std::string shown = line.substr(first, line.find_last_not_of(' ') - first + 1);
      if (shown.size() > kDosEmulatorLineChars) shown.resize(kDosEmulatorLineChars);
      lines.push_back(std::move(shown));
    }
    line.clear();
  };
  for (const char c : error_output) {
    if (lines.size() >= kDosEmulatorLines) break;
    if (c == '\n') {
      keep();
    } else if (c == '\t') {
      line += ' ';
    } else if (static_cast<unsigned char>(c) >= 32 && c != 127) {
      // Without the cast, bytes above 127 would be negative where char is signed and be dropped
      // with the control characters. Of an escape sequence only the ESC byte goes: "\x1b[0mfour"
      // gives "[0mfour".
      line += c;
    }
  }
  // Keeps a last line that has no newline, unless the limit was already reached.
  if (lines.size() < kDosEmulatorLines) keep();
  return lines;
}

std::string WithDosEmulatorSaid(const std::string& message, const std::vector<std::string>& lines) {
  if (lines.empty()) return message;
  std::string text = message + "\n\n" + kDosEmulatorSaid + lines.front();
  for (size_t i = 1; i < lines.size(); ++i) text += "\n    " + lines[i];
  return text;
}

std::vector<std::string> DosRunnerArgs(const std::vector<std::string>& runner,
                                       const std::vector<std::string>& program_args,
                                       const fs::path& start_folder) {
  std::vector<std::string> args = runner;
  if (program_args.empty()) return args;
  const fs::path program = program_args[0];
  bool here = !program.has_parent_path();
  if (!here) {
    std::error_code ec;
    const fs::path current = start_folder.empty() ? fs::current_path(ec) : start_folder;
    // Compares the folders themselves and not their spelling, so a path through a symbolic link
    // still counts as the start folder. If either folder cannot be examined, the program keeps its
    // full path.
    here = !ec && fs::equivalent(program.parent_path(), current, ec) && !ec;
  }
  args.push_back(here ? program.filename().string() : program.string());
  args.insert(args.end(), program_args.begin() + 1, program_args.end());
  return args;
}

}  // namespace tarmek

namespace tarmek {

std::vector<std::string> DosemuDumbArgs(const std::vector<std::string>& args) {
  std::vector<std::string> dumb;
  bool mode = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The length limit admits "-t" with at most two more characters, so "-tde" matches and a
    // longer word does not. Word 0 is the program and is skipped, and only the first match is
    // replaced.
    if (i > 0 && !mode && a.size() <= 4 && a.rfind("-t", 0) == 0) {
      dumb.push_back("-td");
      mode = true;
    } else {
      dumb.push_back(a);
    }
  }
  if (dumb.empty()) return dumb;
  std::vector<std::string> options{"-ks"};
  if (!mode) options.insert(options.begin(), "-td");
  // The options go straight after the program's file, ahead of the DOS program's name. The return
  // above for an empty list keeps begin() + 1 valid.
  dumb.insert(dumb.begin() + 1, options.begin(), options.end());
  return dumb;
}

std::vector<std::string> DumbModeLastRows(const std::vector<std::string>& args,
                                          const std::vector<std::string>& environment_changes,
                                          const fs::path& folder, Clock& clock, int limit_ms, int rows) {
  if (args.empty()) return {};
  int out[2];
  // The non-blocking read end lets drain return when the pipe is empty, so that the loop below can
  // go on to check the child and the time.
  if (::pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0) return {};
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    bool changed = false;
    // The comparison includes the "=": for "HOME=/x" it covers five characters, so HOME is
    // replaced but a variable such as HOMEPAGE stays.
    for (const std::string& c : environment_changes)
      changed = changed || std::strncmp(*e, c.c_str(), c.find('=') + 1) == 0;
    if (!changed) env.emplace_back(*e);
  }
  env.insert(env.end(), environment_changes.begin(), environment_changes.end());
  ChildStart start;
  start.argv = DosemuDumbArgs(args);
  start.program = ProgramToExecute(start.argv[0]);
  start.environment = env;
  start.folder = folder;
  start.stdout_fd = out[1];
  start.no_core_file = true;
  const StartedChild child = StartChildProcess(start);
  ::close(out[1]);
  std::string printed;
  auto drain = [&] {
    char buffer[4096];
    ssize_t n;
    // Past 1 MiB the output is still read but thrown away, so that the pipe keeps emptying. The
    // size is tested before each append, so the text can exceed the limit by up to 4095 bytes.
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
      if (printed.size() < (1u << 20)) printed.append(buffer, static_cast<size_t>(n));
  };
  if (child.Started()) {
    // Time is counted in sleeps of 50 ms, not measured: with limit_ms 120 the child is checked at
    // 0, 50, 100 and 150, and killed at 150. The negative pid addresses the process group of that
    // number, the second kill the child itself; the wait afterwards reaps it.
    for (int waited = 0;; waited += 50) {
      drain();
      int status;
      if (::waitpid(child.pid, &status, WNOHANG) == child.pid) break;
      if (waited >= limit_ms) {
        ::kill(-child.pid, SIGKILL);
        ::kill(child.pid, SIGKILL);
        while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      clock.Sleep(50);
    }
    // Fetches what was printed between the last read in the loop and the child's end.
    drain();
  }
  ::close(out[0]);
  std::vector<std::string> lines;
  std::string line;
  auto keep = [&] {
    const size_t first = line.find_first_not_of(' ');
    // Leading blanks stay, unlike in DosEmulatorLines, so that a row keeps its indentation.
    if (first != std::string::npos) lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    line.clear();
  };
  for (const char c : printed) {
    if (c == '\n' || c == '\r') {
      // "\r\n" ends a line twice; the second one is empty and keep drops it.
      keep();
    } else if (static_cast<unsigned char>(c) >= 32 && c != 127) {
      line += c;
    }
  }
  keep();
  // With 10 lines and rows 3 the first 7 go. Zero rows leaves nothing, and a negative number keeps
  // all lines.
  if (rows >= 0 && lines.size() > static_cast<size_t>(rows)) lines.erase(lines.begin(), lines.end() - rows);
  return lines;
}

}  // namespace tarmek
