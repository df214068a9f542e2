// scorlas-sim: a stand-in for SCORE's console converter SCORLAS, used by the tests.
//
// It runs in a terminal (a pseudo-terminal in the tests), draws 80 x 25 screens with escape sequences,
// reads raw key bytes, takes the menu answers and option rows that Tarmek32 types, reads the list file,
// and writes one EPS file per listed SCORE file, carrying the known faults of SCORLAS's output. The
// screens, scenarios, environment variables, key log and the rule that shapes each drawing are described
// in README.md beside this file; keep the two in step.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------------------
// Terminal

termios g_savedTerm{};
// True only while raw mode is in force, which also means g_savedTerm holds real settings. Both
// restore paths test it, so a zeroed g_savedTerm is never applied to the terminal.
bool g_rawMode = false;

// Finish calls this, and std::exit then runs it again through atexit; clearing the flag makes the
// second call do nothing.
void RestoreTerminal() {
  if (g_rawMode) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerm);
    g_rawMode = false;
  }
}

// _exit skips the atexit handlers, so the terminal is put back here. Only calls that POSIX allows
// inside a signal handler belong in this function. The status follows the shell's custom: SIGTERM,
// 15, gives 143.
extern "C" void OnFatalSignal(int sig) {
  if (g_rawMode) tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerm);
  _exit(128 + sig);
}

// When stdin is not a terminal nothing changes and keys are read from it as they come. In raw mode
// the terminal neither echoes nor edits lines, so Keys::Line does both, and Ctrl-C arrives as byte
// 3 instead of raising SIGINT.
void EnterRawMode() {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_savedTerm) != 0) return;
  termios raw = g_savedTerm;
  cfmakeraw(&raw);
  // A read blocks until one byte is there and has no timeout, so Keys::Byte can take a read of
  // zero bytes as the end of input and not as an idle moment.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_rawMode = true;
}

// Serves the screen, the key log and the trace. It goes on after a short write and gives up
// silently on an error, so callers can't tell whether everything was written.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; nothing more to show
    data += n;
    size -= static_cast<size_t>(n);
  }
}

constexpr int kRows = 25;
constexpr int kCols = 80;

// Collects the escape sequences of one screen update and writes them in one go.
class Screen {
 public:
  void Clear() { buf_ += "\x1b[2J\x1b[H"; }

  // Clears the row from `col` on and writes `text` there, cut so that it never reaches column 80 of the
  // bottom row (which would scroll the screen).
  void Put(int row, int col, const std::string& text) {
    // Columns count from 1: row 5, column 4 leaves 80 - 4 + 1 = 77, while row 25, column 1 leaves
    // 79. The max below keeps a negative room from turning into a huge size_t.
    int room = kCols - col + 1 - (row == kRows ? 1 : 0);
    buf_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H\x1b[K";
    buf_ += text.substr(0, static_cast<size_t>(std::max(0, room)));
  }

  // Moves without erasing, unlike Put, so a prompt's text survives when the cursor is placed after
  // it.
  void Cursor(int row, int col) {
    buf_ += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
  }

  void Raw(const std::string& s) { buf_ += s; }

  void Flush() {
    WriteAll(STDOUT_FILENO, buf_.data(), buf_.size());
    buf_.clear();
  }

 private:
  std::string buf_;
};

// ---------------------------------------------------------------------------------------------------
// Configuration and trace

struct Config {
  std::string scenario = "normal";
  // Milliseconds that Wait spends on each listed file; 0 skips the wait.
  int delayMs = 100;
  int pages = 1;  // EPS files written for each listed SCORE file
  bool ignoreTerm = false;
  // -1 means no key log. An open log stays open until the process ends.
  int logFd = -1;
  std::string tracePath;
  // 3 or 4, taken from the program's own file name; it picks the banner, the EPS creator line and
  // the preferences file looked for.
  int version = 3;
  std::string programName;
  bool dosNames = false;  // run as a DOS program: 8.3 names in ASCII only
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A DOS 8.3 name in ASCII: up to eight characters, optionally a point and up to three.
bool IsDosName(const std::string& name) {
  // Applied to each side of the first point. An empty part fails, so "NAME." and ".MUS" are
  // refused, and since a point is not in the allowed set, "A.B.C" fails on its second part "B.C".
  auto part = [](const std::string& p, size_t longest) {
    if (p.empty() || p.size() > longest) return false;
    for (unsigned char c : p)
      if (!std::isalnum(c) && std::string("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) == std::string::npos)
        return false;
    return true;
  };
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return part(name, 8);
  return part(name.substr(0, dot), 8) && part(name.substr(dot + 1), 3);
}

// Takes every byte up to the blank as white space, which also removes the CR that a CRLF list file
// leaves on each line. The unsigned casts keep bytes from 0x80 up, as in UTF-8 names, from
// counting as negative and being cut.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// True when a file of `name` lies in the current folder, letter case ignored.
bool InCurrentFolder(const std::string& name) {
  // With the error code, a folder that can't be opened gives an empty range, and so the answer
  // false.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(".", ec))
    if (Lower(e.path().filename().string()) == Lower(name)) return true;
  return false;
}

// The order of the steps matters: the scenario is settled first, then it sets its delay, and only
// then may SCORLAS_SIM_DELAY_MS override that. With "slow" and a delay of 50 the result is 50, not
// 1500.
Config ReadConfig(const char* argv0) {
  Config c;
  if (const char* s = std::getenv("SCORLAS_SIM_SCENARIO"); s && *s) c.scenario = s;
  // The scenario only for the run that has this SCORE file in its folder; every other run is normal.
  if (const char* s = std::getenv("SCORLAS_SIM_SCENARIO_FILE"); s && *s && !InCurrentFolder(s))
    c.scenario = "normal";
  if (c.scenario == "slow") c.delayMs = 1500;
  if (c.scenario == "many") c.delayMs = 0;
  if (const char* s = std::getenv("SCORLAS_SIM_DELAY_MS"); s && *s) c.delayMs = std::max(0, std::atoi(s));
  if (const char* s = std::getenv("SCORLAS_SIM_IGNORE_TERM"); s && std::string(s) == "1") c.ignoreTerm = true;
  // Text that is not a number reads as 0 and becomes 1; 500 becomes 99.
  if (const char* s = std::getenv("SCORLAS_SIM_PAGES"); s && *s) c.pages = std::clamp(std::atoi(s), 1, 99);
  // Appending lets several runs share one log. A failed open returns -1, which is the same as
  // having no log.
  if (const char* s = std::getenv("SCORLAS_SIM_LOG"); s && *s)
    c.logFd = open(s, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (const char* s = std::getenv("SCORLAS_SIM_TRACE"); s && *s) c.tracePath = s;
  if (const char* s = std::getenv("SCORLAS_SIM_DOS_NAMES"); s && std::string(s) == "1") c.dosNames = true;
  c.programName = fs::path(argv0 ? argv0 : "scorlas").filename().string();
  // rfind from position 0 is a test for a prefix: "SCORLAS4.EXE" gives 4, and any other name gives
  // 3.
  c.version = Lower(c.programName).rfind("scorlas4", 0) == 0 ? 4 : 3;
  return c;
}

// Opens, appends and closes for each line, so a test can read a step as soon as it is traced and
// the lines stay even if the process is killed later. An empty path turns tracing off.
class Trace {
 public:
  explicit Trace(std::string path) : path_(std::move(path)) {}
  void Line(const std::string& text) const {
    if (path_.empty()) return;
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::string l = text + "\n";
    WriteAll(fd, l.data(), l.size());
    close(fd);
  }

 private:
  std::string path_;
};

// ---------------------------------------------------------------------------------------------------
// Keys

class Keys {
 public:
  Keys(int logFd, Screen& screen) : logFd_(logFd), screen_(screen) {}

  // One byte from the terminal, logged as received; -1 at end of input.
  int Byte() {
    for (;;) {
      unsigned char c;
      ssize_t n = read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      // Covers the end of input as well as read errors, such as those after the terminal has hung
      // up.
      if (n != 1) return -1;
      if (logFd_ >= 0) WriteAll(logFd_, reinterpret_cast<const char*>(&c), 1);
      return c;
    }
  }

  // A line ended by CR or LF (an LF right after a CR belongs to the same Enter), echoed as typed.
  std::optional<std::string> Line() {
    std::string s;
    for (;;) {
      int c = Byte();
      if (c < 0) return std::nullopt;
      // For "m\r\n" the CR ends the line and the LF is still unread. The next call drops it here;
      // otherwise it would count as an empty answer to the next prompt. Any other byte clears the
      // flag, so a later LF on its own is an Enter again.
      bool skip = skipLf_ && c == '\n';
      skipLf_ = false;
      if (skip) continue;
      if (c == '\r' || c == '\n') {
        skipLf_ = c == '\r';
        return s;
      }
      // Takes both backspace and delete. The echo steps back, overwrites the character with a
      // blank and steps back again; on an empty line nothing is echoed, so the prompt is not
      // eaten.
      if (c == 8 || c == 127) {
        if (!s.empty()) {
          s.pop_back();
          screen_.Raw("\b \b");
        }
      } else if (c >= 32) {
        s.push_back(static_cast<char>(c));
        screen_.Raw(std::string(1, static_cast<char>(c)));
      }
      screen_.Flush();
    }
  }

  // Any single key; a LF that completes a previous CR is passed over.
  int AnyKey() {
    // Shares skipLf_ with Line, so the LF of an earlier Enter does not pass for the key waited
    // for. The end of input comes back as -1.
    for (;;) {
      int c = Byte();
      bool skip = skipLf_ && c == '\n';
      skipLf_ = c == '\r';
      if (!skip) return c;
    }
  }

 private:
  int logFd_;
  Screen& screen_;
  bool skipLf_ = false;
};

// ---------------------------------------------------------------------------------------------------
// Options typed on the options screen

struct Options {
  std::string dest = ".";
  double size = 1.0;
  // The size as typed, for the options screen and the options comment in the EPS; the arithmetic
  // uses `size`. ApplyOption sets the two together.
  std::string sizeText = "1";
  std::string paper = "ltr";
  // While false, WriteEps uses its default margins and the screen shows "default". The vertical
  // offset has its own flag because option 4 also accepts a horizontal value alone.
  bool haveOffsets = false;
  double offH = 0, offV = 0;
  bool haveOffV = false;
  bool freeze = false;
  int dpi = 300;
  int lineWidth = 1;
  char header = 'n';  // n none, h header, f footer, b both
  std::string project, fromTop, fromBottom;
  bool rotate = false, mirror = false, setStroke = false;
};

std::optional<double> ReadDecimal(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);  // "C" locale: a point is the decimal separator
  // The whole text must be used up, so "0.9in" and "1,5" are refused, as are "inf" and "nan",
  // which strtod itself would accept.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int> ReadDigits(const std::string& s, int max) {
  // The limit of four digits keeps std::stoi from throwing on a long number. Signs and blanks are
  // refused, and leading zeros pass: "0600" is 600.
  if (s.empty() || s.size() > 4 || !std::all_of(s.begin(), s.end(), ::isdigit)) return std::nullopt;
  int v = std::stoi(s);
  if (v < 1 || v > max) return std::nullopt;
  return v;
}

std::optional<bool> ReadYesNo(const std::string& s) {
  // Only the single letter counts, in either case; "yes" is refused.
  std::string l = Lower(s);
  if (l == "y") return true;
  if (l == "n") return false;
  return std::nullopt;
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

// Applies "N value" to the options; false when the value cannot be read (the option stays as it was).
bool ApplyOption(Options& o, int number, const std::string& value) {
  std::vector<std::string> w = Words(value);
  switch (number) {
    case 1:
      if (value.empty()) return false;
      o.dest = value;
      return true;
    case 2: {
      auto v = ReadDecimal(value);
      // Zero must be refused, since WriteEps divides by a scale that is made from the size.
      if (!v || *v <= 0 || *v > 10) return false;
      o.size = *v;
      o.sizeText = value;
      return true;
    }
    case 3: {
      std::string l = Lower(value);
      if (l == "ltr" || l == "leg" || l == "ldg") {
        o.paper = l;
        return true;
      }
      // Both words must be numbers, but they are kept as text, because the paper is only shown and
      // recorded, never calculated with.
      if (w.size() == 2 && ReadDecimal(w[0]) && ReadDecimal(w[1])) {
        o.paper = w[0] + " " + w[1];
        return true;
      }
      return false;
    }
    case 4: {
      if (w.empty() || w.size() > 2) return false;
      auto h = ReadDecimal(w[0]);
      std::optional<double> v;
      // Both numbers are read before anything is stored, so "0.5 x" fails and leaves the earlier
      // offsets whole.
      if (w.size() == 2 && !(v = ReadDecimal(w[1]))) return false;
      if (!h) return false;
      o.haveOffsets = true;
      o.offH = *h;
      if (v) {
        o.offV = *v;
        o.haveOffV = true;
      }
      return true;
    }
    case 6: {
      auto v = ReadDigits(value, 9999);
      if (!v) return false;
      o.dpi = *v;
      return true;
    }
    case 7: {
      auto v = ReadDigits(value, 99);
      if (!v) return false;
      o.lineWidth = *v;
      return true;
    }
    case 5:
    case 9:
    case 10:
    case 11: {
      auto v = ReadYesNo(value);
      if (!v) return false;
      // The four yes/no options share one path; 11 is what remains once 5, 9 and 10 are ruled out,
      // so a new case label above needs its own branch here.
      bool& target = number == 5 ? o.freeze : number == 9 ? o.rotate : number == 10 ? o.mirror : o.setStroke;
      target = *v;
      return true;
    }
    default:
      // Number 8 would end here, but OptionsScreen sends it to HeaderOption, as it asks further
      // questions.
      return false;
  }
}

std::string YN(bool b) { return b ? "y" : "n"; }

std::string HeaderText(const Options& o) {
  switch (o.header) {
    case 'h': return "header, project '" + o.project + "', from top " + o.fromTop;
    case 'f': return "footer, project '" + o.project + "', from bottom " + o.fromBottom;
    case 'b': return "both, project '" + o.project + "', top " + o.fromTop + ", bottom " + o.fromBottom;
    default: return "none";
  }
}

std::string OffsetsText(const Options& o) {
  if (!o.haveOffsets) return "default";
  std::ostringstream s;
  // Prints the parsed number and not the typed text, so "0.50" appears as 0.5.
  s << o.offH;
  if (o.haveOffV) s << " " << o.offV;
  return s.str();
}

// ---------------------------------------------------------------------------------------------------
// EPS output

constexpr const char* kLedgerLine = " statusdict /setpage known {statusdict begin  792 1224 1 setpage end} if";

// Makes a PostScript string literal. Parentheses and backslashes are escaped, as they could end or
// unbalance it, and control bytes become question marks. The limit of 40 applies to the input, so
// escapes can make the result longer.
std::string PsString(const std::string& s) {
  std::string r = "(";
  for (char c : s.substr(0, 40)) {
    if (c == '(' || c == ')' || c == '\\') r += '\\';
    r += (static_cast<unsigned char>(c) < 32) ? '?' : c;
  }
  return r + ")";
}

// The trailer fonts of a file, chosen by its SCORE file's size.
std::vector<std::string> FontsFor(std::uintmax_t n) {
  // The first two fonts are the same for every file and the third varies: 1200 is divisible by 3
  // and gets the AdobeGaramondPro name, 1301 leaves 2 and gets the MinionPro name.
  std::vector<std::string> f = {"Times-Roman", "TimesNewRomanPS-BoldItalicMT"};
  switch (n % 3) {
    case 0: f.push_back("AdobeGaramondPro-SemiboldIta"); break;
    case 1: f.push_back("NewCenturySchlbk-BoldItalic"); break;
    default: f.push_back("MinionPro-SemiboldItalicCapt"); break;
  }
  return f;
}

// Smallest drawing x in SCORE units: negative (left of the margin) for an odd size.
long MinX(std::uintmax_t n) {
  // k runs from 1 to 40. For n = 1301, n % 40 is 21, so k is 22 and the odd size gives -1100; n =
  // 1200 gives k = 1 and +50.
  long k = 1 + static_cast<long>(n % 40);
  return (n % 2 == 1) ? -50 * k : 50 * k;
}

struct EpsResult {
  bool ok = false;
  long minx = 0;
};

EpsResult WriteEps(const fs::path& path, const std::string& title, std::uintmax_t n, const Options& o,
                   int version) {
  // The scale as written is the scale used for every number below.
  char sizeBuf[32];
  // Rounding to four decimals and reading the text back keeps the geometry in step with the /size
  // line: size 0.9 gives "0.0162", written as ".0162", and 0.0162 is then used throughout.
  std::snprintf(sizeBuf, sizeof sizeBuf, "%.4f", 0.018 * o.size);
  std::string sizeText = sizeBuf;
  if (sizeText.rfind("0.", 0) == 0) sizeText.erase(0, 1);
  const double scale = std::strtod(sizeText.c_str(), nullptr);
  // Inches become points (times 72) and then drawing units (divided by the scale): 0.5 inch at
  // scale 0.018 is 36 / 0.018 = 2000 units.
  const long lmar = o.haveOffsets ? std::lround(o.offH * 72 / scale) : 2100;
  const long bmar = o.haveOffV ? std::lround(o.offV * 72 / scale) : 2000;

  const long minx = MinX(n);
  // Staves never start left of the margin; with a negative minx only the brace reaches there.
  const long xs = std::max(minx, 0L);
  const long xe = 26000;
  const int staves = 1 + static_cast<int>(n % 4);
  const long ymin = 36000 - (staves - 1) * 4000L;
  const long ymax = 38000;  // above the top staff and its title text
  // Pixels become points, at most one: width 1 at 300 dpi is 0.24 pt, which at scale 0.018 is 13
  // drawing units. The lower limit of 1 on the next line keeps the width from rounding to 0.
  const double lwPt = std::min(1.0, o.lineWidth * 72.0 / o.dpi);
  const long lw = std::max(1L, std::lround(lwPt / scale));

  // The left edge comes from the margin alone and ignores minx, so an odd size draws outside its
  // own box. With the default margin at scale 0.018, L is 37, while a minx of -1100 starts the
  // brace at 18 points. The other three edges allow for the line width and are rounded outward
  // with a point to spare.
  const long L = static_cast<long>(std::trunc(lmar * scale));
  const long B = static_cast<long>(std::floor(scale * (bmar + ymin) - lwPt)) - 1;
  const long R = static_cast<long>(std::ceil(scale * (lmar + xe) + lwPt)) + 1;
  const long T = static_cast<long>(std::ceil(scale * (bmar + ymax) + lwPt)) + 1;

  const std::vector<std::string> fonts = FontsFor(n);
  std::vector<std::string> lines;
  auto add = [&](std::string l) { lines.push_back(std::move(l)); };
  auto pt = [&](long x, long y, const char* op) { add(std::to_string(x) + " " + std::to_string(y) + " " + op); };

  add("%!PS-Adobe-2.0 EPSF-2.0");
  add(version == 4 ? "%%Creator: SCORE 4.20 SCORLAS" : "%%Creator: SCORE 3.11 SCORLAS");
  add("%%Title: " + title + " ");
  add("%%BoundingBox: " + std::to_string(L) + " " + std::to_string(B) + " " + std::to_string(R) + " " +
      std::to_string(T));
  // Promises the font list at the end of the file, so the trailer below must supply it.
  add("%%DocumentFonts: (atend)");
  add("%%EndComments");
  add(kLedgerLine);
  add("/size " + sizeText + " def");
  add("/lmar " + std::to_string(lmar) + " def");
  add("/bmar " + std::to_string(bmar) + " def");
  // Paper, freeze, header/footer, rotate, mirror and setstroke leave no other mark in the EPS;
  // they do not change the drawing.
  add("% scorlas options: destination " + o.dest + "; size " + o.sizeText + "; paper " + o.paper +
      "; offsets " + OffsetsText(o) + "; freeze " + YN(o.freeze) + "; resolution " + std::to_string(o.dpi) +
      "; line width " + std::to_string(o.lineWidth) + "; header/footer " + HeaderText(o) + "; rotate " +
      YN(o.rotate) + "; mirror " + YN(o.mirror) + "; setstroke " + YN(o.setStroke) + ";");
  // Paired with the restore before showpage, so the definitions, fonts and scaling in between are
  // undone.
  add("save");
  add("/m {moveto} bind def");
  add("/l {lineto} bind def");
  // Looks the font up first: when it is known, the two pops drop its status and size and leave the
  // name for findfont; when it is not, the name is dropped and Times-Roman is taken instead.
  add("/ff {dup /Font resourcestatus {pop pop findfont} {pop /Times-Roman findfont} ifelse} bind def");
  for (size_t i = 0; i < fonts.size(); ++i)
    add("/F" + std::to_string(i + 1) + " /" + fonts[i] + " ff 600 scalefont def");
  // Scaling comes before the move, so lmar and bmar are in drawing units; the division by the
  // scale above relies on this order.
  add("size dup scale lmar bmar translate");
  add("0 setlinecap " + std::to_string(lw) + " setlinewidth");
  add("newpath");
  for (int s = 0; s < staves; ++s) {
    long base = 36000 - s * 4000L;
    for (int j = 0; j < 5; ++j) {
      pt(xs, base + j * 180, "m");
      pt(xe, base + j * 180, "l");
    }
    for (int b = 0; b <= 4; ++b) {
      // The first four bar lines are 6000 apart, and the fifth closes the staff at its right end.
      long x = b == 4 ? xe : xs + 500 + b * 6000L;
      pt(x, base, "m");
      pt(x, base + 720, "l");
    }
  }
  if (minx < 0) {  // a brace reaching into the left margin
    pt(minx, 36360, "m");
    pt(0, 36360, "l");
  }
  add("stroke");
  pt(xs + 500, 37120, "m");
  add("F1 setfont " + PsString(title) + " show");
  // Prints a number in each remaining font, so every font named in the trailer is really used by
  // the drawing.
  for (size_t i = 1; i < fonts.size(); ++i) {
    pt(xs + 500 + static_cast<long>(i) * 7000, 37120, "m");
    add("F" + std::to_string(i + 1) + " setfont (" + std::to_string(i) + ") show");
  }
  add("restore");
  add("showpage");
  add("%%Trailer");
  add("%%DocumentFonts: " + fonts[0]);
  for (size_t i = 1; i < fonts.size(); ++i) add("%%+ " + fonts[i]);
  add("%%EOF");

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& l : lines) out << l << "\r\n";
  out.close();
  // The stream is tested after close, so a failure in the last flush, such as a full disk, counts
  // too. A destination that can't be opened also ends here with ok false.
  return {static_cast<bool>(out), minx};
}

// ---------------------------------------------------------------------------------------------------
// The program

std::optional<fs::path> FindInFolder(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  // The exact name wins over one that differs in letter case. Without an exact match the first one
  // in directory order is taken, and folders are passed over.
  if (fs::is_regular_file(folder / name, ec)) return folder / name;
  std::string want = Lower(name);
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (Lower(e.path().filename().string()) == want && e.is_regular_file(ec)) return e.path();
  return std::nullopt;
}

// Plays one session: the opening screen, then rounds of menus, list file, options and conversion
// until the user declines another. The options and the output numbering carry over from round to
// round. Methods add to screen_, and nothing shows until a flush, which Prompt, Status, Freeze and
// Finish do.
class Sim {
 public:
  explicit Sim(Config cfg) : cfg_(std::move(cfg)), trace_(cfg_.tracePath), keys_(cfg_.logFd, screen_) {}

  int Run() {
    trace_.Line("start version=" + std::to_string(cfg_.version) + " name=" + cfg_.programName);
    const std::string prefs = cfg_.version == 4 ? "pref-4.scr" : "pref.scr";
    const bool havePrefs = FindInFolder(".", prefs).has_value();
    trace_.Line("prefs " + prefs + (havePrefs ? " found" : " missing"));

    if (cfg_.scenario == "flood") Flood();
    Frame("");
    screen_.Put(4, 2, "SCORE EPS converter, stand-in for the tests");
    screen_.Put(6, 2, "Preferences: " + (havePrefs ? prefs : std::string("(none)")));
    if (cfg_.scenario == "refuse") {
      screen_.Put(8, 1, " Cannot start: this copy of SCORLAS is not set up for this folder");
      screen_.Cursor(8, 68);
      screen_.Flush();
      keys_.AnyKey();
      Finish(1);
    }
    Prompt(8, " Hit ENTER to continue");
    // As everywhere a line is needed, the end of input leaves the program inside this call.
    NeedLine();

    for (;;) {
      MainMenu();
      MakeMenu();
      std::vector<std::string> names = ReadList();
      OptionsScreen();
      Convert(names);
      Prompt(24, " Print other files (Y/N)? ");
      if (Lower(Trim(NeedLine())) == "y") continue;
      Prompt(24, " Hit ENTER to leave SCORLAS");
      NeedLine();
      Finish(0);
    }
  }

 private:
  // The one way out apart from signals. 0 is a normal end, 1 a refused start, 2 the printer
  // question not answered with y, 3 the early-exit scenario and 4 the end of input. std::exit does
  // not destroy the Sim in main, so nothing may depend on its destructor.
  [[noreturn]] void Finish(int status) {
    trace_.Line("exit " + std::to_string(status));
    screen_.Flush();
    RestoreTerminal();
    std::exit(status);
  }

  // Shows nothing new from here on; keys are still read and logged.
  [[noreturn]] void Freeze(bool forever) {
    screen_.Flush();
    // Reading on keeps the key log complete. Once input ends, the program leaves with status 4, or
    // with `forever` sleeps until a signal ends it.
    while (keys_.Byte() >= 0) {
    }
    if (!forever) Finish(4);
    for (;;) pause();
  }

  // Asks the terminal for the cursor position over and over and never reads the answers nor any key,
  // as a DOS emulator gone wrong does; only a signal ends it.
  [[noreturn]] void Flood() {
    trace_.Line("flood");
    std::string queries;
    for (int i = 0; i < 256; ++i) queries += "\x1b[6n";
    for (;;) WriteAll(STDOUT_FILENO, queries.data(), queries.size());
  }

  std::string NeedLine() {
    std::optional<std::string> l = keys_.Line();
    if (!l) Finish(4);
    return *l;
  }

  void Frame(const std::string& heading) {
    screen_.Clear();
    screen_.Put(1, 1, std::string(" SCORLAS ") + (cfg_.version == 4 ? "4.20" : "3.11") + " for SCORE");
    screen_.Put(2, 1, std::string(79, '-'));
    if (!heading.empty()) screen_.Put(3, 2, heading);
  }

  void Prompt(int row, const std::string& text) {
    screen_.Put(row, 1, text);
    // The text starts in column 1, so this leaves one blank after it: " Choice:" fills columns 1
    // to 8 and the cursor goes to 10.
    screen_.Cursor(row, static_cast<int>(text.size()) + 2);
    screen_.Flush();
  }

  void MainMenu() {
    std::string note;
    for (;;) {
      Frame("Main menu");
      screen_.Put(5, 4, "m  Make EPS files");
      screen_.Put(6, 4, "q  Quit");
      screen_.Put(20, 2, note);
      Prompt(22, " Choice:");
      std::string c = Lower(Trim(NeedLine()));
      if (c == "m") return;
      if (c == "q") Finish(0);
      note = "Unknown choice: " + c;
    }
  }

  void MakeMenu() {
    std::string note;
    for (;;) {
      Frame("Make EPS files");
      screen_.Put(5, 4, "r  Read the file names from a list file");
      screen_.Put(20, 2, note);
      Prompt(22, " Choice:");
      std::string c = Lower(Trim(NeedLine()));
      if (c == "r") return;
      note = "Unknown choice: " + c;
    }
  }

  std::vector<std::string> ReadList() {
    Frame("Make EPS files");
    Prompt(22, " Name of list file:");
    const std::string name = Trim(NeedLine());
    std::vector<std::string> names;
    std::optional<fs::path> path = name.empty() ? std::nullopt : FindInFolder(".", name);
    std::ifstream in;
    if (path) in.open(*path, std::ios::binary);
    // Also true for an empty name. Freeze does not return, so below this block the stream is open.
    if (!in.is_open()) {
      trace_.Line("list " + name + " missing");
      screen_.Put(22, 1, " List file " + name + " not found");
      Freeze(false);
    }
    for (std::string line; std::getline(in, line);) {
      line = Trim(line);
      if (line.empty()) continue;
      if (cfg_.dosNames) {  // a DOS program reads the name as one word
        names.push_back(line.substr(0, line.find_first_of(" \t")));
        continue;
      }
      // Cuts the last word off the line: "MY SONG.MUS 1" gives "MY SONG.MUS", where the DOS branch
      // above gives "MY". A name that contains blanks therefore needs a further word after it.
      size_t blank = line.find_last_of(" \t");
      names.push_back(blank == std::string::npos ? line : Trim(line.substr(0, blank)));
    }
    trace_.Line("list " + name + " entries=" + std::to_string(names.size()));
    Frame("List file " + name + ": " + std::to_string(names.size()) + " entries");
    // Shows at most 15 names, in rows 5 to 19, clear of the prompt; the rest are still converted.
    for (size_t i = 0; i < names.size() && i < 15; ++i) screen_.Put(5 + static_cast<int>(i), 4, names[i]);
    Prompt(22, " Hit ENTER to go on");
    NeedLine();
    return names;
  }

  void DrawOptions(const std::string& note) {
    Frame("Print options");
    const Options& o = opts_;
    // A row's position is its option number, so the order must match the cases in ApplyOption and
    // the 8 in OptionsScreen.
    std::vector<std::pair<std::string, std::string>> rows = {
        {"Destination folder", o.dest},   {"Size", o.sizeText},
        {"Paper", o.paper},               {"Offsets (inches)", OffsetsText(o)},
        {"Freeze offsets", YN(o.freeze)}, {"Resolution (dpi)", std::to_string(o.dpi)},
        {"Line width (pixels)", std::to_string(o.lineWidth)},
        {"Header/footer", HeaderText(o)}, {"Rotate", YN(o.rotate)},
        {"Mirror", YN(o.mirror)},         {"Setstroke", YN(o.setStroke)}};
    for (size_t i = 0; i < rows.size(); ++i) {
      char label[64];
      std::snprintf(label, sizeof label, "%2zu  %-22s", i + 1, rows[i].first.c_str());
      screen_.Put(5 + static_cast<int>(i), 2, std::string(label) + rows[i].second);
    }
    screen_.Put(20, 2, note);
    Prompt(22, " Option number and value, or g to go:");
  }

  void OptionsScreen() {
    std::string note;
    for (;;) {
      DrawOptions(note);
      note.clear();
      std::string line = Trim(NeedLine());
      if (Lower(line) == "g") {
        trace_.Line("go");
        return;
      }
      if (line.empty()) continue;
      // Traced before it is checked, so refused options appear in the trace as well.
      trace_.Line("option " + line);
      size_t blank = line.find(' ');
      std::string head = line.substr(0, blank);
      std::string value = blank == std::string::npos ? "" : Trim(line.substr(blank + 1));
      // "6 600" splits into head "6" and value "600". The limit of 99 is only for reading; numbers
      // from 12 up are refused below.
      auto number = ReadDigits(head, 99);
      if (!number) {
        note = "Unknown option " + head;
      } else if (*number == 8) {
        HeaderOption(value, note);
      } else if (*number > 11) {
        note = "Unknown option " + head;
      } else if (!ApplyOption(opts_, *number, value)) {
        note = "Bad value for option " + head;
      }
    }
  }

  void HeaderOption(const std::string& value, std::string& note) {
    std::string mode = Lower(value);
    if (mode != "h" && mode != "f" && mode != "b") {
      note = "Bad value for option 8";
      return;
    }
    opts_.header = mode[0];
    Prompt(22, " Project name:");
    opts_.project = NeedLine();
    // Both distances are cleared first, so changing from h to f does not keep the old top
    // distance.
    opts_.fromTop.clear();
    opts_.fromBottom.clear();
    if (mode != "f") {
      Prompt(22, " Distance from top (inches):");
      opts_.fromTop = NeedLine();
    }
    if (mode != "h") {
      Prompt(22, " Distance from bottom (inches):");
      opts_.fromBottom = NeedLine();
    }
    trace_.Line("header " + mode + " project=" + opts_.project + " top=" + opts_.fromTop +
                " bottom=" + opts_.fromBottom);
  }

  std::string NextName() const {
    char buf[32];
    // Gives the name of the next file without using it up; Convert advances counter_ only after a
    // successful write. The first name is TEST0001.EPS.
    std::snprintf(buf, sizeof buf, "TEST%04d.EPS", counter_ + 1);
    return buf;
  }

  void DrawRun() {
    Frame("Converting " + std::to_string(total_) + " files");
    int row = 4;
    for (const std::string& r : rows_) screen_.Put(row++, 1, r);
  }

  void AddRow(const std::string& r) {
    rows_.push_back(r);
    // Nineteen rows from row 4 on end at row 22, which keeps the list off the prompt in row 24 and
    // the status in row 25.
    if (rows_.size() > 19) rows_.pop_front();
    DrawRun();
  }

  void Status(const std::string& text) {
    screen_.Put(kRows, 1, text);
    screen_.Flush();
  }

  void Wait(const std::string& name) {
    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    for (;;) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
      if (ms >= cfg_.delayMs) return;
      char buf[128];
      std::snprintf(buf, sizeof buf, " Working on %s  %.1f s", name.c_str(), ms / 1000.0);
      Status(buf);
      // The last sleep is cut to what is left: a delay of 500 ms sleeps about 200, 200 and 100,
      // with the status redrawn before each.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(200, cfg_.delayMs - ms)));
    }
  }

  void Convert(const std::vector<std::string>& names) {
    const std::string& sc = cfg_.scenario;
    rows_.clear();
    total_ = names.size();
    // These three act before the run screen is drawn, so the options screen is the last one shown.
    if (sc == "early-exit") Finish(3);
    if (sc == "flood-after-g") Flood();
    if (sc == "stall") {
      trace_.Line("stall");
      Freeze(true);
    }
    DrawRun();
    if (sc == "notfound") {
      AddRow(" File " + (names.empty() ? std::string("i") : names[0]) + " not found");
      Freeze(false);
    }
    if (sc == "cannot") {
      AddRow(" Cannot write " + NextName() + ": disk full");
      Freeze(false);
    }
    // The one fault scenario here that can be recovered from: a key and then y lead on to the
    // normal conversion.
    if (sc == "error") {
      screen_.Put(10, 1, " Error 21 writing " + NextName());
      screen_.Put(11, 1, " Press any key to continue");
      screen_.Cursor(11, 28);
      screen_.Flush();
      if (keys_.AnyKey() < 0) Finish(4);
      Prompt(13, " Is the printer UNIT ready (Y/N)?");
      if (Lower(Trim(NeedLine())) != "y") Finish(2);
      DrawRun();
    }
    const fs::path dest = opts_.dest;
    for (const std::string& name : names) {
      Wait(name);
      std::optional<fs::path> src = FindInFolder(".", name);
      // Clears a file that was found, so a long name fails just as a missing one does.
      if (cfg_.dosNames && !IsDosName(name)) src.reset();  // a DOS program cannot open it
      if (!src) {
        trace_.Line("missing " + name);
        AddRow(" File " + name + " not found");
        Freeze(false);
      }
      std::error_code ec;
      std::uintmax_t n = fs::file_size(*src, ec);
      // On failure file_size returns the largest possible value, so 0 is put in its place to shape
      // the drawing.
      if (ec) n = 0;
      // Pages of one file have the same drawing and differ only in number: two names with two
      // pages each give TEST0001 to TEST0004.
      for (int page = 0; page < cfg_.pages; ++page) {
        const std::string out = NextName();
        EpsResult r = WriteEps(dest / out, name, n, opts_, cfg_.version);
        if (!r.ok) {
          AddRow(" Cannot write " + out);
          Freeze(false);
        }
        ++counter_;
        trace_.Line("wrote " + out + " from " + name + " minx=" + std::to_string(r.minx));
        AddRow(" Output: " + out + " from " + name);
        Status(" Converted " + std::to_string(counter_) + " files");
      }
    }
    // Counts listed names, while the status above counts EPS files over all rounds.
    Status(" Job done: " + std::to_string(names.size()) + " files converted");
  }

  // Members are built in this order: cfg_ must come before trace_ and keys_, which are initialised
  // from it, and screen_ before keys_, which keeps a reference to it.
  Config cfg_;
  Trace trace_;
  Screen screen_;
  Keys keys_;
  Options opts_;
  std::deque<std::string> rows_;
  size_t total_ = 0;
  int counter_ = 0;
};

}  // namespace

int main(int, char** argv) {
  Config cfg = ReadConfig(argv[0]);
  EnterRawMode();
  std::atexit(RestoreTerminal);
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  // SIGINT already has its handler and keeps it; the changed action applies to SIGTERM and SIGHUP
  // below, so both are ignored together.
  if (cfg.ignoreTerm) sa.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // Writing to a closed pipe then returns an error, which WriteAll handles, instead of killing the
  // process.
  signal(SIGPIPE, SIG_IGN);
  Sim sim(std::move(cfg));
  return sim.Run();
}
