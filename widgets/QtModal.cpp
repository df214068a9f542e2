#include "widgets/QtModal.h"

#include <QApplication>
#include <QMessageBox>
#include <QInputDialog>
#include <QPushButton>
#include <algorithm>

#include "platform/cups_spooler.h"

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

Modal::Answer QtModal::ConfirmOffering(const std::string& text, const std::string& other) {
  QMessageBox box(parent_);
  box.setWindowTitle(QStringLiteral("Tarmek32"));
  box.setText(QString::fromStdString(text));
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  QPushButton* third = box.addButton(QString::fromStdString(other), QMessageBox::AcceptRole);
  box.setEscapeButton(QMessageBox::No);
  const int pressed = box.exec();
  if (box.clickedButton() == third) return Answer::kOther;
  return pressed == QMessageBox::Yes ? Answer::kYes : Answer::kNo;
}

ModalResult QtModal::ShowOptionsDialog() {
  return options_dialog ? options_dialog() : ModalResult::Cancel;
}

ModalResult QtModal::ShowFontDialog(std::vector<FontSubstituteRow>& rows) {
  return font_dialog ? font_dialog(rows) : ModalResult::Cancel;
}

// The printer choice: the destinations of the print scheduler, each of which takes a raw job (no
// "print to file", whose output would not be the raw PostScript sent). The default destination is
// chosen first. The job's copies and page range have no place here: one copy of each file is sent.
std::optional<std::string> QtModal::ChoosePrinter() { return ChoosePrinterFor(-1); }

// With `files` at 0 or more the question says how many files the printer chosen will get.
std::optional<std::string> QtModal::ChoosePrinterFor(int files) {
  CupsSpooler spooler;
  const std::vector<std::string> printers = spooler.Printers();
  QStringList names;
  for (const std::string& p : printers) names << QString::fromStdString(p);
  const int current = std::max<int>(0, static_cast<int>(names.indexOf(QString::fromStdString(spooler.DefaultPrinter()))));
  QInputDialog dialog(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent_);
  dialog.setWindowTitle(QStringLiteral("Print"));
  QString label = QStringLiteral("&Printer:");
  if (files >= 0)
    label = (files == 1 ? QStringLiteral("1 file will be sent.") : QStringLiteral("%1 files will be sent.").arg(files)) +
            QLatin1Char('\n') + label;
  dialog.setLabelText(label);
  dialog.setComboBoxItems(names);
  dialog.setComboBoxEditable(false);
  if (!names.isEmpty()) dialog.setTextValue(names.at(current));
  dialog.setOkButtonText(QStringLiteral("&Print"));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

std::optional<std::string> QtModal::AskText(const std::string& title, const std::string& question,
                                            const std::string& current) {
  QInputDialog dialog(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent_);
  dialog.setWindowTitle(QString::fromStdString(title));
  dialog.setLabelText(QString::fromStdString(question));
  dialog.setTextValue(QString::fromStdString(current));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

void QtModal::Beep() { QApplication::beep(); }

}  // namespace tarmek
