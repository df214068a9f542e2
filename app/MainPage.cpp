// The EPS menu's "Show page", "Check boxes" and "Save as PDF" on the main window, and the page window
// following the file list.

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QStatusBar>
#include <new>

#include "app/BoxCheck.h"
#include "app/Main.h"
#include "app/Page.h"
#include "workspace/build_info.h"
#include "fonts_output/pdf_book.h"
#include "fonts_output/pdf_document.h"
#include "fonts_output/standard_fonts.h"
#include "workspace/file_list.h"
#include "platform/fontconfig_fonts.h"
#include "platform/worker_pool.h"

namespace tarmek {

namespace fs = std::filesystem;
namespace {

// "FILE: the font X is not installed" for every file of `files` that names fonts that are not
// installed, one line each; empty when there is none.
std::string FontsMissingLines(const std::vector<fs::path>& files) {
  // The order of these two matters: fonts is built on system_fonts, so it is declared after it and
  // destroyed before it. Both stand outside the loop and serve every file.
  FontconfigFonts system_fonts;
  ListedOnceFonts fonts(system_fonts);
  SilentModal modal;
  std::string lines;
  for (const fs::path& file : files) {
    // A file whose font scan fails adds no line and the loop goes on with the next one. Any other
    // exception leaves the function.
    try {
      const PreparedEps eps = PrepareEps(file, fonts, modal, true);
      if (!eps.missing_fonts.empty())
        lines += file.filename().string() + ": " + FontsNotInstalledText(eps.missing_fonts) + "\n";
    } catch (const FontScanError&) {
    }
  }
  // Every line was added with its own line break, so the last one comes off here. The test is
  // needed because pop_back on an empty string is undefined.
  if (!lines.empty()) lines.pop_back();
  return lines;
}

// Turns the answers of the question box into options for the PDF work. A standard of 1 gives
// PDF/A-2b, 2 gives PDF/X-3, and any other number a plain PDF.
PdfOptions OptionsOf(const PdfQuestion& question) {
  PdfOptions options;
  options.standard = question.standard == 1 ? PdfStandard::kPdfA2b
                     : question.standard == 2 ? PdfStandard::kPdfX3
                                              : PdfStandard::kPlain;
  options.allow_substitutes = question.allow_substitutes;
  options.producer = std::string("Tarmek32 ") + kTarmekVersion;
  return options;
}

}  // namespace

// To be called once for a window: a second call would connect everything again, and one click
// would then run its handler twice.
void TMainForm::ConnectPageHandlers() {
  connect(PMIShowPage, &QAction::triggered, this, [this] { PMIShowPageClick(); });
  connect(PMICheckBoxes, &QAction::triggered, this, [this] { PMICheckBoxesClick(); });
  connect(PMISaveAsPdf, &QAction::triggered, this, [this] { PMISaveAsPdfClick(); });
  connect(PMISaveAsBook, &QAction::triggered, this, [this] { PMISaveAsBookClick(); });
  connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this] {
    if (FileMask() == kEpsMask) PMIShowPageClick();
  });
  // Runs at every change of the current row, so PageFollowsFileList must return early while there
  // is no page window to update.
  connect(FileListBox1, &QListWidget::currentRowChanged, this, [this] { PageFollowsFileList(); });
}

// The window is made at the first call and kept, and its signal is connected in the same branch,
// so a step is never handled twice. PageFollowsFileList reads page_form_ directly instead, since
// merely moving through the list must not create the window.
TPageForm* TMainForm::PageForm() {
  if (!page_form_) {
    page_form_ = new TPageForm(this);
    connect(page_form_, &TPageForm::StepRequested, this, [this](int step) {
      // Setting the row is enough to change the page, through currentRowChanged and
      // PageFollowsFileList. With 3 files and row 2 current, a step of 1 gives 3, which is out of
      // range and ignored. With no current row (-1), the same step goes to row 0.
      const int row = FileListBox1->currentRow() + step;
      if (row >= 0 && row < FileListBox1->count()) FileListBox1->setCurrentRow(row);
    });
  }
  return page_form_;
}

TBoxCheckForm* TMainForm::BoxCheckForm() {
  if (!box_check_form_) {
    box_check_form_ = new TBoxCheckForm(this);
    // The page window is fetched when the signal comes, not when it is connected, so it is made
    // only if needed. The file arrives as a path used as it stands, without job_folder_ in front.
    connect(box_check_form_, &TBoxCheckForm::ShowPageRequested, this, [this](const QString& file) {
      TPageForm* page = PageForm();
      page->ShowFile(file.toStdString());
      page->show();
      page->raise();
    });
  }
  return box_check_form_;
}

// Works on the current row, which need not be among the selected ones.
void TMainForm::PMIShowPageClick() {
  QListWidgetItem* current = FileListBox1->currentItem();
  if (!current || !FileListBox1->isEnabled()) return;
  TPageForm* page = PageForm();
  page->ShowFile(job_folder_ / current->text().toStdString());
  page->show();
  page->raise();
}

void TMainForm::PageFollowsFileList() {
  if (!page_form_ || !page_form_->isVisible() || FileMask() != kEpsMask || !FileListBox1->isEnabled()) return;
  QListWidgetItem* current = FileListBox1->currentItem();
  if (!current) return;
  const fs::path file = job_folder_ / current->text().toStdString();
  // A file already on show is not loaded again, for example when the row changes after
  // PMIShowPageClick has opened that same file.
  if (file != page_form_->File()) page_form_->ShowFile(file);
}

// Gives full paths in the list's order, not the order of selecting. With 4 rows and none selected,
// true gives all 4 and false gives none; with rows 0 and 2 selected, both give those 2. A disabled
// list gives none.
std::vector<fs::path> TMainForm::SelectedEpsFiles(bool all_when_none) const {
  std::vector<fs::path> files;
  if (!FileListBox1->isEnabled()) return files;
  const bool none = FileListBox1->selectedItems().isEmpty();
  for (int i = 0; i < FileListBox1->count(); ++i)
    if (FileListBox1->item(i)->isSelected() || (none && all_when_none))
      files.push_back(job_folder_ / FileListBox1->item(i)->text().toStdString());
  return files;
}

void TMainForm::PMICheckBoxesClick() {
  const std::vector<fs::path> files = SelectedEpsFiles(true);
  if (files.empty()) return;
  TBoxCheckForm* form = BoxCheckForm();
  form->CheckFiles(files);
  form->show();
  form->raise();
}

void TMainForm::PMISaveAsPdfClick() {
  const std::vector<fs::path> files = SelectedEpsFiles(false);
  // saving_pdf_ is shared with PMISaveAsBookClick, so a save of either kind keeps the other from
  // starting.
  if (files.empty() || saving_pdf_) return;
  PdfQuestion question;
  question.fonts_missing = FontsMissingLines(files);
  if (!modal().AskPdf(question)) return;
  const PdfOptions options = OptionsOf(question);
  // Set only after the user has agreed, so a cancelled question leaves saving free. PdfSavingDone
  // clears it again.
  saving_pdf_ = true;
  ShowStatus("Saving PDF...");
  StatusBar1->repaint();
  // The work outlasts this call, so it gets copies: the user may choose another folder meanwhile,
  // and self turns null if the window is destroyed. pdf_stop_ is passed as a plain pointer and has
  // to outlive the work.
  QPointer<TMainForm> self(this);
  const fs::path folder = job_folder_;
  // The PDFs are made beside the files, on every core; the window stays usable meanwhile and says at
  // the end what was made, which fonts were missing and which files failed.
  PdfWork().Post([self, files, folder, options, stop = &pdf_stop_] {
    // The work runs off the user-interface thread, so it has its own fonts and a SilentModal in
    // place of the window's modal().
    FontconfigFonts system_fonts;
    ListedOnceFonts fonts(system_fonts);
    SilentModal modal;
    // Sized before the work starts, so each task writes only its own element and the vector never
    // moves while tasks run.
    std::vector<PdfMade> made(files.size());
    const ChildLimits limits = DefaultGhostscriptLimits(WorkerCount(files.size(), 0));
    int done = 0;
    RunInOrder(
        files.size(), 0,
        [&](size_t i) {
          // Running out of memory over one file becomes that file's error text instead of ending
          // the whole save.
          try {
            made[i] = MakeEpsPdf(files[i], {}, fonts, modal, limits, options, stop);
          } catch (const std::bad_alloc&) {
            made[i] = PdfMade{};
            made[i].error = "Not enough memory to read " + files[i].string();
          }
        },
        [&](size_t) {
          // A plain int without a lock: this relies on RunInOrder making these calls one at a
          // time.
          ++done;
          const std::string text = "Saving PDF " + std::to_string(done) + " of " + std::to_string(files.size());
          // Widgets belong to the user-interface thread, so the text is queued there. The receiver
          // is qApp because the window may be gone by then, which self tells on arrival.
          QMetaObject::invokeMethod(qApp, [self, text] { if (self) self->StatusBar1->showMessage(QString::fromStdString(text)); },
                                    Qt::QueuedConnection);
        },
        stop);
    int ok = 0;
    int aside = 0;
    std::string problems;
    std::string moved;
    for (size_t i = 0; i < made.size(); ++i) {
      if (made[i].ok) ++ok;
      else if (made[i].fonts_refused) problems += "\n" + files[i].filename().string() + ": " + made[i].error + ": no PDF made";
      else problems += "\n" + files[i].filename().string() + ": no PDF made: " + made[i].error;
      if (!made[i].moved_aside.empty()) {
        ++aside;
        moved += "\n" + made[i].pdf.filename().string() + ": the file that was there moved to " + made[i].moved_aside;
      }
      // A file refused for its fonts already has its line above and no PDF that could hold a
      // substitute.
      if (!made[i].fonts_refused)
        for (const std::string& font : made[i].missing_fonts)
          problems += "\n" + files[i].filename().string() + ": the font " + font +
                      " is not installed; the PDF has Ghostscript's substitute in its place";
    }
    // Files that made way for a PDF are counted and named: nothing of the user's is replaced unseen.
    std::string text = std::to_string(ok) + " PDF file(s) saved in the folder " + folder.string();
    if (aside > 0) text += ", " + std::to_string(aside) + " file(s) in their way moved aside" + moved;
    text += problems;
    // Files moved aside do not count as a problem here: with nothing else to report, the box stays
    // a plain one.
    const bool warn = !problems.empty();
    PdfSavingDone(self, text, warn);
  });
}

WorkerPool& TMainForm::PdfWork() {
  if (!pdf_work_) pdf_work_ = std::make_unique<WorkerPool>(2);
  return *pdf_work_;
}

// The end of Save as PDF's work: on the user-interface thread, the window is free again and the box
// says how it went (a warning when anything went wrong or needs a word).
void TMainForm::PdfSavingDone(QPointer<TMainForm> self, const std::string& text, bool warn) {
  QMetaObject::invokeMethod(
      qApp,
      [self, text, warn] {
        // With the window gone there is no flag to clear and no box to show.
        if (!self) return;
        // The flag and the progress text are cleared before the box appears, so neither lingers
        // while it is open.
        self->saving_pdf_ = false;
        self->StatusBar1->showMessage(QString());
        self->modal().Message(warn ? MessageKind::Warning : MessageKind::Plain, text);
      },
      Qt::QueuedConnection);
}

void TMainForm::PMISaveAsBookClick() {
  // The selected files, or every file of the list, in the list's order.
  const std::vector<fs::path> files = SelectedEpsFiles(true);
  if (files.empty() || saving_pdf_) return;
  PdfQuestion question;
  question.book = true;
  question.fonts_missing = FontsMissingLines(files);
  const std::string folder_name = job_folder_.filename().string();
  // The proposed name repeats the folder's: /music/trio gives /music/trio/trio.pdf. A path ending
  // in a slash has an empty file name, and then "edition.pdf" is proposed.
  question.path = (job_folder_ / ((folder_name.empty() ? std::string("edition") : folder_name) + ".pdf")).string();
  if (!modal().AskPdf(question) || question.path.empty()) return;
  const PdfOptions options = OptionsOf(question);
  // The results are dereferenced without a test, so both names must stay known to BookPaperNamed.
  // Any other answer gives a default BookPaper.
  const BookPaper paper = question.paper == 1 ? *BookPaperNamed("letter")
                          : question.paper == 2 ? *BookPaperNamed("a4")
                                                : BookPaper{};
  fs::path pdf = question.path;
  // A bare name such as trio.pdf goes into the job folder, not the process's working directory.
  // This is settled before the work is posted, as job_folder_ may change later.
  if (pdf.is_relative()) pdf = job_folder_ / pdf;
  saving_pdf_ = true;
  ShowStatus("Saving one PDF of " + std::to_string(files.size()) + " pages...");
  StatusBar1->repaint();
  QPointer<TMainForm> self(this);
  PdfWork().Post([self, files, pdf, paper, options, stop = &pdf_stop_] {
    FontconfigFonts system_fonts;
    ListedOnceFonts fonts(system_fonts);
    SilentModal modal;
    const BookMade made = MakePdfBook(files, pdf, paper, fonts, modal, DefaultGhostscriptLimits(), options, stop);
    std::string text;
    if (made.ok) {
      text = "One PDF of " + std::to_string(files.size()) + " page(s) saved as " + pdf.string();
      if (!made.moved_aside.empty()) text += "\nThe file that was there moved to " + made.moved_aside;
      for (const BookPage& page : made.pages)
        for (const std::string& font : page.missing_fonts)
          text += "\n" + page.file.filename().string() + ": the font " + font +
                  " is not installed; the PDF has Ghostscript's substitute in its place";
    } else {
      text = "No PDF made:";
      for (const std::string& e : made.errors) text += "\n" + e;
    }
    // Each remark after a successful save begins with a line break, so finding one means there is
    // something to notice. Unlike in PMISaveAsPdfClick, a file moved aside is thus enough for a
    // warning.
    const bool warn = !made.ok || text.find('\n') != std::string::npos;
    PdfSavingDone(self, text, warn);
  });
}

}  // namespace tarmek
