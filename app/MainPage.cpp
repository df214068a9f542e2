// The EPS menu's "Show page", "Check boxes" and "Save as PDF" on the main window, and the page window
// following the file list.

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QStatusBar>
#include <new>
#include <thread>

#include "app/BoxCheck.h"
#include "app/Main.h"
#include "app/Page.h"
#include "workspace/file_list.h"
#include "platform/fontconfig_fonts.h"

namespace tarmek {

namespace fs = std::filesystem;

void TMainForm::ConnectPageHandlers() {
  connect(PMIShowPage, &QAction::triggered, this, [this] { PMIShowPageClick(); });
  connect(PMICheckBoxes, &QAction::triggered, this, [this] { PMICheckBoxesClick(); });
  connect(PMISaveAsPdf, &QAction::triggered, this, [this] { PMISaveAsPdfClick(); });
  connect(FileListBox1, &QListWidget::itemDoubleClicked, this, [this] {
    if (FileMask() == kEpsMask) PMIShowPageClick();
  });
  connect(FileListBox1, &QListWidget::currentRowChanged, this, [this] { PageFollowsFileList(); });
}

TPageForm* TMainForm::PageForm() {
  if (!page_form_) {
    page_form_ = new TPageForm(this);
    connect(page_form_, &TPageForm::StepRequested, this, [this](int step) {
      const int row = FileListBox1->currentRow() + step;
      if (row >= 0 && row < FileListBox1->count()) FileListBox1->setCurrentRow(row);
    });
  }
  return page_form_;
}

TBoxCheckForm* TMainForm::BoxCheckForm() {
  if (!box_check_form_) {
    box_check_form_ = new TBoxCheckForm(this);
    connect(box_check_form_, &TBoxCheckForm::ShowPageRequested, this, [this](const QString& file) {
      TPageForm* page = PageForm();
      page->ShowFile(file.toStdString());
      page->show();
      page->raise();
    });
  }
  return box_check_form_;
}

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
  if (file != page_form_->File()) page_form_->ShowFile(file);
}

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
  if (files.empty() || saving_pdf_) return;
  saving_pdf_ = true;
  ShowStatus("Saving PDF...");
  StatusBar1->repaint();
  QPointer<TMainForm> self(this);
  const fs::path folder = job_folder_;
  // The PDFs are made beside the files, on every core; the window stays usable meanwhile and says at
  // the end what was made, which fonts were missing and which files failed.
  std::thread([self, files, folder] {
    FontconfigFonts system_fonts;
    ListedOnceFonts fonts(system_fonts);
    SilentModal modal;
    std::vector<PdfMade> made(files.size());
    const ChildLimits limits = DefaultGhostscriptLimits(WorkerCount(files.size(), 0));
    int done = 0;
    RunInOrder(
        files.size(), 0,
        [&](size_t i) {
          try {
            made[i] = MakeEpsPdf(files[i], {}, fonts, modal, limits);
          } catch (const std::bad_alloc&) {
            made[i] = PdfMade{};
            made[i].error = "Not enough memory to read " + files[i].string();
          }
        },
        [&](size_t) {
          ++done;
          const std::string text = "Saving PDF " + std::to_string(done) + " of " + std::to_string(files.size());
          QMetaObject::invokeMethod(qApp, [self, text] { if (self) self->StatusBar1->showMessage(QString::fromStdString(text)); },
                                    Qt::QueuedConnection);
        });
    int ok = 0;
    int aside = 0;
    std::string problems;
    std::string moved;
    for (size_t i = 0; i < made.size(); ++i) {
      if (made[i].ok) ++ok;
      else problems += "\n" + files[i].filename().string() + ": no PDF made: " + made[i].error;
      if (!made[i].moved_aside.empty()) {
        ++aside;
        moved += "\n" + made[i].pdf.filename().string() + ": the file that was there moved to " + made[i].moved_aside;
      }
      for (const std::string& font : made[i].missing_fonts)
        problems += "\n" + files[i].filename().string() + ": the font " + font + " is not installed";
    }
    // Files that made way for a PDF are counted and named: nothing of the user's is replaced unseen.
    std::string text = std::to_string(ok) + " PDF file(s) saved in the folder " + folder.string();
    if (aside > 0) text += ", " + std::to_string(aside) + " file(s) in their way moved aside" + moved;
    text += problems;
    const bool warn = !problems.empty();
    QMetaObject::invokeMethod(
        qApp,
        [self, text, warn] {
          if (!self) return;
          self->saving_pdf_ = false;
          self->StatusBar1->showMessage(QString());
          self->modal().Message(warn ? MessageKind::Warning : MessageKind::Plain, text);
        },
        Qt::QueuedConnection);
  }).detach();
}

}  // namespace tarmek
