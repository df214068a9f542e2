/*
 * Puts questions and messages to the user in modal Qt dialogs and turns the outcome into plain
 * values. The dialogs built here live on the stack: exec waits in a nested event loop, and the
 * answer is read from the dialog before it goes out of scope. The options and font dialogs are
 * reached through handlers set from outside. On a cancel the text and printer questions give
 * nullopt and the PDF question gives false, so that a cancel can be told from an empty answer.
 */
#include "widgets/QtModal.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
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
  // The pair is replaced first: if the lone CR went first, CR LF would become two line feeds and
  // show an empty line between the two lines.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  box.setText(shown);
  box.setIcon(kind == MessageKind::Warning ? QMessageBox::Warning
              : kind == MessageKind::Error ? QMessageBox::Critical
                                           : QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  // Named outright because Qt finds no escape button by itself once MessageOffering adds a second
  // button beside OK, and Escape would then do nothing.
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
  // The owner is null when no modal dialog is up and no parent was set; the box then blocks the
  // whole application, as exec makes it do.
  PrepareBox(box, owner, kind, text);
  box.exec();
}

bool QtModal::MessageOffering(MessageKind kind, const std::string& text, const std::string& other) {
  QWidget* owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent_;
  QMessageBox box(owner);
  PrepareBox(box, owner, kind, text);
  QPushButton* second = box.addButton(QString::fromStdString(other), QMessageBox::ActionRole);
  box.exec();
  // The button itself is compared, since exec's result for an added button is not a standard
  // button value. Escape counts as OK and so gives false.
  return box.clickedButton() == second;
}

bool QtModal::Confirm(const std::string& text) {
  QMessageBox box(parent_);
  box.setWindowTitle(QStringLiteral("Tarmek32"));
  box.setText(QString::fromStdString(text));
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  // Qt takes No as the escape button, being the one with the No role, so closing the box gives
  // false.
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
  // The added button is looked for first because exec's value means nothing definite for it. Of
  // the rest, whatever is not Yes is No, Escape included.
  if (box.clickedButton() == third) return Answer::kOther;
  return pressed == QMessageBox::Yes ? Answer::kYes : Answer::kNo;
}

ModalResult QtModal::ShowOptionsDialog() {
  // Calling an empty std::function throws, so a handler that was not set counts as a cancelled
  // dialog.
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
  // indexOf gives -1 when the default printer is not among the names; max turns that into 0, the
  // first entry.
  const int current = std::max<int>(0, static_cast<int>(names.indexOf(QString::fromStdString(spooler.DefaultPrinter()))));
  QInputDialog dialog(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent_);
  dialog.setWindowTitle(QStringLiteral("Print"));
  QString label = QStringLiteral("&Printer:");
  // For 1 file the label reads "1 file will be sent." with "&Printer:" on the line below; for 0 it
  // says "0 files". The -1 from ChoosePrinter leaves the caption alone.
  if (files >= 0)
    label = (files == 1 ? QStringLiteral("1 file will be sent.") : QStringLiteral("%1 files will be sent.").arg(files)) +
            QLatin1Char('\n') + label;
  dialog.setLabelText(label);
  dialog.setComboBoxItems(names);
  // Not editable, so that the user picks a listed destination and cannot type a name the scheduler
  // did not report.
  dialog.setComboBoxEditable(false);
  // With no printers current is still 0, which at() must not be given for an empty list.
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
  // A text accepted while empty comes back as an empty string, not as nullopt.
  return dialog.textValue().toStdString();
}

void QtModal::Beep() { QApplication::beep(); }

// The question is both input and output: its fields preset the controls and are written back after
// OK alone, so a cancel leaves the caller's values as they were. The page and file rows exist for
// a book, the check box when fonts are missing. Otherwise their pointers stay null and the
// matching fields are not touched.
bool QtModal::AskPdf(PdfQuestion& question) {
  QDialog dialog(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : parent_);
  dialog.setObjectName(QStringLiteral("PdfDialog"));
  dialog.setWindowTitle(question.book ? QStringLiteral("Save as one PDF") : QStringLiteral("Save as PDF"));
  auto* layout = new QVBoxLayout(&dialog);
  auto* form = new QFormLayout();
  auto* standard = new QComboBox(&dialog);
  standard->setObjectName(QStringLiteral("CbStandard"));
  standard->addItems({QStringLiteral("PDF"), QStringLiteral("PDF/A-2b (for archives)"),
                      QStringLiteral("PDF/X-3 (for printers)")});
  // The item's index is the value kept in the question: 0 PDF, 1 PDF/A-2b, 2 PDF/X-3. Reordering
  // the items would change what a given number means.
  standard->setCurrentIndex(question.standard);
  auto* standard_label = new QLabel(QStringLiteral("&Standard:"), &dialog);
  standard_label->setBuddy(standard);
  form->addRow(standard_label, standard);
  QComboBox* paper = nullptr;
  QLineEdit* path = nullptr;
  if (question.book) {
    paper = new QComboBox(&dialog);
    paper->setObjectName(QStringLiteral("CbPaper"));
    paper->addItems({QStringLiteral("Each page its own box"), QStringLiteral("Letter, the pages as SCORE placed them"),
                     QStringLiteral("A4, the pages as SCORE placed them")});
    // Here too the index is the value: 0 each page's own box, 1 Letter, 2 A4.
    paper->setCurrentIndex(question.paper);
    auto* paper_label = new QLabel(QStringLiteral("&Page:"), &dialog);
    paper_label->setBuddy(paper);
    form->addRow(paper_label, paper);
    auto* row = new QHBoxLayout();
    path = new QLineEdit(QString::fromStdString(question.path), &dialog);
    path->setObjectName(QStringLiteral("EdPdfFile"));
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), &dialog);
    QObject::connect(browse, &QPushButton::clicked, &dialog, [&dialog, path] {
      const QString chosen = QFileDialog::getSaveFileName(&dialog, QStringLiteral("Save as one PDF"), path->text(),
                                                          QStringLiteral("PDF files (*.pdf)"));
      // A cancelled file dialog gives an empty string, and the path typed so far stays.
      if (!chosen.isEmpty()) path->setText(chosen);
    });
    row->addWidget(path, 1);
    row->addWidget(browse);
    auto* file_label = new QLabel(QStringLiteral("&File:"), &dialog);
    // The row is a layout, which cannot be a buddy, so the label's shortcut is tied to the edit
    // box inside it.
    file_label->setBuddy(path);
    form->addRow(file_label, row);
  }
  layout->addLayout(form);
  QCheckBox* substitutes = nullptr;
  if (!question.fonts_missing.empty()) {
    layout->addWidget(new QLabel(QStringLiteral("These files name fonts that are not installed; without them "
                                                "they get no PDF:"),
                                 &dialog));
    auto* list = new QPlainTextEdit(QString::fromStdString(question.fonts_missing), &dialog);
    list->setObjectName(QStringLiteral("MmFontsMissing"));
    list->setReadOnly(true);
    layout->addWidget(list);
    substitutes = new QCheckBox(QStringLiteral("&Make them with Ghostscript's substitute fonts"), &dialog);
    substitutes->setObjectName(QStringLiteral("CbSubstitutes"));
    substitutes->setChecked(question.allow_substitutes);
    layout->addWidget(substitutes);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  question.standard = standard->currentIndex();
  if (paper) question.paper = paper->currentIndex();
  if (path) question.path = path->text().toStdString();
  if (substitutes) question.allow_substitutes = substitutes->isChecked();
  return true;
}

}  // namespace tarmek
