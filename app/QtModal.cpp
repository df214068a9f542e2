#include "app/QtModal.h"

#include <QApplication>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace tarmek {

namespace {

// The box of Message and MessageOffering: titled "Tarmek32", the kind's icon, an OK button.
void PrepareBox(QMessageBox& box, QWidget* owner, MessageKind kind, const std::string& text) {
  box.setWindowTitle(QStringLiteral("Tarmek32"));
  // A message's lines may be separated by a lone CR (the font usage report): each is shown as a line.
  QString shown = QString::fromStdString(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  box.setText(shown);
  box.setIcon(kind == MessageKind::Warning ? QMessageBox::Warning
              : kind == MessageKind::Error ? QMessageBox::Critical
                                           : QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  // A box blocks its own window (and the dialogs it owns), not the console window: the user can go on
  // typing into a shown console while a message about it is up.
  if (owner) box.setWindowModality(Qt::WindowModal);
}

}  // namespace

void QtModal::Message(MessageKind kind, const std::string& text) {
  // Over a modal dialog that is up (the options dialog's leave checks), the box belongs to that dialog.
  QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent_;
  QMessageBox box(owner);
  PrepareBox(box, owner, kind, text);
  box.exec();
}

bool QtModal::MessageOffering(MessageKind kind, const std::string& text, const std::string& other) {
  QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent_;
  QMessageBox box(owner);
  PrepareBox(box, owner, kind, text);
  QPushButton* second = box.addButton(QString::fromStdString(other), QMessageBox::ActionRole);
  box.exec();
  return box.clickedButton() == second;
}

bool QtModal::Confirm(const std::string& text) {
  QMessageBox box(parent_);
  box.setWindowTitle(QStringLiteral("Tarmek32"));
  box.setText(QString::fromStdString(text));
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

ModalResult QtModal::ShowOptionsDialog() {
  return options_dialog ? options_dialog() : ModalResult::Cancel;
}

ModalResult QtModal::ShowFontDialog(std::vector<FontSubstituteRow>& rows) {
  return font_dialog ? font_dialog(rows) : ModalResult::Cancel;
}

std::optional<std::string> QtModal::ChoosePrinter() {
  QPrinter printer;
  QPrintDialog dialog(&printer, parent_);
  dialog.setWindowTitle(QStringLiteral("Print"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Printing to a file is no printer: its empty name cannot be opened ("Cannot open printer").
  if (printer.outputFormat() != QPrinter::NativeFormat) return std::string();
  return printer.printerName().toStdString();
}

void QtModal::Beep() { QApplication::beep(); }

}  // namespace tarmek
