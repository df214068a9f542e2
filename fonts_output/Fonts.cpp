#include "fonts_output/Fonts.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace tarmek {

namespace {

constexpr int kColumnWidth = 233;
constexpr int kRowHeight = 18;

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setGeometry(x, y, 75, 25);
  b->setAutoDefault(false);
  return b;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  l->setGeometry(x, y, kColumnWidth, 15);
  return l;
}

// The substitute's editor takes only what a PostScript font name can hold: printable characters other
// than blanks and the delimiters ( ) < > [ ] { } / %.
class SubstituteDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      static const QRegularExpression kFontName(QStringLiteral(R"re((?:(?![()<>\[\]{}/%])[!-~])*)re"));
      line->setValidator(new QRegularExpressionValidator(kFontName, line));
    }
    return editor;
  }
  // Enter in the editor ends the edit and keeps what was typed; the dialog stays (the next Enter is OK).
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        emit commitData(editor);
        emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }
};

}  // namespace

TFontsForm::TFontsForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FontsForm"));
  setWindowTitle(QStringLiteral("Fonts Substitute"));
  setFixedSize(490, 300);

  Label1 = MakeLabel(this, "Label1", QStringLiteral("Fonts found:"), 4, 6);
  Label2 = MakeLabel(this, "Label2", QStringLiteral("Substitute:"), 4 + kColumnWidth, 6);

  StringGrid1 = new QTableWidget(0, 2, this);
  StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
  StringGrid1->setGeometry(2, 22, 486, 234);
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  StringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->setColumnWidth(0, kColumnWidth);
  StringGrid1->setColumnWidth(1, kColumnWidth);
  StringGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  StringGrid1->verticalHeader()->setDefaultSectionSize(kRowHeight);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  StringGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  // The substitutes can be typed in: double click or F2 on a cell of the second column.
  StringGrid1->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  StringGrid1->setItemDelegateForColumn(1, new SubstituteDelegate(StringGrid1));
  StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  StringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  OKBtn = MakeButton(this, "OKBtn", QStringLiteral("&OK"), 238, 264);
  CancelBtn = MakeButton(this, "CancelBtn", QStringLiteral("&Cancel"), 322, 264);
  ClearBtn = MakeButton(this, "ClearBtn", QStringLiteral("C&lear"), 406, 264);
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(ClearBtn, &QPushButton::clicked, this, [this] { ClearBtnClick(); });
}

void TFontsForm::FillGrid(const std::vector<FontSubstituteRow>& rows) {
  StringGrid1->clearContents();
  StringGrid1->setRowCount(static_cast<int>(rows.size()));
  // The installed names are asked for once, and only when some row has no substitute of its own.
  std::vector<std::string> installed;
  bool asked = false;
  for (int r = 0; r < StringGrid1->rowCount(); ++r) {
    const FontSubstituteRow& row = rows[static_cast<size_t>(r)];
    auto* font = new QTableWidgetItem(QString::fromStdString(row.font));
    font->setFlags(font->flags() & ~Qt::ItemIsEditable);
    StringGrid1->setItem(r, 0, font);
    auto* substitute = new QTableWidgetItem(QString::fromStdString(row.substitute));
    if (row.substitute.empty() && installed_font_names_) {
      if (!asked) installed = installed_font_names_();
      asked = true;
      const std::string suggested = SuggestSubstitute(row.font, installed);
      if (!suggested.empty()) {
        substitute->setText(QString::fromStdString(suggested));
        substitute->setToolTip(QStringLiteral("Suggested: the installed font whose name begins with ") +
                               QString::fromStdString(row.font));
      }
    }
    StringGrid1->setItem(r, 1, substitute);
  }
  if (!rows.empty()) {
    StringGrid1->selectRow(0);
    StringGrid1->setCurrentCell(0, 1);
  }
}

void TFontsForm::CommitEdit() {
  const QModelIndex at = StringGrid1->currentIndex();
  if (!at.isValid() || !StringGrid1->indexWidget(at)) return;  // no editor open
  // Moving the current cell away ends the edit and keeps its text.
  StringGrid1->setCurrentIndex(QModelIndex());
  StringGrid1->setCurrentIndex(at);
}

void TFontsForm::OKBtnClick() {
  CommitEdit();
  accept();
}

ModalResult TFontsForm::ShowRows(std::vector<FontSubstituteRow>& rows) {
  FillGrid(rows);
  StringGrid1->setFocus();  // where the user types: F2 or a double click edits the current cell
  if (exec() != QDialog::Accepted) return ModalResult::Cancel;
  for (int r = 0; r < StringGrid1->rowCount() && r < static_cast<int>(rows.size()); ++r) {
    QTableWidgetItem* cell = StringGrid1->item(r, 1);
    rows[static_cast<size_t>(r)].substitute = cell ? cell->text().toStdString() : std::string();
  }
  return ModalResult::Ok;
}

// Enter is OK (on a focused button, that button); Escape is Cancel. An edit in progress takes its own
// Enter (it ends the edit) and Escape (it drops the edit).
void TFontsForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
      button->click();
    else
      OKBtnClick();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFontsForm::ClearBtnClick() {
  CommitEdit();
  int r = StringGrid1->currentRow();
  if (r < 0) return;
  if (QTableWidgetItem* cell = StringGrid1->item(r, 1)) cell->setText(QString());
}

}  // namespace tarmek
