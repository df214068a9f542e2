#pragma once
// What a PDF of ours carries beyond the pages: the document information (Title, Creator, Producer,
// CreationDate, in the Info dictionary and in XMP alike), the PDF/A-2b or PDF/X-3 conformance with
// Ghostscript's own ICC profiles, the page boxes and one bookmark per page; and the PostScript job that
// asks Ghostscript's pdfwrite for all of it, with the bbox device measuring each page on the way.
//
// Ghostscript writes its own name as the Producer whatever a job asks, so NameProducer puts ours in
// front of it afterwards, in place, in the Info dictionary and in the XMP packet at once.
//
// Plain functions, callable on any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fonts_output/eps_ghostscript.h"

namespace tarmek {

enum class PdfStandard { kPlain, kPdfA2b, kPdfX3 };

// "pdfa-2b", "pdfx-3" (letter case ignored); nothing for any other name.
std::optional<PdfStandard> PdfStandardNamed(const std::string& name);
// "PDF", "PDF/A-2b", "PDF/X-3".
std::string PdfStandardTitle(PdfStandard standard);

// The folder of Ghostscript's ICC profiles (default_gray.icc, default_cmyk.icc) as the installed
// ghostscript package lays them out; empty when none is found.
std::filesystem::path GhostscriptIccFolder();

// How our PDFs are made.
struct PdfOptions {
  PdfStandard standard = PdfStandard::kPlain;
  // A font the file names that is not installed: false, no PDF of it; true, made with Ghostscript's
  // substitute (a warning says so).
  bool allow_substitutes = false;
  // Each page measured by the bbox device in the same Ghostscript run.
  bool measure = true;
  // Put in front of Ghostscript's name as the Producer: "Tarmek32 0.1.0". Empty: Ghostscript's alone.
  std::string producer;
};

// Title and Creator of a PDF.
struct PdfInfo {
  std::string title;
  std::string creator;
};
// The file's %%Title (trimmed; the file's name when it has none or an empty one) and %%Creator.
PdfInfo PdfInfoOf(const PreparedEps& eps, const std::filesystem::path& file);

// A PDF text string as PostScript writes it: (text) with the PostScript escapes when every byte is
// printable ASCII, else <FEFF...> in UTF-16BE, the bytes read as UTF-8 where they are that, else as
// Latin-1.
std::string PdfTextString(const std::string& text);

// One page of a PDF job.
struct PdfPage {
  const PreparedEps* eps = nullptr;
  // The part of the EPS's own coordinates that becomes the page: its declared box, or a paper size
  // from (0, 0) on which the drawing keeps the coordinates SCORE gave it.
  PsBox area;
  std::string bookmark;  // empty: no bookmark
};

// The Ghostscript arguments (after the program, before the output file) and the PostScript input of
// a PDF of `pages`. `font_text`: PFA text put in once before the first page (the pages' own texts may
// carry theirs). With options.measure, every page is first drawn on the bbox device, on its area with
// room around it on every side.
// Before each page the job prints kPageMarker and the page's number (from 1) on a line of its own, so
// that a failure can be put down to its page.
inline constexpr const char* kPageMarker = "%%TarmekPage: ";
// After each page's measure, kMeasureMarker and the page's number on a line of their own.
inline constexpr const char* kMeasureMarker = "%%TarmekMeasured: ";
struct PdfJob {
  std::vector<std::string> arguments;
  std::string postscript;
  std::vector<PsBox> measure_areas;  // with options.measure: one per page
};
PdfJob BuildPdfJob(const std::vector<PdfPage>& pages, const std::string& font_text, const PdfInfo& info,
                   const PdfOptions& options);

// The ink of each page measured by a job, read from Ghostscript's messages in page order (nothing for a
// page that draws nothing); false when fewer measures than areas were found.
bool ReadPageMeasures(const std::string& messages, const std::vector<PsBox>& areas,
                      std::vector<std::optional<PsBox>>& ink);

// The measure page of `area`: `room` points more on every side.
PsBox MeasurePageAround(const PsBox& area, double room);

// One file's PDF.
struct PdfMade {
  std::filesystem::path pdf;
  bool ok = false;
  std::string error;
  std::vector<std::string> missing_fonts;  // named by the file, not installed
  bool fonts_refused = false;              // not made for them (options.allow_substitutes false)
  std::string moved_aside;  // the name a file that stood under `pdf` moved to (same folder), or empty
  bool unchanged = false;   // `pdf` held these very bytes already and was left as it was
  std::optional<PsBox> declared;
  bool measured = false;                   // with options.measure: `ink` is what the page draws
  std::optional<PsBox> ink;
  PsBox measure_page;                      // where it was looked for
};

// The PDF of `eps` as PdfNameFor names it: one page the declared box, the installed fonts the file
// names embedded, the file's Title and Creator, measured on the way (options). Never throws. Once
// `stop` is requested no PDF is made (WritePdf).
PdfMade MakeEpsPdf(const std::filesystem::path& eps, const std::filesystem::path& out_folder,
                   Type1FontCatalogue& fonts, Modal& modal, const ChildLimits& limits,
                   const PdfOptions& options = {}, const StopSignal* stop = nullptr);

// "the font X is not installed", "the fonts X and Y are not installed".
std::string FontsNotInstalledText(const std::vector<std::string>& fonts);

// Puts "`program` with " in front of Ghostscript's Producer in the PDF `pdf` (Info and XMP alike),
// keeping every byte offset, so that the cross-reference table stays true. False, with the file left
// as it was, when the file is not laid out as pdfwrite lays it out.
bool NameProducer(const std::filesystem::path& pdf, const std::string& program);

}  // namespace tarmek
