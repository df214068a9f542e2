#pragma once
// A Modal for tests: records every message and question in order and answers from queued scripts.
// Unscripted questions answer No / Cancel, so a test that forgets an answer fails visibly rather
// than hanging on a dialog.

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/modal.h"

namespace tarmek {

class ScriptedModal : public Modal {
 public:
  struct Shown {
    MessageKind kind;
    std::string text;
    bool operator==(const Shown&) const = default;
  };

  // What the user sees, in order: messages (with their kind) and confirmations (recorded as Plain).
  std::vector<Shown> messages;
  std::vector<std::string> confirmations;
  int options_dialog_shown = 0;
  int font_dialog_shown = 0;
  int beeps = 0;
  int printer_choices_shown = 0;
  // The number of files each printer choice said would be sent (ChoosePrinterFor).
  std::vector<int> printer_choice_files;

  std::deque<bool> confirm_answers;
  // The answers of the questions with a third button (ConfirmOffering); none left: as confirm_answers.
  // Their third buttons go into `offered`.
  std::deque<Answer> confirm_offering_answers;
  // The answers of the boxes with a second button (MessageOffering): true presses it; none left, OK.
  std::deque<bool> offering_answers;
  // The captions of the second buttons offered, one per MessageOffering.
  std::vector<std::string> offered;
  std::deque<ModalResult> options_results;
  // Each entry edits the rows as the user would and returns how the dialog closed.
  std::deque<std::function<ModalResult(std::vector<FontSubstituteRow>&)>> font_answers;
  // The answers of the print dialog: a printer name, or nothing for Cancel.
  std::deque<std::optional<std::string>> printer_answers;
  // The answers of the text questions (AskText): the text, or nothing for Cancel; none left, Cancel.
  // Each question asked is recorded with the text its field started with.
  std::deque<std::optional<std::string>> text_answers;
  std::vector<std::pair<std::string, std::string>> text_questions;
  // Called after each message is recorded, for tests that act while a box is "open".
  std::function<void(const Shown&)> on_message;

  void Message(MessageKind kind, const std::string& text) override {
    messages.push_back({kind, text});
    if (on_message) on_message(messages.back());
  }
  bool MessageOffering(MessageKind kind, const std::string& text, const std::string& other) override {
    offered.push_back(other);
    bool pressed = false;
    if (!offering_answers.empty()) {
      pressed = offering_answers.front();
      offering_answers.pop_front();
    }
    Message(kind, text);
    return pressed;
  }
  std::optional<std::string> AskText(const std::string& title, const std::string& question,
                                     const std::string& current) override {
    (void)title;
    text_questions.emplace_back(question, current);
    if (text_answers.empty()) return std::nullopt;
    std::optional<std::string> a = text_answers.front();
    text_answers.pop_front();
    return a;
  }
  bool Confirm(const std::string& text) override {
    confirmations.push_back(text);
    if (confirm_answers.empty()) return false;
    bool a = confirm_answers.front();
    confirm_answers.pop_front();
    return a;
  }
  Answer ConfirmOffering(const std::string& text, const std::string& other) override {
    offered.push_back(other);
    if (confirm_offering_answers.empty()) return Confirm(text) ? Answer::kYes : Answer::kNo;
    confirmations.push_back(text);
    const Answer a = confirm_offering_answers.front();
    confirm_offering_answers.pop_front();
    return a;
  }
  ModalResult ShowOptionsDialog() override {
    ++options_dialog_shown;
    if (options_results.empty()) return ModalResult::Cancel;
    ModalResult r = options_results.front();
    options_results.pop_front();
    return r;
  }
  ModalResult ShowFontDialog(std::vector<FontSubstituteRow>& rows) override {
    ++font_dialog_shown;
    if (font_answers.empty()) return ModalResult::Cancel;
    auto f = std::move(font_answers.front());
    font_answers.pop_front();
    std::vector<FontSubstituteRow> edited = rows;
    ModalResult r = f(edited);
    if (r == ModalResult::Ok) rows = std::move(edited);
    return r;
  }
  void Beep() override { ++beeps; }
  std::optional<std::string> ChoosePrinter() override {
    ++printer_choices_shown;
    if (printer_answers.empty()) return std::nullopt;
    std::optional<std::string> a = printer_answers.front();
    printer_answers.pop_front();
    return a;
  }

  // The PDF questions asked, as they were put; each answer edits the question as the user would and
  // returns true for OK. None left: Cancel.
  std::vector<PdfQuestion> pdf_questions;
  std::deque<std::function<bool(PdfQuestion&)>> pdf_answers;
  bool AskPdf(PdfQuestion& question) override {
    pdf_questions.push_back(question);
    if (pdf_answers.empty()) return false;
    auto answer = std::move(pdf_answers.front());
    pdf_answers.pop_front();
    return answer(question);
  }

  std::optional<std::string> ChoosePrinterFor(int files) override {
    printer_choice_files.push_back(files);
    return ChoosePrinter();
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
  }
};

}  // namespace tarmek
