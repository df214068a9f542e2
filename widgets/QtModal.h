#pragma once
// The program's Modal: Qt message boxes titled "Tarmek32", and the dialogs the main window hands in.
// Every call shows a Qt window and waits in its event loop: on the user-interface thread only. Work on
// another thread takes a Modal of its own (SilentModal).

#include <functional>

#include "platform/modal.h"

class QWidget;

namespace tarmek {

class QtModal : public Modal {
 public:
  // Parent of the boxes; may be null.
  void SetParent(QWidget* parent) { parent_ = parent; }
  std::function<ModalResult()> options_dialog;
  std::function<ModalResult(std::vector<FontSubstituteRow>&)> font_dialog;

  void Message(MessageKind kind, const std::string& text) override;
  bool MessageOffering(MessageKind kind, const std::string& text, const std::string& other) override;
  bool Confirm(const std::string& text) override;
  Answer ConfirmOffering(const std::string& text, const std::string& other) override;
  ModalResult ShowOptionsDialog() override;
  ModalResult ShowFontDialog(std::vector<FontSubstituteRow>& rows) override;
  void Beep() override;
  // The choice among the CUPS destinations; the printer's name when the user pressed Print.
  std::optional<std::string> ChoosePrinter() override;
  std::optional<std::string> ChoosePrinterFor(int files) override;
  // The PDF question: the standard, the book's page and file, the files whose fonts are missing with a
  // check box for Ghostscript's substitutes.
  bool AskPdf(PdfQuestion& question) override;
  std::optional<std::string> AskText(const std::string& title, const std::string& question,
                                     const std::string& current) override;

 private:
  QWidget* parent_ = nullptr;
};

}  // namespace tarmek
