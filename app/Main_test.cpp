// The main window and the program's windows, driven through the real forms on Qt's offscreen platform.

#include "app/Main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <filesystem>
#include <fstream>

#include "app/Hlp.h"
#include "widgets/PathLabel.h"
#include "widgets/ButtonOrder.h"
#include "widgets/CutNameTips.h"
#include "widgets/WindowPlaces.h"
#include "app/ProgramIcon.h"
#include "workspace/build_info.h"
#include "app/Program.h"
#include "testing/QtTestApp.h"
#include "widgets/SlPath.h"
#include "app/View.h"
#include "workspace/folder_listing.h"
#include "settings/settings_file.h"
#include "fonts_output/Fonts.h"
#include "options/EPSPath.h"
#include "options/Options.h"
#include "platform/scripted_modal.h"
#include "testing/test_kit.h"

namespace tarmek {
namespace {
namespace fs = std::filesystem;

QString Caption(QWidget* root, const char* name) {
  auto* w = root->findChild<QWidget*>(QString::fromLatin1(name));
  if (!w) return QStringLiteral("<missing>");
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  return QString();
}

TEST(MainForm, ControlsCaptionsAndSize) {
  ScriptedModal modal;
  TMainForm form(modal);
  EXPECT_TRUE(form.Constructed());
  EXPECT_EQ(form.windowTitle(), "Tarmek32");
  EXPECT_EQ(form.size(), QSize(478, 360));

  const std::pair<const char*, const char*> captions[] = {
      {"LbPath", "Path:"},
      {"GoBtn", "&Go!"},
      {"OptionsBtn", "&Options..."},
      {"HelpBtn", "&Help..."},
      {"ExitBtn", "E&xit"},
      {"LbBoundingBox", "Fix bounding box bug: Yes"},
      {"LbLedgerFormat", "Fix ledger format bug: Yes"},
      {"LbNaming", "Fix naming bug: Yes"},
      {"LbFonts", "Fix long font name bug: Yes"},
      {"Label2", "Fix long path bug: Yes"},
      {"LbScorlasDefaults", "Use Scorlas defaults: Yes"},
      {"LbSize", "Size:"},
      {"LbPaperSize", "Paper size:"},
      {"LbXOffset", "X-Offset:"},
      {"LbYOffset", "Y-Offset:"},
      {"LbFreeze", "Freeze offsets:"},
      {"LbResolution", "Resolution:"},
      {"LbLine", "Line:"},
      {"LbRotate", "Rotate:"},
      {"LbSetstroke", "Setstroke:"},
      {"LbMirror", "Mirror:"},
      {"LbHeaderFooter", "Header & Footer:"},  // a label shows "&&" as one "&"
      {"LbProject", "Project name:"},
      {"LbScorlasPath", "Scorlas path:"},
  };
  for (const auto& [name, caption] : captions) EXPECT_EQ(Caption(&form, name).toStdString(), caption) << name;

  EXPECT_EQ(form.DirectoryListBox1->size(), QSize(241, 132));
  EXPECT_EQ(form.FileListBox1->size(), QSize(233, 132));
  EXPECT_EQ(form.GoBtn->size(), QSize(75, 44));
  EXPECT_EQ(form.ExitBtn->size(), QSize(75, 37));
  EXPECT_EQ(form.FileListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
  ASSERT_EQ(form.FilterComboBox1->count(), 2);
  EXPECT_EQ(form.FilterComboBox1->itemText(0), "Score binary files (*.mus;*.pag)");
  EXPECT_EQ(form.FilterComboBox1->itemText(1), "Score PostScript files (*.eps)");
  EXPECT_EQ(form.FilterComboBox1->currentIndex(), 0);
  EXPECT_EQ(form.FileMask(), "*.mus;*.pag");
  EXPECT_FALSE(form.StatusBar1->isSizeGripEnabled());
  EXPECT_TRUE(form.ProgressBar1->isHidden());
  EXPECT_EQ(form.DriveComboBox1->itemText(0), "/");

  auto texts = [](QMenu* m) {
    std::vector<std::string> out;
    for (QAction* a : m->actions())
      out.push_back(a->objectName().toStdString() + "=" + a->text().toStdString());
    return out;
  };
  EXPECT_EQ(texts(form.PopupMenu1),
            (std::vector<std::string>{"PMIPrint=Print", "PMIViewInGhostscript=Preview", "Refresh1=Refresh",
                                      "Selectall1=Select all", "PMIDatacheck=Font usage",
                                      "PMIViewSource=View PS source", "PMIShowPage=Show page",
                                      "PMICheckBoxes=Check boxes", "PMISaveAsPdf=Save as PDF",
                                      "PMISaveAsBook=Save as one PDF..."}));
  EXPECT_EQ(texts(form.PopupMenu2),
            (std::vector<std::string>{"PMIRefresh=Refresh", "PMIPreview=Preview", "PMIPrintMus=Print"}));
}

// The default size is the window's smallest, and there every control stands where it always has (the
// screenshots show it so); room the window gains goes to the two lists, the Path field and the panels'
// width, and nothing else moves but down or right with it.
TEST(MainForm, ControlsKeepTheirPlacesAtTheDefaultSizeAndTheListsTakeTheRoomGained) {
  ScriptedModal modal;
  TMainForm form(modal);
  form.State().startup_done = true;  // no SCORLAS question on activation
  form.show();
  EXPECT_EQ(form.minimumSize(), QSize(478, 360));
  EXPECT_GT(form.maximumWidth(), 478);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);

  struct Place {
    const char* name;
    QRect at_default;  // in its parent, at 478 x 360
    int grow_x, grow_y, grow_w, grow_h;  // how it follows a window 100 px wider and 100 px taller
  };
  const Place places[] = {
      {"DirectoryListBox1", {0, 0, 241, 132}, 0, 0, 51, 100},
      {"DriveComboBox1", {0, 135, 241, 22}, 0, 100, 51, 0},
      {"FileListBox1", {245, 0, 233, 132}, 51, 0, 49, 100},
      {"FilterComboBox1", {245, 135, 233, 22}, 51, 100, 49, 0},
      {"LbPath", {4, 163, 30, 21}, 0, 100, 0, 0},
      {"EdPath", {36, 163, 442, 21}, 0, 100, 100, 0},
      {"GoBtn", {4, 190, 75, 44}, 0, 100, 0, 0},
      {"OptionsBtn", {4, 240, 75, 25}, 0, 100, 0, 0},
      {"HelpBtn", {4, 269, 75, 25}, 0, 100, 0, 0},
      {"ExitBtn", {4, 300, 75, 37}, 0, 100, 0, 0},
      {"Bevel1", {84, 190, 164, 88}, 0, 100, 0, 0},
      {"Bevel2", {252, 190, 226, 100}, 0, 100, 100, 0},
      {"Bevel3", {84, 294, 394, 42}, 0, 100, 100, 0},
      {"LbBoundingBox", {5, 4, 156, 13}, 0, 0, 0, 0},
      {"LbScorlasDefaults", {5, 69, 156, 13}, 0, 0, 0, 0},
      {"LbSize", {5, 4, 108, 13}, 0, 0, 0, 0},
      {"LbProject", {5, 82, 216, 13}, 0, 0, 0, 0},
      {"LbScorlasPath", {5, 5, 384, 15}, 0, 0, 100, 0},
      {"LbWorkPath", {5, 21, 384, 15}, 0, 0, 100, 0},
      {"StatusBar1", {0, 340, 478, 20}, 0, 100, 100, 0},
      {"ProgressBar1", {288, 7, 180, 8}, 100, 0, 0, 0},
  };
  auto geometry = [&](const char* name) {
    auto* w = form.findChild<QWidget*>(QString::fromLatin1(name));
    return w ? w->geometry() : QRect();
  };
  for (const Place& p : places) EXPECT_EQ(geometry(p.name), p.at_default) << p.name;

  form.resize(578, 460);
  QApplication::processEvents();
  for (const Place& p : places) {
    const QRect& d = p.at_default;
    EXPECT_EQ(geometry(p.name), QRect(d.x() + p.grow_x, d.y() + p.grow_y, d.width() + p.grow_w,
                                      d.height() + p.grow_h))
        << p.name;
  }
  // Back at the default size, everything is where it was.
  form.resize(478, 360);
  QApplication::processEvents();
  for (const Place& p : places) EXPECT_EQ(geometry(p.name), p.at_default) << p.name;
}

// A name the file list shows cut (longer than the list is wide) gets the whole name as its tool tip; a
// name shown whole gets none. Made wider, the list shows the long one whole.
TEST(MainForm, CutNamesInTheListsShowTheWholeNameAsToolTip) {
  const testing::TempFolder tmp("tarmek-cut");
  const std::string long_name = "Sonata for violoncello and pianoforte in A major, second movement.mus";
  testing::WriteScoreFile(tmp.root / long_name);
  testing::WriteScoreFile(tmp.root / "TRIO.MUS");
  ScriptedModal modal;
  TMainForm form(modal);
  form.State().startup_done = true;
  form.show();
  form.SetJobFolder(tmp.root);
  ASSERT_EQ(form.FileListBox1->count(), 2);
  QListWidgetItem* long_item = form.FileListBox1->findItems(QString::fromStdString(long_name), Qt::MatchExactly).value(0);
  QListWidgetItem* short_item = form.FileListBox1->findItems(QStringLiteral("TRIO.MUS"), Qt::MatchExactly).value(0);
  ASSERT_TRUE(long_item && short_item);
  EXPECT_FALSE(ShowsCut(form.FileListBox1, short_item));
  ASSERT_TRUE(ShowsCut(form.FileListBox1, long_item));
  QToolTip::hideText();
  const QPoint at = form.FileListBox1->visualItemRect(long_item).center();
  QWidget* viewport = form.FileListBox1->viewport();
  QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &help);
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().toStdString(), long_name);
  QToolTip::hideText();
  form.resize(1600, 360);
  QApplication::processEvents();
  EXPECT_FALSE(ShowsCut(form.FileListBox1, long_item));
}

// The main window's size, place and maximised state are kept between starts in a file of their own
// beside the settings file; the settings file's bytes are the same with them as without.
TEST(Program, TheMainWindowOpensWhereItWasLeftAndTheSettingsFileIsUntouched) {
  const testing::TempFolder tmp("tarmek-places");
  const fs::path scorlas = tmp.root / "SCORLAS.EXE";
  std::ofstream(scorlas) << "MZ";
  ProgramState stored;
  stored.scorlas_path = scorlas.string();
  fs::create_directories(SettingsPath().parent_path());
  const std::string bytes = EncodeSettings(stored, tmp.root.string(), false, OptionValues{}, {});
  auto settings_written = [&] {
    std::ofstream(SettingsPath(), std::ios::binary | std::ios::trunc) << bytes;
  };
  const fs::path places = WindowPlaces::Beside(SettingsPath());
  fs::remove(places);
  settings_written();
  {
    Program program;
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.MainForm()->size(), QSize(478, 360));  // nothing kept yet: the default size
    program.MainForm()->setGeometry(40, 50, 700, 520);
  }
  EXPECT_TRUE(fs::is_regular_file(places));
  const std::string settings_with_places = testing::ReadText(SettingsPath());
  settings_written();
  {
    Program program;
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.MainForm()->size(), QSize(700, 520));
    EXPECT_EQ(program.MainForm()->pos(), QPoint(40, 50));
  }
  // The settings file the program wrote at its exit is the one it writes without places.
  fs::remove(places);
  settings_written();
  { Program program; }
  EXPECT_EQ(testing::ReadText(SettingsPath()), settings_with_places);
  fs::remove(places);
}

// The pictures of "&Go!" and "Stop" are drawn in the buttons' text colour: they stand out from the
// button on a dark palette as on a light one.
TEST(MainForm, GoAndStopPicturesStandOutOnDarkAndLightPalettes) {
  ScriptedModal modal;
  TMainForm form(modal);
  auto lightness = [](const QColor& c) { return c.lightness(); };
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QPalette palette = form.palette();
    palette.setColor(QPalette::Button, dark ? QColor(40, 40, 40) : QColor(235, 235, 235));
    palette.setColor(QPalette::ButtonText, dark ? QColor(230, 230, 230) : QColor(20, 20, 20));
    form.setPalette(palette);
    for (QPushButton* button : {form.GoBtn, form.StopBtn}) {
      const QImage picture = button->icon().pixmap(QSize(16, 16)).toImage();
      const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
      EXPECT_GT(std::abs(lightness(middle) - lightness(palette.color(QPalette::Button))), 120)
          << button->objectName().toStdString();
    }
  }
}

// Every dialog with OK and Cancel shows them in one order, the platform's (as QDialogButtonBox lays
// them out), each keeping its two places.
TEST(Program, EveryDialogPutsOkAndCancelInThePlatformsOrder) {
  Program program;
  ASSERT_TRUE(program.Started());
  const bool ok_first = OkComesFirst(program.OptionsForm());
  const std::pair<QWidget*, std::pair<const char*, const char*>> dialogs[] = {
      {program.OptionsForm(), {"OKBtn", "CancelBtn"}},
      {program.EPSPathForm(), {"OKBtn", "CancelBtn"}},
      {program.ScorlasPathForm(), {"BtnOk", "BtnExit"}},
  };
  for (const auto& [dialog, names] : dialogs) {
    auto* ok = dialog->findChild<QPushButton*>(QString::fromLatin1(names.first));
    auto* cancel = dialog->findChild<QPushButton*>(QString::fromLatin1(names.second));
    ASSERT_TRUE(ok && cancel) << dialog->windowTitle().toStdString();
    EXPECT_EQ(ok->x() < cancel->x(), ok_first) << dialog->windowTitle().toStdString();
    EXPECT_EQ(ok->y(), cancel->y());
  }
}

TEST(MainForm, StartsOnTheCurrentFolderCentred) {
  ScriptedModal modal;
  TMainForm form(modal);
  EXPECT_EQ(form.JobFolder(), fs::current_path());
  EXPECT_EQ(form.EdPath->text().toStdString(), fs::current_path().string());
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  WindowOrigin o = CentredOrigin(screen.width(), screen.height(), form.frameGeometry().width(),
                                 form.frameGeometry().height());
  EXPECT_EQ(form.pos(), QPoint(o.left, o.top));
  EXPECT_EQ(form.State().program_folder.back(), '/');
}

// The path labels show the path as it is stored, letter case and blanks kept; a caption too long for
// its label is drawn shortened and shows the whole caption as its tool tip.
TEST(MainForm, PathLabelsShowPathsAsStoredAndTheWholePathAsToolTipWhenCut) {
  const testing::TempFolder tmp("tl");
  const fs::path root = tmp.root;
  const fs::path short_folder = root / "Ed" / "Op 12";
  const fs::path long_folder = root / std::string(60, 'A') / std::string(60, 'b') / "Sonata Op12";
  fs::create_directories(short_folder);
  fs::create_directories(long_folder);
  ScriptedModal modal;
  TMainForm form(modal);
  form.show();
  auto* label = qobject_cast<PathLabel*>(form.LbWorkPath);
  ASSERT_TRUE(label);
  ASSERT_TRUE(qobject_cast<PathLabel*>(form.LbScorlasPath));
  auto tool_tip_of = [&] {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(label, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  };

  form.SetJobFolder(short_folder);
  EXPECT_EQ(label->text().toStdString(), "EPS files location: " + short_folder.string());
  EXPECT_TRUE(label->CutCaption().isEmpty());
  EXPECT_TRUE(tool_tip_of().isEmpty());

  form.SetJobFolder(long_folder);
  EXPECT_EQ(label->text().toStdString(), "EPS files location: " + long_folder.string());
  EXPECT_EQ(label->CutCaption(), label->text());
  EXPECT_EQ(tool_tip_of(), label->text());
  QToolTip::hideText();
}

// Enter in the path dialog's folder list opens the folder and leaves the dialog open; Enter in the edit
// box still accepts.
TEST(ScorlasPathForm, EnterInTheFolderListOpensTheFolderOnly) {
  const testing::TempFolder tmp("tarmek-slpath");
  const fs::path root = tmp.root;
  fs::create_directories(root / "Score");
  TScorlasPathForm form;
  form.SetFolder(root);
  auto enter = [](QWidget* w) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(w, &key);
  };
  bool open_after_list_enter = false;
  QTimer::singleShot(0, &form, [&] {
    form.Edit1->setText(QStringLiteral("/somewhere/SCORLAS.EXE"));
    auto found = form.DirectoryListBox1->findItems(QStringLiteral("Score"), Qt::MatchEndsWith);
    ASSERT_EQ(found.size(), 1);
    form.DirectoryListBox1->setCurrentItem(found.front());
    enter(form.DirectoryListBox1);
    open_after_list_enter = form.isVisible();
    EXPECT_EQ(form.Folder(), root / "Score");
    enter(form.Edit1);
  });
  EXPECT_EQ(form.exec(), QDialog::Accepted);
  EXPECT_TRUE(open_after_list_enter);
}

// Ctrl+A in the file list selects every entry and the status bar counts them; so does "Select all".
TEST(MainForm, SelectAllByKeyOrMenuUpdatesTheCount) {
  ScriptedModal modal;
  TMainForm form(modal);
  form.SetJobFolder(fs::path(TARMEK_TESTDATA_DIR) / "cli" / "score");
  const int listed = form.FileListBox1->count();
  ASSERT_GE(listed, 2);
  const std::string in_list = std::to_string(listed) + " file(s) in list";
  const std::string selected = std::to_string(listed) + " file(s) selected";
  EXPECT_EQ(form.StatusBar1->currentMessage().toStdString(), in_list);
  QKeyEvent ctrl_a(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
  QApplication::sendEvent(form.FileListBox1, &ctrl_a);
  EXPECT_EQ(form.FileListBox1->selectedItems().size(), listed);
  EXPECT_EQ(form.StatusBar1->currentMessage().toStdString(), selected);
  form.FileListBox1->clearSelection();
  EXPECT_EQ(form.StatusBar1->currentMessage().toStdString(), in_list);
  form.Selectall1Click();
  EXPECT_EQ(form.StatusBar1->currentMessage().toStdString(), selected);
}

// The Menu key and Shift+F10 open the file list's pop-up menu at the current entry, as a right click
// there does: the EPS menu with the EPS filter, the SCORE menu for one selected SCORE file.
TEST(MainForm, MenuKeyAndShiftF10OpenThePopupAtTheCurrentEntry) {
  ScriptedModal modal;
  TMainForm form(modal);
  form.show();
  struct Case {
    const char* folder;
    int filter;
    int key;
    Qt::KeyboardModifiers modifiers;
    QMenu* menu;
  };
  const std::vector<Case> cases = {
      {"eps", 1, Qt::Key_F10, Qt::ShiftModifier, form.PopupMenu1},
      {"eps", 1, Qt::Key_Menu, Qt::NoModifier, form.PopupMenu1},
      {"score", 0, Qt::Key_F10, Qt::ShiftModifier, form.PopupMenu2},
      {"score", 0, Qt::Key_Menu, Qt::NoModifier, form.PopupMenu2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + (c.key == Qt::Key_Menu ? " Menu" : " Shift+F10"));
    form.FilterComboBox1->setCurrentIndex(c.filter);
    form.SetJobFolder(fs::path(TARMEK_TESTDATA_DIR) / "cli" / c.folder);
    ASSERT_GE(form.FileListBox1->count(), 2);
    form.FileListBox1->setCurrentRow(1);  // selects it, as the arrow keys do
    form.FileListBox1->setFocus();
    QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
    QApplication::sendEvent(form.FileListBox1, &press);
    ASSERT_TRUE(c.menu->isVisible());
    const QRect entry = form.FileListBox1->visualItemRect(form.FileListBox1->item(1));
    EXPECT_TRUE(QRect(form.FileListBox1->viewport()->mapToGlobal(entry.topLeft()), entry.size())
                    .contains(c.menu->pos()))
        << c.menu->pos().x() << "," << c.menu->pos().y();
    // The current item never prints: Enter never sends the selection unseen.
    EXPECT_EQ(c.menu->activeAction(), c.menu == form.PopupMenu1 ? form.PMIShowPage : form.PMIRefresh);
    c.menu->hide();
  }
}

// The main window carries the program's own icon, drawn from the SVG the desktop entry uses.
TEST(MainForm, CarriesTheProgramsIcon) {
  const QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
  EXPECT_TRUE(icon.availableSizes().contains(QSize(256, 256)));
  const QImage drawn = icon.pixmap(64).toImage();
  EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0);    // outside the page
  EXPECT_EQ(qAlpha(drawn.pixel(32, 50)), 255);  // on the page
  ScriptedModal modal;
  TMainForm form(modal);
  EXPECT_EQ(form.windowIcon().pixmap(64).toImage(), drawn);
}

// Records the order in which the watched controls change their enabled state, and whether the
// program-wide cursor was already set at each change.
class EnabledOrder : public QObject {
 public:
  std::vector<std::string> changes;
  bool cursor_before_last = false;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::EnabledChange) {
      changes.push_back(o->objectName().toStdString());
      cursor_before_last = QApplication::overrideCursor() != nullptr;
    }
    return false;
  }
};

TEST(MainForm, BusyStateOrderAndRefusedClose) {
  ScriptedModal modal;
  TMainForm form(modal);
  form.SetJobFolder(fs::path(TARMEK_TESTDATA_DIR) / "startup");  // SCORE files: list and "&Go!" enabled
  form.show();
  EnabledOrder order;
  QWidget* nine[] = {form.FileListBox1, form.DirectoryListBox1, form.DriveComboBox1, form.FilterComboBox1,
                     form.GoBtn,        form.OptionsBtn,        form.HelpBtn,        form.ExitBtn,
                     form.EdPath};
  for (QWidget* w : nine) w->installEventFilter(&order);
  const std::vector<std::string> expected{
      "FileListBox1", "DirectoryListBox1", "DriveComboBox1", "FilterComboBox1", "GoBtn",
      "OptionsBtn",   "HelpBtn",           "ExitBtn",        "EdPath"};
  form.EnterBusy();
  EXPECT_EQ(order.changes, expected);
  EXPECT_FALSE(order.cursor_before_last);  // the hourglass comes after the controls
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  for (QWidget* w : nine) EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(form.findChild<QLabel*>("LbBoundingBox")->isEnabled());  // the summary is not touched

  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());

  order.changes.clear();
  form.LeaveBusy();
  EXPECT_EQ(order.changes, expected);
  EXPECT_TRUE(order.cursor_before_last);  // the cursor goes back after the controls
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  for (QWidget* w : nine) EXPECT_TRUE(w->isEnabled());

  form.ExitBtnClick();
  EXPECT_FALSE(form.isVisible());
}

TEST(MainForm, EdPathEnterForAnyExistingFolderTheUserCanRead) {
  ScriptedModal modal;
  TMainForm form(modal);
  const fs::path start = form.JobFolder();
  const testing::TempFolder tmp("tarmek-edpath");
  const fs::path target = tmp.root;
  fs::create_directories(target / "sub");

  auto enter = [&] {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    return !QApplication::sendEvent(form.EdPath, &key) || key.isAccepted();
  };
  // A missing folder, or a file: a warning names it as typed, the field shows the listed folder again,
  // and Go! then runs nothing.
  std::ofstream(target / "File.txt") << "x";
  for (const fs::path& refused : {target / "Missing", target / "File.txt"}) {
    modal.messages.clear();
    form.EdPath->setText(QString::fromStdString(refused.string()));
    EXPECT_TRUE(form.EdPathKeyPress(QChar(13)));
    EXPECT_EQ(form.JobFolder(), start);
    EXPECT_EQ(form.EdPath->text().toStdString(), start.string());
    EXPECT_EQ(modal.messages, (std::vector<ScriptedModal::Shown>{
                                  {MessageKind::Warning, PathFieldRefusal(refused.string())}}));
  }
  EXPECT_EQ(modal.Texts().back(), "'" + (target / "File.txt").string() + "' is not a folder.");
  // Typed but not entered: the Go! button takes the path (or refuses it) instead of running on the old one.
  modal.messages.clear();
  form.EdPath->setText(QString::fromStdString((target / "Missing").string()));
  form.GoBtnClick();
  EXPECT_EQ(modal.Texts(), std::vector<std::string>{"The folder '" + (target / "Missing").string() + "' does not exist."});
  EXPECT_EQ(form.EdPath->text().toStdString(), start.string());
  form.EdPath->setText(QString::fromStdString(target.string()));
  form.GoBtnClick();
  EXPECT_EQ(form.JobFolder(), fs::canonical(target));
  form.SetJobFolder(start);
  // Other keys are left to the edit box.
  EXPECT_FALSE(form.EdPathKeyPress(QLatin1Char('a')));

  // An existing local folder becomes JobFolder through the Enter key.
  form.EdPath->setText(QString::fromStdString(target.string()));
  enter();
  EXPECT_EQ(form.JobFolder(), fs::canonical(target));
  EXPECT_EQ(form.EdPath->text().toStdString(), fs::canonical(target).string());
  EXPECT_TRUE(form.DirectoryListBox1->findItems(QStringLiteral("sub"), Qt::MatchEndsWith).size() == 1);
  // Any mounted folder the user can read, whatever its filesystem (procfs here, as NFS, sshfs or an
  // ISO would be), is taken alike.
  form.EdPath->setText(QStringLiteral("/proc"));
  enter();
  EXPECT_EQ(form.JobFolder(), fs::path("/proc"));
}

TEST(MainForm, FileListFollowsFolderAndMask) {
  ScriptedModal modal;
  TMainForm form(modal);
  const testing::TempFolder tmp("tarmek-files");
  const fs::path dir = tmp.root;
  const fs::path fixtures = fs::path(TARMEK_TESTDATA_DIR) / "startup";
  fs::copy_file(fixtures / "SONATA.MUS", dir / "b.MUS");
  fs::copy_file(fixtures / "etude.Pag", dir / "a.pag");
  fs::copy_file(fixtures / "SONATA.eps", dir / "x.eps");
  std::ofstream(dir / "y.txt") << "x";
  form.SetJobFolder(dir);
  auto names = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < form.FileListBox1->count(); ++i)
      out.push_back(form.FileListBox1->item(i)->text().toStdString());
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"a.pag", "b.MUS"}));
  form.FilterComboBox1->setCurrentIndex(1);
  EXPECT_EQ(form.FileMask(), "*.eps");
  EXPECT_EQ(names(), (std::vector<std::string>{"x.eps"}));
}

TEST(Program, WindowsInOrderOptionsAndSummary) {
  // A settings file naming an existing SCORLAS, so that the first activation asks nothing.
  const testing::TempFolder tmp("tarmek-program");
  const fs::path scorlas = tmp.root / "SCORLAS.EXE";
  std::ofstream(scorlas) << "MZ";
  ProgramState stored;
  stored.scorlas_path = scorlas.string();
  fs::create_directories(SettingsPath().parent_path());
  std::ofstream(SettingsPath(), std::ios::binary) << EncodeSettings(stored, fs::current_path().string(), false,
                                                                    OptionValues{}, {});
  Program program;
  ASSERT_TRUE(program.Started());
  TMainForm* main = program.MainForm();
  EXPECT_EQ(program.OptionsForm()->windowTitle(), "Options");
  EXPECT_EQ(program.ScorlasPathForm()->windowTitle(), "Tarmek32 - Path and filename required");
  EXPECT_EQ(program.ScorlasPathForm()->size(), QSize(381, 262));
  EXPECT_EQ(program.HelpForm()->windowTitle(), "Tarmek32 - Help");
  EXPECT_EQ(program.HelpForm()->size(), QSize(415, 476));
  // The Help's version line gives the build's version.
  EXPECT_EQ(program.HelpForm()->Memo1->toPlainText().split(QLatin1Char('\n')).value(1).toStdString(),
            std::string("Version ") + kTarmekVersion + " for Linux, " + kTarmekReleaseDate);
  EXPECT_EQ(program.FontsForm()->windowTitle(), "Fonts Substitute");
  EXPECT_EQ(program.EPSPathForm()->windowTitle(), "Tarmek32");
  EXPECT_EQ(program.EPSPathForm()->size(), QSize(353, 228));
  EXPECT_TRUE(program.ViewForm()->windowTitle().isEmpty());

  // First activation builds the summary once; later activations do nothing.
  main->FormActivate();
  EXPECT_TRUE(main->State().startup_done);
  EXPECT_FALSE(main->findChild<QLabel*>("LbSize")->isEnabled());
  program.OptionsForm()->CBBoundingBox->setChecked(false);
  main->FormActivate();
  EXPECT_EQ(main->findChild<QLabel*>("LbBoundingBox")->text(), "Fix bounding box bug: Yes");

  // "&Options..." shows the dialog modally; OK rebuilds the summary.
  TOptionsForm* options = program.OptionsForm();
  QTimer::singleShot(0, options, [options] {
    EXPECT_TRUE(options->isModal() && options->isVisible());
    options->CBDefaults->setChecked(false);
    options->EdResolution->setText(QStringLiteral("300"));
    options->RBBoth->setChecked(true);
    options->EdFromBottom->setText(QStringLiteral("2"));
    options->OKBtnClick();
  });
  main->OptionsBtn->click();
  EXPECT_EQ(main->findChild<QLabel*>("LbBoundingBox")->text(), "Fix bounding box bug: No");
  EXPECT_EQ(main->findChild<QLabel*>("LbScorlasDefaults")->text(), "Use Scorlas defaults: No");
  EXPECT_EQ(main->findChild<QLabel*>("LbResolution")->text(), "Resolution: 300 dpi");
  EXPECT_EQ(main->findChild<QLabel*>("LbHeaderFooter")->text(), "Header & Footer: (Default, 2)");
  EXPECT_TRUE(main->findChild<QLabel*>("LbSize")->isEnabled());

  // Cancel leaves the summary at the last OK.
  QTimer::singleShot(0, options, [options] {
    options->CBDefaults->setChecked(true);
    options->CancelBtnClick();
  });
  main->OptionsBtn->click();
  EXPECT_EQ(main->findChild<QLabel*>("LbResolution")->text(), "Resolution: 300 dpi");
  EXPECT_FALSE(options->Values().defaults);  // and the dialog is back at its snapshot

  // The run's modal seam opens the same dialog.
  QTimer::singleShot(0, options, [options] { options->OKBtnClick(); });
  EXPECT_EQ(program.modal().ShowOptionsDialog(), ModalResult::Ok);

  QTimer::singleShot(0, program.HelpForm(), [&] { program.HelpForm()->reject(); });
  main->HelpBtn->click();
}

}  // namespace
}  // namespace tarmek
