/*
 * Shows one file as read-only text in a modal window. LoadFile fills the edit box before or while
 * the window is up, and the window's own events then put the cursor back and keep the box as large
 * as the window.
 */
#include "app/View.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <fstream>
#include <iterator>

namespace tarmek {

// A sizeable window with a maximise box and no minimise box.
TViewForm::TViewForm(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("ViewForm"));
  setModal(true);
  resize(483, 484);
  move(287, 113);
  RichEdit1 = new QPlainTextEdit(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setReadOnly(true);
  RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  RichEdit1->setGeometry(rect());
}

void TViewForm::LoadFile(const std::filesystem::path& file) {
  setWindowTitle(QString::fromStdString(file.string()));
  RichEdit1->clear();
  // A file that cannot be opened yields no bytes, so the box stays empty under the new caption.
  std::ifstream in(file, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // PostScript is 8-bit text; bytes that are not UTF-8 are shown as Latin-1.
  QString text = QString::fromUtf8(data.data(), static_cast<qsizetype>(data.size()));
  // The choice covers the whole text: one stray byte such as 0xE9 turns every character to
  // Latin-1.
  if (text.contains(QChar::ReplacementCharacter))
    text = QString::fromLatin1(data.data(), static_cast<qsizetype>(data.size()));
  RichEdit1->setPlainText(text);
}

// Qt keeps override cursors on a stack, so one restore might uncover another; the loop empties it.
void TViewForm::FormActivate() {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

bool TViewForm::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show) FormActivate();
  return QDialog::event(e);
}

// No layout manages the box, so its size is set by hand here.
void TViewForm::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  RichEdit1->setGeometry(rect());
}

}  // namespace tarmek
