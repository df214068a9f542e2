#include "options/Options.h"
#include "widgets/ButtonOrder.h"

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
  BindControls();
  SetFocusOrder();
  ConnectReactions();
  ShowOptions();  // the first-start values: CBDefaults on, every SCORLAS control empty and not live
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
  // The DOS emulator that runs a DOS SCORLAS, for a user who starts the program from the desktop.
  DosBtn = MakeControl<QPushButton>(this, "DosBtn", QStringLiteral("DOS e&mulator..."), 8, 251, 186, 24);
  OKBtn = MakeControl<QPushButton>(this, "OKBtn", QStringLiteral("&OK"), 8, 281, 89, 28);
  CancelBtn = MakeControl<QPushButton>(this, "CancelBtn", QStringLiteral("&Cancel"), 105, 281, 89, 28);
  PlaceOkAndCancel(OKBtn, CancelBtn);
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

  for (QPushButton* b : {GhostBtn, EPSBtn, ScorlasBtn, DosBtn, OKBtn, CancelBtn, bLoadOptions}) {
    b->setAutoDefault(true);  // Enter presses the focused button, and only that one
    b->setDefault(false);
  }
}

// Each option's controls and the labels that go live with them, as the option's row names them. A name
// the dialog has no widget of is passed over here and in the focus order, so that the dialog's table
// test (every name a row gives is the dialog's) names it instead of the dialog failing on its making.
void TOptionsForm::BindControls() {
  controls_.clear();
  for (const OptionInfo& o : OptionTable()) {
    for (const DialogControl& c : o.controls)
      if (c.name)
        if (QWidget* w = Child(c.name)) controls_.push_back({o.id, w, c.choice});
    for (const char* label : o.labels)
      if (label)
        if (QWidget* w = Child(label)) controls_.push_back({o.id, w});
  }
}

QWidget* TOptionsForm::Child(const char* name) const { return findChild<QWidget*>(QString::fromLatin1(name)); }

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

// The options' controls in the places their rows rank them, the dialog's other controls among them.
void TOptionsForm::SetFocusOrder() {
  std::vector<std::pair<int, QWidget*>> order = {{10, CancelBtn}, {20, OKBtn},         {40, GhostBtn},
                                                 {50, EPSBtn},    {60, ScorlasBtn},    {70, DosBtn},
                                                 {120, CBPath},   {290, bLoadOptions}, {300, cbHandleFonts}};
  for (const OptionInfo& o : OptionTable())
    for (const DialogControl& c : o.controls)
      if (c.name)
        if (QWidget* w = Child(c.name)) order.push_back({c.tab_rank, w});
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i].second, order[i + 1].second);
}

void TOptionsForm::ConnectReactions() {
  // toggled and textChanged fire for changes from code as for the user's, and only on a real change; the
  // changes that ShowOptions makes are its own and are not taken again.
  for (const OptionControl& c : controls_) {
    const OptionId id = c.id;
    if (c.widget == CBDefaults) {
      connect(CBDefaults, &QCheckBox::toggled, this, [this] { CBDefaultsClick(); });
    } else if (auto* rb = qobject_cast<QRadioButton*>(c.widget)) {
      connect(rb, &QRadioButton::toggled, this, [this, rb](bool on) {
        if (!on) return;
        if (rb == RBHeader) RBHeaderClick();
        if (rb == RBFooter) RBFooterClick();
        if (rb == RBBoth) RBBothClick();
      });
      rb->installEventFilter(this);
    } else if (auto* cb = qobject_cast<QCheckBox*>(c.widget)) {
      connect(cb, &QCheckBox::toggled, this, [this, id](bool on) { Take(id, on); });
    } else if (c.widget == EdOffsets1) {
      connect(EdOffsets1, &QLineEdit::textChanged, this, [this] { EdOffsets1Change(); });
      EdOffsets1->installEventFilter(this);
    } else if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
      connect(edit, &QLineEdit::textChanged, this, [this, id](const QString& text) { Take(id, text.toStdString()); });
      edit->installEventFilter(this);
    } else if (auto* combo = qobject_cast<QComboBox*>(c.widget)) {
      connect(combo, &QComboBox::currentIndexChanged, this, [this, id](int index) { Take(id, index); });
    }
  }
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(GhostBtn, &QPushButton::clicked, this, [this] { GhostBtnClick(); });
  connect(ScorlasBtn, &QPushButton::clicked, this, [this] { ScorlasBtnClick(); });
  connect(DosBtn, &QPushButton::clicked, this, [this] { DosBtnClick(); });
  connect(EPSBtn, &QPushButton::clicked, this, [this] { EPSBtnClick(); });
  connect(bLoadOptions, &QPushButton::clicked, this, [this] { bLoadOptionsClick(); });
}

// ---- the values

OptionValues TOptionsForm::Values() const { return set_.values(); }

void TOptionsForm::SetStoredValues(const OptionValues& v) {
  set_.SetAll(v);
  ShowOptions();
}

// ---- the option set and the controls

template <class T>
void TOptionsForm::Take(OptionId id, T value) {
  if (showing_options_) return;
  set_.Set(id, std::move(value));
  ShowOptions();
}

void TOptionsForm::ShowOptions() {
  showing_options_ = true;
  const OptionValues& v = set_.values();
  for (const OptionControl& c : controls_) {
    const OptionInfo& o = Option(c.id);
    if (auto* rb = qobject_cast<QRadioButton*>(c.widget)) {
      if (rb->isChecked() != (v.*o.number == c.choice)) rb->setChecked(v.*o.number == c.choice);
    } else if (auto* cb = qobject_cast<QCheckBox*>(c.widget)) {
      if (cb->isChecked() != v.*o.flag) cb->setChecked(v.*o.flag);
    } else if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
      if (Text(edit) != v.*o.text) SetText(edit, v.*o.text);
    } else if (auto* combo = qobject_cast<QComboBox*>(c.widget)) {
      if (combo->currentIndex() != v.*o.number) combo->setCurrentIndex(v.*o.number);
    }
    c.widget->setEnabled(set_.Enabled(c.id));
  }
  showing_options_ = false;
}

const OptionInfo* TOptionsForm::EditOption(const QObject* edit) const {
  for (const OptionControl& c : controls_)
    if (c.widget == edit && qobject_cast<const QLineEdit*>(edit)) return &Option(c.id);
  return nullptr;
}

QLineEdit* TOptionsForm::EditOf(OptionId id) const {
  for (const OptionControl& c : controls_)
    if (c.id == id)
      if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) return edit;
  return nullptr;
}

// ---- reactions: each takes its control's change into the option set

void TOptionsForm::CBDefaultsClick() { Take(OptionId::kDefaults, CBDefaults->isChecked()); }

// The dialog keeps the group exclusive: selecting one button unselects the others.
void TOptionsForm::RBHeaderClick() {
  if (RBHeader->isChecked()) Take(OptionId::kHeaderFooter, int{kHfHeader});
}

void TOptionsForm::RBFooterClick() {
  if (RBFooter->isChecked()) Take(OptionId::kHeaderFooter, int{kHfFooter});
}

void TOptionsForm::RBBothClick() {
  if (RBBoth->isChecked()) Take(OptionId::kHeaderFooter, int{kHfBoth});
}

void TOptionsForm::RBHeaderDblClick() {
  if (RBHeader->isChecked()) Take(OptionId::kHeaderFooter, int{kHfNone});
}

void TOptionsForm::RBFooterDblClick() {
  if (RBFooter->isChecked()) Take(OptionId::kHeaderFooter, int{kHfNone});
}

void TOptionsForm::RBBothDblClick() {
  if (RBBoth->isChecked()) Take(OptionId::kHeaderFooter, int{kHfNone});
}

void TOptionsForm::EdOffsets1Change() { Take(OptionId::kOffsets1, Text(EdOffsets1)); }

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
  set_.Activate();
  ShowOptions();
}

void TOptionsForm::OKBtnClick() {
  // A text with a control character in it (pasted, or read from a file) is not taken: it would reach
  // SCORLAS as keys. The field's "Bad value" message, and the focus back into the field.
  if (!set_.values().defaults) {
    for (OptionId id : TextCheckOrder()) {
      if (!HoldsControlCharacter(TextOf(set_.values(), id))) continue;
      UsedModal().Message(MessageKind::Plain, Option(id).bad_value);
      EditOf(id)->setFocus();
      return;
    }
  }
  if (summary_updater_) summary_updater_();
  closing_ = true;
  done(QDialog::Accepted);
  closing_ = false;
}

void TOptionsForm::CancelBtnClick() {
  set_.SetAll(cancel_rec_);
  ShowOptions();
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

// The DOS emulator's question answers nothing that the dialog uses.
void TOptionsForm::DosBtnClick() {
  if (dos_emulator_asker_) dos_emulator_asker_();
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

// ---- events

// A typed character first meets the field's key filter, then the field's character limit. The limit
// is enforced here rather than with QLineEdit::maxLength, which would also cut texts set from code.
bool TOptionsForm::EditKeyPress(QLineEdit* edit, QKeyEvent* event) {
  const OptionInfo& option = *EditOption(edit);
  int free = option.max_chars - (edit->text().size() - edit->selectedText().size());
  const QString typed = event->text();
  const bool decimal = option.rule == TextRule::kDecimal;
  const bool digits = option.rule == TextRule::kDigits;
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

// The leave check of the field's kind: a decimal field's range and tidying, a digit field's tidying.
void TOptionsForm::EditLeft(QLineEdit* edit) {
  const OptionInfo& option = *EditOption(edit);
  if (option.rule == TextRule::kDecimal)
    ApplyLeaveCheck(edit, CheckDecimalFieldOnLeave(option.decimal, Text(edit), RegionalSeparator()));
  else if (option.rule == TextRule::kDigits)
    ApplyLeaveCheck(edit, CheckDigitFieldOnLeave(Text(edit)));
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
  if (edit && EditOption(edit)) {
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
      if (auto* edit = qobject_cast<QLineEdit*>(focusWidget()); edit && EditOption(edit)) EditLeft(edit);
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
  // The dialog opens on its first field, as the user reads it: top left.
  CBBoundingBox->setFocus();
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
