#include "app/Main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStringList>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <algorithm>
#include <tuple>

#include "app/DesktopOrder.h"
#include "app/dos_emulator_choice.h"
#include "conversion/dos_runner.h"
#include "platform/console.h"
#include "platform/text.h"
#include "widgets/CutNameTips.h"
#include "widgets/FormControls.h"
#include "platform/clock.h"
#include "widgets/FolderBrowser.h"
#include "app/Hlp.h"
#include "widgets/PathLabel.h"
#include "app/ProgramIcon.h"
#include "widgets/SlPath.h"
#include "app/View.h"
#include "workspace/score_recognition.h"
#include "workspace/scorlas_location.h"
#include "workspace/file_list.h"
#include "workspace/folder_listing.h"
#include "options/Options.h"
#include "options/option_summary.h"

namespace tarmek {
namespace fs = std::filesystem;

namespace {

constexpr int kClientWidth = 478;
constexpr int kClientHeight = 360;
// The progress bar's left edge, from the status bar's right end.
constexpr int kProgressRight = 190;

// The frame belongs to its parent and becomes the parent of the labels put on it, whose positions
// then count from the frame's corner.
QFrame* MakeBevel(QWidget* parent, const char* name, int x, int y, int w, int h) {
  auto* f = new QFrame(parent);
  f->setObjectName(QString::fromLatin1(name));
  f->setFrameStyle(QFrame::Box | QFrame::Sunken);
  f->setGeometry(x, y, w, h);
  return f;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// How long a shown window whose stored settings wait for its first activation waits for it before it
// lists the start folder's files.
constexpr int kListWithoutActivationMs = 1000;

}  // namespace

TMainForm::TMainForm(Modal& modal, QWidget* parent)
    : QWidget(parent, Qt::Window), modal_(modal) {
  // 1. The window and its controls.
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Tarmek32"));
  setWindowIcon(ProgramIcon());
  BuildControls();
  // The default size is the smallest: every control has its place there.
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  layout()->activate();
  ConnectHandlers();
  // 2. The lists are members, created with the window (ScoreFiles, RepairFiles, FontSubstitutionsList).
  // 3. ProgramFolder.
  state_.program_folder = ProgramFolderOf(QCoreApplication::applicationFilePath().toStdString());
  // 4. Centring.
  Centre();
  // The lists show the folder that is current when the program starts. Its files are listed when the
  // window is shown (FillDueFileList), not here: when the stored settings name another folder, which
  // they do at the first activation, only that one is read and checked.
  std::error_code ec;
  job_folder_ = ListedFolder(fs::current_path(ec));
  ShowFolder(DriveComboBox1, DirectoryListBox1, job_folder_);
  EdPath->setText(Q(job_folder_.string()));
  state_.eps_folder = job_folder_.string();
  LbWorkPath->setText(Q(EpsLocationCaption(state_.eps_folder)));
  file_list_due_ = true;
  // 5. Settings file and single-instance lock.
  constructed_ = ReadSettingsAndLock();
}

TMainForm::~TMainForm() {
  pdf_stop_.Request();  // the PDFs being saved end (pdf_work_ waits for them)
  ScoreFiles.clear();
  RepairFiles.clear();
  FontSubstitutionsList.Clear();
}

bool TMainForm::ReadSettingsAndLock() {
  SettingsFile::OpenResult result = settings_file_.Open(stored_, FontSubstitutionsList);
  settings_loaded_ = result == SettingsFile::OpenResult::Loaded;
  return settings_file_.ReportOpen(result, modal_);
}

std::string TMainForm::EncodeCurrentSettings(std::vector<std::string>* dropped) const {
  return EncodeSettings(state_, job_folder_.string(), FilterComboBox1->currentIndex() == 1,
                        options_ ? options_->Values() : OptionValues{}, FontSubstitutionsList, dropped);
}

// The dialogs are borrowed, not owned. Null is allowed, also later to detach them, because the
// methods here test each pointer before using it.
void TMainForm::SetStartupDialogs(TScorlasPathForm* scorlas_path, TViewForm* view) {
  scorlas_path_form_ = scorlas_path;
  view_form_ = view;
}

void TMainForm::SetDialogs(TOptionsForm* options, THelpForm* help) {
  options_ = options;
  help_ = help;
}

// The controls sit in layouts whose spacings give, at the default size, the places the window has
// always had; room the window gains goes to the folder and file lists (height and width), the Path
// field and the summary panels (width only).
void TMainForm::BuildControls() {
  DirectoryListBox1 = new QListWidget(this);
  DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
  DriveComboBox1 = new QComboBox(this);
  DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
  DriveComboBox1->setFixedHeight(22);
  FileListBox1 = new QListWidget(this);
  FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
  FileListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Every entry is one line of text: the list lays out a folder of 100,000 files without measuring each.
  FileListBox1->setUniformItemSizes(true);
  FilterComboBox1 = new QComboBox(this);
  FilterComboBox1->setObjectName(QStringLiteral("FilterComboBox1"));
  FilterComboBox1->setFixedHeight(22);
  // Entry 0 lists SCORE files, entry 1 EPS files (MaskOfFilterEntry).
  FilterComboBox1->addItem(QStringLiteral("Score binary files (*.mus;*.pag)"));
  FilterComboBox1->addItem(QStringLiteral("Score PostScript files (*.eps)"));
  FilterComboBox1->setCurrentIndex(0);
  for (QWidget* w : std::initializer_list<QWidget*>{DirectoryListBox1, DriveComboBox1, FileListBox1, FilterComboBox1})
    w->setMinimumWidth(0);

  LbPath = MakeControl<QLabel>(this, "LbPath", QStringLiteral("Path:"), 4, 163, 30, 21);
  LbPath->setFixedSize(30, 21);
  EdPath = new QLineEdit(this);
  EdPath->setObjectName(QStringLiteral("EdPath"));
  EdPath->setFixedHeight(21);

  GoBtn = MakeControl<QPushButton>(this, "GoBtn", QStringLiteral("&Go!"), 4, 190, 75, 44);

  OptionsBtn = MakeControl<QPushButton>(this, "OptionsBtn", QStringLiteral("&Options..."), 4, 240, 75, 25);
  HelpBtn = MakeControl<QPushButton>(this, "HelpBtn", QStringLiteral("&Help..."), 4, 269, 75, 25);
  ExitBtn = MakeControl<QPushButton>(this, "ExitBtn", QStringLiteral("E&xit"), 4, 300, 75, 37);
  StopBtn = MakeControl<QPushButton>(this, "StopBtn", QStringLiteral("&Stop"), 4, 190, 75, 44);
  ShowButtonIcons();
  StopBtn->hide();
  for (QPushButton* b : {GoBtn, StopBtn, OptionsBtn, HelpBtn, ExitBtn}) b->setFixedSize(b->size());

  BuildSummaryPanels();

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->setFixedHeight(20);
  ProgressBar1 = new QProgressBar(StatusBar1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setGeometry(kClientWidth - kProgressRight, 7, 180, 8);
  ProgressBar1->hide();
  // The progress bar keeps its place from the status bar's right end.
  StatusBar1->installEventFilter(this);

  BuildLayout();
  ShowCutNamesAsToolTips(DirectoryListBox1);
  ShowCutNamesAsToolTips(FileListBox1);
  BuildMenus();
  FillDriveBox(DriveComboBox1);
}

// The pictures of "&Go!" (a triangle) and "Stop" (a square), drawn in the colour of the buttons' text,
// so that they stand out on a dark palette as on a light one (and grey out with the text).
void TMainForm::ShowButtonIcons() {
  auto picture = [this](bool triangle) {
    QIcon icon;
    const qreal ratio = devicePixelRatioF();
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
      QPixmap pixmap(QSize(16, 16) * ratio);
      pixmap.setDevicePixelRatio(ratio);
      pixmap.fill(Qt::transparent);
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(palette().color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                       QPalette::ButtonText));
      if (triangle)
        painter.drawPolygon(QPolygonF({QPointF(3, 2), QPointF(14, 8), QPointF(3, 14)}));
      else
        painter.drawRect(QRectF(3, 3, 10, 10));
      painter.end();
      icon.addPixmap(pixmap, mode);
    }
    return icon;
  };
  GoBtn->setIcon(picture(true));
  StopBtn->setIcon(picture(false));
}

void TMainForm::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange && GoBtn && StopBtn) ShowButtonIcons();
  QWidget::changeEvent(event);
}

void TMainForm::BuildLayout() {
  auto column = [](QWidget* list, QWidget* box) {
    auto* c = new QVBoxLayout;
    c->setSpacing(3);
    c->addWidget(list, 1);
    c->addWidget(box);
    return c;
  };
  // The two lists share the width as 241 to 233 do.
  auto* lists = new QHBoxLayout;
  lists->setSpacing(4);
  lists->addLayout(column(DirectoryListBox1, DriveComboBox1), 241);
  lists->addLayout(column(FileListBox1, FilterComboBox1), 233);

  auto* path_row = new QHBoxLayout;
  path_row->setContentsMargins(4, 0, 0, 0);
  path_row->setSpacing(2);
  path_row->addWidget(LbPath);
  path_row->addWidget(EdPath, 1);

  auto* buttons = new QVBoxLayout;
  buttons->setSpacing(0);
  buttons->addWidget(GoBtn);
  buttons->addWidget(StopBtn);  // one of the two is shown
  buttons->addSpacing(6);
  buttons->addWidget(OptionsBtn);
  buttons->addSpacing(4);
  buttons->addWidget(HelpBtn);
  buttons->addSpacing(6);
  buttons->addWidget(ExitBtn);
  buttons->addStretch(1);

  auto* panels_row = new QHBoxLayout;
  panels_row->setSpacing(4);
  panels_row->addWidget(Bevel1, 0, Qt::AlignTop);
  panels_row->addWidget(Bevel2, 1);
  auto* panels = new QVBoxLayout;
  panels->setSpacing(4);
  panels->addLayout(panels_row);
  panels->addWidget(Bevel3);
  panels->addStretch(1);

  auto* lower = new QHBoxLayout;
  lower->setContentsMargins(4, 0, 0, 0);
  lower->setSpacing(5);
  lower->addLayout(buttons);
  lower->addLayout(panels, 1);

  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->setSpacing(0);
  window->addLayout(lists, 1);
  window->addSpacing(6);
  window->addLayout(path_row);
  window->addSpacing(6);
  window->addLayout(lower);
  window->addSpacing(3);
  window->addWidget(StatusBar1);
}

void TMainForm::BuildSummaryPanels() {
  constexpr int kRow = 13;
  Bevel1 = MakeBevel(this, "Bevel1", 84, 190, 164, 88);
  Bevel1->setFixedSize(164, 88);
  // The option panel keeps its labels where they are; it widens with the window so that its right edge
  // stays in line with the path panel's.
  Bevel2 = MakeBevel(this, "Bevel2", 252, 190, 226, 100);
  Bevel2->setFixedHeight(100);
  Bevel2->setMinimumWidth(226);

  // Each option's label in the slot its row gives it, line by line on its panel, showing the first-start
  // summary. Labels show their captions as written, so "&&" is given as one "&".
  std::vector<const OptionInfo*> placed;
  for (const OptionInfo& o : OptionTable())
    if (o.slot.label) placed.push_back(&o);
  std::stable_sort(placed.begin(), placed.end(), [](const OptionInfo* a, const OptionInfo* b) {
    return std::tuple(a->scorlas, a->slot.line, a->slot.x) < std::tuple(b->scorlas, b->slot.line, b->slot.x);
  });
  const OptionSummary first = BuildOptionSummary(OptionValues{});
  auto make_label2 = [this] {
    Label2 =
        MakeControl<QLabel>(Bevel1, "Label2", QStringLiteral("Fix long path bug: Yes"), 5, 4 + 4 * kRow, 156, kRow);
  };
  for (const OptionInfo* o : placed) {
    if (!Label2 && (o->scorlas || o->slot.line > 4)) make_label2();  // its line among the repair switches
    QLabel* label = MakeControl<QLabel>(o->scorlas ? Bevel2 : Bevel1, o->slot.label, Q(LabelText(first[o->id])),
                                        o->slot.x, 4 + o->slot.line * kRow, o->slot.width, kRow);
    summary_labels_.push_back({o->id, label});
  }
  if (!Label2) make_label2();

  Bevel3 = MakeBevel(this, "Bevel3", 84, 294, 394, 42);
  Bevel3->setFixedHeight(42);
  Bevel3->setMinimumWidth(394);
  QWidget* p = Bevel3;
  // The path labels show long paths shortened, with the whole caption as their tool tip; they take the
  // panel's width.
  LbScorlasPath = MakeControl<PathLabel>(p, "LbScorlasPath", QStringLiteral("Scorlas path:"), 5, 5, 384, 15);
  LbWorkPath = MakeControl<PathLabel>(p, "LbWorkPath", QStringLiteral("EPS files location:"), 5, 21, 384, 15);
  auto* path_labels = new QVBoxLayout(Bevel3);
  const int frame = Bevel3->frameWidth();  // the layout's margins count from inside the frame
  path_labels->setContentsMargins(5 - frame, 5 - frame, 5 - frame, 6 - frame);
  path_labels->setSpacing(1);
  for (QLabel* l : {LbScorlasPath, LbWorkPath}) {
    l->setFixedHeight(15);
    l->setMinimumWidth(0);
    path_labels->addWidget(l);
  }
}

void TMainForm::BuildMenus() {
  auto item = [](QMenu* menu, const char* name, const QString& text) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  PMIPrint = item(PopupMenu1, "PMIPrint", QStringLiteral("Print"));
  PMIViewInGhostscript = item(PopupMenu1, "PMIViewInGhostscript", QStringLiteral("Preview"));
  Refresh1 = item(PopupMenu1, "Refresh1", QStringLiteral("Refresh"));
  Selectall1 = item(PopupMenu1, "Selectall1", QStringLiteral("Select all"));
  PMIDatacheck = item(PopupMenu1, "PMIDatacheck", QStringLiteral("Font usage"));
  PMIViewSource = item(PopupMenu1, "PMIViewSource", QStringLiteral("View PS source"));
  PMIShowPage = item(PopupMenu1, "PMIShowPage", QStringLiteral("Show page"));
  PMICheckBoxes = item(PopupMenu1, "PMICheckBoxes", QStringLiteral("Check boxes"));
  PMISaveAsPdf = item(PopupMenu1, "PMISaveAsPdf", QStringLiteral("Save as PDF"));
  PMISaveAsBook = item(PopupMenu1, "PMISaveAsBook", QStringLiteral("Save as one PDF..."));
  PopupMenu2 = new QMenu(this);
  PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
  PMIRefresh = item(PopupMenu2, "PMIRefresh", QStringLiteral("Refresh"));
  PMIPreview = item(PopupMenu2, "PMIPreview", QStringLiteral("Preview"));
  PMIPrintMus = item(PopupMenu2, "PMIPrintMus", QStringLiteral("Print"));
}

void TMainForm::ConnectHandlers() {
  connect(GoBtn, &QPushButton::clicked, this, [this] { GoBtnClick(); });
  connect(OptionsBtn, &QPushButton::clicked, this, [this] { OptionsBtnClick(); });
  connect(HelpBtn, &QPushButton::clicked, this, [this] { HelpBtnClick(); });
  connect(ExitBtn, &QPushButton::clicked, this, [this] { ExitBtnClick(); });
  connect(StopBtn, &QPushButton::clicked, this, [this] { StopBtnClick(); });
  connect(FilterComboBox1, &QComboBox::currentIndexChanged, this, [this] { FilterComboBox1Change(); });
  connect(DriveComboBox1, &QComboBox::activated, this, [this] { DriveComboBox1Change(); });
  connect(DirectoryListBox1, &QListWidget::itemActivated, this, [this] { DirectoryListBox1Change(); });
  connect(FileListBox1, &QListWidget::currentRowChanged, this, [this] { FileListBox1Change(); });
  connect(FileListBox1, &QListWidget::itemClicked, this, [this] { FileListBox1Click(); });
  connect(FileListBox1, &QListWidget::itemSelectionChanged, this, [this] { ShowSelectionCount(); });
  EdPath->installEventFilter(this);
  FileListBox1->viewport()->installEventFilter(this);
  FileListBox1->installEventFilter(this);
  connect(PMIPrint, &QAction::triggered, this, [this] { PMIPrintClick(); });
  connect(PMIViewInGhostscript, &QAction::triggered, this, [this] { PMIViewInGhostscriptClick(); });
  connect(Refresh1, &QAction::triggered, this, [this] { Refresh1Click(); });
  connect(Selectall1, &QAction::triggered, this, [this] { Selectall1Click(); });
  connect(PMIDatacheck, &QAction::triggered, this, [this] { PMIDatacheckClick(); });
  connect(PMIViewSource, &QAction::triggered, this, [this] { PMIViewSourceClick(); });
  connect(PMIRefresh, &QAction::triggered, this, [this] { PMIRefreshClick(); });
  connect(PMIPreview, &QAction::triggered, this, [this] { PMIPreviewClick(); });
  connect(PMIPrintMus, &QAction::triggered, this, [this] { PMIPrintMusClick(); });
  ConnectPageHandlers();
}

// Uses the size with the window frame, so that the frame as a whole is centred. Without a primary
// screen the window stays where it is.
void TMainForm::Centre() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect s = screen->geometry();
  QSize outer = frameGeometry().size();
  WindowOrigin p = CentredOrigin(s.width(), s.height(), outer.width(), outer.height());
  move(p.left, p.top);
}

// ---- folder, drive and file lists

void TMainForm::SetJobFolder(const fs::path& folder) {
  // Set first, because the folder lists and the file list are both filled from the member.
  // ListedFolder's result is kept rather than the path as given, and EdPath later shows that form.
  job_folder_ = ListedFolder(folder);
  ShowFolder(DriveComboBox1, DirectoryListBox1, job_folder_);
  FillFileList();
}

std::string TMainForm::FileMask() const { return std::string(MaskOfFilterEntry(FilterComboBox1->currentIndex())); }

void TMainForm::ReadFileList() {
  // Forget has to come before the filling, which asks listing_ for the names. A change of folder
  // or filter goes to FillFileList directly, without this step.
  listing_.Forget();
  FillFileList();
}

void TMainForm::FillFileList() {
  file_list_due_ = false;
  // The change event of the list read anew: its names are checked before they become items, and the
  // items that stay are put in at once and drawn once.
  FileListEntries entries;
  entries.placeholder = PlaceholderOf(FileMask());
  entries.names = listing_.Names(job_folder_, FileMask());
  entries.selected.assign(entries.names.size(), false);
  {
    const QSignalBlocker block(FileListBox1);
    FileListBox1->clear();
  }
  FilterAndShow(entries, true);
}

void TMainForm::DirectoryListBox1Change() {
  QListWidgetItem* it = DirectoryListBox1->currentItem();
  if (!it) return;
  fs::path chosen = it->data(Qt::UserRole).toString().toStdString();
  if (chosen == job_folder_) return;
  // The folder list takes what the Path field takes, and refuses what it refuses.
  const std::string refusal = PathFieldRefusal(chosen.string());
  if (!refusal.empty()) {
    ShowFolder(DriveComboBox1, DirectoryListBox1, job_folder_);
    modal_.Message(MessageKind::Warning, refusal);
    return;
  }
  SetJobFolder(chosen);
}

void TMainForm::DriveComboBox1Change() {
  fs::path root = DriveComboBox1->currentData().toString().toStdString();
  if (!root.empty() && root != job_folder_) SetJobFolder(root);
}

void TMainForm::FilterComboBox1Change() { FillFileList(); }

void TMainForm::ShowStatus(const std::string& text) {
  if (text.empty())
    StatusBar1->clearMessage();
  else
    StatusBar1->showMessage(Q(text));
  // Painted at once, because the counts come from inside a filtering loop that does not return to
  // the event loop.
  StatusBar1->repaint();
}

// The file list's change event: the list was re-read, or its current entry moved. The recognition of
// the listed files and the counts on the status bar come in here.
void TMainForm::FileListBox1Change() {
  FileListEntries entries;
  entries.placeholder = PlaceholderOf(FileMask());
  for (int i = 0; i < FileListBox1->count(); ++i) {
    entries.names.push_back(FileListBox1->item(i)->text().toStdString());
    entries.selected.push_back(FileListBox1->item(i)->isSelected());
  }
  FilterAndShow(entries, false);
}

void TMainForm::FilterAndShow(FileListEntries& entries, bool fresh) {
  EdPath->setText(Q(job_folder_.string()));
  if (!state_.eps_folder_set) {
    state_.eps_folder = job_folder_.string();
    LbWorkPath->setText(Q(EpsLocationCaption(state_.eps_folder)));
  }
  // The count is repainted as it moves, at most every 30 ms, and once at the end.
  RealClock clock;
  StatusThrottle throttle(clock, [this](const std::string& status) { ShowStatus(status); });
  FileListFilterResult result =
      FilterFileList(entries, job_folder_, [&throttle](const std::string& status) { throttle(status); });
  throttle.Flush();

  // Write the result back by taking out the refused entries only: the entries that stay keep their items,
  // and with them the selection, the current entry and the anchor and press of a click in progress.
  const QSignalBlocker block(FileListBox1);
  if (fresh) {
    QStringList items;
    items.reserve(static_cast<qsizetype>(entries.names.size()));
    for (const std::string& name : entries.names) items.push_back(Q(name));
    FileListBox1->addItems(items);
    FileListBox1->setEnabled(result.has_files);
    GoBtn->setEnabled(result.has_files);
    SayConvertingNeedsScorlas();
    return;
  }
  size_t next = 0;
  for (int row = 0; row < FileListBox1->count();) {
    if (next < entries.names.size() && FileListBox1->item(row)->text().toStdString() == entries.names[next]) {
      ++row;
      ++next;
    } else {
      delete FileListBox1->takeItem(row);
    }
  }
  for (; next < entries.names.size(); ++next) FileListBox1->addItem(Q(entries.names[next]));
  FileListBox1->setEnabled(result.has_files);
  GoBtn->setEnabled(result.has_files);
  SayConvertingNeedsScorlas();
}

void TMainForm::SayConvertingNeedsScorlas() {
  if (!scorlas_missing_ || FileMask() != kScoreMask) return;
  GoBtn->setEnabled(false);
  ShowStatus(kConvertingNeedsScorlas);
}

// The count on the status bar follows every change of the selection, also those made without a click
// or a move of the current entry (Ctrl+A, "Select all").
void TMainForm::ShowSelectionCount() {
  if (!FileListBox1->isEnabled()) return;  // the placeholder, or a run in progress
  FileListEntries entries;
  entries.placeholder = PlaceholderOf(FileMask());
  for (int i = 0; i < FileListBox1->count(); ++i) {
    entries.names.push_back(FileListBox1->item(i)->text().toStdString());
    entries.selected.push_back(FileListBox1->item(i)->isSelected());
  }
  ShowStatus(FileCountStatus(entries));
  SayConvertingNeedsScorlas();
}

// A click runs the filtering with the SCORE filter, so that the selected count follows every click.
void TMainForm::FileListBox1Click() {
  if (FileMask() == kScoreMask) FileListBox1Change();
}

void TMainForm::FileListBox1MouseUp(Qt::MouseButton button, int x, int y) {
  if (button != Qt::RightButton) return;
  ShowFileListPopup(x, y, false);
}

// The Menu key and Shift+F10: the pop-up menu as a right click on the current entry would show it, at
// that entry (at the list's top left when there is none).
void TMainForm::FileListBox1MenuKey() {
  QListWidgetItem* current = FileListBox1->currentItem();
  const QRect at = current ? FileListBox1->visualItemRect(current) : QRect();
  // For an entry at left 0, top 34 and height 17 this gives the point (8, 42), inside the entry,
  // so the hit test in ShowFileListPopup finds it again. Without a current entry the empty
  // rectangle gives (8, 0).
  ShowFileListPopup(at.left() + 8, at.top() + at.height() / 2, true);
}

void TMainForm::ShowFileListPopup(int x, int y, bool from_keyboard) {
  FileListPopup popup =
      ChooseFileListPopup(FileMask(), static_cast<size_t>(FileListBox1->selectedItems().size()));
  if (popup.menu == FileListPopup::None) return;
  if (popup.menu == FileListPopup::EpsMenu) {
    for (QAction* a : {PMIDatacheck, PMIViewSource, PMIViewInGhostscript}) a->setEnabled(popup.single_file_items);
  }
  // The SCORE menu's runs convert, which needs SCORLAS.
  for (QAction* a : {PMIPreview, PMIPrintMus}) a->setEnabled(!scorlas_missing_);
  // The entry under the mouse becomes the current entry; the selection stays as it is.
  if (QListWidgetItem* under = FileListBox1->itemAt(x, y)) {
    const QSignalBlocker block(FileListBox1);
    FileListBox1->setCurrentItem(under, QItemSelectionModel::NoUpdate);
  }
  QMenu* menu = popup.menu == FileListPopup::EpsMenu ? PopupMenu1 : PopupMenu2;
  if (from_keyboard) {
    menu->popup(FileListBox1->viewport()->mapToGlobal(QPoint(x, y)));
    // The keyboard goes on in the menu. Its current item never prints, so that Menu and Enter never
    // send the selection unseen: "Show page" on EPS files, the first item on SCORE files.
    menu->setActiveAction(menu == PopupMenu1 ? PMIShowPage : menu->actions().first());
    return;
  }
  const QRect outer = frameGeometry();
  ScreenPoint at = FileListPopupPoint({outer.x(), outer.y()}, {FileListBox1->x(), FileListBox1->y()}, {x, y});
  menu->popup(QPoint(at.x, at.y));
}

// ---- busy state

void TMainForm::EnterBusy() {
  busy_ = true;
  for (QWidget* w :
       std::initializer_list<QWidget*>{FileListBox1, DirectoryListBox1, DriveComboBox1, FilterComboBox1,
                                       GoBtn, OptionsBtn, HelpBtn, ExitBtn, EdPath})
    w->setEnabled(false);
  // "Stop" takes the place of "&Go!" until the run ends.
  GoBtn->hide();
  StopBtn->setEnabled(true);
  StopBtn->show();
  StopBtn->setFocus();
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TMainForm::LeaveBusy() {
  for (QWidget* w :
       std::initializer_list<QWidget*>{FileListBox1, DirectoryListBox1, DriveComboBox1, FilterComboBox1,
                                       GoBtn, OptionsBtn, HelpBtn, ExitBtn, EdPath})
    w->setEnabled(true);
  const bool stop_had_focus = StopBtn->hasFocus();
  StopBtn->hide();
  GoBtn->show();
  if (stop_had_focus) GoBtn->setFocus();
  QApplication::restoreOverrideCursor();
  busy_ = false;
}

void TMainForm::StopBtnClick() {
  if (!busy_ || !run_stop_) return;
  run_stop_->Request();
  StopBtn->setEnabled(false);  // once is enough; the run ends at its next look
}

void TMainForm::AskStopRun() {
  if (!busy_ || !run_stop_ || run_stop_->Requested()) return;
  if (modal_.Confirm(kAskStopRun)) StopBtnClick();
}

// ---- summary

void TMainForm::UpdateOptionSummary() {
  if (!options_) return;
  const OptionSummary s = BuildOptionSummary(options_->Values());
  for (const auto& [id, label] : summary_labels_) {
    label->setText(Q(LabelText(s[id])));
    if (Option(id).scorlas) label->setEnabled(s.scorlas_labels_enabled);
  }
}

// ---- activation and handlers

void TMainForm::FormActivate() {
  if (state_.startup_done) {
    FillDueFileList();
    return;
  }
  RunStartupWork();
}

bool TMainForm::StoredSettingsComeAtActivation() const {
  if (state_.startup_done || activated_) return false;
  std::error_code ec;
  return StartupAcceptsStoredPath(fs::exists(settings_file_.path(), ec), stored_.scorlas_path);
}

void TMainForm::FillDueFileList() {
  if (file_list_due_) FillFileList();
}

void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!file_list_due_) return;
  if (!StoredSettingsComeAtActivation()) {
    FillDueFileList();
    return;
  }
  // A window the desktop does not activate soon (one started behind others) still shows its files.
  QTimer::singleShot(kListWithoutActivationMs, this, [this] { FillDueFileList(); });
}

void TMainForm::RunStartupWork() {
  if (in_startup_) return;
  std::error_code ec;
  const bool settings_exist = fs::exists(settings_file_.path(), ec);
  // What the start-up work asks or tells comes over the list of the start folder, as without settings.
  if (!StartupAcceptsStoredPath(settings_exist, stored_.scorlas_path)) FillDueFileList();
  in_startup_ = true;
  StartupResult result = tarmek::RunStartupWork(state_, settings_exist, stored_.scorlas_path,
                                                job_folder_.string(), modal_, [this] { return AskScorlasPath(); });
  in_startup_ = false;
  switch (result) {
    case StartupResult::StoredAccepted:
      ApplyStoredSettings();
      UpdateOptionSummary();
      break;
    case StartupResult::EnteredAccepted:
      ShowScorlasPath();
      LbWorkPath->setText(Q(EpsLocationCaption(state_.eps_folder)));
      UpdateOptionSummary();
      break;
    case StartupResult::WithoutScorlas: {
      // The window works on EPS files; the stored settings come into force, their SCORLAS path kept for
      // the next start, but none is shown.
      scorlas_missing_ = true;
      if (settings_loaded_) {
        ApplyStoredSettings();
      } else {
        // The very first start: nothing stored, the options keep their defaults.
        state_.eps_folder = job_folder_.string();
        LbWorkPath->setText(Q(EpsLocationCaption(state_.eps_folder)));
      }
      LbScorlasPath->setText(Q(ScorlasPathCaption("")));
      UpdateOptionSummary();
      FillFileList();
      break;
    }
    case StartupResult::Cancelled: close(); return;
    case StartupResult::BadSettings:
    case StartupResult::AlreadyDone: break;
  }
  FillDueFileList();  // the stored folder was the start folder, with the same filter
  if (given_path_ && (state_.startup_done || scorlas_missing_)) {
    const fs::path given = *given_path_;
    given_path_.reset();
    OpenOnGivenPath(given);
  }
}

void TMainForm::OpenOnGivenPath(const fs::path& given) {
  const GivenPath open = OpenGivenPath(given);
  // A problem leaves the folder, the filter and the list as they were.
  if (!open.problem.empty()) {
    modal_.Message(MessageKind::Warning, open.problem);
    return;
  }
  // When neither flag is set, the filter stays as it is.
  if (open.eps_filter || open.score_filter) {
    const QSignalBlocker block(FilterComboBox1);  // one reading of the list, by SetJobFolder below
    FilterComboBox1->setCurrentIndex(open.eps_filter ? 1 : 0);
  }
  SetJobFolder(open.folder);
  if (open.select.empty()) return;
  for (int i = 0; i < FileListBox1->count(); ++i) {
    QListWidgetItem* it = FileListBox1->item(i);
    // The match is by exact name. A file that the filtering has refused is not in the list, and
    // then nothing is selected.
    if (it->text().toStdString() != open.select) continue;
    FileListBox1->setCurrentItem(it, QItemSelectionModel::ClearAndSelect);
    FileListBox1->scrollToItem(it);
    FileListBox1->setFocus();
    break;
  }
}

bool TMainForm::AskScorlasAgain() {
  if (!scorlas_path_form_) return false;
  // The question opens on the SCORLAS in use, its path in the edit box.
  std::error_code ec;
  const fs::path current = state_.scorlas_path;
  if (!current.empty() && fs::is_directory(current.parent_path(), ec)) scorlas_path_form_->SetFolder(current.parent_path());
  bool first = true;
  const bool accepted = tarmek::AskScorlasAgain(state_, modal_, [&]() -> std::optional<std::string> {
    if (first) scorlas_path_form_->Edit1->setText(Q(state_.scorlas_path));
    first = false;
    return AskScorlasPath();
  });
  if (accepted) {
    ShowScorlasPath();
    if (scorlas_missing_) {
      // The SCORLAS the start went without: from now on the program runs as after a start with it.
      scorlas_missing_ = false;
      state_.startup_done = true;
      FillFileList();
    }
  }
  return accepted;
}

// An empty result means that there is no dialog or that the user cancelled. An accepted but empty
// edit box gives an empty string instead, and judging it is left to the caller.
std::optional<std::string> TMainForm::AskScorlasPath() {
  if (!scorlas_path_form_) return std::nullopt;
  scorlas_path_form_->ShowScorlasTexts();
  if (scorlas_path_form_->exec() != QDialog::Accepted) return std::nullopt;
  return scorlas_path_form_->Edit1->text().toStdString();
}

void TMainForm::ApplyStoredSettings() {
  SettingsApplication plan = PlanSettingsApplication(stored_, job_folder_.string(),
                                                     options_ ? options_->Values() : OptionValues{});
  state_.scorlas_path = plan.scorlas_path;
  state_.ghost_view_path = plan.ghost_view_path;
  // The filter first, without its change event, so that the list is read once, with the stored mask.
  const int filter = plan.eps_filter ? 1 : 0;
  const bool filter_changed = FilterComboBox1->currentIndex() != filter;
  {
    const QSignalBlocker block(FilterComboBox1);
    FilterComboBox1->setCurrentIndex(filter);
  }
  // The stored folder is often the one the program was started in, which the lists already show: it is
  // read again only when it is another folder or the filter changed.
  if (plan.job_folder && ListedFolder(*plan.job_folder) != job_folder_) SetJobFolder(*plan.job_folder);
  else if (filter_changed) FilterComboBox1Change();
  ShowScorlasPath();
  state_.eps_folder_set = plan.eps_folder_set;
  state_.eps_folder = plan.eps_folder_follows_list ? job_folder_.string() : plan.eps_folder;
  LbWorkPath->setText(Q(EpsLocationCaption(state_.eps_folder)));
  if (options_) {
    OptionValues values = plan.options.values;
    if (!plan.options.header_footer) values.header_footer = -1;  // leaves the radio buttons as they are
    options_->SetStoredValues(values);
  }
}

// Goes through closeEvent like the title bar's button, so it is refused during a run.
void TMainForm::ExitBtnClick() { close(); }

void TMainForm::OptionsBtnClick() {
  if (options_) options_->exec();
}

void TMainForm::HelpBtnClick() {
  if (help_) help_->exec();
}

void TMainForm::SetRunSeams(Console* console, Clock* clock) {
  run_console_ = console;
  run_clock_ = clock;
  dos_emulator_ = ReadDosEmulatorChoice();
  if (run_console_) run_console_->SetDosRunner(dos_emulator_);
}

void TMainForm::ShowScorlasPath() {
  LbScorlasPath->setText(Q(ScorlasPathCaption(state_.scorlas_path) + DosRunnerNote(state_.scorlas_path, dos_emulator_)));
}

void TMainForm::AskDosEmulator() {
  std::string current = dos_emulator_;
  for (;;) {
    const std::optional<std::string> answer = modal_.AskText(kDosEmulatorTitle, kDosEmulatorQuestion, current);
    if (!answer) return;
    current = Trim(*answer);
    if (const Status usable = CheckDosRunner(current); !usable) {
      modal_.Message(MessageKind::Warning, usable.reason());
      continue;
    }
    break;
  }
  if (!WriteDosEmulatorChoice(current))
    modal_.Message(MessageKind::Warning, "Cannot keep the DOS emulator in " + DosEmulatorChoicePath().string() +
                                             ": it serves until the program ends");
  dos_emulator_ = current;
  if (run_console_) run_console_->SetDosRunner(dos_emulator_);
  ShowScorlasPath();
}

// GoRunRequest and GoBtnClick, the "&Go!" button's run, are in app/MainRunHost.cpp; PMIPrintClick and
// PMIDatacheckClick, printing and the font usage report, in app/MainPrint.cpp; the viewer's question
// and PMIViewInGhostscriptClick in app/MainViewer.cpp; PMIPreviewClick and PMIPrintMusClick, the SCORE
// menu's runs, in app/MainScoreMenu.cpp.

void TMainForm::CloseProgram() {
  // Set before close(), so that closeEvent lets the window go even in the middle of a run.
  close_forced_ = true;
  close();
}

// Returns true when the key has been dealt with, which keeps it from the edit box. The focus moves
// to the folder list only if the path was accepted; after a refusal it stays in the field for
// another try.
bool TMainForm::EdPathKeyPress(QChar key) {
  if (key != QChar(13)) return false;
  if (ApplyEdPath()) DirectoryListBox1->setFocus();
  return true;
}

bool TMainForm::ApplyEdPath() {
  const std::string typed = EdPath->text().toStdString();
  const fs::path folder = typed;
  const std::string refusal = PathFieldRefusal(typed);
  if (!refusal.empty()) {
    // The field goes back to the folder the lists show, so that nothing runs on a folder not shown.
    EdPath->setText(Q(job_folder_.string()));
    modal_.Message(MessageKind::Warning, refusal);
    return false;
  }
  SetJobFolder(folder);
  return true;
}

bool TMainForm::EdPathShowsJobFolder() const {
  // Compares the text exactly, so an edit that has not been applied gives false, and so does a
  // typed variant such as a trailing slash on the same folder.
  return EdPath->text().toStdString() == job_folder_.string();
}

void TMainForm::Refresh1Click() { ReadFileList(); }
void TMainForm::Selectall1Click() { FileListBox1->selectAll(); }
void TMainForm::PMIViewSourceClick() {
  QListWidgetItem* current = FileListBox1->currentItem();
  if (!current) return;
  // The current entry need not be selected: a right click moves the current entry but leaves the
  // selection alone. The path then stays empty and the file is not opened.
  const fs::path file = current->isSelected() ? job_folder_ / current->text().toStdString() : fs::path();
  std::error_code ec;
  if (view_form_ && !file.empty() && fs::is_regular_file(file, ec) && IsScoreEpsFile(file)) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    view_form_->LoadFile(file);
    view_form_->exec();
    return;
  }
  // Reached when the entry can't be shown, for instance because the file is gone or is no longer a
  // SCORE EPS file; reading the list again brings it up to date.
  ReadFileList();
}
void TMainForm::PMIRefreshClick() { ReadFileList(); }

// ---- events

bool TMainForm::event(QEvent* e) {
  // Only the first activation counts: later ones come back from the program's own dialogs and boxes.
  if (e->type() == QEvent::WindowActivate && !activated_) {
    // Set before the startup work, whose dialogs activate this window again when they close.
    activated_ = true;
    FormActivate();
  }
  return QWidget::event(e);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == StatusBar1 && event->type() == QEvent::Resize)
    ProgressBar1->move(StatusBar1->width() - kProgressRight, ProgressBar1->y());
  if (watched == EdPath && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    QChar c = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ? QChar(13)
              : key->text().isEmpty()                                     ? QChar()
                                                                          : key->text().at(0);
    if (!c.isNull() && EdPathKeyPress(c)) return true;
  }
  if (watched == FileListBox1 && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool shift_f10 = key->key() == Qt::Key_F10 && (key->modifiers() & Qt::ShiftModifier);
    if (shift_f10 || key->key() == Qt::Key_Menu) {
      FileListBox1MenuKey();
      return true;
    }
  }
  // The context-menu event of the Menu key, where the platform sends one instead of the key.
  if (watched == FileListBox1 && event->type() == QEvent::ContextMenu &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    FileListBox1MenuKey();
    return true;
  }
  if (watched == FileListBox1->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    QPoint pos = mouse->position().toPoint();
    FileListBox1MouseUp(mouse->button(), pos.x(), pos.y());
  }
  return QWidget::eventFilter(watched, event);
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  // Escape comes here from "Stop" (the one control that takes keys while busy), or from the window.
  if (event->key() == Qt::Key_Escape && busy_) {
    AskStopRun();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (busy_ && !close_forced_) {
    event->ignore();
    AskStopRun();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace tarmek
