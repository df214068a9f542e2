#include "conversion/scorlas_dialogue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "conversion/job_preparation.h"
#include "options/option_model.h"
#include "options/validation.h"
#include "platform/text.h"
#include "platform/files.h"

namespace tarmek {

namespace fs = std::filesystem;

namespace {

std::string CommasAsPoints(std::string s) {
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

bool OnScreen(const std::vector<std::string>& rows, const char* text) {
  return std::any_of(rows.begin(), rows.end(),
                     [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

const std::string* FirstRowWith(const std::vector<std::string>& rows, const char* text) {
  for (const auto& r : rows)
    if (r.find(text) != std::string::npos) return &r;
  return nullptr;
}

void Enter(Console& console) { console.TypeText("", true); }

std::string PaperCode(int paper) {
  switch (paper) {
    case 0: return "ltr";
    case 1: return "leg";
    case 2: return "ldg";
    case 3: return "8.27 11.7";
    default: return "";
  }
}

// One option's value as SCORLAS's option menu takes it: a box as "y" or "n", a decimal field with points
// for commas, any other field as it is, the paper by its code (empty for none).
std::string TypedValue(const OptionInfo& info, const OptionValues& o) {
  switch (info.kind) {
    case OptionKind::kFlag: return o.*info.flag ? "y" : "n";
    case OptionKind::kPaper: return PaperCode(o.*info.number);
    case OptionKind::kMode: return "";
    case OptionKind::kText: break;
  }
  const std::string& text = o.*info.text;
  return info.rule == TextRule::kDecimal ? CommasAsPoints(text) : text;
}

// The rows of SCORLAS's option menu that options are typed on, in ascending order.
std::vector<int> OptionRows() {
  std::vector<int> rows;
  for (const OptionInfo& info : OptionTable())
    if (info.keystroke_row > 0) rows.push_back(info.keystroke_row);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

// One row: its number, then the values of its options joined by blanks. A row is typed only when its
// first value is given; a later value only when it is given.
std::optional<std::string> OptionRow(int row, const OptionValues& o) {
  std::string line = std::to_string(row);
  bool first = true;
  for (const OptionInfo& info : OptionTable()) {
    if (info.keystroke_row != row) continue;
    const std::string value = TypedValue(info, o);
    if (first && value.empty()) return std::nullopt;
    if (!value.empty()) line += " " + value;
    first = false;
  }
  return line;
}

// The header/footer row, typed last: its choice, then the project name and the distances that the
// choice uses, each on a line of its own.
void AppendHeaderFooter(const OptionValues& o, std::vector<ScriptStep>& s) {
  const OptionSet set(o);
  if (!set.Enabled(OptionId::kProject)) return;  // no choice
  const char* choice = o.header_footer == kHfHeader ? " h" : o.header_footer == kHfFooter ? " f" : " b";
  s.push_back({std::to_string(Option(OptionId::kHeaderFooter).keystroke_row) + choice, true, 0});
  std::vector<const OptionInfo*> after;  // the options typed on the lines after it, in their order
  for (const OptionInfo& info : OptionTable())
    if (info.typed_after > 0) after.push_back(&info);
  std::sort(after.begin(), after.end(),
            [](const OptionInfo* a, const OptionInfo* b) { return a->typed_after < b->typed_after; });
  for (const OptionInfo* info : after)
    if (set.Enabled(info->id)) s.push_back({TypedValue(*info, o), true, 0});
}

// The clean-up of every early end of the dialogue.
void EndSession(const DialogueJob& job, Console& console, RunHost* host_to_leave_busy) {
  console.StopConsoleSession();
  RemoveWorkFolder(job.work_folder, job.job_folder);
  if (host_to_leave_busy) host_to_leave_busy->LeaveBusy();
}

}  // namespace

std::vector<ScriptStep> KeystrokeScript(const OptionValues& o) {
  std::vector<ScriptStep> s = {
      {"", true, 50}, {"m", true, 50}, {"r", true, 50}, {"i", true, 1000}, {"", true, 100},
      {"1 .", true, 50},
  };
  if (!o.defaults) {
    const int header_footer_row = Option(OptionId::kHeaderFooter).keystroke_row;
    for (int row : OptionRows()) {
      if (row == header_footer_row) continue;
      if (std::optional<std::string> line = OptionRow(row, o)) s.push_back({*line, true, 50});
    }
    AppendHeaderFooter(o, s);
  }
  s.push_back({"g", true, 0});
  return s;
}

std::vector<std::string> ListFileLines(const std::vector<std::string>& score_files) {
  std::vector<std::string> lines;
  lines.reserve(score_files.size());
  for (const auto& name : score_files) {
    std::string line = name + " 1";
    if (line.size() > 255) line.resize(255);
    lines.push_back(std::move(line));
  }
  return lines;
}

bool WriteListFile(const fs::path& work_folder, const std::vector<std::string>& score_files) {
  const fs::path file = work_folder / "i";
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::string text = JoinCrLf(ListFileLines(score_files));
  bool ok = WriteAllBytes(fd, text.data(), text.size());
  if (::close(fd) != 0) ok = false;
  return ok;
}

std::string ProgramCommandLine(const fs::path& program) {
  const std::string p = program.string();
  if (p.empty()) return "";
  for (unsigned char c : p)
    if (c == '"' || c < 32 || c == 127) return "";
  if (p.find(' ') == std::string::npos) return p;
  return "\"" + p + "\"";
}

std::string WithExplainingRows(const std::string& message, const std::vector<std::string>& screen) {
  std::vector<const char*> marks;
  if (message == kFatalNotFound) marks = {"not found"};
  else if (message == kFatalCannot) marks = {"Cannot"};
  else if (message == kFatalErrorPress) marks = {"Error", "Press"};
  else if (message != kScorlasEnded) return message;
  std::vector<std::string> rows;
  for (const std::string& row : screen) {
    const std::string shown = Trim(row);
    if (shown.empty()) continue;
    const bool marked = std::any_of(marks.begin(), marks.end(),
                                    [&](const char* m) { return row.find(m) != std::string::npos; });
    if (marks.empty() || marked) rows.push_back(shown);
  }
  if (marks.empty() && rows.size() > 5) rows.erase(rows.begin(), rows.end() - 5);
  if (rows.empty()) return message;
  std::string text = message + "\n\nSCORLAS's screen (its console window shows all of it):";
  for (const std::string& row : rows) text += "\n    " + row;
  return text;
}

ProgramEndedProbe ProgramEndedProbeFor(Console& console) {
  return [&console] { return console.ProgramEnded(); };
}

size_t ShownPrefix(std::string_view shown, std::string_view name) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(name[i]); };
  size_t s = 0;
  for (size_t n = 0; n < name.size(); ++s) {
    if (s >= shown.size()) return std::string::npos;
    if (byte(n) >= 0x80) {
      // One character beyond ASCII: its lead byte and the bytes that continue it.
      if (shown[s] != '?') return std::string::npos;
      ++n;
      while (n < name.size() && (byte(n) & 0xC0) == 0x80) ++n;
    } else {
      if (!EqualsNoCase(shown.substr(s, 1), name.substr(n, 1))) return std::string::npos;
      ++n;
    }
    // Combining accents (CC 80 to CD AF) share the cell of the character before them.
    while (n + 1 < name.size() && (byte(n) == 0xCC || (byte(n) == 0xCD && byte(n + 1) <= 0xAF))) n += 2;
  }
  return s;
}

bool ShownAs(std::string_view shown, std::string_view name) { return ShownPrefix(shown, name) == shown.size(); }

bool OutputRowNames(const std::string& row, const std::string& name) {
  if (name.empty()) return false;
  for (size_t at = 0; at < row.size(); ++at) {
    if (at > 0 && row[at - 1] != ' ') continue;
    const size_t length = ShownPrefix(std::string_view(row).substr(at), name);
    if (length == std::string::npos) continue;
    if (at + length == row.size() || row[at + length] == ' ') return true;
  }
  return false;
}

bool ShowsPrintOther(const std::vector<std::string>& screen) { return OnScreen(screen, "Print other"); }

ScreenLook LookAtPollScreen(const std::vector<std::string>& screen, const std::vector<std::string>& score_files,
                            WatchState& state) {
  ScreenLook look;
  look.print_other = ShowsPrintOther(screen);
  if (state.named.size() < score_files.size()) state.named.resize(score_files.size(), false);
  for (const auto& row : screen) {
    if (row.find("Output") == std::string::npos) continue;
    int named = 0;
    for (size_t i = 0; i < score_files.size(); ++i) {
      if (state.named[i] || !OutputRowNames(row, score_files[i])) continue;
      state.named[i] = true;
      ++named;
    }
    look.output_rows.emplace_back(row, named);
  }
  if (OnScreen(screen, "not found")) {
    look.action = WatchAction::kFatalNotFound;
  } else if (OnScreen(screen, "Cannot")) {
    look.action = WatchAction::kFatalCannot;
  } else {
    if (OnScreen(screen, "Error")) {
      for (const auto& row : screen) {
        if (row.find("Error") != std::string::npos) state.error_seen = true;
        if (row.find("Press") != std::string::npos) state.press_seen = true;
      }
    }
    if (state.error_seen && state.press_seen) look.action = WatchAction::kAnswerError;
  }
  return look;
}

bool AsksAboutUnit(const std::vector<std::string>& screen) { return OnScreen(screen, "UNIT"); }

WatchAction JudgePoll(const std::vector<std::string>& screen, bool program_ended, WatchState& state) {
  WatchAction action = WatchAction::kPollAgain;
  state.reckoned_ms += kPollReckonedMs;
  // One box per stall: once shown, the next needs a new bottom row that stalls for as long again.
  if (state.stall_reported && !screen.empty() && screen.back() != state.last_row) {
    state.stall_reported = false;
    state.reckoned_ms = 0;
  }
  if (state.reckoned_ms > kStallReckonedMs && !screen.empty() && screen.back() == state.last_row && !program_ended &&
      !state.stall_reported) {
    state.stall_reported = true;
    action = WatchAction::kOfferStop;
  }
  if (!screen.empty()) state.last_row = screen.back();
  if (!program_ended) {
    state.ended_polls = 0;
  } else if (++state.ended_polls >= 2) {
    action = WatchAction::kProgramEnded;
  }
  return action;
}

WatchEnd WatchScorlasScreen(Console& console, Clock& clock, Modal& modal, RunHost& host,
                            const ProgramEndedProbe& program_ended,
                            const std::vector<std::string>& score_files, StopSignal* stop) {
  WatchState state;
  const auto stopped = [&] {
    if (!stop || !stop->Requested()) return false;
    console.ConsoleWindowClosed();
    return true;
  };
  if (!score_files.empty()) host.ShowProgress(static_cast<int>(score_files.size()));
  std::vector<std::string> screen;
  console.ReadScreen(screen);
  bool print_other = ShowsPrintOther(screen);
  while (!print_other) {
    if (stopped()) return WatchEnd::kStopped;
    clock.Sleep(kPollMs);
    if (stopped()) return WatchEnd::kStopped;
    screen.clear();
    console.ReadScreen(screen);
    const ScreenLook look = LookAtPollScreen(screen, score_files, state);
    print_other = look.print_other;
    for (const auto& [row, named] : look.output_rows) {
      host.SetStatusText(row);
      for (int i = 0; i < named; ++i) host.StepProgress();
    }
    switch (look.action) {
      case WatchAction::kFatalNotFound:
      case WatchAction::kFatalCannot:
        console.ShowConsoleWindow(true);
        modal.Message(MessageKind::Error,
                      look.action == WatchAction::kFatalNotFound ? kFatalNotFound : kFatalCannot);
        Enter(console);
        Enter(console);
        return WatchEnd::kFatal;
      case WatchAction::kAnswerError:
        Enter(console);
        clock.Sleep(100);
        console.ShowConsoleWindow(true);
        modal.Message(MessageKind::Error, kFatalErrorPress);
        screen.clear();
        console.ReadScreen(screen);
        if (AsksAboutUnit(screen)) {
          console.TypeText("y", true);
          Enter(console);
          clock.Sleep(500);
          return WatchEnd::kFatal;
        }
        break;
      default:
        break;
    }
    // Asked only now: after the error box, and not once "Print other" is on the screen.
    const bool ended = !print_other && program_ended && program_ended();
    switch (JudgePoll(screen, ended, state)) {
      case WatchAction::kOfferStop:
        console.ShowConsoleWindow(true);
        if (modal.MessageOffering(MessageKind::Error, kScorlasTimeout, kStopScorlasButton)) {
          // Stopped by the user: SCORLAS is ended as closing its console window ends it, and the run
          // ends as the user's stop ends it (the window keeps the last screen until the session stops).
          if (stop) {
            stop->Request();
            stopped();
            return WatchEnd::kStopped;
          }
          console.ConsoleWindowClosed();
          modal.Message(MessageKind::Error, kScorlasEnded);
          return WatchEnd::kFatal;
        }
        break;
      case WatchAction::kProgramEnded:
        console.TakeLastLook();
        console.ShowConsoleWindow(true);
        modal.Message(MessageKind::Error, kScorlasEnded);
        return WatchEnd::kFatal;
      default:
        break;
    }
  }
  host.ScorlasFinishing();
  Enter(console);
  clock.Sleep(500);
  Enter(console);
  clock.Sleep(500);
  return WatchEnd::kFinished;
}

std::string RefuseControlCharacters(const OptionValues& options) {
  if (!options.defaults) {
    const std::string field = FieldWithControlCharacter(options);
    if (!field.empty()) return field;
  }
  for (const ScriptStep& step : KeystrokeScript(options))
    if (HoldsControlCharacter(step.text)) return kScriptControlCharacter;
  return "";
}

DialogueEnd RunScorlasDialogue(const DialogueJob& job, Console& console, Clock& clock, Modal& modal,
                               RunHost& host) {
  // Nothing typed may carry a control character from a value, wherever the value came from.
  if (const std::string refused = RefuseControlCharacters(job.options); !refused.empty()) {
    modal.Message(MessageKind::Plain, refused);
    EndSession(job, console, &host);
    return DialogueEnd::kRunEnded;
  }
  // Start.
  const std::string command_line = ProgramCommandLine(job.staged_program);
  if (command_line.empty() || !console.StartConsoleSession(command_line)) {
    if (console.LastStartLackedDosRunner()) {
      // The box has said what to install; the window stays usable for the next run.
      EndSession(job, console, &host);
      return DialogueEnd::kRunEnded;
    }
    modal.Message(MessageKind::Error, kCannotRunScorlas);
    EndSession(job, console, &host);
    return DialogueEnd::kProgramEnds;
  }
  console.ShowConsoleWindow(false);
  host.RepaintMainWindow();
  clock.Sleep(kStartWaitMs);
  std::vector<std::string> snapshot;
  console.ReadScreen(snapshot);
  if (const std::string* row = FirstRowWith(snapshot, "Cannot")) {
    // A refused job ends the run only: the window stays usable for another SCORLAS or another job.
    modal.Message(MessageKind::Plain, kScorlasReportsError + *row);
    Enter(console);
    clock.Sleep(50);
    EndSession(job, console, &host);
    return DialogueEnd::kRunEnded;
  }
  if (!WriteListFile(job.work_folder, job.score_files)) {
    modal.Message(MessageKind::Plain, kListFileError);
    EndSession(job, console, nullptr);
    return DialogueEnd::kProgramEnds;
  }
  // The keystroke script, paced only by its pauses.
  for (const auto& step : KeystrokeScript(job.options)) {
    if (job.stop && job.stop->Requested()) break;  // the watch ends SCORLAS at once
    console.TypeText(step.text, step.enter);
    if (step.pause_ms > 0) clock.Sleep(step.pause_ms);
  }
  const WatchEnd watched = WatchScorlasScreen(console, clock, modal, host, ProgramEndedProbeFor(console),
                                              job.score_files, job.stop);
  // The repair pass shows the progress bar anew for its own count.
  if (!job.score_files.empty()) host.HideProgressBar();
  if (watched != WatchEnd::kFinished) {
    EndSession(job, console, &host);
    return DialogueEnd::kRunEnded;
  }
  return DialogueEnd::kFinished;
}

}  // namespace tarmek
