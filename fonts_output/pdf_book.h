#pragma once
// One PDF of many EPS pages (an edition): the pages in the order given, one bookmark per page named by
// its title, the document information and the standard of a single PDF, in one Ghostscript run with
// every installed font put in once. Each page is either its own declared box, or one paper size for
// all on which every EPS keeps the coordinates SCORE gave it, so that the staves line up from page to
// page.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fonts_output/pdf_document.h"

namespace tarmek {

// The page of a book: each file's own box, or one paper (points).
struct BookPaper {
  bool box = true;
  double width = 0;
  double height = 0;
};
// "box", "letter", "a4" (letter case ignored), or "WxH" in points (such as "612x792"), each from 1 to
// 14400; nothing for anything else.
std::optional<BookPaper> BookPaperNamed(const std::string& name);

// One page as the book took it.
struct BookPage {
  std::filesystem::path file;
  std::string title;
  std::vector<std::string> missing_fonts;
  PsBox area;                  // its part of the EPS coordinates on the PDF page
  std::optional<PsBox> ink;    // measured (the book does not measure its pages: `check` does)
  bool measured = false;
  PsBox measure_page;
};

struct BookMade {
  bool ok = false;
  // Why no book was made, one line per reason, each naming its file where one is to blame
  // ("B.EPS: the font X is not installed").
  std::vector<std::string> errors;
  std::vector<BookPage> pages;
  std::string moved_aside;  // the name a file that stood under the book's name moved to, or empty
};

// Makes `pdf` of `files`; a file under that name makes way (~NAME.pdf). No book at all when a file cannot be read, declares no box (with the box as
// page), names a font that is not installed (unless options.allow_substitutes), or Ghostscript fails
// on a page. Never throws. The time limit is `limits`' for every page. Once `stop` is requested no
// book is made (WritePdf).
BookMade MakePdfBook(const std::vector<std::filesystem::path>& files, const std::filesystem::path& pdf,
                     const BookPaper& paper, Type1FontCatalogue& fonts, Modal& modal, const ChildLimits& limits,
                     const PdfOptions& options, const StopSignal* stop = nullptr);

}  // namespace tarmek
