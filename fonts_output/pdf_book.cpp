/*
 * Turns a list of EPS files into one PDF and reads the paper names that size its pages. Every file
 * is prepared first and its problems are collected, and Ghostscript is started only when there are
 * none. The prepared pages, the fonts gathered from them and the document information then become
 * a single PostScript job, which WritePdf runs. Files, prepared pages and result pages share one
 * index throughout, and that index is also how a failure is traced back to its file.
 */
#include "fonts_output/pdf_book.h"

#include <cstdlib>
#include <set>

#include "fonts_output/standard_fonts.h"
#include "fonts_output/type1_lookup.h"
#include "platform/text.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

constexpr double kLargestPaper = 14400;  // 200 inches, the largest page PDF readers take

// The character check comes before strtod, which would otherwise take signs, exponents,
// hexadecimal and "inf". Text such as "6.1.2" or "." passes that check but leaves strtod short of
// the end, so it is refused there.
std::optional<double> PaperPoints(const std::string& text) {
  if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !(v >= 1 && v <= kLargestPaper)) return std::nullopt;
  return v;
}

// The page Ghostscript was on when it failed: the last page marker in its messages.
std::optional<size_t> FailedPage(const std::string& messages) {
  // BuildPdfJob prints a marker with a number from 1 before each page, so the last one names the
  // page being drawn. A marker ending in 3 gives index 2; one with no digits reads as 0 and gives
  // nothing.
  const size_t at = messages.rfind(kPageMarker);
  if (at == std::string::npos) return std::nullopt;
  const long page = std::strtol(messages.c_str() + at + std::char_traits<char>::length(kPageMarker), nullptr, 10);
  if (page < 1) return std::nullopt;
  return static_cast<size_t>(page - 1);
}

}  // namespace

std::optional<BookPaper> BookPaperNamed(const std::string& name) {
  const std::string n = ToLower(name);
  if (n == "box") return BookPaper{};
  if (n == "letter") return BookPaper{false, 612, 792};
  if (n == "a4") return BookPaper{false, 595, 842};
  // The first "x" divides the name: "612x792" gives 612 and 792. A second "x" lands in the height,
  // where PaperPoints refuses it.
  const size_t x = n.find('x');
  if (x == std::string::npos) return std::nullopt;
  const std::optional<double> w = PaperPoints(n.substr(0, x));
  const std::optional<double> h = PaperPoints(n.substr(x + 1));
  if (!w || !h) return std::nullopt;
  return BookPaper{false, *w, *h};
}

namespace {

BookMade MakeBook(const std::vector<fs::path>& files, const fs::path& pdf, const BookPaper& paper,
                  Type1FontCatalogue& fonts, Modal& modal, const ChildLimits& limits, const PdfOptions& options,
                  const StopSignal* stop) {
  BookMade made;
  if (files.empty()) {
    made.errors.push_back("no page to make a book of");
    return made;
  }
  // Sized once and never resized, because the PdfPage entries made below point into it.
  std::vector<PreparedEps> prepared(files.size());
  std::vector<std::string> font_files;
  std::set<std::string> fonts_seen;
  made.pages.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    BookPage& page = made.pages[i];
    page.file = files[i];
    try {
      prepared[i] = PrepareEps(files[i], fonts, modal, true);
    } catch (const FontScanError& e) {
      made.errors.push_back(files[i].string() + ": cannot be read: " + e.what());
      // The page keeps its place with only its file set, and the loop goes on so that one call
      // reports the problems of all files.
      continue;
    }
    const PreparedEps& eps = prepared[i];
    page.title = PdfInfoOf(eps, files[i]).title;
    page.missing_fonts = eps.missing_fonts;
    if (!eps.missing_fonts.empty() && !options.allow_substitutes)
      made.errors.push_back(files[i].string() + ": " + FontsNotInstalledText(eps.missing_fonts));
    if (paper.box) {
      if (!eps.box_refused.empty())
        made.errors.push_back(files[i].string() +
                              ": the file declares a bounding box that is not four whole numbers: " + eps.box_refused);
      else if (!eps.declared || eps.declared->Width() <= 0 || eps.declared->Height() <= 0)
        made.errors.push_back(files[i].string() + ": the file declares no bounding box to size the page by");
      else
        page.area = *eps.declared;
    } else {
      page.area = PsBox{0, 0, paper.width, paper.height};
    }
    for (const std::string& f : eps.font_files)
      if (fonts_seen.insert(f).second) font_files.push_back(f);
  }
  if (!made.errors.empty()) return made;

  // Every font once, before the first page: pdfwrite then embeds one subset of it for the whole book.
  std::string font_text;
  for (const std::string& f : font_files) {
    if (const Result<std::string> pfa = PfbToPfa(f)) font_text += *pfa;
  }
  std::vector<PdfPage> pages;
  for (size_t i = 0; i < files.size(); ++i) pages.push_back(PdfPage{&prepared[i], made.pages[i].area, made.pages[i].title});
  PdfInfo info;
  info.title = pdf.stem().string();
  info.creator = PdfInfoOf(prepared.front(), files.front()).creator;
  // One Ghostscript run draws the book, on one processor: measuring its pages as well would double its
  // time, while the PDFs of the same pages are made on every processor at once. The box check measures
  // them.
  PdfOptions book_options = options;
  book_options.measure = false;
  const PdfJob job = BuildPdfJob(pages, font_text, info, book_options);
  ChildLimits book_limits = limits;
  // Each page adds its marker to Ghostscript's messages.
  if (book_limits.err_bytes == 0) book_limits.err_bytes = kGhostscriptMessageBytes;
  // Ten files add 5120 bytes, so the markers do not use up the room meant for error messages.
  book_limits.err_bytes += files.size() * 512;
  // Multiplied in 64 bits and capped at 24 hours, which fits an int: 60000 ms for 2000 files would
  // be 120000000 and becomes 86400000.
  book_limits.time_limit_ms = static_cast<int>(std::min<long long>(
      static_cast<long long>(limits.time_limit_ms) * static_cast<long long>(files.size()), 24LL * 3600 * 1000));
  Placed placed;
  const GhostscriptOutcome o = WritePdf(
      job.arguments, job.postscript, pdf.has_parent_path() ? pdf : fs::path(".") / pdf, book_limits,
      [&](const fs::path& file) {
        if (!options.producer.empty()) NameProducer(file, options.producer);
      },
      &placed, stop);
  // Copied before the outcome is looked at, so a failed run also reports a file that was moved.
  made.moved_aside = placed.moved_aside;
  if (!o.ok) {
    const std::optional<size_t> failed = FailedPage(o.child.err);
    // The page number comes from message text, so it is checked against the list before it is used
    // as an index; without a usable one the error stands without a file name.
    made.errors.push_back((failed && *failed < files.size() ? files[*failed].string() + ": " : std::string()) +
                          o.error);
    return made;
  }
  made.ok = true;
  return made;
}

}  // namespace

BookMade MakePdfBook(const std::vector<fs::path>& files, const fs::path& pdf, const BookPaper& paper,
                     Type1FontCatalogue& fonts, Modal& modal, const ChildLimits& limits, const PdfOptions& options,
                     const StopSignal* stop) {
  try {
    return MakeBook(files, pdf, paper, fonts, modal, limits, options, stop);
  } catch (const std::bad_alloc&) {  // the pages together larger than memory lets the program hold
    // What MakeBook had gathered is gone by now, so this result carries no pages, only the one
    // error.
    BookMade made;
    made.errors.push_back("not enough memory to hold the pages of " + pdf.string());
    return made;
  }
}

}  // namespace tarmek
