#pragma once
// The commands of tarmek32-cli that look at EPS files through Ghostscript:
//
//   tarmek32-cli check [--report json|text] [--tolerance PT] [--jobs N] FOLDER|FILE...
//       every SCORE EPS file measured; one line per file whose drawing reaches out of its declared box
//       by more than the tolerance, then a summary line; exit 1 when any does (or cannot be measured)
//   tarmek32-cli pdf [--out DIR] [--jobs N] FILE|FOLDER...
//       NAME.pdf beside each EPS file (or in DIR), the page the declared box, the installed fonts
//       embedded; a font that is not installed is named in a warning; a file already under the name
//       moves aside to ~NAME.pdf (~2~NAME.pdf, ...), and a line says so
//
// A FOLDER stands for its SCORE EPS files, sorted by name; a FILE is taken as it is.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/streams.h"
#include "fonts_output/pdf_document.h"
#include "platform/modal.h"
#include "platform/type1_fonts.h"

namespace tarmek::cli {

struct Arguments;

// check and pdf over the arguments read (command_table.cpp), with their exit status.
int RunCheck(const Arguments& args, Streams& streams);
int RunPdf(const Arguments& args, Streams& streams);

// The EPS files the operands stand for, in order: a folder's SCORE EPS files sorted by name (letter
// case ignored), a file as given. An operand that is neither gives a message in `missing`.
std::vector<std::filesystem::path> EpsFilesOf(const std::vector<std::string>& operands,
                                              std::vector<std::string>& missing);

// The PDFs of `files` on `jobs` threads (0: every core), as the pdf command makes them: one line per
// PDF made on `streams.out`, a warning per font not installed, a line per file that made way for a PDF
// and a line per failure on `streams.err`.
// `out_folder` empty: beside each file. `fonts` is asked once. Without `list_made` no line goes to
// standard output. False when any PDF was not made.
// A file naming a font that is not installed gets no PDF unless options.allow_substitutes; a page whose
// drawing reaches out of its box is warned of (the PDF is still made).
bool MakePdfs(const std::vector<std::filesystem::path>& files, const std::filesystem::path& out_folder, int jobs,
              Type1FontCatalogue& fonts, Streams& streams, bool list_made = true, const PdfOptions& options = {});

// "Tarmek32 VERSION": what our PDFs name as their producer before Ghostscript.
std::string ProducerName();

// "the drawing reaches 1.4 pt right of the box: the PDF page cuts it off" for ink beyond `page`;
// empty for ink within it (or none).
std::string CutOffText(const std::optional<PsBox>& ink, const PsBox& page, const PsBox& measure_page);

}  // namespace tarmek::cli
