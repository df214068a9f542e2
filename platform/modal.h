#pragma once
// Everything modal that the program's logic asks of the user goes through Modal: message boxes,
// confirmations and the dialogs a run opens. The program realises it with Qt (widgets/QtModal); tests use
// ScriptedModal, which records every message and answers from a script.
//
// Threads: a Modal is called on the thread of the run or action that holds it, never from a repair
// worker (a worker's messages reach the Modal through the calling thread, in file order). The window's
// (widgets/QtModal) is called on the user-interface thread only. In `convert --jobs` each group's thread
// calls Modals of its own, so several Modals are called at once (the command line's, which write to
// one stream, take the run's lock for each message). ModalWrapper adds nothing: it is called as its
// target may be.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarmek {

// The three kinds of message box: plain (no icon), warning, error. All are titled "Tarmek32".
enum class MessageKind { Plain, Warning, Error };

// How a modal dialog was closed.
enum class ModalResult { Ok, Cancel };

// One row of the font substitution dialog: a font name as found, and its substitute (may be empty).
struct FontSubstituteRow {
  std::string font;
  std::string substitute;
};

// The question before the window makes PDFs: the standard, for one PDF of many pages its page and its
// file, and whether files that name fonts that are not installed are made with substitutes. Each answer
// comes in with its default and goes out as the user left it.
struct PdfQuestion {
  bool book = false;           // "Save as one PDF..."
  std::string fonts_missing;   // one line per file: "FILE: the font X is not installed"; empty: none
  int standard = 0;            // 0 PDF, 1 PDF/A-2b, 2 PDF/X-3
  bool allow_substitutes = false;
  int paper = 0;               // the book's page: 0 each page its own box, 1 letter, 2 A4
  std::string path;            // the book's file
};

class Modal {
 public:
  virtual ~Modal() = default;

  // Shows a message box of the given kind with an OK button and returns when the user closed it.
  virtual void Message(MessageKind kind, const std::string& text) = 0;

  // Shows a message box of the given kind with OK and a second button captioned `other` (markup "&" as
  // on buttons); true when the user pressed `other`, false for OK or when the box was dismissed. Where
  // nobody can press the second button, the message is shown as by Message and OK is the answer.
  virtual bool MessageOffering(MessageKind kind, const std::string& text, const std::string& other) {
    (void)other;
    Message(kind, text);
    return false;
  }

  // Asks a Yes/No question; true for Yes.
  virtual bool Confirm(const std::string& text) = 0;

  // A Yes/No question with a third button captioned `other` (markup "&" as on buttons). Where nobody
  // can press the third button, it is asked as by Confirm.
  enum class Answer { kYes, kNo, kOther };
  virtual Answer ConfirmOffering(const std::string& text, const std::string& other) {
    (void)other;
    return Confirm(text) ? Answer::kYes : Answer::kNo;
  }

  // Shows the options dialog modally. The option values stay live in the dialog's controls.
  virtual ModalResult ShowOptionsDialog() = 0;

  // Shows the font substitution dialog over `rows`: the user may edit the substitutes. On Ok the rows
  // hold what the user accepted; on Cancel they are left as they were given.
  virtual ModalResult ShowFontDialog(std::vector<FontSubstituteRow>& rows) = 0;

  // Sounds the standard beep (rejected keys).
  virtual void Beep() = 0;

  // The print dialog over the system's printers: the printer chosen, or nothing when the user cancelled.
  // Only the printer is taken from it. Where nobody can answer, it is cancelled.
  virtual std::optional<std::string> ChoosePrinter() { return std::nullopt; }
  // The same, saying that `files` files will be sent to the printer chosen.
  virtual std::optional<std::string> ChoosePrinterFor(int files) {
    (void)files;
    return ChoosePrinter();
  }

  // Asks how PDFs are to be made; true for OK, with the answers in `question`. Where nobody can answer,
  // it is cancelled.
  virtual bool AskPdf(PdfQuestion& question) {
    (void)question;
    return false;
  }

  // Asks for a line of text under the window title `title`, with `question` above a field that starts
  // with `current`: the text given, or nothing when the user cancelled. Where nobody can answer, it is
  // cancelled.
  virtual std::optional<std::string> AskText(const std::string& title, const std::string& question,
                                             const std::string& current) {
    (void)title;
    (void)question;
    (void)current;
    return std::nullopt;
  }
};

// A Modal that passes every call on to another one; a subclass overrides only what it changes. A call
// added to Modal is added here too, so that no wrapper silently answers it with Modal's default.
class ModalWrapper : public Modal {
 public:
  explicit ModalWrapper(Modal* target = nullptr) : target_(target) {}
  // The Modal that the calls go to; it must be set before the first call and outlive the wrapper.
  void SetTarget(Modal& target) { target_ = &target; }
  Modal& target() const { return *target_; }

  void Message(MessageKind kind, const std::string& text) override { target_->Message(kind, text); }
  bool MessageOffering(MessageKind kind, const std::string& text, const std::string& other) override {
    return target_->MessageOffering(kind, text, other);
  }
  bool Confirm(const std::string& text) override { return target_->Confirm(text); }
  Answer ConfirmOffering(const std::string& text, const std::string& other) override {
    return target_->ConfirmOffering(text, other);
  }
  ModalResult ShowOptionsDialog() override { return target_->ShowOptionsDialog(); }
  ModalResult ShowFontDialog(std::vector<FontSubstituteRow>& rows) override { return target_->ShowFontDialog(rows); }
  void Beep() override { target_->Beep(); }
  std::optional<std::string> ChoosePrinter() override { return target_->ChoosePrinter(); }
  std::optional<std::string> ChoosePrinterFor(int files) override { return target_->ChoosePrinterFor(files); }
  bool AskPdf(PdfQuestion& question) override { return target_->AskPdf(question); }
  std::optional<std::string> AskText(const std::string& title, const std::string& question,
                                     const std::string& current) override {
    return target_->AskText(title, question, current);
  }

 private:
  Modal* target_;
};

}  // namespace tarmek
