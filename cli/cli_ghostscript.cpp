/*
 * Carries out the check and pdf commands: check measures whether each EPS drawing stays inside its
 * declared box, and pdf makes one PDF per file or a single book. Both pass through RunCheckOrPdf,
 * which puts a copy of standard input in place of "-" before it chooses Check, Pdf or Book.
 * EpsFilesOf turns the operands into files. For check and for separate PDFs, RunInOrder then runs
 * a work callback that fills one result slot per file and a report callback that reads it. A
 * signal during that work is only noted, and raised again once the command has returned and its
 * copies are gone.
 */
#include "cli/cli_ghostscript.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>

#include "workspace/file_list.h"
#include "workspace/score_recognition.h"
#include "cli/cli_args.h"
#include "cli/run_clock.h"
#include "workspace/build_info.h"
#include "cli/stdin_copy.h"
#include "fonts_output/eps_ghostscript.h"
#include "fonts_output/pdf_book.h"
#include "platform/fontconfig_fonts.h"
#include "platform/worker_pool.h"

namespace tarmek::cli {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// The part of the parsed arguments that check and pdf need, held by value so that RunCheckOrPdf
// can exchange the operands in a copy.
struct GsArguments {
  std::vector<std::string> operands;
  ReportFormat report = ReportFormat::kText;
  double tolerance = kBoxTolerance;
  // 0 means that no --jobs was given.
  int jobs = 0;
  std::optional<std::string> out;
  // The producer is not set in here; PdfOptionsOf adds it when the options are used.
  PdfOptions pdf;
  std::optional<std::string> book;  // --book OUT.pdf
  std::optional<std::string> page;  // --page box|letter|a4|WxH
};

// What check and pdf take from the command line.
GsArguments GsArgumentsOf(const Arguments& given) {
  GsArguments a;
  a.operands = given.operands;
  a.report = given.report;
  a.tolerance = given.tolerance.value_or(kBoxTolerance);
  a.jobs = given.jobs_text ? given.jobs : 0;
  a.out = given.out;
  a.pdf.allow_substitutes = given.allow_substitutes;
  // The result is dereferenced untested, so the name must already have been accepted when the
  // command line was read.
  if (given.standard_text) a.pdf.standard = *PdfStandardNamed(*given.standard_text);
  a.book = given.book;
  a.page = given.page;
  return a;
}

PdfOptions PdfOptionsOf(const GsArguments& a) {
  PdfOptions options = a.pdf;
  options.producer = ProducerName();
  return options;
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again: "a" to "aa" turns "aa" into "aaaa" and stops. `from` must not be empty.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// A missing box becomes JSON null, so the key is present in every record. The order is that of a
// BoundingBox comment: left, bottom, right, top.
Json BoxJson(const std::optional<PsBox>& box) {
  if (!box) return nullptr;
  return Json::array({box->left, box->bottom, box->right, box->top});
}

// Three decimals keep noise digits out of the JSON: 0.12345 becomes 123.45, then 123, then 0.123.
double Rounded(double v) { return std::round(v * 1000) / 1000; }

// These words are the "status" values of the JSON records, so programs that read them depend on
// the spelling.
const char* StatusName(BoxCheck::Status s) {
  switch (s) {
    case BoxCheck::Status::kInside: return "inside";
    case BoxCheck::Status::kOutside: return "outside";
    case BoxCheck::Status::kNothingDrawn: return "nothing drawn";
    case BoxCheck::Status::kNoBox: return "no box";
    case BoxCheck::Status::kFailed: return "failed";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default so that a
  // compiler can warn about a new one left out.
  return "failed";
}

// Operands that are not found are named first and the others still checked, but they make the exit
// status a failure.
int Check(const GsArguments& a, Streams& streams) {
  std::vector<std::string> missing;
  const std::vector<fs::path> files = EpsFilesOf(a.operands, missing);
  for (const std::string& m : missing) streams.err << kMessagePrefix << m << "\n";
  FontconfigFonts system_fonts;
  ListedOnceFonts fonts(system_fonts);
  SilentModal silent;
  // The font configuration read once here, on this thread, so that its failure is told once.
  if (!fonts.ListType1Fonts())
    streams.err << kMessagePrefix << "the font configuration cannot be loaded: no installed font is used\n";
  // WorkerCount gets the same file count and job number as RunInOrder below, so the limits fit the
  // number of Ghostscript runs side by side; change both together.
  const ChildLimits limits = DefaultGhostscriptLimits(WorkerCount(files.size(), static_cast<unsigned>(a.jobs)));
  // SIGINT, SIGTERM, SIGHUP: no further file is begun; the program ends by the signal afterwards.
  StopSignal interruption;
  // Has to exist before the work starts and until it ends, since signals are noted only during its
  // lifetime.
  SignalsNoted signals(interruption);
  // Sized once in advance, so workers can write to their own elements without a lock and nothing
  // moves under them.
  std::vector<BoxCheck> checks(files.size());
  // char and not bool: vector<bool> packs neighbours into one byte, and workers setting different
  // files' flags would then race.
  std::vector<char> skipped(files.size(), 0);
  const bool json = a.report == ReportFormat::kJson;
  int outside = 0, failed = 0, inexact = 0;
  Json records = Json::array();
  RunInOrder(
      files.size(), static_cast<unsigned>(a.jobs),
      [&](size_t i) {
        if (interruption.Requested()) {
          skipped[i] = 1;
          return;
        }
        try {
          checks[i] = CheckEpsBox(files[i], a.tolerance, fonts, silent, limits);
        } catch (const std::bad_alloc&) {
          // Drops whatever a half-done check left behind. The exception is caught per file, so one
          // file too large for memory does not end the run for the others.
          checks[i] = BoxCheck{};
          checks[i].error = "Not enough memory to read " + files[i].string();
        }
      },
      [&](size_t i) {
        // From here on the counters, records and streams are used without a lock, which needs this
        // callback to run one call at a time and after the work on the same file.
        if (skipped[i]) return;
        const BoxCheck& c = checks[i];
        if (c.status == BoxCheck::Status::kOutside) ++outside;
        // A file without a box has nothing to be compared with, so it counts as not measured, like
        // a failure.
        if (c.status == BoxCheck::Status::kFailed || c.status == BoxCheck::Status::kNoBox) ++failed;
        // Counted apart from the status: a file outside its box and measured with substitute fonts
        // adds to both numbers.
        if (c.Inexact()) ++inexact;
        if (json) {
          Json r;
          r["file"] = ShownPath(files[i]);
          r["status"] = StatusName(c.status);
          r["declared"] = BoxJson(c.declared);
          r["drawing"] = BoxJson(c.ink);
          if (c.status == BoxCheck::Status::kOutside)
            r["outside"] = {{"left", Rounded(c.overreach.left)},
                            {"right", Rounded(c.overreach.right)},
                            {"below", Rounded(c.overreach.below)},
                            {"above", Rounded(c.overreach.above)}};
          r["text"] = c.Text(a.tolerance);
          if (c.Inexact()) {
            // Written only when false, so a reader must take a record without this key as exact.
            r["exact"] = false;
            r["substituted_fonts"] = c.missing_fonts;
          }
          records.push_back(std::move(r));
        } else if (c.Flagged()) {
          // Text output names flagged files only. Measured with substitutes and inside, a file
          // gets this line alone; with substitutes and outside, this and the next; flagged for
          // another reason, just the next.
          if (c.Inexact()) streams.out << ShownPath(files[i]) << ": " << c.SubstituteText() << "\n";
          if (c.Flagged() && (!c.Inexact() || c.status == BoxCheck::Status::kOutside))
            streams.out << ShownPath(files[i]) << ": " << c.Text(a.tolerance) << "\n";
          streams.out << std::flush;
        }
      });
  const int status = outside > 0 || failed > 0 || inexact > 0 || !missing.empty() ? kExitFailed : kExitOk;
  // With three files, one outside and one failed, this gives "3 files checked, 1 with the drawing
  // outside the box, 1 not measured"; the later parts appear only when their count is not 0.
  std::string summary = std::to_string(files.size()) + (files.size() == 1 ? " file" : " files") + " checked, " +
                        std::to_string(outside) + " with the drawing outside the box";
  if (failed > 0) summary += ", " + std::to_string(failed) + " not measured";
  if (inexact > 0) summary += ", " + std::to_string(inexact) + " not measured exactly";
  if (json) {
    // The ordered JSON type keeps the keys in the order they are set here.
    Json j;
    j["command"] = "check";
    j["tolerance"] = a.tolerance;
    j["files"] = std::move(records);
    j["checked"] = files.size();
    j["outside"] = outside;
    j["failed"] = failed;
    j["inexact"] = inexact;
    j["summary"] = summary;
    j["status"] = status;
    // -1 puts the document on one line. File names may hold bytes that are not UTF-8; the replace
    // handler exchanges these, where the default would throw and lose the whole report.
    streams.out << j.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n" << std::flush;
  } else {
    streams.out << summary << "\n" << std::flush;
  }
  return status;
}

// The book: every operand's pages in one PDF, or no book and why.
int Book(const GsArguments& a, Streams& streams) {
  std::vector<std::string> missing;
  const std::vector<fs::path> files = EpsFilesOf(a.operands, missing);
  for (const std::string& m : missing) streams.err << kMessagePrefix << m << "\n";
  // Unlike check and separate PDFs, one operand that is not found stops everything, after all such
  // operands have been named.
  if (!missing.empty()) {
    streams.err << kMessagePrefix << "no book made\n";
    return kExitFailed;
  }
  FontconfigFonts system_fonts;
  ListedOnceFonts fonts(system_fonts);
  if (!fonts.ListType1Fonts())
    streams.err << kMessagePrefix << "the font configuration cannot be loaded: no installed font is embedded\n";
  SilentModal silent;
  // Without --page the default paper applies. A given name must already have been accepted, as the
  // result is dereferenced untested.
  const BookPaper paper = a.page ? *BookPaperNamed(*a.page) : BookPaper{};
  const BookMade made = MakePdfBook(files, *a.book, paper, fonts, silent, DefaultGhostscriptLimits(), PdfOptionsOf(a));
  // Printed before `ok` is looked at, so the reasons stand above "no book made".
  for (const std::string& e : made.errors) streams.err << kMessagePrefix << e << "\n";
  if (!made.ok) {
    streams.err << kMessagePrefix << "no book made\n" << std::flush;
    return kExitFailed;
  }
  for (const BookPage& page : made.pages) {
    for (const std::string& font : page.missing_fonts)
      streams.err << kMessagePrefix << "warning: " << ShownPath(page.file) << ": the font " << font
                  << " is not installed; the PDF has Ghostscript's substitute in its place\n";
    if (page.measured) {
      std::string cut = CutOffText(page.ink, page.area, page.measure_page);
      // CutOffText speaks of the box; on a fixed paper size the limit is the page, so the wording
      // is changed to match.
      if (!cut.empty() && !paper.box) cut = ReplaceAll(cut, "the box", "the page");
      if (!cut.empty()) streams.err << kMessagePrefix << "warning: " << ShownPath(page.file) << ": " << cut << "\n";
    }
  }
  if (!made.moved_aside.empty())
    streams.err << kMessagePrefix << *a.book << ": the file that was there moved to " << made.moved_aside << "\n";
  // Standard output gets the book's name only, warnings go to standard error, so a script can take
  // the name from there.
  streams.out << *a.book << "\n" << std::flush;
  return kExitOk;
}

int Pdf(const GsArguments& a, Streams& streams) {
  // With --book the --out folder is not looked at.
  if (a.book) return Book(a, streams);
  std::vector<std::string> missing;
  const std::vector<fs::path> files = EpsFilesOf(a.operands, missing);
  for (const std::string& m : missing) streams.err << kMessagePrefix << m << "\n";
  if (files.empty()) return missing.empty() ? kExitOk : kExitFailed;  // nothing to make: no --out folder either
  fs::path out;
  if (a.out) {
    bool made = false;
    std::string why;
    // Settled before any PDF is begun, so a folder that cannot be used ends the run with one
    // message and not one per file.
    std::optional<fs::path> folder = OutFolder(*a.out, made, why);
    if (!folder) {
      streams.err << kMessagePrefix << why << "\n";
      return kExitFailed;
    }
    if (made) streams.err << kMessagePrefix << "made the folder " << folder->string() << "\n" << std::flush;
    out = *a.out;  // PDF paths are shown under the folder as given
  }
  FontconfigFonts fonts;
  StopSignal interruption;
  // MakePdfs does not get this object; it asks NotedSignal(), so the object must simply stay alive
  // during the call.
  SignalsNoted signals(interruption);
  const bool made = MakePdfs(files, out, a.jobs, fonts, streams, true, PdfOptionsOf(a));
  // An operand that was not found fails the command even when every PDF was made.
  return made && missing.empty() ? kExitOk : kExitFailed;
}

// Copies the file's bytes to `out`; false, with why, when it cannot be read.
bool WriteFileTo(const fs::path& file, std::ostream& out, std::string& why) {
  std::FILE* in = std::fopen(file.c_str(), "rbe");
  if (!in) {
    why = file.string() + ": " + std::strerror(errno);
    return false;
  }
  char buffer[65536];
  // Copies in pieces of 64 KiB, so the size of the PDF does not matter for memory.
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) out.write(buffer, static_cast<std::streamsize>(n));
  std::fclose(in);
  out << std::flush;
  return true;
}

}  // namespace

// Keeps the operands' order and any duplicates. Operands that are neither folder nor regular file,
// which includes a FIFO or a device, go to `missing` with a message ready to print.
std::vector<fs::path> EpsFilesOf(const std::vector<std::string>& operands, std::vector<std::string>& missing) {
  std::vector<fs::path> files;
  for (const std::string& operand : operands) {
    std::error_code ec;
    // The absolute path serves only the tests below; the results keep the operand's own form, so
    // later messages show files as they were given.
    const fs::path p = fs::absolute(operand, ec).lexically_normal();
    if (fs::is_directory(p, ec)) {
      // A folder's files count only if they match the mask and are recognised as SCORE EPS; the
      // others are left out without a message, and a folder with none of them adds nothing.
      for (const std::string& name : ListFolder(p, kEpsMask))
        if (IsScoreEpsFile(p / name)) files.push_back((fs::path(operand) / name).lexically_normal());
    } else if (fs::is_regular_file(p, ec)) {
      // A file named directly is taken without that recognition, so it is not dropped silently.
      files.push_back(operand);
    } else {
      missing.push_back(operand + ": no such file or folder");
    }
  }
  return files;
}

std::string ProducerName() { return std::string("Tarmek32 ") + kTarmekVersion; }

// An empty text means no warning is due: nothing was drawn, or the drawing passes the page by no
// more than the tolerance.
std::string CutOffText(const std::optional<PsBox>& ink, const PsBox& page, const PsBox& measure_page) {
  if (!ink || !CompareBoxes(page, *ink).Beyond(kBoxTolerance)) return {};
  return RelationText(ink, page, kBoxTolerance, measure_page) + ": the PDF page cuts it off";
}

// True only if every file got its PDF; one that was refused, failed or skipped makes it false,
// while warnings do not. `list_made` is false when standard output is to carry the PDF itself,
// where a printed name would spoil it.
bool MakePdfs(const std::vector<fs::path>& files, const fs::path& out_folder, int jobs, Type1FontCatalogue& source,
              Streams& streams, bool list_made, const PdfOptions& options) {
  ListedOnceFonts fonts(source);
  if (!fonts.ListType1Fonts())
    streams.err << kMessagePrefix << "the font configuration cannot be loaded: no installed font is embedded\n";
  SilentModal silent;
  const ChildLimits limits = DefaultGhostscriptLimits(WorkerCount(files.size(), static_cast<unsigned>(jobs)));
  std::vector<PdfMade> made(files.size());
  // A signal noted by the caller (SignalsNoted): no further PDF is begun, those under way are finished.
  std::vector<char> skipped(files.size(), 0);
  bool all = true;
  RunInOrder(
      files.size(), static_cast<unsigned>(jobs),
      [&](size_t i) {
        // Asks the process-wide note, as no StopSignal is passed in; 0 means that no signal came.
        if (NotedSignal() != 0) {
          skipped[i] = 1;
          return;
        }
        try {
          made[i] = MakeEpsPdf(files[i], out_folder, fonts, silent, limits, options);
        } catch (const std::bad_alloc&) {
          made[i] = PdfMade{};
          // The fresh record has lost the name, so it is worked out again.
          made[i].pdf = PdfNameFor(files[i], out_folder);
          made[i].error = "Not enough memory to read " + files[i].string();
        }
      },
      [&](size_t i) {
        if (skipped[i]) {
          // A file never begun has no PDF, so the run must not count as complete.
          all = false;
          return;
        }
        const PdfMade& m = made[i];
        // Ends the report here, so the warnings about substitutes, which speak of a PDF that
        // exists, are not given for one that was not made.
        if (m.fonts_refused) {
          all = false;
          streams.err << kMessagePrefix << ShownPath(files[i]) << ": " << m.error << ": no PDF made\n" << std::flush;
          return;
        }
        for (const std::string& font : m.missing_fonts)
          streams.err << kMessagePrefix << "warning: " << ShownPath(files[i]) << ": the font " << font
                      << " is not installed; the PDF has Ghostscript's substitute in its place\n";
        // All three are needed: a PDF to speak of, a measured drawing, and a declared box, which
        // is dereferenced in the next line.
        if (m.ok && m.measured && m.declared) {
          const std::string cut = CutOffText(m.ink, *m.declared, m.measure_page);
          if (!cut.empty()) streams.err << kMessagePrefix << "warning: " << ShownPath(files[i]) << ": " << cut << "\n";
        }
        if (m.ok) {
          if (!m.moved_aside.empty())
            streams.err << kMessagePrefix << m.pdf.string() << ": the file that was there moved to "
                        << m.moved_aside << "\n";
          if (list_made) streams.out << m.pdf.string() << "\n";
        } else {
          all = false;
          streams.err << kMessagePrefix << ShownPath(files[i]) << ": no PDF made: " << m.error << "\n";
        }
        // Flushed after each file, so results show as they come even when the output goes into a
        // pipe.
        streams.out << std::flush;
        streams.err << std::flush;
      });
  return all;
}

namespace {

int RunCheckOrPdf(const GsArguments& a, bool pdf, Streams& streams) {
  const long from_stdin = std::count(a.operands.begin(), a.operands.end(), kStdinOperand);
  if (from_stdin == 0) return pdf ? Pdf(a, streams) : Check(a, streams);
  std::string error;
  // Must live until the work has returned, because its file is the input and its folder takes the
  // PDF below.
  std::unique_ptr<StdinCopy> input = StdinCopy::Make(error);
  if (!input) {
    streams.err << kMessagePrefix << error << "\n";
    return kExitFailed;
  }
  GsArguments with_copy = a;
  // Every "-" gets the same copy, since standard input can be read only once.
  std::replace(with_copy.operands.begin(), with_copy.operands.end(), std::string(kStdinOperand),
               input->path().string());
  if (!pdf) return Check(with_copy, streams);
  if (a.book) return Book(with_copy, streams);
  FontconfigFonts fonts;
  // The PDF is made beside the copy, not listed, and its bytes are then sent to standard output.
  if (!MakePdfs({input->path()}, input->folder(), 0, fonts, streams, false, PdfOptionsOf(a))) return kExitFailed;
  // The name is worked out from the same file and folder as in MakePdfs, so it finds the PDF just
  // made. In the failure branch the comma prints the reason and yields the status.
  return WriteFileTo(PdfNameFor(input->path(), input->folder()), streams.out, error)
             ? kExitOk
             : (streams.err << kMessagePrefix << error << "\n", kExitFailed);
}

}  // namespace

int RunCheck(const Arguments& args, Streams& streams) {
  const GsArguments a = GsArgumentsOf(args);
  const int status = RunCheckOrPdf(a, false, streams);
  RaiseNotedSignal();  // a run cut short by a signal ends by it, once its stages and copies are gone
  return status;
}

int RunPdf(const Arguments& args, Streams& streams) {
  const GsArguments a = GsArgumentsOf(args);
  const int status = RunCheckOrPdf(a, true, streams);
  // Must come after RunCheckOrPdf has returned, as only then is the copy of standard input
  // destroyed; raised inside, the signal would end the program with the copy still there.
  RaiseNotedSignal();
  return status;
}

}  // namespace tarmek::cli
