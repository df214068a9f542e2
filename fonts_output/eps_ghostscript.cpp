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
#include <new>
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
PsBox MeasureArea(const PreparedEps& eps) {
  if (!eps.declared) return PsBox{0, 0, 612, 792};
  const PsBox& d = *eps.declared;
  const double room = std::max({72.0, std::abs(d.Width()), std::abs(d.Height())});
  return PsBox{std::floor(d.left - room), std::floor(d.bottom - room), std::ceil(d.right + room),
               std::ceil(d.top + room)};
}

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

PreparedEps PrepareEpsText(const fs::path& file, Type1FontCatalogue& fonts, Modal& modal) {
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
      if (!pfb.empty() && PfbToPfa(pfb, pfa, error)) font_text += pfa;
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

}  // namespace

PreparedEps PrepareEps(const fs::path& file, Type1FontCatalogue& fonts, Modal& modal) {
  try {
    return PrepareEpsText(file, fonts, modal);
  } catch (const std::bad_alloc&) {  // a file larger than memory lets the program hold
    throw FontScanError("Not enough memory to read " + file.string());
  }
}

InkMeasure MeasureInk(const PreparedEps& eps, const ChildLimits& limits, const std::atomic<bool>* cancel) {
  const PsBox page = MeasureArea(eps);
  InkMeasure m;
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

GhostscriptOutcome WritePdf(const PreparedEps& eps, const fs::path& pdf, const ChildLimits& limits,
                            Placed* placed) {
  GhostscriptOutcome o;
  if (!eps.declared || eps.declared->Width() <= 0 || eps.declared->Height() <= 0) {
    o.error = "the file declares no bounding box to size the page by";
    return o;
  }
  std::string temporary = (pdf.parent_path() / kTemporaryNameTemplate).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) {
    o.error = "cannot write into " + pdf.parent_path().string() + ": " + std::strerror(errno);
    return o;
  }
  ::fchmod(fd, 0644);
  ::close(fd);
  const PsBox& box = *eps.declared;
  std::vector<std::string> args = BaseArguments("pdfwrite", box.Width(), box.Height());
  // The prepress settings embed every font, the standard ones too.
  args.insert(args.end(), {"-dPDFSETTINGS=/prepress", "-dAutoRotatePages=/None", "-dEmbedAllFonts=true",
                           "-sOutputFile=" + temporary, kInput});
  o = Run(args, PlacedText(eps, -box.left, -box.bottom), limits, nullptr);
  std::error_code ec;
  if (o.ok && (fs::file_size(temporary, ec) == 0 || ec)) {
    o.ok = false;
    o.error = "Ghostscript wrote no PDF";
  }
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

std::string RelationText(const std::optional<PsBox>& ink, const PsBox& declared, double tolerance) {
  if (!ink) return "the page draws nothing";
  const Overreach r = CompareBoxes(declared, *ink);
  if (!r.Beyond(tolerance)) return "the drawing lies inside the box";
  std::vector<std::string> sides;
  auto side = [&](double by, const char* where) {
    if (by <= tolerance) return;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f pt %s the box", by, where);
    sides.push_back(buf);
  };
  side(r.left, "left of");
  side(r.right, "right of");
  side(r.below, "below");
  side(r.above, "above");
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
    default: return RelationText(ink, declared ? *declared : PsBox{}, tolerance);
  }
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

PdfMade MakeEpsPdf(const fs::path& eps, const fs::path& out_folder, Type1FontCatalogue& fonts, Modal& modal,
                   const ChildLimits& limits) {
  PdfMade made;
  made.pdf = PdfNameFor(eps, out_folder);
  PreparedEps prepared;
  try {
    prepared = PrepareEps(eps, fonts, modal);
  } catch (const FontScanError& e) {
    made.error = e.what();
    return made;
  }
  made.missing_fonts = prepared.missing_fonts;
  Placed placed;
  const GhostscriptOutcome o = WritePdf(prepared, made.pdf, limits, &placed);
  made.moved_aside = placed.moved_aside;
  made.unchanged = placed.unchanged;
  made.ok = o.ok;
  made.error = o.error;
  return made;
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
