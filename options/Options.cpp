#include "options/Options.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <algorithm>

#include "widgets/FormControls.h"
#include "widgets/QtModal.h"
#include "workspace/program_state.h"
#include "options/validation.h"

namespace tarmek {
namespace {

QLineEdit* MakeEdit(QWidget* parent, const char* name, int x, int y, int w) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(x, y, w, 21);
  return edit;
}

// Right-group check boxes and the radio buttons carry their caption on the left of the box.
template <class W>
W* CaptionLeft(W* w) {
  w->setLayoutDirection(Qt::RightToLeft);
  return w;
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }
void SetText(QLineEdit* e, const std::string& s) { e->setText(QString::fromStdString(s)); }

}  // namespace

TOptionsForm::TOptionsForm(ProgramState& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      state_(state) {
  setObjectName(QStringLiteral("OptionsForm"));
  setWindowTitle(QStringLiteral("Options"));
  setFixedSize(435, 315);
  BuildControls();
  SetFocusOrder();
  ConnectReactions();
  CBDefaultsClick();  // the dialog's creation runs it with CBDefaults in its default "on" state
}

TOptionsForm::~TOptionsForm() { WriteSettingsFile(); }

void TOptionsForm::WriteSettingsFile() {
  if (settings_writer_) settings_writer_();
}

void TOptionsForm::BuildControls() {
  GroupPostScript = new QGroupBox(QStringLiteral("PostScript etc. options"), this);
  GroupPostScript->setObjectName(QStringLiteral("GroupPostScript"));
  GroupPostScript->setGeometry(8, 6, 186, 158);
  QWidget* g = GroupPostScript;
  CBBoundingBox =
      MakeControl<QCheckBox>(g, "CBBoundingBox", QStringLiteral("Fix bounding box bug"), 10, 20, 172, 20);
  CBLedgerFormat =
      MakeControl<QCheckBox>(g, "CBLedgerFormat", QStringLiteral("Fix ledger format bug"), 10, 42, 172, 20);
  CBNaming = MakeControl<QCheckBox>(g, "CBNaming", QStringLiteral("Fix naming bug"), 10, 64, 172, 20);
  CBFonts = MakeControl<QCheckBox>(g, "CBFonts", QStringLiteral("Fix long font name limitation"), 10, 86, 172, 20);
  CBPath = MakeControl<QCheckBox>(g, "CBPath", QStringLiteral("Fix long path limitation"), 10, 108, 172, 20);
  cbHandleFonts =
      MakeControl<QCheckBox>(g, "cbHandleFonts", QStringLiteral("Handle software fonts"), 10, 130, 172, 20);
  for (QCheckBox* cb : {CBBoundingBox, CBLedgerFormat, CBNaming, CBFonts, CBPath, cbHandleFonts})
    cb->setChecked(true);
  CBPath->setEnabled(false);
  cbHandleFonts->setEnabled(false);

  GhostBtn = MakeControl<QPushButton>(this, "GhostBtn", QStringLiteral("&GhostView path..."), 8, 170, 186, 24);
  EPSBtn = MakeControl<QPushButton>(this, "EPSBtn", QStringLiteral("&EPS files location..."), 8, 197, 186, 24);
  // Asks for SCORLAS again, for a user who moved SCORE or installed another generation.
  ScorlasBtn = MakeControl<QPushButton>(this, "ScorlasBtn", QStringLiteral("SCORLAS &path..."), 8, 224, 186, 24);
  OKBtn = MakeControl<QPushButton>(this, "OKBtn", QStringLiteral("&OK"), 8, 254, 89, 52);
  CancelBtn = MakeControl<QPushButton>(this, "CancelBtn", QStringLiteral("&Cancel"), 105, 254, 89, 52);
  OKBtn->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
  CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  OKBtn->setIconSize(QSize(24, 24));
  CancelBtn->setIconSize(QSize(24, 24));

  GroupScorlas = new QGroupBox(QStringLiteral("Scorlas Options"), this);
  GroupScorlas->setObjectName(QStringLiteral("GroupScorlas"));
  GroupScorlas->setGeometry(200, 6, 229, 270);
  g = GroupScorlas;
  Label3 = MakeControl<QLabel>(g, "Label3", QStringLiteral("Size"), 8, 22, 26, 21);
  EdSize = MakeEdit(g, "EdSize", 36, 22, 50);
  Label4 = MakeControl<QLabel>(g, "Label4", QStringLiteral("Paper size"), 94, 22, 56, 21);
  ComboPaper = new QComboBox(g);
  ComboPaper->setObjectName(QStringLiteral("ComboPaper"));
  ComboPaper->setGeometry(150, 22, 57, 21);
  ComboPaper->addItems(
      {QStringLiteral("Ltr"), QStringLiteral("Leg"), QStringLiteral("Ldg"), QStringLiteral("A4")});
  ComboPaper->setCurrentIndex(kPaperNone);

  Label5 = MakeControl<QLabel>(g, "Label5", QStringLiteral("Offsets"), 8, 48, 40, 21);
  EdOffsets1 = MakeEdit(g, "EdOffsets1", 50, 48, 40);
  EdOffsets2 = MakeEdit(g, "EdOffsets2", 94, 48, 40);
  CBFreeze = CaptionLeft(MakeControl<QCheckBox>(g, "CBFreeze", QStringLiteral("Freeze offsets"), 136, 48, 74, 21));

  Label6 = MakeControl<QLabel>(g, "Label6", QStringLiteral("Resolution"), 8, 74, 52, 21);
  EdResolution = MakeEdit(g, "EdResolution", 60, 74, 34);
  Label7 = MakeControl<QLabel>(g, "Label7", QStringLiteral("dpi"), 96, 74, 16, 21);
  Label8 = MakeControl<QLabel>(g, "Label8", QStringLiteral("Line width"), 116, 74, 50, 21);
  EdLineWidth = MakeEdit(g, "EdLineWidth", 166, 74, 20);
  Label9 = MakeControl<QLabel>(g, "Label9", QStringLiteral("pixels"), 188, 74, 26, 21);

  CBSetStroke = CaptionLeft(MakeControl<QCheckBox>(g, "CBSetStroke", QStringLiteral("Setstroke"), 4, 100, 70, 21));
  CBMirror = CaptionLeft(MakeControl<QCheckBox>(g, "CBMirror", QStringLiteral("Mirror"), 76, 100, 58, 21));
  CBRotate = CaptionLeft(MakeControl<QCheckBox>(g, "CBRotate", QStringLiteral("Rotate"), 138, 100, 60, 21));

  RBBoth = CaptionLeft(MakeControl<TRadioButton>(g, "RBBoth", QStringLiteral("Header && Footer"), 4, 128, 108, 21));
  RBHeader = CaptionLeft(MakeControl<TRadioButton>(g, "RBHeader", QStringLiteral("Header"), 4, 152, 108, 21));
  RBFooter = CaptionLeft(MakeControl<TRadioButton>(g, "RBFooter", QStringLiteral("Footer"), 4, 176, 108, 21));
  for (TRadioButton* rb : {RBBoth, RBHeader, RBFooter}) rb->setAutoExclusive(false);
  LbFromTop = MakeControl<QLabel>(g, "LbFromTop", QStringLiteral("From top:"), 116, 152, 48, 21);
  EdFromTop = MakeEdit(g, "EdFromTop", 166, 152, 42);
  LbFromBottom = MakeControl<QLabel>(g, "LbFromBottom", QStringLiteral("From bottom:"), 116, 176, 50, 21);
  EdFromBottom = MakeEdit(g, "EdFromBottom", 166, 176, 42);
  LbProject = MakeControl<QLabel>(g, "LbProject", QStringLiteral("Project name:"), 8, 204, 68, 21);
  EdProject = MakeEdit(g, "EdProject", 80, 204, 128);
  bLoadOptions =
      MakeControl<QPushButton>(g, "bLoadOptions", QStringLiteral("Load options from PRINT.SCR"), 8, 234, 200, 26);

  CBDefaults = MakeControl<QCheckBox>(this, "CBDefaults", QStringLiteral("&Use Scorlas defaults (PREF.SCR)"), 204,
                               282, 225, 22);
  CBDefaults->setChecked(true);

  LayOutScorlasRows();

  limits_ = {{EdSize, 6},      {EdOffsets1, 6}, {EdOffsets2, 6},   {EdResolution, 4},
             {EdLineWidth, 2}, {EdFromTop, 6},  {EdFromBottom, 6}, {EdProject, 18}};
  for (QPushButton* b : {GhostBtn, EPSBtn, ScorlasBtn, OKBtn, CancelBtn, bLoadOptions}) {
    b->setAutoDefault(true);  // Enter presses the focused button, and only that one
    b->setDefault(false);
  }
}

// Places the right group's rows from left to right, labels and check boxes at the width their text
// needs in the font in use.
void TOptionsForm::LayOutScorlasRows() {
  struct Cell {
    QWidget* w;
    int width;  // 0: as wide as its text needs
  };
  auto row = [](int x, int y, std::initializer_list<Cell> cells) {
    for (const Cell& c : cells) {
      int w = c.width ? c.width : c.w->sizeHint().width();
      c.w->setGeometry(x, y, w, 21);
      x += w + 3;
    }
  };
  row(6, 22, {{Label3, 0}, {EdSize, 44}});
  row(EdSize->geometry().right() + 8, 22, {{Label4, 0}, {ComboPaper, 52}});
  row(6, 48, {{Label5, 0}, {EdOffsets1, 40}, {EdOffsets2, 40}, {CBFreeze, 0}});
  row(6, 74, {{Label6, 0}, {EdResolution, 34}, {Label7, 0}});
  row(Label7->geometry().right() + 6, 74, {{Label8, 0}, {EdLineWidth, 22}, {Label9, 0}});
  row(4, 100, {{CBSetStroke, 0}, {CBMirror, 0}, {CBRotate, 0}});
  int radio_width = RBBoth->sizeHint().width();
  row(4, 128, {{RBBoth, radio_width}});
  row(4, 152, {{RBHeader, radio_width}, {LbFromTop, 0}});
  row(4, 176, {{RBFooter, radio_width}, {LbFromBottom, 0}});
  int edit_left = std::max(LbFromTop->geometry().right(), LbFromBottom->geometry().right()) + 4;
  int edit_width = std::min(48, GroupScorlas->width() - edit_left - 8);
  EdFromTop->setGeometry(edit_left, 152, edit_width, 21);
  EdFromBottom->setGeometry(edit_left, 176, edit_width, 21);
  row(6, 204, {{LbProject, 0}, {EdProject, 0}});
  EdProject->setGeometry(EdProject->x(), 204, GroupScorlas->width() - EdProject->x() - 8, 21);
}

void TOptionsForm::SetFocusOrder() {
  QWidget* order[] = {CancelBtn,      OKBtn,      CBDefaults,   GhostBtn,     EPSBtn,      ScorlasBtn,     CBBoundingBox,
                      CBLedgerFormat, CBNaming,   CBFonts,      CBPath,       EdSize,      ComboPaper,
                      EdOffsets1,     EdOffsets2, CBFreeze,     EdResolution, EdLineWidth, CBSetStroke,
                      CBMirror,       CBRotate,   RBBoth,       RBHeader,     RBFooter,    EdFromTop,
                      EdFromBottom,   EdProject,  bLoadOptions, cbHandleFonts};
  for (size_t i = 0; i + 1 < std::size(order); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

void TOptionsForm::ConnectReactions() {
  // toggled and textChanged fire for changes from code as for the user's, and only on a real change.
  connect(CBDefaults, &QCheckBox::toggled, this, [this] { CBDefaultsClick(); });
  connect(EdOffsets1, &QLineEdit::textChanged, this, [this] { EdOffsets1Change(); });
  for (TRadioButton* rb : {RBHeader, RBFooter, RBBoth}) {
    connect(rb, &QRadioButton::toggled, this, [this, rb](bool on) {
      if (on) RadioSelected(rb);
    });
    rb->installEventFilter(this);
  }
  for (auto it = limits_.cbegin(); it != limits_.cend(); ++it) {
    QLineEdit* edit = it.key();
    edit->installEventFilter(this);
  }
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(GhostBtn, &QPushButton::clicked, this, [this] { GhostBtnClick(); });
  connect(ScorlasBtn, &QPushButton::clicked, this, [this] { ScorlasBtnClick(); });
  connect(EPSBtn, &QPushButton::clicked, this, [this] { EPSBtnClick(); });
  connect(bLoadOptions, &QPushButton::clicked, this, [this] { bLoadOptionsClick(); });
}

// ---- accessors

bool TOptionsForm::BoundingBox() const { return CBBoundingBox->isChecked(); }
bool TOptionsForm::LedgerFormat() const { return CBLedgerFormat->isChecked(); }
bool TOptionsForm::Naming() const { return CBNaming->isChecked(); }
bool TOptionsForm::Fonts() const { return CBFonts->isChecked(); }
bool TOptionsForm::ScorlasDefaults() const { return CBDefaults->isChecked(); }
bool TOptionsForm::Freeze() const { return CBFreeze->isChecked(); }
bool TOptionsForm::Rotate() const { return CBRotate->isChecked(); }
bool TOptionsForm::Mirror() const { return CBMirror->isChecked(); }
bool TOptionsForm::SetStroke() const { return CBSetStroke->isChecked(); }
std::string TOptionsForm::Size() const { return Text(EdSize); }
std::string TOptionsForm::Offsets1() const { return Text(EdOffsets1); }
std::string TOptionsForm::Offsets2() const { return Text(EdOffsets2); }
std::string TOptionsForm::Resolution() const { return Text(EdResolution); }
std::string TOptionsForm::LineWidth() const { return Text(EdLineWidth); }
std::string TOptionsForm::PaperSize() const { return PaperText(ComboPaper->currentIndex()); }
std::string TOptionsForm::FromTop() const { return Text(EdFromTop); }
std::string TOptionsForm::FromBottom() const { return Text(EdFromBottom); }
std::string TOptionsForm::Project() const { return Text(EdProject); }

int TOptionsForm::HeaderFooterMode() const {
  if (RBHeader->isChecked()) return kHfHeader;
  if (RBFooter->isChecked()) return kHfFooter;
  if (RBBoth->isChecked()) return kHfBoth;
  return kHfNone;
}

OptionValues TOptionsForm::Values() const {
  OptionValues v;
  v.bounding_box = BoundingBox();
  v.ledger_format = LedgerFormat();
  v.naming = Naming();
  v.fonts = Fonts();
  v.defaults = ScorlasDefaults();
  v.size = Size();
  v.paper = ComboPaper->currentIndex();
  v.offsets1 = Offsets1();
  v.offsets2 = Offsets2();
  v.freeze = Freeze();
  v.resolution = Resolution();
  v.line_width = LineWidth();
  v.rotate = Rotate();
  v.set_stroke = SetStroke();
  v.mirror = Mirror();
  v.header_footer = HeaderFooterMode();
  v.from_top = FromTop();
  v.from_bottom = FromBottom();
  v.project = Project();
  return v;
}

void TOptionsForm::SetStoredValues(const OptionValues& v) {
  CBBoundingBox->setChecked(v.bounding_box);
  CBLedgerFormat->setChecked(v.ledger_format);
  CBNaming->setChecked(v.naming);
  CBFonts->setChecked(v.fonts);
  CBDefaults->setChecked(v.defaults);
  SetText(EdSize, v.size);
  SetText(EdOffsets1, v.offsets1);
  SetText(EdOffsets2, v.offsets2);
  ComboPaper->setCurrentIndex(v.paper >= 0 && v.paper < ComboPaper->count() ? v.paper : kPaperNone);
  CBFreeze->setChecked(v.freeze);
  SetText(EdResolution, v.resolution);
  SetText(EdLineWidth, v.line_width);
  CBRotate->setChecked(v.rotate);
  CBSetStroke->setChecked(v.set_stroke);
  CBMirror->setChecked(v.mirror);
  if (v.header_footer == kHfNone) {
    for (TRadioButton* rb : {RBHeader, RBFooter, RBBoth}) rb->setChecked(false);
  } else if (v.header_footer >= kHfHeader && v.header_footer <= kHfBoth) {
    SetHeaderFooterMode(v.header_footer);
  }
  SetText(EdFromTop, v.from_top);
  SetText(EdFromBottom, v.from_bottom);
  SetText(EdProject, v.project);
}

// ---- reactions

void TOptionsForm::CBDefaultsClick() {
  if (!CBDefaults->isChecked()) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             Label3, EdSize, Label4, ComboPaper, Label5, EdOffsets1, CBFreeze, CBRotate, CBSetStroke,
             CBMirror, Label6, Label7, Label8, Label9, EdResolution, EdLineWidth, RBHeader, RBFooter, RBBoth})
      w->setEnabled(true);
    return;
  }
  Label3->setEnabled(false);
  EdSize->clear();
  EdSize->setEnabled(false);
  Label4->setEnabled(false);
  ComboPaper->setCurrentIndex(kPaperNone);
  ComboPaper->setEnabled(false);
  Label5->setEnabled(false);
  EdOffsets1->clear();
  EdOffsets1->setEnabled(false);
  EdOffsets2->clear();
  EdOffsets2->setEnabled(false);
  for (QCheckBox* cb : {CBFreeze, CBRotate, CBSetStroke, CBMirror}) {
    cb->setChecked(false);
    cb->setEnabled(false);
  }
  for (QLabel* l : {Label6, Label7, Label8, Label9}) l->setEnabled(false);
  EdResolution->clear();
  EdResolution->setEnabled(false);
  EdLineWidth->clear();
  EdLineWidth->setEnabled(false);
  for (TRadioButton* rb : {RBHeader, RBFooter, RBBoth}) rb->setChecked(false);
  for (TRadioButton* rb : {RBHeader, RBFooter, RBBoth}) rb->setEnabled(false);
  EnableHeaderFooterFields(false, false, false);
  EdFromTop->clear();
  EdFromBottom->clear();
  EdProject->clear();
}

// The dialog keeps the group exclusive: selecting one button unselects the others (which runs nothing),
// then the selected button's click reaction runs.
void TOptionsForm::RadioSelected(TRadioButton* button) {
  for (TRadioButton* rb : {RBHeader, RBFooter, RBBoth})
    if (rb != button) rb->setChecked(false);
  if (button == RBHeader) RBHeaderClick();
  if (button == RBFooter) RBFooterClick();
  if (button == RBBoth) RBBothClick();
}

void TOptionsForm::EnableHeaderFooterFields(bool top, bool bottom, bool project) {
  LbFromTop->setEnabled(top);
  EdFromTop->setEnabled(top);
  LbFromBottom->setEnabled(bottom);
  EdFromBottom->setEnabled(bottom);
  LbProject->setEnabled(project);
  EdProject->setEnabled(project);
}

void TOptionsForm::RBHeaderClick() {
  if (!RBHeader->isChecked()) return;
  EnableHeaderFooterFields(true, false, true);
  EdFromBottom->clear();
}

void TOptionsForm::RBFooterClick() {
  if (!RBFooter->isChecked()) return;
  EnableHeaderFooterFields(false, true, true);
  EdFromTop->clear();
}

void TOptionsForm::RBBothClick() {
  if (!RBBoth->isChecked()) return;
  EnableHeaderFooterFields(true, true, true);
}

void TOptionsForm::ClearHeaderFooter() {
  EnableHeaderFooterFields(false, false, false);
  EdFromTop->clear();
  EdFromBottom->clear();
  EdProject->clear();
}

void TOptionsForm::RBHeaderDblClick() {
  if (!RBHeader->isChecked()) return;
  RBHeader->setChecked(false);
  ClearHeaderFooter();
}

void TOptionsForm::RBFooterDblClick() {
  if (!RBFooter->isChecked()) return;
  RBFooter->setChecked(false);
  ClearHeaderFooter();
}

void TOptionsForm::RBBothDblClick() {
  if (!RBBoth->isChecked()) return;
  RBBoth->setChecked(false);
  ClearHeaderFooter();
}

void TOptionsForm::EdOffsets1Change() {
  bool given = !EdOffsets1->text().isEmpty();
  EdOffsets2->setEnabled(given);
  if (!given) EdOffsets2->clear();
}

void TOptionsForm::SetHeaderFooterMode(int mode) {
  TRadioButton* rb = mode == kHfHeader ? RBHeader : mode == kHfFooter ? RBFooter : RBBoth;
  rb->setChecked(true);  // runs its click reaction when it was not selected
}

void TOptionsForm::FormActivate() {
  switch (state_.scorlas_version) {
    case 3:
      CBDefaults->setText(QStringLiteral("&Use Scorlas defaults (PREF.SCR)"));
      break;
    case 4:
      CBDefaults->setText(QStringLiteral("&Use Scorlas defaults (PREF-4.SCR)"));
      break;
    default:
      CBDefaults->setText(QStringLiteral("&Use Scorlas defaults"));
      break;
  }
  cancel_rec_ = Values();
  if (EdOffsets1->text().isEmpty()) {
    EdOffsets2->clear();
    EdOffsets2->setEnabled(false);
  }
}

void TOptionsForm::OKBtnClick() {
  // A text with a control character in it (pasted, or read from a file) is not taken: it would reach
  // SCORLAS as keys. The field's "Bad value" message, and the focus back into the field.
  if (!CBDefaults->isChecked()) {
    const std::pair<QLineEdit*, const char*> fields[] = {
        {EdSize, kBadSize},           {EdOffsets1, kBadOffsets1},     {EdOffsets2, kBadOffsets2},
        {EdResolution, kBadResolution}, {EdLineWidth, kBadLineWidth}, {EdProject, kBadProject},
        {EdFromTop, kBadFromTop},    {EdFromBottom, kBadFromBottom}};
    for (const auto& [edit, message] : fields) {
      if (!HoldsControlCharacter(Text(edit))) continue;
      UsedModal().Message(MessageKind::Plain, message);
      edit->setFocus();
      return;
    }
  }
  if (summary_updater_) summary_updater_();
  closing_ = true;
  done(QDialog::Accepted);
  closing_ = false;
}

void TOptionsForm::CancelBtnClick() {
  const TCancelRec& r = cancel_rec_;
  CBBoundingBox->setChecked(r.bounding_box);
  CBLedgerFormat->setChecked(r.ledger_format);
  CBNaming->setChecked(r.naming);
  CBFonts->setChecked(r.fonts);
  CBDefaults->setChecked(r.defaults);
  SetText(EdSize, r.size);
  ComboPaper->setCurrentIndex(r.paper);
  SetText(EdOffsets1, r.offsets1);
  SetText(EdOffsets2, r.offsets2);
  CBFreeze->setChecked(r.freeze);
  SetText(EdResolution, r.resolution);
  SetText(EdLineWidth, r.line_width);
  CBRotate->setChecked(r.rotate);
  CBSetStroke->setChecked(r.set_stroke);
  CBMirror->setChecked(r.mirror);
  if (r.header_footer == kHfNone) {
    for (TRadioButton* rb : {RBHeader, RBFooter, RBBoth}) rb->setChecked(false);
    EnableHeaderFooterFields(false, false, false);
  } else {
    SetHeaderFooterMode(r.header_footer);
  }
  SetText(EdFromTop, r.from_top);
  SetText(EdFromBottom, r.from_bottom);
  SetText(EdProject, r.project);
  closing_ = true;
  done(QDialog::Rejected);
  closing_ = false;
}

// The side settings of their own: EPSBtnClick and bLoadOptionsClick are in OptionsEpsFolder.cpp and
// OptionsImport.cpp. The viewer's question answers nothing that the dialog uses.
void TOptionsForm::GhostBtnClick() {
  if (ghost_view_asker_) ghost_view_asker_();
}

// The SCORLAS question again; a new generation changes the caption of CBDefaults at once.
void TOptionsForm::ScorlasBtnClick() {
  if (!scorlas_asker_ || !scorlas_asker_()) return;
  const TCancelRec kept = cancel_rec_;  // the caption follows; Cancel still restores the values
  FormActivate();
  cancel_rec_ = kept;
}

// ---- key filters and leave checks of the numeric fields

namespace {
// A character outside ASCII fails both filters.
char AsAscii(QChar key) { return key.unicode() < 128 ? static_cast<char>(key.unicode()) : '\x7f'; }
}  // namespace

Modal& TOptionsForm::UsedModal() {
  static QtModal own;
  if (modal_) return *modal_;
  own.SetParent(this);
  return own;
}

char TOptionsForm::RegionalSeparator() {
  const QString point = QLocale().decimalPoint();
  return point == QStringLiteral(",") ? ',' : '.';
}

void TOptionsForm::EdSizeKeyPress(QLineEdit*, QChar& key) {
  if (DecimalKeyPasses(AsAscii(key))) return;
  key = QChar();
  UsedModal().Beep();
}

void TOptionsForm::EdLineWidthKeyPress(QLineEdit*, QChar& key) {
  if (DigitKeyPasses(AsAscii(key))) return;
  key = QChar();
  UsedModal().Beep();
}

void TOptionsForm::ApplyLeaveCheck(QLineEdit* edit, const LeaveCheck& check) {
  if (edit->text().toStdString() != check.text) SetText(edit, check.text);
  if (!check.message.empty()) UsedModal().Message(MessageKind::Plain, check.message);
  // The focus is on its way to another control; it is brought back once that move has ended.
  if (check.focus_back) {
    leave_refused_ = true;
    QTimer::singleShot(0, edit, [edit] { edit->setFocus(Qt::OtherFocusReason); });
  }
}

void TOptionsForm::EdSizeExit() {
  ApplyLeaveCheck(EdSize, CheckDecimalFieldOnLeave(DecimalField::kSize, Text(EdSize), RegionalSeparator()));
}
void TOptionsForm::EdOffsets1Exit() {
  ApplyLeaveCheck(EdOffsets1,
                  CheckDecimalFieldOnLeave(DecimalField::kOffsets1, Text(EdOffsets1), RegionalSeparator()));
}
void TOptionsForm::EdOffsets2Exit() {
  ApplyLeaveCheck(EdOffsets2,
                  CheckDecimalFieldOnLeave(DecimalField::kOffsets2, Text(EdOffsets2), RegionalSeparator()));
}
void TOptionsForm::EdFromTopExit() {
  ApplyLeaveCheck(EdFromTop,
                  CheckDecimalFieldOnLeave(DecimalField::kFromTop, Text(EdFromTop), RegionalSeparator()));
}
void TOptionsForm::EdFromBottomExit() {
  ApplyLeaveCheck(EdFromBottom, CheckDecimalFieldOnLeave(DecimalField::kFromBottom, Text(EdFromBottom),
                                                         RegionalSeparator()));
}
void TOptionsForm::EdResolutionExit() { ApplyLeaveCheck(EdResolution, CheckDigitFieldOnLeave(Text(EdResolution))); }
void TOptionsForm::EdLineWidthExit() { ApplyLeaveCheck(EdLineWidth, CheckDigitFieldOnLeave(Text(EdLineWidth))); }

// ---- events

// A typed character first meets the field's key filter, then the field's character limit. The limit
// is enforced here rather than with QLineEdit::maxLength, which would also cut texts set from code.
bool TOptionsForm::EditKeyPress(QLineEdit* edit, QKeyEvent* event) {
  int free = limits_.value(edit) - (edit->text().size() - edit->selectedText().size());
  const QString typed = event->text();
  const bool decimal =
      edit == EdSize || edit == EdOffsets1 || edit == EdOffsets2 || edit == EdFromTop || edit == EdFromBottom;
  const bool digits = edit == EdResolution || edit == EdLineWidth;
  if (event->matches(QKeySequence::SelectAll)) {  // Ctrl+A selects the field's text, in every field
    edit->selectAll();
    return true;
  }
  // Enter and Escape are the dialog's (OK and Cancel), not characters for the filters.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) return false;
  // Control characters (those of Ctrl+C, Ctrl+V, Ctrl+X among them) meet the numeric fields' filters too;
  // Backspace passes them, Tab moves the focus.
  if ((decimal || digits) && !typed.isEmpty() && typed.at(0).unicode() < 0x20 && typed.at(0) != QChar(u'\b') &&
      typed.at(0) != QChar(u'\t')) {
    QChar key = typed.at(0);
    if (decimal)
      EdSizeKeyPress(edit, key);
    else
      EdLineWidthKeyPress(edit, key);
    if (key.isNull()) return true;
  }
  if (event->matches(QKeySequence::Paste)) {  // pasted text is cut to what the field still takes
    QString pasted = QGuiApplication::clipboard()->text();
    pasted.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
    edit->insert(pasted.left(std::max(free, 0)));
    return true;
  }
  if (typed.isEmpty() || !typed.at(0).isPrint() || (event->modifiers() & Qt::ControlModifier)) return false;
  QChar key = typed.at(0);
  if (decimal)
    EdSizeKeyPress(edit, key);
  else if (digits)
    EdLineWidthKeyPress(edit, key);
  if (key.isNull()) return true;
  if (free < 1) return true;
  if (key != typed.at(0)) {
    edit->insert(QString(key));  // the filter replaced the character
    return true;
  }
  return false;
}

void TOptionsForm::EditLeft(QLineEdit* edit) {
  if (edit == EdSize)
    EdSizeExit();
  else if (edit == EdOffsets1)
    EdOffsets1Exit();
  else if (edit == EdOffsets2)
    EdOffsets2Exit();
  else if (edit == EdFromTop)
    EdFromTopExit();
  else if (edit == EdFromBottom)
    EdFromBottomExit();
  else if (edit == EdResolution)
    EdResolutionExit();
  else if (edit == EdLineWidth)
    EdLineWidthExit();
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    // Taken here so that the button does not treat the double-click as a new press.
    if (watched == RBHeader) {
      RBHeaderDblClick();
      return true;
    }
    if (watched == RBFooter) {
      RBFooterDblClick();
      return true;
    }
    if (watched == RBBoth) {
      RBBothDblClick();
      return true;
    }
  }
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit && limits_.contains(edit)) {
    if (event->type() == QEvent::KeyPress) return EditKeyPress(edit, static_cast<QKeyEvent*>(event));
    // The field is left when the focus moves to another control of the dialog, not when the dialog
    // itself loses the active window or a menu opens.
    if (event->type() == QEvent::FocusOut) {
      Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) EditLeft(edit);
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Enter is OK, Escape is Cancel. Enter on a focused button presses that button; Enter in a number field
// runs the field's leave check first, and a field that keeps the focus keeps the dialog open.
void TOptionsForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      event->accept();
      if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
        button->click();
        return;
      }
      leave_refused_ = false;
      if (auto* edit = qobject_cast<QLineEdit*>(focusWidget()); edit && limits_.contains(edit)) EditLeft(edit);
      if (!leave_refused_) OKBtnClick();
      return;
    }
    case Qt::Key_Escape:
      event->accept();
      CancelBtnClick();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void TOptionsForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;
  FormActivate();
  CancelBtn->setFocus();
}

// The close box is Cancel.
void TOptionsForm::closeEvent(QCloseEvent* event) {
  if (closing_) {
    QDialog::closeEvent(event);
    return;
  }
  event->accept();
  if (isVisible()) CancelBtnClick();
}

}  // namespace tarmek
