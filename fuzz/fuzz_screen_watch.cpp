// Arbitrary 80 x 25 screens through the SCORLAS dialogue's screen watch, with a clock that does not wait.
// Input: one control byte, then the screens, separated by form feeds ("\f"); a screen's rows are
// separated by LF, each cut or filled with blanks to 80 characters, the screen filled with blank rows to
// 25; at most 100 screens are taken. A screen that is the single byte 0x01 is a failed read. When the input is used up, SCORLAS shows
// "Print other files (Y/N)?". Control bits: 0 SCORLAS has ended (the probe says so from the poll given by
// bits 4-7 on).
// Besides the sanitizers' findings, it aborts when the watch reads on after the screens given have run
// out (more than the poll that finds "Print other"), shows a message that is not one of the watch's own, types
// other keys than Enter and the "y" after "UNIT", sends a row without "Output" to the status bar, or
// ends as finished without having seen "Print other".
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/scorlas_dialogue.h"

using namespace tarmek;

namespace {

constexpr size_t kColumns = 80, kRows = 25;
// Screens taken from one input: enough for the timeout from the 34th poll on and well beyond, few enough
// that an input of nothing but form feeds does not take a thousand polls.
constexpr size_t kMaxScreens = 100;

std::vector<std::string> Screen(std::string_view text) {
  std::vector<std::string> rows;
  size_t start = 0;
  while (rows.size() < kRows && start <= text.size()) {
    size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    std::string row(text.substr(start, lf - start));
    row.resize(kColumns, ' ');
    rows.push_back(std::move(row));
    start = lf + 1;
  }
  while (rows.size() < kRows) rows.emplace_back(kColumns, ' ');
  return rows;
}

bool Has(const std::vector<std::string>& rows, const char* text) {
  for (const auto& r : rows)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

class ScreenConsole : public Console {
 public:
  std::vector<std::string> screens;  // as given
  size_t reads = 0;
  bool print_other_seen = false;
  std::string typed;

  bool StartConsoleSession(const std::string&) override { return true; }
  void StopConsoleSession() override {}
  bool TypeKey(char c) override {
    typed += c;
    return true;
  }
  bool TypeText(const std::string& text, bool enter) override {
    typed += text;
    if (enter) typed += '\r';
    return true;
  }
  bool ReadScreen(std::vector<std::string>& rows) override {
    // A poll reads at most two screens, and the next poll that begins with "Print other" is the last:
    // once the screens given have run out, the rest of one poll and one more.
    const size_t i = reads++;
    if (i > screens.size() + 2) std::abort();
    if (i < screens.size() && screens[i] == "\x01") {
      rows.clear();
      return false;
    }
    const std::vector<std::string> screen = i < screens.size() ? Screen(screens[i]) : Screen(std::string(23, '\n') + "Print other files (Y/N)?");
    print_other_seen = print_other_seen || Has(screen, "Print other");
    rows.insert(rows.end(), screen.begin(), screen.end());
    return true;
  }
  void ShowConsoleWindow(bool) override {}
};

class NoWaitClock : public Clock {
 public:
  std::int64_t now = 0;
  void Sleep(int ms) override { now += ms; }
  std::int64_t NowMs() override { return now; }
};

class CheckingModal : public Modal {
 public:
  void Message(MessageKind, const std::string& text) override {
    for (const char* own : {kFatalNotFound, kFatalCannot, kFatalErrorPress, kScorlasTimeout, kScorlasEnded})
      if (text == own) return;
    std::abort();
  }
  bool Confirm(const std::string&) override { std::abort(); }
  ModalResult ShowOptionsDialog() override { std::abort(); }
  ModalResult ShowFontDialog(std::vector<FontSubstituteRow>&) override { std::abort(); }
  void Beep() override {}
};

class CheckingHost : public RunHost {
 public:
  void SetStatusText(const std::string& text) override {
    if (text.find("Output") == std::string::npos || text.size() != kColumns) std::abort();
  }
  void CloseProgram() override { std::abort(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t ctl = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  ScreenConsole console;
  for (size_t start = 0; start <= text.size() && console.screens.size() < kMaxScreens;) {
    size_t ff = text.find('\f', start);
    if (ff == std::string_view::npos) ff = text.size();
    console.screens.emplace_back(text.substr(start, ff - start));
    start = ff + 1;
  }
  NoWaitClock clock;
  CheckingModal modal;
  CheckingHost host;
  int polls = 0;
  const int ended_from = ctl >> 4;
  ProgramEndedProbe ended = [&] { return (ctl & 1) && ++polls > ended_from; };
  const WatchEnd end = WatchScorlasScreen(console, clock, modal, host, ended);
  for (char c : console.typed)
    if (c != '\r' && c != 'y') std::abort();
  if (end == WatchEnd::kFinished && (!console.print_other_seen || !console.typed.ends_with("\r\r")))
    std::abort();
  return 0;
}
