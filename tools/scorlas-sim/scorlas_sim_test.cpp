// Drives the SCORLAS stand-in through a real pseudo-terminal, as the console driver does, and checks its
// screens, its key log and the EPS files it writes (rendered by Ghostscript's bbox device).

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "testing/test_kit.h"
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using tarmek::testing::ReadText;

// Splits CRLF and LF text alike: one trailing carriage return is dropped, so "a\r\n\r\nb" gives
// "a", "" and "b". Blank lines are kept, and a final newline adds no extra entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// A temporary work folder with the stand-in staged under a given name.
class WorkFolder {
 public:
  // The name given to the copy matters: under SCORLAS4.EXE the program is expected to trace itself
  // as version 4. A failed copy throws, so no test goes on without its program.
  explicit WorkFolder(const std::string& exeName = "SCORLAS.EXE") : exe_(dir_ / exeName) {
    fs::copy_file(SCORLAS_SIM_PATH, exe_);
  }
  const fs::path& dir() const { return dir_; }
  const fs::path& exe() const { return exe_; }

  // Writes a file that is only a given number of equal bytes, since the tests depend on its size.
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // Session starts.
  void Score(const std::string& name, size_t bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << std::string(bytes, '\x07');
  }
  // The fixed name "i" has to match the "i" row that TypeDialogue types; without this file the
  // program answers "List file i not found".
  void List(const std::vector<std::string>& names) const {
    std::ofstream out(dir_ / "i", std::ios::binary);
    for (const auto& n : names) out << n << " 1\r\n";
  }
  // Directory iteration has no set order, so the names are sorted. Their numbers are padded with
  // zeros, which makes text order the same as numeric order (TEST0002 before TEST0010).
  std::vector<std::string> EpsFiles() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().extension() == ".EPS") v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

 private:
  // Members are initialised in the order of declaration: dir_ needs folder_, and exe_ needs dir_.
  // Keep this order.
  tarmek::testing::TempFolder folder_{"scorlas-sim-test"};
  fs::path dir_ = folder_.root;
  fs::path exe_;
};

// The stand-in on a pseudo-terminal of 80 x 25; everything it writes is collected as raw text.
class Session {
 public:
  // The child gets the terminal as its standard input and output, while the test holds the master
  // end. The working directory is changed before the exec because the program finds the list and
  // writes its output there by bare name.
  Session(const WorkFolder& wf, const std::map<std::string, std::string>& env) {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      if (chdir(wf.dir().c_str()) != 0) _exit(126);
      // Set after the fork, so a scenario reaches only this child and does not leak into the next
      // test.
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      execl(wf.exe().c_str(), wf.exe().c_str(), static_cast<char*>(nullptr));
      // _exit rather than exit, so that a failed exec does not run the test process's own exit
      // handlers in the child. WaitExit then reports 127, or 126 for a failed chdir.
      _exit(127);
    }
  }
  ~Session() {
    // A set status_ means the child has been reaped, and its process number may no longer be ours
    // to signal. SIGKILL is used because the stall test runs a child that ignores SIGTERM.
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Searches everything received since the start, not just what is new, so text that was shown
  // earlier succeeds at once. To check for fresh output, use Settle.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= end) return false;
      Pump(50);
    }
    return true;
  }

  // Reads for a while; returns what arrived in that time.
  std::string Settle(std::chrono::milliseconds time) {
    size_t before = output_.size();
    auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) Pump(50);
    // Only the part added since the call began; an empty string means the program stayed silent.
    return output_.substr(before);
  }

  // The exit status once the program has ended by itself within the timeout.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = 10s) {
    auto end = std::chrono::steady_clock::now() + timeout;
    // Output is still read while waiting, since a child blocked on a full terminal buffer could
    // never end. On a timeout the result is empty, which fails a comparison with any exit code.
    while (!status_ && std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        // Death by a signal is reported as a shell does, so SIGKILL (9) gives 137.
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      Pump(20);
    }
    return status_;
  }

  bool Running() {
    int st = 0;
    return !status_ && waitpid(pid_, &st, WNOHANG) == 0;
  }

  pid_t pid() const { return pid_; }
  const std::string& output() const { return output_; }

 private:
  void Pump(int ms) {
    pollfd p{master_, POLLIN, 0};
    // poll also returns above zero on a hang-up, when read has nothing to give. The sleep below
    // then uses up the time slice, so the waiting loops do not spin.
    if (poll(&p, 1, ms) > 0) {
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) output_.append(buf, static_cast<size_t>(n));
      else std::this_thread::sleep_for(std::chrono::milliseconds(ms));  // hung up: the child has ended
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  // Empty until WaitExit has reaped the child; it keeps WaitExit and the destructor from waiting
  // for the same child twice.
  std::optional<int> status_;
  std::string output_;
};

// Rows 1 to 6 of the dialogue, the given option rows, and "g", each typed once its screen is up (the
// driver paces by time instead; waiting keeps the test free of timing).
void TypeDialogue(Session& s, const std::vector<std::string>& options = {}) {
  // Only the first prompt is awaited. The later rows go out in one burst and stay in the
  // terminal's input queue until the program reads them, so callers must wait for their own text
  // afterwards. A failed assertion leaves only this helper, not the test.
  ASSERT_TRUE(s.WaitFor("Hit ENTER to continue"));
  s.Type("\r");
  s.Type("m\r");
  s.Type("r\r");
  s.Type("i\r");
  s.Type("\r");
  s.Type("1 .\r");
  for (const auto& o : options) s.Type(o + "\r");
  s.Type("g\r");
}

struct GsBox {
  // Stays false unless Ghostscript ran without error and all four numbers were read; the
  // coordinates mean nothing before that.
  bool ok = false;
  int left = 0, bottom = 0, right = 0, top = 0;
};

GsBox MeasureWithGhostscript(const fs::path& eps) {
  // The bbox device reports on standard error, hence the redirection into the pipe.
  std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + eps.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  int rc = p ? pclose(p) : -1;
  GsBox box;
  // The exit status alone is not trusted: the word "Error" in the output fails the measurement
  // too. The doubled percent signs match the two literal ones, and the match starts at the first
  // character, so any earlier output also leaves ok false.
  box.ok = rc == 0 && out.find("Error") == std::string::npos &&
           std::sscanf(out.c_str(), "%%%%BoundingBox: %d %d %d %d", &box.left, &box.bottom, &box.right,
                       &box.top) == 4;
  return box;
}

// Takes the left value from the first matching header line: 15 is the length of the prefix, and
// stoi stops at the blank after the number. Gives -1 if there is no such line.
int BoxLeft(const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    if (l.rfind("%%BoundingBox: ", 0) == 0) return std::stoi(l.substr(15));
  return -1;
}

TEST(ScorlasSim, NormalDialogueWritesEpsFilesWithTheKnownFaults) {
  // The SCORE file's size picks the drawing: odd sizes reach left of the margin; size mod 3 picks a font.
  struct File {
    const char* name;
    // The sizes cover each case: 1001, 2002 and 3003 leave 2, 1 and 0 when divided by 3, and only
    // 2002 is even.
    size_t bytes;
    bool reachesLeft;
    // Two of these names stop in mid-word at 28 characters, while NewCenturySchlbk-BoldItalic,
    // with 27, is whole.
    const char* thirdFont;
  } files[] = {
      {"SONATA.PAG", 1001, true, "%%+ MinionPro-SemiboldItalicCapt"},
      {"etude.Pag", 2002, false, "%%+ NewCenturySchlbk-BoldItalic"},
      {"Z.MUS", 3003, true, "%%+ AdobeGaramondPro-SemiboldIta"},
  };
  WorkFolder wf;
  std::vector<std::string> names;
  for (const File& f : files) {
    wf.Score(f.name, f.bytes);
    names.push_back(f.name);
  }
  wf.List(names);
  const fs::path log = wf.dir() / "keys.log";
  Session s(wf, {{"SCORLAS_SIM_LOG", log.string()}});
  TypeDialogue(s);
  ASSERT_TRUE(s.WaitFor("Print other"));
  EXPECT_NE(s.output().find(" Output: TEST0001.EPS from SONATA.PAG"), std::string::npos);
  EXPECT_NE(s.output().find(" Output: TEST0003.EPS from Z.MUS"), std::string::npos);
  s.Type("\r");
  s.Type("\r");
  EXPECT_EQ(s.WaitExit(), 0);
  // Read after the exit, so the log is complete: the seven rows of TypeDialogue, then the two
  // closing ENTERs, each as a bare carriage return.
  EXPECT_EQ(ReadText(log), "\rm\rr\ri\r\r1 .\rg\r\r\r");

  // Fatal on a mismatch because the loop indexes this list. Output numbers follow the order of the
  // list file, so files[0] belongs to TEST0001.EPS.
  ASSERT_EQ(wf.EpsFiles(), (std::vector<std::string>{"TEST0001.EPS", "TEST0002.EPS", "TEST0003.EPS"}));
  for (int i = 0; i < 3; ++i) {
    const File& f = files[i];
    SCOPED_TRACE(f.name);
    const fs::path eps = wf.dir() / wf.EpsFiles()[i];
    const std::string text = ReadText(eps);
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    const auto lines = Lines(text);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "%!PS-Adobe-2.0 EPSF-2.0");
    EXPECT_EQ(lines[1].rfind("%%Creator: SCORE", 0), 0u);
    EXPECT_EQ(lines[2], "%%Title: " + std::string(f.name) + " ");
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("%%DocumentFonts: (atend)"));
    EXPECT_TRUE(has(" statusdict /setpage known {statusdict begin  792 1224 1 setpage end} if"));
    EXPECT_TRUE(has("/size .0180 def"));
    EXPECT_TRUE(has("/lmar 2100 def"));
    EXPECT_TRUE(has("size dup scale lmar bmar translate"));
    // The trailer names one font on the DocumentFonts line and the others on "%%+" lines.
    auto trailer = std::find(lines.begin(), lines.end(), "%%Trailer");
    ASSERT_NE(trailer, lines.end());
    EXPECT_EQ(trailer[1], "%%DocumentFonts: Times-Roman");
    EXPECT_EQ(trailer[2], "%%+ TimesNewRomanPS-BoldItalicMT");  // 28 characters
    EXPECT_EQ(trailer[3], f.thirdFont);

    // The box's left value is the margin (2100 * .018 = 37.8) whatever the drawing does.
    EXPECT_EQ(BoxLeft(lines), 37);
    // Ghostscript measures the marks really drawn, independently of the header, so the two can be
    // compared.
    GsBox drawn = MeasureWithGhostscript(eps);
    ASSERT_TRUE(drawn.ok) << eps;
    if (f.reachesLeft) {
      EXPECT_LT(drawn.left, 37);  // the bounding-box fault
    } else {
      EXPECT_GE(drawn.left, 37);
    }
  }
}

TEST(ScorlasSim, OptionRowsShapeTheOutputUnderTheGenerationFourName) {
  WorkFolder wf("SCORLAS4.EXE");
  // Has to exist before the program starts, as the trace is expected to report it found.
  std::ofstream(wf.dir() / "pref-4.scr") << "x";
  wf.Score("A.MUS", 10);
  wf.List({"A.MUS"});
  const fs::path trace = wf.dir() / "trace.txt";
  Session s(wf, {{"SCORLAS_SIM_TRACE", trace.string()}});
  // The row "8 b" takes the three rows after it as project, top and bottom. The bad row 6 must not
  // end the dialogue, as the header values traced below come after it.
  TypeDialogue(s, {"2 2", "3 8.27 11.7", "4 1 0.5", "6 300,5", "8 b", "Opus", "0.5", "0.7"});
  ASSERT_TRUE(s.WaitFor("Print other"));
  EXPECT_NE(s.output().find("Bad value for option 6"), std::string::npos);
  s.Type("\r\r");
  EXPECT_EQ(s.WaitExit(), 0);

  const auto lines = Lines(ReadText(wf.dir() / "TEST0001.EPS"));
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_EQ(lines[1], "%%Creator: SCORE 4.20 SCORLAS");
  EXPECT_TRUE(has("/size .0360 def"));
  EXPECT_TRUE(has("/lmar 2000 def"));  // 1 inch = 72 points = 2000 units at .036
  // 0.5 inch = 36 points = 1000 units at .036.
  EXPECT_TRUE(has("/bmar 1000 def"));
  EXPECT_TRUE(MeasureWithGhostscript(wf.dir() / "TEST0001.EPS").ok);
  const std::string t = ReadText(trace);
  EXPECT_NE(t.find("start version=4 name=SCORLAS4.EXE\nprefs pref-4.scr found\n"), std::string::npos);
  EXPECT_NE(t.find("header b project=Opus top=0.5 bottom=0.7\n"), std::string::npos);
}

TEST(ScorlasSim, RefuseShowsCannotOnTheFirstScreen) {
  WorkFolder wf;
  Session s(wf, {{"SCORLAS_SIM_SCENARIO", "refuse"}});
  ASSERT_TRUE(s.WaitFor("Cannot"));
  s.Type("\r");
  EXPECT_EQ(s.WaitExit(), 1);
}

// Scenarios and faults that end in a frozen "not found" or "Cannot" screen after "g", with no output.
TEST(ScorlasSim, FatalScreensAfterGo) {
  struct Case {
    const char* scenario;
    // False leaves out the list file itself; GHOST.MUS is instead listed without a score file.
    // Both fail in the normal scenario.
    bool listFile;
    const char* listed;
    const char* text;
  } cases[] = {
      {"notfound", true, "A.MUS", " File A.MUS not found"},
      {"cannot", true, "A.MUS", " Cannot write TEST0001.EPS"},
      {"normal", true, "GHOST.MUS", " File GHOST.MUS not found"},
      {"normal", false, "A.MUS", " List file i not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scenario) + " " + c.text);
    WorkFolder wf;
    wf.Score("A.MUS", 10);
    if (c.listFile) wf.List({c.listed});
    Session s(wf, {{"SCORLAS_SIM_SCENARIO", c.scenario}});
    TypeDialogue(s);
    EXPECT_TRUE(s.WaitFor(c.text));
    // The keys come first and the program gets time to react, so that still running afterwards
    // shows the screen is frozen rather than waiting for ENTER.
    s.Type("\r\r");
    s.Settle(300ms);
    EXPECT_TRUE(s.Running());
    EXPECT_EQ(s.output().find("Print other"), std::string::npos);
    EXPECT_TRUE(wf.EpsFiles().empty());
  }
}

TEST(ScorlasSim, ErrorWaitsForAKeyThenAsksUnitAndGoesOnAfterYes) {
  WorkFolder wf;
  wf.Score("A.MUS", 10);
  wf.List({"A.MUS"});
  Session s(wf, {{"SCORLAS_SIM_SCENARIO", "error"}});
  TypeDialogue(s);
  ASSERT_TRUE(s.WaitFor("Press any key"));
  EXPECT_NE(s.output().find("Error 21 writing TEST0001.EPS"), std::string::npos);
  // Without a key the UNIT question must not appear; the ENTER that follows brings it up.
  EXPECT_EQ(s.Settle(200ms).find("UNIT"), std::string::npos);
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor("UNIT"));
  s.Type("y\r\r");
  ASSERT_TRUE(s.WaitFor("Print other"));
  EXPECT_EQ(wf.EpsFiles(), std::vector<std::string>{"TEST0001.EPS"});
}

TEST(ScorlasSim, StallShowsNothingAfterGoAndOutlivesSigterm) {
  WorkFolder wf;
  wf.Score("A.MUS", 10);
  wf.List({"A.MUS"});
  Session s(wf, {{"SCORLAS_SIM_SCENARIO", "stall"}, {"SCORLAS_SIM_IGNORE_TERM", "1"}});
  TypeDialogue(s);
  ASSERT_TRUE(s.WaitFor("or g to go:"));
  // Drains them here, so that the next Settle sees only what the two ENTERs cause, which must be
  // nothing.
  s.Settle(300ms);  // the echoes of the typed rows
  s.Type("\r\r");
  EXPECT_EQ(s.Settle(700ms), "");
  kill(s.pid(), SIGTERM);
  // Gives the signal time to act before the check; the Session destructor ends the child later.
  s.Settle(200ms);
  EXPECT_TRUE(s.Running());
  EXPECT_TRUE(wf.EpsFiles().empty());
}

TEST(ScorlasSim, EarlyExitEndsRightAfterGo) {
  WorkFolder wf;
  wf.Score("A.MUS", 10);
  wf.List({"A.MUS"});
  Session s(wf, {{"SCORLAS_SIM_SCENARIO", "early-exit"}});
  TypeDialogue(s);
  // Differs from the 1 of the refuse scenario and from the 126 and 127 of a failed start.
  EXPECT_EQ(s.WaitExit(), 3);
  EXPECT_EQ(s.output().find("Output"), std::string::npos);
  EXPECT_TRUE(wf.EpsFiles().empty());
}

TEST(ScorlasSim, SlowKeepsTheBottomRowMovingWhileItWorks) {
  WorkFolder wf;
  wf.Score("A.MUS", 10);
  wf.List({"A.MUS"});
  Session s(wf, {{"SCORLAS_SIM_SCENARIO", "slow"}});
  TypeDialogue(s);
  ASSERT_TRUE(s.WaitFor("Working on A.MUS  0.4 s"));
  // Checked in the middle of the work: the progress row is up but no output file exists yet.
  EXPECT_TRUE(wf.EpsFiles().empty());
  ASSERT_TRUE(s.WaitFor("Print other"));
  EXPECT_EQ(wf.EpsFiles(), std::vector<std::string>{"TEST0001.EPS"});
}

TEST(ScorlasSim, ManyFilesAllConverted) {
  WorkFolder wf;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    names.push_back("S" + std::to_string(i) + ".MUS");
    wf.Score(names.back(), 100 + i);
  }
  wf.List(names);
  Session s(wf, {{"SCORLAS_SIM_SCENARIO", "many"}});
  TypeDialogue(s);
  // Three hundred files get a longer limit than the default ten seconds.
  ASSERT_TRUE(s.WaitFor("Print other", 60s));
  // Scores count from 0 and outputs from 1, so S299.MUS is the 300th.
  EXPECT_NE(s.output().find(" Output: TEST0300.EPS from S299.MUS"), std::string::npos);
  EXPECT_EQ(wf.EpsFiles().size(), 300u);
}

}  // namespace
