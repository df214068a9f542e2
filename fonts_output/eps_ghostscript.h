#pragma once
// An EPS file seen through Ghostscript: what it really draws (the bbox device), the page drawn as a
// picture, and the file as a PDF. Ghostscript always runs as a child process with -dSAFER, a time limit
// and a memory limit (platform/child_process), fed the EPS with the installed Type 1 fonts it names put
// in as printing puts them, so that the result shows the real music symbols.
//
// Threads: every function here may be called on any thread, on several at once (the box check and the
// PDFs run one file per core). What the calls share comes in by reference: the font catalogue must
// answer several threads at once (ListedOnceFonts does), a Modal given on a worker must be one that may
// be called there (SilentModal), and a StopSignal may be requested from any thread.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fonts_output/ghostscript_output.h"
#include "platform/child_process.h"
#include "platform/make_way.h"
#include "platform/modal.h"
#include "platform/stop_signal.h"
#include "platform/type1_fonts.h"

namespace tarmek {

// The declared box (ReadDeclaredBox, fonts_output/ghostscript_output.h); nothing when there is none,
// only "(atend)" without a later one, or values that are not four whole numbers.
std::optional<PsBox> DeclaredBoundingBox(const std::vector<std::string>& lines);

// The default limits of one Ghostscript run: its time, its address space when it runs alone (at
// most, and at least whatever else runs), its messages (more, and it is ended), and the largest page
// drawn as a picture.
inline constexpr int kGhostscriptTimeLimitMs = 30000;
inline constexpr std::size_t kGhostscriptMemoryBytes = std::size_t{2} << 30;
inline constexpr std::size_t kGhostscriptLeastMemoryBytes = std::size_t{256} << 20;
inline constexpr std::size_t kGhostscriptMessageBytes = std::size_t{64} << 10;
inline constexpr std::size_t kMaxPagePixels = std::size_t{40} * 1000 * 1000;
// The limits of each of `jobs` Ghostscript runs at once: the runs of the program share a quarter of the
// memory (a run waits for its share when others hold it all).
ChildLimits DefaultGhostscriptLimits(unsigned jobs = 1);

// The Ghostscript program: "gs" on PATH; empty when there is none.
std::string GhostscriptProgram();

// The EPS as Ghostscript is given it.
struct PreparedEps {
  std::string text;                     // the file with the installed fonts put in
  std::optional<PsBox> declared;        // its %%BoundingBox
  std::string box_refused;              // the values of a %%BoundingBox that is not a box
  std::vector<std::string> missing_fonts;  // software fonts it names that are not installed (scan form)
  // With the fonts apart: the PFB files of the installed fonts it names, in the order named, to be put
  // in by the caller (once for many files).
  std::vector<std::string> font_files;
};

// Reads `file` and puts in the PFA text of every installed software font it names, at the place and
// in the order printing uses (nothing put in when the file carries its fonts already); with
// `fonts_apart`, none is put in and `font_files` names them. Throws FontScanError when the file cannot
// be read. `modal` may be called only when the font configuration cannot be loaded ("Error opening
// key").
PreparedEps PrepareEps(const std::filesystem::path& file, Type1FontCatalogue& fonts, Modal& modal,
                       bool fonts_apart = false);

// The end of one Ghostscript run.
struct GhostscriptOutcome {
  bool ok = false;
  bool cancelled = false;
  std::string error;  // when not ok: Ghostscript's first error line, or why it did not end well
  ChildResult child;
  // Where in child.err the page's end was told (npos: it was not, the file ended Ghostscript first).
  size_t page_end = std::string::npos;
};

// What the file draws, measured by the bbox device on a page large enough around the declared box
// that nothing the file draws near it is cut off. `ink` empty with `ok`: the file draws nothing.
// The measure page grows with the drawing: when the ink reaches its edge it is measured again on a
// page sixteen times as wide around the box, up to kLargestMeasurePage; ink still at the edge of that one
// reaches at least as far as measured (`page` says how far it was looked).
inline constexpr double kLargestMeasurePage = 100000;
struct InkMeasure {
  GhostscriptOutcome run;
  std::optional<PsBox> ink;
  PsBox page;  // the measure page, in the file's coordinates
};
InkMeasure MeasureInk(const PreparedEps& eps, const ChildLimits& limits, const StopSignal* stop = nullptr);

// The part `area` of the page drawn at `dpi` as a binary PPM picture (in `run.child.out`); refused
// when it would pass kMaxPagePixels.
GhostscriptOutcome RenderPage(const PreparedEps& eps, const PsBox& area, double dpi, const ChildLimits& limits,
                              const StopSignal* stop = nullptr);

// The same part drawn as a PNG picture (Ghostscript's png16m, in `run.child.out`), for a thumbnail.
GhostscriptOutcome RenderPagePng(const PreparedEps& eps, const PsBox& area, double dpi, const ChildLimits& limits);

// A PDF made by Ghostscript with `arguments` (after its common ones: -dSAFER and the like) from
// `input`: written into a held folder of its own beside `pdf`, handed whole to `finish`, and renamed
// into place only when whole, never over a file: one that stands under the name makes way (PlaceFile,
// platform/make_way.h), and `placed` (when given) tells where it went. Nothing is left in the folder but
// the PDF on failure. The run's messages are in `child.err`. Once `stop` is requested Ghostscript is
// ended, and no PDF made.
GhostscriptOutcome WritePdf(const std::vector<std::string>& arguments, const std::string& input,
                            const std::filesystem::path& pdf, const ChildLimits& limits,
                            const std::function<void(const std::filesystem::path&)>& finish = {},
                            Placed* placed = nullptr, const StopSignal* stop = nullptr);

// How far the drawing reaches out of the declared box on each side (0 where it stays inside).
struct Overreach {
  double left = 0;
  double right = 0;
  double below = 0;
  double above = 0;
  bool Beyond(double tolerance) const {
    return Counts(left, tolerance) || Counts(right, tolerance) || Counts(below, tolerance) || Counts(above, tolerance);
  }
  // A side counts beyond `tolerance` when it would not be shown as 0.0 pt.
  static bool Counts(double by, double tolerance) { return by > tolerance && by >= 0.05; }
};
Overreach CompareBoxes(const PsBox& declared, const PsBox& ink);

// The default tolerance of the box check, in points.
inline constexpr double kBoxTolerance = 0.5;

// "the drawing lies inside the box", or "the drawing reaches 0.6 pt left of the box" with every side
// beyond `tolerance` ("... 0.6 pt left of the box and 1.2 pt above the box"); "the page draws nothing"
// for no ink. Lower case first: the window puts a capital in front.
// With `measure_page`, a side where the ink reaches that page's edge says "at least 4900.0 pt".
std::string RelationText(const std::optional<PsBox>& ink, const PsBox& declared, double tolerance,
                         const std::optional<PsBox>& measure_page = std::nullopt);

// A Type1FontCatalogue that asks another once and then answers from what it got: for the many files
// of one command, on any thread.
class ListedOnceFonts : public Type1FontCatalogue {
 public:
  explicit ListedOnceFonts(Type1FontCatalogue& source) : source_(source) {}
  std::optional<std::vector<InstalledType1Font>> ListType1Fonts() override;

 private:
  Type1FontCatalogue& source_;
  std::once_flag once_;
  std::optional<std::vector<InstalledType1Font>> fonts_;
};

}  // namespace tarmek

namespace tarmek {

// One file's box check.
struct BoxCheck {
  enum class Status { kInside, kOutside, kNothingDrawn, kNoBox, kFailed };
  Status status = Status::kFailed;
  std::optional<PsBox> declared;
  std::optional<PsBox> ink;
  Overreach overreach;
  std::optional<PsBox> measure_page;       // where the ink was looked for
  std::vector<std::string> missing_fonts;  // measured with Ghostscript's substitute for these
  std::string error;  // kFailed: why; kNoBox: the values of a box that is not one, or empty
  bool cancelled = false;
  // The result as a phrase: RelationText, "declares no bounding box" (or "declares a bounding box that
  // is not four whole numbers: " + error), or "cannot be measured: " + error.
  std::string Text(double tolerance) const;
  // "measured with a substitute for the font X (not installed)"; empty when every font was there.
  std::string SubstituteText() const;
  // Measured with a substitute font: not measured exactly.
  bool Inexact() const { return !missing_fonts.empty() && status != Status::kFailed && status != Status::kNoBox; }
  bool Flagged() const {
    return status == Status::kOutside || status == Status::kNoBox || status == Status::kFailed || Inexact();
  }
};

// Measures `file` and compares what it draws with its declared box. Never throws; a file that cannot
// be read is kFailed. `modal` as in PrepareEps.
BoxCheck CheckEpsBox(const std::filesystem::path& file, double tolerance, Type1FontCatalogue& fonts, Modal& modal,
                     const ChildLimits& limits, const StopSignal* stop = nullptr);

// NAME.pdf (NAME: the file's name without its last extension), beside `eps` or, when `out_folder` is
// not empty, in that folder.
std::filesystem::path PdfNameFor(const std::filesystem::path& eps, const std::filesystem::path& out_folder);

// A Modal for worker threads: says nothing, answers No and Cancel.
class SilentModal : public Modal {
 public:
  void Message(MessageKind, const std::string&) override {}
  bool Confirm(const std::string&) override { return false; }
  ModalResult ShowOptionsDialog() override { return ModalResult::Cancel; }
  ModalResult ShowFontDialog(std::vector<FontSubstituteRow>&) override { return ModalResult::Cancel; }
  void Beep() override {}
};

}  // namespace tarmek
