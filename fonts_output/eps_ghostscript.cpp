#include "fonts_output/eps_ghostscript.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <sstream>
#include <thread>

#include "fonts_output/eps_printing.h"
#include "fonts_output/standard_fonts.h"
#include "fonts_output/type1_lookup.h"
#include "platform/files.h"
#include "platform/search_path.h"
#include "platform/text.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

// Ghostscript's input, the pipe from us: named as a file, it is read in blocks; as "-" (its standard
// input) it is read so much more slowly that a measure takes half as long again.
constexpr const char* kInput = "/dev/stdin";

// Every number of `text` after `from`; stops at the first word that is not one.
std::vector<double> Numbers(const std::string& text, size_t from) {
  std::vector<double> values;
  std::istringstream in(text.substr(from));
  in.imbue(std::locale::classic());
  double v;
  while (in >> v) values.push_back(v);
  return values;
}

std::string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// The EPS placed on a page `page` large, its point (0, 0) at `origin`: the page device's Install
// procedure carries the shift, so that an initgraphics or a page size request in the file (the ledger
// line) keeps it. The file's showpage is taken away and one showpage ends the page, whatever the file
// leaves on the stacks. The page is shown before the restore: the bbox device's box would go with it.
std::string PlacedText(const PreparedEps& eps, double origin_x, double origin_y) {
  std::string text;
  text.reserve(eps.text.size() + 1024);
  text += "<< /Install { " + Number(origin_x) + " " + Number(origin_y) + " translate } >> setpagedevice\n";
  text +=
      "/TarmekEpsState save def\n"
      "/TarmekDictCount countdictstack def\n"
      "/TarmekOpCount count 1 sub def\n"
      "userdict begin\n"
      "/showpage { } def\n"
      "0 setgray 0 setlinecap 1 setlinewidth 0 setlinejoin 10 setmiterlimit [ ] 0 setdash newpath\n"
      "%%BeginDocument: tarmek\n";
  text += eps.text;
  text +=
      "\n%%EndDocument\n"
      "count TarmekOpCount sub { pop } repeat\n"
      "countdictstack TarmekDictCount sub { end } repeat\n"
      "systemdict /showpage get exec\n"
      "TarmekEpsState restore\n";
  return text;
}

std::vector<std::string> BaseArguments(const std::string& device, double width, double height) {
  return {GhostscriptProgram(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-sstdout=%stderr",
          "-sDEVICE=" + device, "-dDEVICEWIDTHPOINTS=" + Number(width), "-dDEVICEHEIGHTPOINTS=" + Number(height),
          "-dFIXEDMEDIA"};
}

// The first line of Ghostscript's messages that tells of an error.
std::string FirstErrorLine(const std::string& messages) {
  std::istringstream in(messages);
  std::string line, first;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty()) continue;
    const size_t at = line.find("Error:");
    if (at != std::string::npos) return line.substr(at);
    if (first.empty() && line.find("%%") != 0) first = line;
  }
  return first;
}

GhostscriptOutcome Run(std::vector<std::string> args, const std::string& input, const ChildLimits& limits,
                       const std::atomic<bool>* cancel) {
  GhostscriptOutcome o;
  if (args.front().empty()) {
    o.error = "Ghostscript (gs) is not installed";
    return o;
  }
  o.child = RunChild(args, input, limits, cancel);
  const ChildResult& c = o.child;
  switch (c.end) {
    case ChildResult::End::kExited:
      o.ok = c.exit_code == 0;
      if (!o.ok) {
        o.error = FirstErrorLine(c.err);
        if (o.error.empty()) o.error = "Ghostscript ended with status " + std::to_string(c.exit_code);
      }
      break;
    case ChildResult::End::kSignalled:
      o.error = c.signal == SIGXCPU ? "Ghostscript did not finish within " +
                                          std::to_string(limits.time_limit_ms / 1000) + " s"
                                    : "Ghostscript ended by signal " + std::to_string(c.signal) + " (" +
                                          strsignal(c.signal) + ")";
      break;
    case ChildResult::End::kTimedOut: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%g", limits.time_limit_ms / 1000.0);
      o.error = std::string("Ghostscript did not finish within ") + buf + " s";
      break;
    }
    case ChildResult::End::kCancelled:
      o.cancelled = true;
      o.error = "cancelled";
      break;
    case ChildResult::End::kNotStarted:
      o.error = "Ghostscript cannot be started: " + std::string(std::strerror(c.start_error));
      break;
  }
  return o;
}

// The page of the bbox measure: the declared box with room around it on every side, as wide as the box
// itself (at least an inch). Without a declared box, a letter page.
PsBox Around(const PsBox& d, double room) {
  return PsBox{std::floor(d.left - room), std::floor(d.bottom - room), std::ceil(d.right + room),
               std::ceil(d.top + room)};
}

PsBox MeasureArea(const PreparedEps& eps) {
  if (!eps.declared) return PsBox{0, 0, 612, 792};
  const PsBox& d = *eps.declared;
  return Around(d, std::max({72.0, std::abs(d.Width()), std::abs(d.Height())}));
}

// Ink within half a point of the measure page's edge on a side.
struct EdgeSides {
  bool left = false, right = false, below = false, above = false;
};
EdgeSides SidesAtEdge(const PsBox& ink, const PsBox& page) {
  constexpr double kEdge = 0.5;
  return EdgeSides{ink.left <= page.left + kEdge, ink.right >= page.right - kEdge, ink.bottom <= page.bottom + kEdge,
                   ink.top >= page.top - kEdge};
}
bool InkAtEdge(const PsBox& ink, const PsBox& page) {
  const EdgeSides e = SidesAtEdge(ink, page);
  return e.left || e.right || e.below || e.above;
}

InkMeasure MeasureInkOn(const PreparedEps& eps, const PsBox& page, const ChildLimits& limits,
                        const std::atomic<bool>* cancel);

}  // namespace

std::optional<PsBox> DeclaredBoundingBox(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.rfind("%%BoundingBox:", 0) != 0) continue;
    const std::vector<double> v = Numbers(line, std::strlen("%%BoundingBox:"));
    if (v.size() >= 4) return PsBox{v[0], v[1], v[2], v[3]};
  }
  return std::nullopt;
}

ChildLimits DefaultGhostscriptLimits() { return ChildLimits{kGhostscriptTimeLimitMs, kGhostscriptMemoryBytes}; }

std::string GhostscriptProgram() {
  static const std::string program = FindOnPath("gs");
  return program;
}

namespace {

// The EPS file's lines with the print job's insertion point (the last "%%DocumentFonts: (atend)" line's
// index + 2; 0 without one) and its embedded-fonts flag (a line contains "FontDirectory").
struct EpsLines {
  std::vector<std::string> lines;
  size_t insertion_point = 0;
  bool embedded_fonts = false;
};

EpsLines ReadEpsLines(const fs::path& file) {
  EpsLines job;
  job.lines = SplitLines(ReadTextFile(file));
  for (size_t i = 0; i < job.lines.size(); ++i) {
    if (job.lines[i].find("%%DocumentFonts: (atend)") != std::string::npos) job.insertion_point = i + 2;
    if (job.lines[i].find("FontDirectory") != std::string::npos) job.embedded_fonts = true;
  }
  return job;
}

}  // namespace

PreparedEps PrepareEps(const fs::path& file, Type1FontCatalogue& fonts, Modal& modal, bool fonts_apart) {
  const EpsLines job = ReadEpsLines(file);
  PreparedEps eps;
  eps.declared = DeclaredBoundingBox(job.lines);
  std::vector<std::string> names;
  std::string font_text;
  if (FindSoftwareFontsInLines(job.lines, names) && !job.embedded_fonts) {
    for (const std::string& name : names) {
      std::string pfa, error;
      const bool installed = IsFontInstalled(name, fonts, modal);
      const std::string pfb = installed ? GetFontFile(name, fonts) : std::string();
      if (fonts_apart && !pfb.empty()) eps.font_files.push_back(pfb);
      else if (!pfb.empty() && PfbToPfa(pfb, pfa, error)) font_text += pfa;
      else if (name.front() != '(') eps.missing_fonts.push_back(name);  // "(atend)" names no font
    }
  }
  const bool with_fonts = !font_text.empty() && job.insertion_point > 0;
  const size_t split = with_fonts ? std::min(job.insertion_point, job.lines.size()) : job.lines.size();
  size_t size = font_text.size() + 2;
  for (const std::string& l : job.lines) size += l.size() + 1;
  eps.text.reserve(size);
  for (size_t i = 0; i < job.lines.size(); ++i) {
    if (i == split && with_fonts) eps.text += font_text + "\n";
    eps.text += job.lines[i];
    eps.text += '\n';
  }
  if (with_fonts && split == job.lines.size()) eps.text += font_text + "\n";
  return eps;
}

InkMeasure MeasureInk(const PreparedEps& eps, const ChildLimits& limits, const std::atomic<bool>* cancel) {
  InkMeasure m = MeasureInkOn(eps, MeasureArea(eps), limits, cancel);
  // Ink at the page's edge may reach further: measured again on a larger page, as far as one goes.
  const PsBox centre = eps.declared ? *eps.declared : PsBox{0, 0, 612, 792};
  double room = std::max({72.0, std::abs(centre.Width()), std::abs(centre.Height())});
  while (m.run.ok && m.ink && InkAtEdge(*m.ink, m.page) && m.page.Width() < kLargestMeasurePage &&
         m.page.Height() < kLargestMeasurePage) {
    room = std::min(room * 16, (kLargestMeasurePage - std::max(centre.Width(), centre.Height())) / 2);
    m = MeasureInkOn(eps, Around(centre, room), limits, cancel);
  }
  return m;
}

namespace {

InkMeasure MeasureInkOn(const PreparedEps& eps, const PsBox& page, const ChildLimits& limits,
                        const std::atomic<bool>* cancel) {
  InkMeasure m;
  m.page = page;
  std::vector<std::string> args = BaseArguments("bbox", page.Width(), page.Height());
  args.push_back(kInput);
  m.run = Run(args, PlacedText(eps, -page.left, -page.bottom), limits, cancel);
  if (!m.run.ok) return m;
  const size_t at = m.run.child.err.find("%%HiResBoundingBox:");
  if (at == std::string::npos) {
    m.run.ok = false;
    m.run.error = "Ghostscript measured no page";
    return m;
  }
  const std::vector<double> v = Numbers(m.run.child.err.substr(0, m.run.child.err.find('\n', at)),
                                        at + std::strlen("%%HiResBoundingBox:"));
  if (v.size() < 4) {
    m.run.ok = false;
    m.run.error = "Ghostscript measured no page";
    return m;
  }
  if (v[2] > v[0] || v[3] > v[1])
    m.ink = PsBox{v[0] + page.left, v[1] + page.bottom, v[2] + page.left, v[3] + page.bottom};
  return m;
}

}  // namespace

GhostscriptOutcome RenderPage(const PreparedEps& eps, const PsBox& area, double dpi, const ChildLimits& limits,
                              const std::atomic<bool>* cancel) {
  std::vector<std::string> args = BaseArguments("ppmraw", area.Width(), area.Height());
  // Text smoothed; lines not: smoothing them costs ten times as long on a dense page.
  args.insert(args.end(), {"-r" + Number(dpi), "-dTextAlphaBits=4", "-sOutputFile=-", kInput});
  GhostscriptOutcome o = Run(args, PlacedText(eps, -area.left, -area.bottom), limits, cancel);
  if (o.ok && o.child.out.rfind("P6", 0) != 0) {
    o.ok = false;
    o.error = "Ghostscript drew no page";
  }
  return o;
}

GhostscriptOutcome WritePdf(const std::vector<std::string>& arguments, const std::string& input, const fs::path& pdf,
                            const ChildLimits& limits, const std::function<void(const fs::path&)>& finish,
                            Placed* placed) {
  GhostscriptOutcome o;
  std::string temporary = (pdf.parent_path() / kTemporaryNameTemplate).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    o.error = "cannot write into " + pdf.parent_path().string() + ": " + std::strerror(errno);
    return o;
  }
  ::fchmod(fd, 0644);
  ::close(fd);
  std::vector<std::string> args = {GhostscriptProgram(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT",
                                   "-sstdout=%stderr"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  args.insert(args.end(), {"-sOutputFile=" + temporary, kInput});
  o = Run(args, input, limits, nullptr);
  std::error_code ec;
  if (o.ok && (fs::file_size(temporary, ec) == 0 || ec)) {
    o.ok = false;
    o.error = "Ghostscript wrote no PDF";
  }
  if (o.ok && finish) finish(temporary);
  if (o.ok) {
    // Whole on disk before it takes the name.
    const int sync_fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = sync_fd >= 0 && ::fsync(sync_fd) == 0;
    if (sync_fd >= 0) ::close(sync_fd);
    if (!synced) {
      o.ok = false;
      o.error = "cannot write " + pdf.string() + ": " + std::strerror(errno);
    } else {
      // A file of that name makes way; one that holds these very bytes stays.
      const Placed done = PlaceFile(temporary, pdf.parent_path(), pdf.filename().string());
      o.ok = done.ok;
      o.error = done.error;
      if (placed) *placed = done;
    }
  }
  if (!o.ok) ::unlink(temporary.c_str());
  return o;
}

Overreach CompareBoxes(const PsBox& declared, const PsBox& ink) {
  Overreach r;
  r.left = std::max(0.0, declared.left - ink.left);
  r.right = std::max(0.0, ink.right - declared.right);
  r.below = std::max(0.0, declared.bottom - ink.bottom);
  r.above = std::max(0.0, ink.top - declared.top);
  return r;
}

std::string RelationText(const std::optional<PsBox>& ink, const PsBox& declared, double tolerance,
                         const std::optional<PsBox>& measure_page) {
  if (!ink) return "the page draws nothing";
  const Overreach r = CompareBoxes(declared, *ink);
  if (!r.Beyond(tolerance)) return "the drawing lies inside the box";
  const EdgeSides open = measure_page ? SidesAtEdge(*ink, *measure_page) : EdgeSides{};
  std::vector<std::string> sides;
  auto side = [&](double by, bool at_least, const char* where) {
    if (!Overreach::Counts(by, tolerance)) return;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%.1f pt %s the box", at_least ? "at least " : "", by, where);
    sides.push_back(buf);
  };
  side(r.left, open.left, "left of");
  side(r.right, open.right, "right of");
  side(r.below, open.below, "below");
  side(r.above, open.above, "above");
  std::string text = "the drawing reaches ";
  for (size_t i = 0; i < sides.size(); ++i) {
    if (i > 0) text += i + 1 == sides.size() ? " and " : ", ";
    text += sides[i];
  }
  return text;
}

std::optional<std::vector<InstalledType1Font>> ListedOnceFonts::ListType1Fonts() {
  std::call_once(once_, [this] { fonts_ = source_.ListType1Fonts(); });
  return fonts_;
}

std::string BoxCheck::Text(double tolerance) const {
  switch (status) {
    case Status::kNoBox: return "declares no bounding box";
    case Status::kFailed: return "cannot be measured: " + error;
    default: return RelationText(ink, declared ? *declared : PsBox{}, tolerance, measure_page);
  }
}

std::string BoxCheck::SubstituteText() const {
  if (missing_fonts.empty()) return {};
  std::string names;
  for (size_t i = 0; i < missing_fonts.size(); ++i) {
    if (i > 0) names += i + 1 == missing_fonts.size() ? " and " : ", ";
    names += missing_fonts[i];
  }
  return std::string("measured with a substitute for the font") + (missing_fonts.size() > 1 ? "s " : " ") + names +
         " (not installed)";
}

BoxCheck CheckEpsBox(const fs::path& file, double tolerance, Type1FontCatalogue& fonts, Modal& modal,
                     const ChildLimits& limits, const std::atomic<bool>* cancel) {
  BoxCheck check;
  PreparedEps eps;
  try {
    eps = PrepareEps(file, fonts, modal);
  } catch (const FontScanError& e) {
    check.error = e.what();
    return check;
  }
  check.declared = eps.declared;
  check.missing_fonts = eps.missing_fonts;
  if (!eps.declared) {
    check.status = BoxCheck::Status::kNoBox;
    return check;
  }
  InkMeasure m = MeasureInk(eps, limits, cancel);
  if (!m.run.ok) {
    check.error = m.run.error;
    check.cancelled = m.run.cancelled;
    return check;
  }
  check.ink = m.ink;
  check.measure_page = m.page;
  if (!m.ink) {
    check.status = BoxCheck::Status::kNothingDrawn;
    return check;
  }
  check.overreach = CompareBoxes(*eps.declared, *m.ink);
  check.status = check.overreach.Beyond(tolerance) ? BoxCheck::Status::kOutside : BoxCheck::Status::kInside;
  return check;
}

fs::path PdfNameFor(const fs::path& eps, const fs::path& out_folder) {
  fs::path name = eps.filename();
  name.replace_extension(".pdf");
  return (out_folder.empty() ? eps.parent_path() : out_folder) / name;
}

void RunInOrder(size_t count, unsigned threads, const std::function<void(size_t)>& work,
                const std::function<void(size_t)>& done, const std::atomic<bool>* cancel) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(count, 1)));
  std::mutex mutex;
  std::condition_variable finished_one;
  std::vector<char> finished(count, 0);
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1);
      if (i >= count) return;
      if (!(cancel && cancel->load())) work(i);
      {
        std::lock_guard<std::mutex> hold(mutex);
        finished[i] = 1;
      }
      finished_one.notify_all();
    }
  };
  if (threads <= 1) {  // on the calling thread
    for (size_t i = 0; i < count && !(cancel && cancel->load()); ++i) {
      work(i);
      if (!(cancel && cancel->load())) done(i);
    }
    return;
  }
  std::vector<std::jthread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (size_t i = 0; i < count; ++i) {
    {
      std::unique_lock<std::mutex> hold(mutex);
      finished_one.wait(hold, [&] { return finished[i] != 0; });
    }
    if (!(cancel && cancel->load())) done(i);
  }
}

}  // namespace tarmek
