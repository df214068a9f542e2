// The page window, "Check boxes" and "Save as PDF" on the real main window (offscreen), with a real
// Ghostscript over the files of testdata/page and a private fontconfig configuration.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QWheelEvent>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/BoxCheck.h"
#include "app/Main.h"
#include "app/Page.h"
#include "testing/QtTestApp.h"
#include "testing/test_kit.h"
#include "testing/font_test_support.h"
#include "platform/scripted_modal.h"
#include "widgets/QtModal.h"

namespace tarmek {
namespace {

namespace fs = std::filesystem;
const fs::path kPages = fs::path(TARMEK_TESTDATA_DIR) / "page";

// Runs the event loop until `done` holds or `ms` have passed; true when it holds.
template <typename Done>
bool WaitFor(Done done, int ms = 20000) {
  // done is asked before each turn of the loop, so a condition that already holds processes no
  // events.
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// Gives each test its own main window over a folder with copies of five EPS files, so a test may
// change them, and a font configuration of its own.
class PageWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    music_ = testing::MakeMusicFonts(tmp_.root);
    ASSERT_FALSE(music_.config.empty());
    fontconfig_ = std::make_unique<testing::ScopedEnv>("FONTCONFIG_FILE", music_.config.c_str());
    folder_ = tmp_.MakeFolder("eps");
    for (const char* name : {"BROKEN.EPS", "CUT.EPS", "FONTS.EPS", "INSIDE.EPS", "LOOP.EPS"})
      fs::copy_file(kPages / name, folder_ / name);
    form_ = std::make_unique<TMainForm>(modal_);
    form_->FilterComboBox1->setCurrentIndex(1);
    form_->SetJobFolder(folder_);
    ASSERT_EQ(form_->FileListBox1->count(), 5);
  }
  // The name must be in the list, as first() may not be called on an empty result.
  int Row(const char* name) {
    return form_->FileListBox1->row(form_->FileListBox1->findItems(QString::fromLatin1(name), Qt::MatchExactly).first());
  }
  // Shows the page of `name` with "Show page" and waits for it.
  TPageForm* ShowPage(const char* name) {
    form_->FileListBox1->setCurrentRow(Row(name));
    form_->PMIShowPageClick();
    TPageForm* page = form_->PageForm();
    // An ASSERT could not be used in a function that returns a value. The wait of 20 s outlasts
    // the 15 s the window grants a run by default.
    EXPECT_TRUE(WaitFor([&] { return !page->Drawing(); })) << name;
    return page;
  }
  std::string Relation(TPageForm* page) { return page->LbRelation->text().toStdString(); }

  // Destroyed from the last to the first: the main window goes while the modal, the folder and the
  // environment it uses still exist.
  testing::PrivateTemp tmp_;
  testing::MusicFonts music_;
  std::unique_ptr<testing::ScopedEnv> fontconfig_;
  fs::path folder_;
  ScriptedModal modal_;
  std::unique_ptr<TMainForm> form_;
};

// The colours of the canvas as painted.
bool Shows(TPageForm* page, QColor colour) {
  // grab() paints the canvas through paintEvent. One pixel of exactly the wanted colour is enough,
  // which works as the frames are drawn without antialiasing.
  const QImage shot = page->ScrollBox->widget()->grab().toImage();
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixelColor(x, y) == colour) return true;
  return false;
}

// The size of the canvas the page is drawn on, and the size of the page's picture at `zoom`: the same
// when the window shows the page at that zoom.
QSize CanvasSize(TPageForm* page) { return page->ScrollBox->widget()->size(); }
QSize PictureAt(TPageForm* page, double zoom) { return (page->Current().image.deviceIndependentSize() * zoom).toSize(); }

// Neither frame's line lies on the area it bounds (the ink at its edge stays visible), and each is
// drawn just outside it, the page shown at `zoom`.
bool FramesHideNoInk(TPageForm* page, double zoom) {
  const TPageForm::Shown& shown = page->Current();
  const QImage shot = page->ScrollBox->widget()->grab().toImage();
  const double ratio = shot.devicePixelRatio();
  const double per_point = shown.image.deviceIndependentSize().width() * zoom / shown.area.Width();
  bool ok = true;
  for (const auto& [box, colour] : {std::pair{*shown.declared, QColor(0, 90, 220)}, std::pair{*shown.ink, QColor(220, 30, 30)}}) {
    const QRectF edge((box.left - shown.area.left) * per_point, (shown.area.top - box.top) * per_point,
                      box.Width() * per_point, box.Height() * per_point);
    int inside = 0, beside = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        if (shot.pixelColor(x, y) != colour) continue;
        const QPointF at((x + 0.5) / ratio, (y + 0.5) / ratio);
        if (edge.contains(at)) ++inside;
        else if (edge.adjusted(-4, -4, 4, 4).contains(at)) ++beside;
      }
    EXPECT_EQ(inside, 0) << colour.name().toStdString() << " drawn over what it bounds";
    EXPECT_GT(beside, 0) << colour.name().toStdString() << " not drawn beside what it bounds";
    ok = ok && inside == 0 && beside > 0;
  }
  return ok;
}

TEST_F(PageWindow, ShowsThePageWithBothFramesAndFollowsTheList) {
  TPageForm* page = ShowPage("INSIDE.EPS");
  EXPECT_TRUE(page->isVisible());
  EXPECT_FALSE(page->isModal());
  EXPECT_EQ(Relation(page), "The drawing lies inside the box");
  const TPageForm::Shown& shown = page->Current();
  ASSERT_FALSE(shown.image.isNull());
  ASSERT_TRUE(shown.declared && shown.ink);
  EXPECT_EQ(*shown.declared, (PsBox{20, 20, 220, 120}));
  EXPECT_NEAR(shown.ink->left, 36.0, 0.05);
  // The picture at the screen's resolution in device pixels covers the box and a margin round it.
  EXPECT_NEAR(shown.image.width(), shown.area.Width() * shown.dpi / 72, 1.5);
  if (const char* scale = std::getenv("QT_SCALE_FACTOR")) EXPECT_DOUBLE_EQ(page->devicePixelRatioF(), std::atof(scale));
  EXPECT_DOUBLE_EQ(shown.image.devicePixelRatio(), page->devicePixelRatioF());
  EXPECT_DOUBLE_EQ(shown.dpi, page->screen()->logicalDotsPerInch() * page->devicePixelRatioF());
  // The legend: each frame with its four numbers.
  EXPECT_EQ(page->LbDeclared->text().toStdString(), "declared box: 20 20 220 120");
  EXPECT_EQ(page->LbMeasured->text().toStdString(), "measured drawing: 35.99 34.2 181.81 108");
  page->Zoom100();
  EXPECT_TRUE(FramesHideNoInk(page, 1.0));
  EXPECT_TRUE(Shows(page, QColor(0, 90, 220)));  // the declared box
  EXPECT_TRUE(Shows(page, QColor(220, 30, 30)));  // what is drawn
  page->ZoomIn();
  EXPECT_EQ(CanvasSize(page), PictureAt(page, 1.25));
  page->ZoomOut();
  page->ZoomOut();
  EXPECT_EQ(CanvasSize(page), PictureAt(page, 0.8));

  // Down in the list (the current entry moves) shows the next file in the same window.
  form_->FileListBox1->setCurrentRow(Row("CUT.EPS"));
  ASSERT_TRUE(WaitFor([&] { return !page->Drawing(); }));
  EXPECT_EQ(form_->PageForm(), page);
  EXPECT_EQ(page->File(), folder_ / "CUT.EPS");
  EXPECT_EQ(Relation(page), "The drawing reaches 4.0 pt left of the box");
  // Up typed in the page window moves the list.
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  QApplication::sendEvent(page, &up);
  EXPECT_EQ(form_->FileListBox1->currentItem()->text(), QStringLiteral("BROKEN.EPS"));
  ASSERT_TRUE(WaitFor([&] { return !page->Drawing(); }));
  // Ghostscript's first error line.
  EXPECT_EQ(Relation(page), "The page cannot be drawn: Error: /undefined in nonsense");

  // Kept: a page seen before comes back at once, and anew once the file has changed.
  form_->FileListBox1->setCurrentRow(Row("INSIDE.EPS"));
  EXPECT_FALSE(page->Drawing());
  EXPECT_EQ(Relation(page), "The drawing lies inside the box");
  fs::copy_file(kPages / "CUT.EPS", folder_ / "INSIDE.EPS", fs::copy_options::overwrite_existing);
  fs::last_write_time(folder_ / "INSIDE.EPS", fs::last_write_time(folder_ / "INSIDE.EPS") + std::chrono::seconds(5));
  form_->FileListBox1->setCurrentRow(Row("CUT.EPS"));
  form_->FileListBox1->setCurrentRow(Row("INSIDE.EPS"));
  EXPECT_TRUE(page->Drawing());
  ASSERT_TRUE(WaitFor([&] { return !page->Drawing(); }));
  EXPECT_EQ(Relation(page), "The drawing reaches 4.0 pt left of the box");
  EXPECT_TRUE(modal_.messages.empty());
}

// The keys of document viewers, Ctrl+wheel, and the size kept for the next window.
TEST_F(PageWindow, ZoomsScrollsAndClosesAsDocumentViewersDo) {
  TPageForm* page = ShowPage("INSIDE.EPS");
  auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(page, &event);
  };
  page->Zoom100();
  const struct {
    int key;
    Qt::KeyboardModifiers mods;
    double zoom;
  } zooms[] = {
      {Qt::Key_Plus, Qt::ControlModifier, 1.25},
      {Qt::Key_Equal, Qt::ControlModifier, 1.5625},
      {Qt::Key_0, Qt::ControlModifier, 1.0},
      {Qt::Key_Minus, Qt::ControlModifier, 0.8},
      {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 1.0},
  };
  for (const auto& z : zooms) {
    press(z.key, z.mods);
    EXPECT_EQ(CanvasSize(page), PictureAt(page, z.zoom)) << z.key;
  }
  // Ctrl+wheel over the page.
  QWidget* viewport = page->ScrollBox->viewport();
  QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  EXPECT_EQ(CanvasSize(page), PictureAt(page, 1.25));

  // Larger than the window: Down and Page Down scroll; at the end Down moves along the file list.
  for (int i = 0; i < 8; ++i) page->ZoomIn();
  QApplication::processEvents();
  QScrollBar* down = page->ScrollBox->verticalScrollBar();
  ASSERT_GT(down->maximum(), 0);
  down->setValue(0);
  const int row = form_->FileListBox1->currentRow();
  press(Qt::Key_Down);
  EXPECT_GT(down->value(), 0);
  press(Qt::Key_PageDown);
  EXPECT_GT(down->value(), down->singleStep());
  EXPECT_EQ(form_->FileListBox1->currentRow(), row);
  press(Qt::Key_End);
  press(Qt::Key_Down);
  EXPECT_EQ(form_->FileListBox1->currentRow(), row + 1);

  // Escape and Ctrl+W close it; the next page window opens at the size it had.
  for (const auto& [key, mods] : {std::pair{int(Qt::Key_Escape), Qt::KeyboardModifiers()},
                                  std::pair{int(Qt::Key_W), Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
    page->show();
    press(key, mods);
    EXPECT_FALSE(page->isVisible()) << key;
  }
  page->show();
  page->resize(530, 410);
  page->close();
  TPageForm next;
  EXPECT_EQ(next.size(), QSize(530, 410));
}

TEST_F(PageWindow, AnEndlessFileEndsAtTheTimeLimitWhileTheWindowAnswers) {
  TPageForm* page = form_->PageForm();
  // Start copies the limits, so they are set before the page is shown.
  page->limits.time_limit_ms = 1500;
  form_->FileListBox1->setCurrentRow(Row("LOOP.EPS"));
  form_->PMIShowPageClick();
  EXPECT_EQ(Relation(page), "Drawing the page...");
  // The event loop goes on meanwhile: a timer of 50 ms fires many times.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(50);
  ASSERT_TRUE(WaitFor([&] { return !page->Drawing(); }));
  // In 1.5 s the timer could fire 30 times; half of that leaves room for a slow machine.
  EXPECT_GE(ticks, 15);
  EXPECT_EQ(Relation(page), "The page cannot be drawn: Ghostscript did not finish within 1.5 s");
  EXPECT_TRUE(WaitFor([] { return testing::Children() == 0; }, 5000));
}

TEST_F(PageWindow, APageLeftIsCancelled) {
  TPageForm* page = form_->PageForm();
  // Longer than the 20 s of WaitFor, so the limit cannot end the loop and cancelling has to.
  page->limits.time_limit_ms = 60000;
  form_->FileListBox1->setCurrentRow(Row("LOOP.EPS"));
  form_->PMIShowPageClick();
  // Waits for a running child, so that the cancel meets a process and not the worker's
  // preparations.
  ASSERT_TRUE(WaitFor([] { return testing::Children() >= 1; }, 5000));
  form_->FileListBox1->setCurrentRow(Row("INSIDE.EPS"));
  // Turns true when INSIDE.EPS is done: pending_ now belongs to it, and a late result of LOOP.EPS
  // is dropped.
  ASSERT_TRUE(WaitFor([&] { return !page->Drawing(); }));
  EXPECT_EQ(Relation(page), "The drawing lies inside the box");
  EXPECT_TRUE(WaitFor([] { return testing::Children() == 0; }, 5000)) << "the endless Ghostscript still runs";
}

// The main window closed while its page window draws an endless file, Check boxes measures it and Save
// as PDF makes its PDF: the work ends with the window, nothing of it outlives it.
TEST_F(PageWindow, WorkUnderWayEndsWithTheWindow) {
  TPageForm* page = form_->PageForm();
  page->limits.time_limit_ms = 60000;
  form_->FileListBox1->setCurrentRow(Row("LOOP.EPS"));
  form_->PMIShowPageClick();
  TBoxCheckForm* check = form_->BoxCheckForm();
  check->limits.time_limit_ms = 60000;
  check->CheckFiles({folder_ / "LOOP.EPS"});
  form_->FileListBox1->item(Row("LOOP.EPS"))->setSelected(true);
  modal_.pdf_answers.push_back([](PdfQuestion&) { return true; });
  form_->PMISaveAsPdfClick();
  // Ghostscript runs (as many at once as the memory shares allow; the others wait for theirs).
  ASSERT_TRUE(WaitFor([] { return testing::Children() >= 2; }, 10000));
  WaitFor([] { return false; }, 300);
  ASSERT_TRUE(page->Drawing() && check->Checking() && form_->SavingPdf());
  QElapsedTimer timer;
  timer.start();
  form_.reset();
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(testing::Children(), 0);  // at once: no Ghostscript is left running
  QApplication::processEvents();
  EXPECT_TRUE(modal_.messages.empty());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"BROKEN.EPS", "CUT.EPS", "FONTS.EPS", "INSIDE.EPS", "LOOP.EPS"}));
}

TEST_F(PageWindow, CheckBoxesListsEveryFileWithProgress) {
  // Nothing selected: every file of the list.
  form_->PMICheckBoxesClick();
  TBoxCheckForm* check = form_->BoxCheckForm();
  check->limits.time_limit_ms = 1500;
  check->CheckFiles({folder_ / "BROKEN.EPS", folder_ / "CUT.EPS", folder_ / "FONTS.EPS", folder_ / "INSIDE.EPS",
                     folder_ / "LOOP.EPS"});
  ASSERT_TRUE(WaitFor([&] { return !check->Checking(); }));
  EXPECT_TRUE(check->isVisible());
  ASSERT_EQ(check->ResultGrid->rowCount(), 5);
  std::vector<std::string> rows;
  for (int r = 0; r < 5; ++r)
    rows.push_back(check->ResultGrid->item(r, 0)->text().toStdString() + ": " +
                   check->ResultGrid->item(r, 1)->text().toStdString());
  // The flagged files first, then the rest, each in the order of the list.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "BROKEN.EPS: Cannot be measured: Error: /undefined in nonsense",
                      "CUT.EPS: The drawing reaches 4.0 pt left of the box",
                      "FONTS.EPS: Measured with a substitute for the font MusicText Roman (not installed); the "
                      "drawing lies inside the box",
                      "LOOP.EPS: Cannot be measured: Ghostscript did not finish within 1.5 s",
                      "INSIDE.EPS: The drawing lies inside the box",
                  }));
  EXPECT_EQ(check->ProgressBar1->value(), 5);
  EXPECT_EQ(check->LbSummary->text().toStdString(),
            "5 of 5 files checked, 4 with the drawing outside the box or not measured");
  // A long name is cut in its middle; its tool tip is the whole path.
  EXPECT_EQ(check->ResultGrid->textElideMode(), Qt::ElideMiddle);
  EXPECT_EQ(check->ResultGrid->item(3, 0)->toolTip().toStdString(), (folder_ / "LOOP.EPS").string());

  // A click on the file column's header sorts by name, and the rows still lead to their files.
  check->ResultGrid->sortByColumn(0, Qt::DescendingOrder);
  EXPECT_EQ(check->ResultGrid->item(0, 0)->text(), QStringLiteral("LOOP.EPS"));
  EXPECT_EQ(check->FileOfRow(0), folder_ / "LOOP.EPS");
  EXPECT_EQ(check->FileOfRow(4), folder_ / "BROKEN.EPS");

  // Enter shows the current row's page; Escape closes the window.
  std::vector<std::string> shown;
  QObject::connect(check, &TBoxCheckForm::ShowPageRequested, [&](const QString& f) { shown.push_back(f.toStdString()); });
  check->ResultGrid->setCurrentCell(1, 0);
  for (int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(check->ResultGrid, &press);
  }
  EXPECT_EQ(shown, std::vector<std::string>{(folder_ / "INSIDE.EPS").string()});
  EXPECT_FALSE(check->isVisible());
}

TEST_F(PageWindow, SaveAsPdfMakesThePdfsOfTheSelectedFiles) {
  form_->FileListBox1->item(Row("FONTS.EPS"))->setSelected(true);
  form_->FileListBox1->item(Row("INSIDE.EPS"))->setSelected(true);
  modal_.pdf_answers.push_back([](PdfQuestion&) { return true; });
  form_->PMISaveAsPdfClick();
  ASSERT_TRUE(WaitFor([&] { return !form_->SavingPdf(); }));
  ASSERT_EQ(modal_.messages.size(), 1u);
  EXPECT_EQ(modal_.messages[0].kind, MessageKind::Warning);
  EXPECT_EQ(modal_.messages[0].text, "1 PDF file(s) saved in the folder " + folder_.string() +
                                         "\nFONTS.EPS: the font MusicText Roman is not installed: no PDF made");
  EXPECT_FALSE(fs::exists(folder_ / "FONTS.pdf"));
  EXPECT_TRUE(fs::exists(folder_ / "INSIDE.pdf"));
  EXPECT_FALSE(fs::exists(folder_ / "CUT.pdf"));
}

// Save as PDF in folders whose names Ghostscript would read as syntax: the PDF lands beside its file.
TEST(PageWindowFolders, SaveAsPdfInFoldersWithPercentSigns) {
  testing::PrivateTemp tmp;
  ScriptedModal modal;
  for (const char* name : {"%pipe%touch PWNED #", "50%d", "x%", "a%s"}) {
    SCOPED_TRACE(name);
    const fs::path folder = tmp.MakeFolder(name);
    fs::create_directories(tmp.root / "501");
    fs::copy_file(kPages / "INSIDE.EPS", folder / "INSIDE.EPS");
    TMainForm form(modal);
    form.FilterComboBox1->setCurrentIndex(1);
    form.SetJobFolder(folder);
    ASSERT_EQ(form.FileListBox1->count(), 1);
    form.FileListBox1->item(0)->setSelected(true);
    modal.pdf_answers.push_back([](PdfQuestion&) { return true; });
    form.PMISaveAsPdfClick();
    ASSERT_TRUE(WaitFor([&] { return !form.SavingPdf(); }));
    EXPECT_GT(fs::file_size(folder / "INSIDE.pdf"), 500u);
    EXPECT_TRUE(fs::is_empty(tmp.root / "501"));
  }
  for (const auto& entry : fs::recursive_directory_iterator(tmp.root))
    EXPECT_NE(entry.path().filename(), "PWNED") << entry.path();
}

// A file of the user's under the PDF's name makes way, and the box counts and names it.
TEST_F(PageWindow, SaveAsPdfMovesAFileInTheWayAside) {
  testing::WriteText(folder_ / "INSIDE.pdf", "the user's own");
  form_->FileListBox1->item(Row("INSIDE.EPS"))->setSelected(true);
  modal_.pdf_answers.push_back([](PdfQuestion&) { return true; });
  form_->PMISaveAsPdfClick();
  ASSERT_TRUE(WaitFor([&] { return !form_->SavingPdf(); }));
  ASSERT_EQ(modal_.messages.size(), 1u);
  EXPECT_EQ(modal_.messages[0].text, "1 PDF file(s) saved in the folder " + folder_.string() +
                                         ", 1 file(s) in their way moved aside"
                                         "\nINSIDE.pdf: the file that was there moved to ~INSIDE.pdf");
  EXPECT_EQ(testing::ReadText(folder_ / "~INSIDE.pdf"), "the user's own");
  EXPECT_EQ(testing::ReadText(folder_ / "INSIDE.pdf").substr(0, 5), "%PDF-");
}

// The question lists the files whose fonts are missing; its check box makes them with substitutes, its
// standard makes PDF/A; Cancel makes nothing.
TEST_F(PageWindow, SaveAsPdfAsksForTheStandardAndTheFilesWhoseFontsAreMissing) {
  form_->FileListBox1->item(Row("FONTS.EPS"))->setSelected(true);
  form_->FileListBox1->item(Row("INSIDE.EPS"))->setSelected(true);
  form_->PMISaveAsPdfClick();  // no answer: Cancel
  EXPECT_FALSE(form_->SavingPdf());
  EXPECT_TRUE(modal_.messages.empty());
  EXPECT_FALSE(fs::exists(folder_ / "INSIDE.pdf"));
  ASSERT_EQ(modal_.pdf_questions.size(), 1u);
  EXPECT_FALSE(modal_.pdf_questions[0].book);
  EXPECT_EQ(modal_.pdf_questions[0].fonts_missing, "FONTS.EPS: the font MusicText Roman is not installed");

  modal_.pdf_answers.push_back([](PdfQuestion& q) {
    q.allow_substitutes = true;
    q.standard = 1;
    return true;
  });
  form_->PMISaveAsPdfClick();
  ASSERT_TRUE(WaitFor([&] { return !form_->SavingPdf(); }));
  ASSERT_EQ(modal_.messages.size(), 1u);
  EXPECT_EQ(modal_.messages[0].text, "2 PDF file(s) saved in the folder " + folder_.string() +
                                         "\nFONTS.EPS: the font MusicText Roman is not installed; the PDF has "
                                         "Ghostscript's substitute in its place");
  for (const char* pdf : {"FONTS.pdf", "INSIDE.pdf"})
    EXPECT_NE(testing::ReadText(folder_ / pdf).find("/GTS_PDFA1"), std::string::npos) << pdf;
}

TEST_F(PageWindow, SaveAsOnePdfMakesTheBookOfTheSelectedFilesOrSaysWhyNot) {
  form_->FileListBox1->item(Row("CUT.EPS"))->setSelected(true);
  form_->FileListBox1->item(Row("INSIDE.EPS"))->setSelected(true);
  const fs::path book = folder_ / "edition.pdf";
  modal_.pdf_answers.push_back([&](PdfQuestion& q) {
    EXPECT_TRUE(q.book);
    EXPECT_EQ(q.path, (folder_ / "eps.pdf").string());  // named by the folder
    EXPECT_EQ(q.fonts_missing, "");
    q.path = book.string();
    q.paper = 2;
    return true;
  });
  form_->PMISaveAsBookClick();
  ASSERT_TRUE(WaitFor([&] { return !form_->SavingPdf(); }));
  ASSERT_EQ(modal_.messages.size(), 1u);
  EXPECT_EQ(modal_.messages[0].kind, MessageKind::Plain);
  EXPECT_EQ(modal_.messages[0].text, "One PDF of 2 page(s) saved as " + book.string());
  ASSERT_EQ(testing::RunProgram({"pdfinfo", book.string()}, (tmp_.root / "info.txt").string()), 0);
  const std::string info = testing::ReadText(tmp_.root / "info.txt");
  EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
  EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;

  // A page whose font is missing, substitutes not allowed: no book, and the page named.
  form_->FileListBox1->item(Row("FONTS.EPS"))->setSelected(true);
  modal_.pdf_answers.push_back([&](PdfQuestion& q) {
    q.path = (folder_ / "second.pdf").string();
    return true;
  });
  form_->PMISaveAsBookClick();
  ASSERT_TRUE(WaitFor([&] { return !form_->SavingPdf(); }));
  ASSERT_EQ(modal_.messages.size(), 2u);
  EXPECT_EQ(modal_.messages[1].kind, MessageKind::Warning);
  EXPECT_EQ(modal_.messages[1].text,
            "No PDF made:\n" + (folder_ / "FONTS.EPS").string() + ": the font MusicText Roman is not installed");
  EXPECT_FALSE(fs::exists(folder_ / "second.pdf"));
}

// The window's PDF question as the user sees it: the standard, the book's page and file, and the files
// whose fonts are missing with the check box for substitutes.
TEST(PdfQuestionDialog, TakesTheAnswersOfItsControls) {
  QtModal modal;
  PdfQuestion question;
  question.book = true;
  question.fonts_missing = "FONTS.EPS: the font MusicText Roman is not installed";
  question.path = "/eps/eps.pdf";
  std::string listed;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    listed = dialog->findChild<QPlainTextEdit*>(QStringLiteral("MmFontsMissing"))->toPlainText().toStdString();
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("EdPdfFile"))->text(), QStringLiteral("/eps/eps.pdf"));
    dialog->findChild<QComboBox*>(QStringLiteral("CbStandard"))->setCurrentIndex(2);
    dialog->findChild<QComboBox*>(QStringLiteral("CbPaper"))->setCurrentIndex(1);
    dialog->findChild<QCheckBox*>(QStringLiteral("CbSubstitutes"))->setChecked(true);
    dialog->accept();
  });
  ASSERT_TRUE(modal.AskPdf(question));
  EXPECT_EQ(listed, question.fonts_missing);
  EXPECT_EQ(question.standard, 2);
  EXPECT_EQ(question.paper, 1);
  EXPECT_TRUE(question.allow_substitutes);
  QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
  EXPECT_FALSE(modal.AskPdf(question));
}

// A page too large to draw is said so at once, and the window lives on.
TEST(PageWindowFolders, APageTooLargeToDrawIsSaid) {
  testing::PrivateTemp tmp;
  ScriptedModal modal;
  const fs::path folder = tmp.MakeFolder("eps");
  std::string huge = testing::ReadText(kPages / "INSIDE.EPS");
  const std::string box = "%%BoundingBox: 20 20 220 120";
  huge.replace(huge.find(box), box.size(), "%%BoundingBox: 0 0 100000 100000");
  testing::WriteText(folder / "HUGE.EPS", huge);
  TMainForm form(modal);
  form.FilterComboBox1->setCurrentIndex(1);
  form.SetJobFolder(folder);
  ASSERT_EQ(form.FileListBox1->count(), 1);
  form.FileListBox1->setCurrentRow(0);
  form.PMIShowPageClick();
  TPageForm* page = form.PageForm();
  ASSERT_TRUE(WaitFor([&] { return !page->Drawing(); }));
  EXPECT_TRUE(page->LbRelation->text().startsWith("The page cannot be drawn: the page is too large to draw ("))
      << page->LbRelation->text().toStdString();
}

}  // namespace
}  // namespace tarmek
