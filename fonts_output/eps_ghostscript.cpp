#include "fonts_output/eps_ghostscript.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <sstream>

#include "fonts_output/eps_printing.h"
#include "fonts_output/standard_fonts.h"
#include "fonts_output/type1_lookup.h"
#include "platform/files.h"
#include "platform/held_folder.h"
#include "platform/search_path.h"
#include "platform/text.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

// The PDF's name in its stage.
constexpr const char* kPdfInStage = "page.pdf";

// Ghostscript's input, the pipe from us: named as a file, it is read in blocks; as "-" (its standard
// input) it is read so much more slowly that a measure takes half as long again.
constexpr const char* kInput = "/dev/stdin";

std::string Number(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// The EPS placed on a page `page` large, its point (0, 0) at `origin`: the page device's Install
// procedure carries the shift, so that an initgraphics or a page size request in the file (the ledger
// line) keeps it. The file's showpage is taken away; EndOfPage then shows the page.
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
  text += "\n%%EndDocument\n";
  return text;
}

// A word of random letters, new for every run: what Ghostscript writes once the file's page is shown.
// The file cannot print it, since it never sees it (it comes from the command line, after the file).
std::string PageEndMarker() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%%%%TarmekPageEnd %016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  return buf;
}

// What runs after the file, given on the command line: the stacks as the file left them cleared, one
// showpage ends the page, then the marker. The page is shown before the restore: the bbox device's box
// would go with it. A file that ends Ghostscript itself (quit) never gets here.
std::string EndOfPage(const std::string& marker) {
  return "count TarmekOpCount sub { pop } repeat "
         "countdictstack TarmekDictCount sub { end } repeat "
         "(\n) print flush systemdict /showpage get exec "
         "(\n" + marker + "\n) print flush "
         "TarmekEpsState restore";
}

// Ghostscript's own arguments; nothing of a path of the user's ever comes among them (Ghostscript reads
// '%' in a file name as syntax): the input is our pipe, an output file a fixed name in its folder.
std::vector<std::string> BaseArguments(const std::string& device, double width, double height) {
  // The program comes first, and is empty when gs was not found, which Run tests.
  // "-sstdout=%stderr" moves what the PostScript prints to the error stream, so that standard
  // output carries nothing but the picture in RenderPage. -dFIXEDMEDIA holds the page size given
  // here against a request in the file.
  return {GhostscriptProgram(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT", "-sstdout=%stderr",
          "-sDEVICE=" + device, "-dDEVICEWIDTHPOINTS=" + Number(width), "-dDEVICEHEIGHTPOINTS=" + Number(height),
          "-dFIXEDMEDIA"};
}

std::string Reason(int error) { return std::strerror(error); }

// The temporary folder: $TMPDIR when set and not blank, else /tmp.
fs::path TemporaryFolder() {
  const char* env = std::getenv("TMPDIR");
  const std::string folder = Trim(env ? env : "");
  return folder.empty() ? fs::path("/tmp") : fs::path(folder);
}

// The folders Ghostscript gets as its temporary folder, in the temporary folder: one per run, held
// while it runs; those of killed runs go at the first run of a process.
constexpr std::string_view kScratchPrefix = "tarmek32-gs-";

Result<std::unique_ptr<HeldFolder>> MakeScratchFolder() {
  const fs::path temp = TemporaryFolder();
  static std::once_flag swept;
  std::call_once(swept, [&] {
    RemoveUnheldFolders(temp, [](std::string_view name) { return IsHeldFolderName(name, kScratchPrefix); }, 1);
  });
  auto folder = std::make_unique<HeldFolder>(temp, kScratchPrefix);
  if (!folder->ok())
    return Fail("cannot make a folder for Ghostscript in " + temp.string() + ": " + Reason(folder->error()));
  return folder;
}

// The memory every Ghostscript of the program may take at once: a quarter of the machine's (or of the
// program's own limit). A run takes its share before its child starts and gives it back at its end; one
// run at a time always gets what it asks.
class MemoryBudget {
 public:
  static MemoryBudget& Instance() {
    static MemoryBudget budget;
    return budget;
  }
  std::size_t total() const { return total_; }
  // False when the stop came first.
  bool Take(std::size_t bytes, const StopSignal* stop) {
    std::unique_lock hold(mutex_);
    while (used_ > 0 && used_ + bytes > total_) {
      if (stop && stop->Requested()) return false;
      freed_.wait_for(hold, std::chrono::milliseconds(50));
    }
    used_ += bytes;
    return true;
  }
  void Give(std::size_t bytes) {
    {
      std::lock_guard hold(mutex_);
      used_ -= bytes;
    }
    freed_.notify_all();
  }

 private:
  MemoryBudget() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    std::size_t memory = pages > 0 && page > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(page)
                                               : kGhostscriptMemoryBytes;
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      memory = std::min(memory, static_cast<std::size_t>(limit.rlim_cur));
    total_ = memory / 4;
  }
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t total_ = 0;
  std::size_t used_ = 0;
};

// The folders a PDF is made in that a killed run left in `folder`: removed the first time this process
// makes a PDF there.
void SweepPdfFolderOnce(const fs::path& folder) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  std::error_code ec;
  const std::string key = fs::absolute(folder, ec).lexically_normal().string();
  {
    std::lock_guard hold(mutex);
    if (!swept.insert(key).second) return;
  }
  RemoveUnheldFolders(folder, IsProgramTemporaryName, 1);
}

// Runs Ghostscript on `input` with the end of the page on its command line. Its folder and temporary
// folder is `work` when given (the PDF's stage), else a scratch folder of its own.
GhostscriptOutcome Run(std::vector<std::string> args, const std::string& input, const ChildLimits& limits,
                       const StopSignal* stop, const HeldFolder* work = nullptr) {
  GhostscriptOutcome o;
  if (args.front().empty()) {
    o.error = "Ghostscript (gs) is not installed";
    return o;
  }
  std::unique_ptr<HeldFolder> scratch;
  if (!work) {
    Result<std::unique_ptr<HeldFolder>> made = MakeScratchFolder();
    if (!made) {
      o.error = made.reason();
      return o;
    }
    scratch = std::move(made).value();
    work = scratch.get();
  }
  const std::string marker = PageEndMarker();
  args.insert(args.end(), {"-c", EndOfPage(marker)});
  ChildLimits bounded = limits;
  if (bounded.err_bytes == 0) bounded.err_bytes = kGhostscriptMessageBytes;
  if (bounded.out_bytes == 0) bounded.out_bytes = kGhostscriptMessageBytes;
  MemoryBudget& budget = MemoryBudget::Instance();
  if (!budget.Take(bounded.memory_bytes, stop)) {
    o.cancelled = true;
    o.error = "cancelled";
    return o;
  }
  o.child = RunChild(args, input, bounded, stop, ChildPlace{work->path(), work->path()});
  budget.Give(bounded.memory_bytes);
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
    case ChildResult::End::kTooMuchOutput:
      o.error = FirstErrorLine(c.err);
      if (o.error.find("Error:") != 0)
        o.error = c.too_much_err ? "Ghostscript's messages pass " + std::to_string(bounded.err_bytes / 1024) +
                                       " KiB: the file prints without end"
                                 : "Ghostscript's output passes " + std::to_string(bounded.out_bytes) + " bytes";
      break;
    case ChildResult::End::kNotStarted:
      o.error = "Ghostscript cannot be started: " + std::string(std::strerror(c.start_error));
      break;
  }
  o.page_end = c.err.rfind("\n" + marker + "\n");
  if (o.ok && o.page_end == std::string::npos) {
    o.ok = false;
    o.error = "the file ends Ghostscript before its page is shown (it calls quit)";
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
                        const StopSignal* stop);

}  // namespace

std::optional<PsBox> DeclaredBoundingBox(const std::vector<std::string>& lines) {
  return ReadDeclaredBox(lines).box;
}

ChildLimits DefaultGhostscriptLimits(unsigned jobs) {
  const std::size_t share = MemoryBudget::Instance().total() / std::max(jobs, 1u);
  return ChildLimits{kGhostscriptTimeLimitMs,
                     std::clamp(share, kGhostscriptLeastMemoryBytes, kGhostscriptMemoryBytes)};
}

std::string GhostscriptProgram() {
  // Looked up on the first call and kept for the life of the process; a later change of PATH is
  // not seen. The language makes this first call safe with several threads.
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
    // A later match overwrites an earlier one, so the last wins. A match at index 3 gives 5: the
    // comment and one line after it stay ahead of the fonts.
    if (job.lines[i].find("%%DocumentFonts: (atend)") != std::string::npos) job.insertion_point = i + 2;
    if (job.lines[i].find("FontDirectory") != std::string::npos) job.embedded_fonts = true;
  }
  return job;
}

PreparedEps PrepareEpsText(const fs::path& file, Type1FontCatalogue& fonts, Modal& modal, bool fonts_apart) {
  const EpsLines job = ReadEpsLines(file);
  PreparedEps eps;
  BoxDeclaration declared = ReadDeclaredBox(job.lines);
  eps.declared = declared.box;
  eps.box_refused = std::move(declared.refused);
  std::vector<std::string> names;
  std::string font_text;
  if (FindSoftwareFontsInLines(job.lines, names) && !job.embedded_fonts) {
    for (const std::string& name : names) {
      const bool installed = IsFontInstalled(name, fonts, modal);
      const std::string pfb = installed ? GetFontFile(name, fonts) : std::string();
      Result<std::string> pfa = Fail();
      if (fonts_apart && !pfb.empty()) eps.font_files.push_back(pfb);
      else if (!pfb.empty() && (pfa = PfbToPfa(pfb))) font_text += *pfa;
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

PreparedEps PrepareEps(const fs::path& file, Type1FontCatalogue& fonts, Modal& modal, bool fonts_apart) {
  try {
    return PrepareEpsText(file, fonts, modal, fonts_apart);
  } catch (const std::bad_alloc&) {  // a file larger than memory lets the program hold
    throw FontScanError("Not enough memory to read " + file.string());
  }
}

InkMeasure MeasureInk(const PreparedEps& eps, const ChildLimits& limits, const StopSignal* stop) {
  InkMeasure m = MeasureInkOn(eps, MeasureArea(eps), limits, stop);
  // Ink at the page's edge may reach further: measured again on a larger page, as far as one goes.
  const PsBox centre = eps.declared ? *eps.declared : PsBox{0, 0, 612, 792};
  double room = std::max({72.0, std::abs(centre.Width()), std::abs(centre.Height())});
  while (m.run.ok && m.ink && InkAtEdge(*m.ink, m.page) && m.page.Width() < kLargestMeasurePage &&
         m.page.Height() < kLargestMeasurePage) {
    room = std::min(room * 16, (kLargestMeasurePage - std::max(centre.Width(), centre.Height())) / 2);
    m = MeasureInkOn(eps, Around(centre, room), limits, stop);
  }
  return m;
}

namespace {

InkMeasure MeasureInkOn(const PreparedEps& eps, const PsBox& page, const ChildLimits& limits,
                        const StopSignal* stop) {
  InkMeasure m;
  m.page = page;
  std::vector<std::string> args = BaseArguments("bbox", page.Width(), page.Height());
  args.push_back(kInput);
  m.run = Run(args, PlacedText(eps, -page.left, -page.bottom), limits, stop);
  if (!m.run.ok) return m;
  // The bbox device's line: the last one as the page is shown, after whatever the file printed.
  const DeviceBox box = ReadDeviceBox(m.run.child.err, m.run.page_end);
  if (!box.found) {
    m.run.ok = false;
    m.run.error = "Ghostscript measured no page";
    return m;
  }
  if (box.ink) {
    const PsBox& v = *box.ink;
    m.ink = PsBox{v.left + page.left, v.bottom + page.bottom, v.right + page.left, v.top + page.bottom};
  }
  return m;
}

}  // namespace

GhostscriptOutcome RenderPage(const PreparedEps& eps, const PsBox& area, double dpi, const ChildLimits& limits,
                              const StopSignal* stop) {
  GhostscriptOutcome o;
  const double width = std::ceil(area.Width() * dpi / 72), height = std::ceil(area.Height() * dpi / 72);
  if (!(width >= 1 && height >= 1 && width * height <= static_cast<double>(kMaxPagePixels))) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "the page is too large to draw (%.0f x %.0f pixels)", width, height);
    o.error = width >= 1 && height >= 1 ? buf : "the page has no area to draw";
    return o;
  }
  std::vector<std::string> args = BaseArguments("ppmraw", area.Width(), area.Height());
  // Text smoothed; lines not: smoothing them costs ten times as long on a dense page.
  args.insert(args.end(), {"-r" + Number(dpi), "-dTextAlphaBits=4", "-sOutputFile=-", kInput});
  // The picture: its header, then three bytes a pixel (a pixel of rounding either way).
  ChildLimits bounded = limits;
  bounded.out_bytes = static_cast<std::size_t>((width + 2) * (height + 2) * 3) + 64;
  o = Run(args, PlacedText(eps, -area.left, -area.bottom), bounded, stop);
  if (o.ok && !ReadPpmHeader(o.child.out)) {
    o.ok = false;
    o.error = "Ghostscript drew no page";
  }
  return o;
}

GhostscriptOutcome RenderPagePng(const PreparedEps& eps, const PsBox& area, double dpi, const ChildLimits& limits) {
  GhostscriptOutcome o;
  const double width = std::ceil(area.Width() * dpi / 72), height = std::ceil(area.Height() * dpi / 72);
  if (!(width >= 1 && height >= 1 && width * height <= static_cast<double>(kMaxPagePixels))) {
    o.error = width >= 1 && height >= 1 ? "the page is too large to draw" : "the page has no area to draw";
    return o;
  }
  std::vector<std::string> args = BaseArguments("png16m", area.Width(), area.Height());
  // Lines smoothed too: at a thumbnail's size SCORE's staves and beams, drawn as paths, would run into
  // black bars, and the few pixels cost nothing.
  args.insert(args.end(), {"-r" + Number(dpi), "-dTextAlphaBits=4", "-dGraphicsAlphaBits=4", "-sOutputFile=-", kInput});
  // A PNG is at most a little larger than its pixels.
  ChildLimits bounded = limits;
  bounded.out_bytes = static_cast<std::size_t>((width + 2) * (height + 2) * 3) + 65536;
  o = Run(args, PlacedText(eps, -area.left, -area.bottom), bounded, nullptr);
  if (o.ok && o.child.out.rfind("\x89PNG", 0) != 0) {
    o.ok = false;
    o.error = "Ghostscript drew no page";
  }
  return o;
}

GhostscriptOutcome WritePdf(const std::vector<std::string>& arguments, const std::string& input, const fs::path& pdf,
                            const ChildLimits& limits, const std::function<void(const fs::path&)>& finish,
                            Placed* placed, const StopSignal* stop) {
  GhostscriptOutcome o;
  // The PDF is made in a folder of its own beside its place, held from its making to the rename (a
  // clean-up of another run leaves it alone), under a fixed name: Ghostscript never sees the folder's
  // path, only "-sOutputFile=" with that name in its current folder.
  const fs::path folder = pdf.has_parent_path() ? pdf.parent_path() : fs::path(".");
  const std::string template_name = kTemporaryNameTemplate;
  SweepPdfFolderOnce(folder);
  HeldFolder stage(folder, template_name.substr(0, template_name.find('X')));
  if (!stage.ok()) {
    o.error = "cannot write into " + folder.string() + ": " + Reason(stage.error());
    return o;
  }
  std::vector<std::string> args = {GhostscriptProgram(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOPROMPT",
                                   "-sstdout=%stderr"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  args.insert(args.end(), {std::string("-sOutputFile=") + kPdfInStage, kInput});
  o = Run(args, input, limits, stop, &stage);
  if (!o.ok) return o;
  const Fd made(::openat(stage.fd(), kPdfInStage, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!made.ok() || ::fstat(made.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    o.ok = false;
    o.error = "Ghostscript wrote no PDF";
    return o;
  }
  if (finish) finish(stage.path() / kPdfInStage);
  // Whole on disk before it takes the name (with the usual rights of a new file, as Ghostscript made it).
  if (::fsync(made.get()) != 0) {
    o.ok = false;
    o.error = "cannot write " + pdf.string() + ": " + Reason(errno);
  } else {
    // A file of that name makes way; one that holds these very bytes stays.
    const Placed done = PlaceFile(stage.path() / kPdfInStage, folder, pdf.filename().string());
    o.ok = done.status.ok();
    o.error = done.status.reason();
    if (placed) *placed = done;
  }
  return o;
}

Overreach CompareBoxes(const PsBox& declared, const PsBox& ink) {
  Overreach r;
  // Positive means outside: a declared left of 20 with ink from 19.4 gives 0.6, while ink from 36
  // gives -16, raised to 0. Right and top subtract the other way round.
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
  // Threads that arrive during the first listing wait for it; afterwards fonts_ is no longer
  // written, so copying it needs no lock. A listing that came back empty is kept too, but one that
  // throws leaves the flag unset and the next call asks again.
  std::call_once(once_, [this] { fonts_ = source_.ListType1Fonts(); });
  return fonts_;
}

std::string BoxCheck::Text(double tolerance) const {
  switch (status) {
    case Status::kNoBox:
      return error.empty() ? "declares no bounding box"
                           : "declares a bounding box that is not four whole numbers: " + error;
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
                     const ChildLimits& limits, const StopSignal* stop) {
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
    check.error = eps.box_refused;
    return check;
  }
  InkMeasure m = MeasureInk(eps, limits, stop);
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
  // Only the last extension goes: "A.B.EPS" becomes "A.B.pdf".
  name.replace_extension(".pdf");
  return (out_folder.empty() ? eps.parent_path() : out_folder) / name;
}

}  // namespace tarmek
