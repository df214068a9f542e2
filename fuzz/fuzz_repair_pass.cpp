// Arbitrary file contents through the EPS repair pass, in a private temporary folder.
// Input: one control byte, then the contents. Control bits: 0-3 the four repair switches, 4 the regional
// separator ("," when set), 5 accept the font dialog, 6 take the files from WorkFolder (renamed) instead of
// JobFolder (copied), 7 split the contents at the first NUL byte into two files.
// Besides the sanitizers' findings, it aborts when the pass writes outside WorkFolder, changes a file of
// JobFolder, or reports success with a RepairFiles entry whose file is missing.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "repair/repair_pass.h"

namespace fs = std::filesystem;
using namespace tarmek;

namespace {

struct Host : RepairHost {
  RepairSwitches sw;
  char sep = '.';
  fs::path work;
  RepairSwitches Switches() override { return sw; }
  char DecimalSeparator() override { return sep; }
  void RepaintMainWindow() override {}
  void SetStatusText(const std::string&) override {}
  void ShowProgress(int) override {}
  void StepProgress() override {}
  void StopConsoleSession() override {}
  void RemoveWorkFolder() override { fs::remove_all(work); }
  void LeaveBusyState() override {}
};

struct AnswerModal : Modal {
  bool accept = false;
  void Message(MessageKind, const std::string&) override {}
  bool Confirm(const std::string&) override { return false; }
  ModalResult ShowOptionsDialog() override { return ModalResult::Cancel; }
  ModalResult ShowFontDialog(std::vector<FontSubstituteRow>& rows) override {
    if (!accept) return ModalResult::Cancel;
    for (auto& r : rows) r.substitute = r.font + "X";
    return ModalResult::Ok;
  }
  void Beep() override {}
};

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const fs::path& Root() {
  static const fs::path root = [] {
    char tmpl[] = "/tmp/fuzz_repair_XXXXXX";
    return fs::path(mkdtemp(tmpl));
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t ctl = data[0];
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string head = "%!PS-Adobe-2.0 EPSF-2.0\r\n%%Creator: SCORE\r\n";
  std::vector<std::string> files{head + body};
  if (ctl & 0x80) {
    size_t nul = body.find('\0');
    if (nul != std::string::npos) files = {head + body.substr(0, nul), head + body.substr(nul + 1)};
  }

  const fs::path root = Root();
  const fs::path job = root / "job", work = root / "~L1";
  fs::remove_all(job);
  fs::remove_all(work);
  for (const auto& e : fs::directory_iterator(root)) fs::remove_all(e.path());
  fs::create_directories(job);
  fs::create_directories(work);
  const bool in_place = ctl & 0x40;
  const fs::path source = in_place ? work : job;
  for (size_t i = 0; i < files.size(); ++i)
    std::ofstream(source / ("TEST000" + std::to_string(i + 1) + ".EPS"), std::ios::binary) << files[i];

  Host host;
  host.sw = {bool(ctl & 1), bool(ctl & 2), bool(ctl & 4), bool(ctl & 8)};
  host.sep = (ctl & 0x10) ? ',' : '.';
  host.work = work;
  AnswerModal modal;
  modal.accept = ctl & 0x20;
  FontSubstitutions subs;
  RepairFileList list;
  RepairOutcome r = RunRepairPass({source, work}, host, modal, subs, list);
  fs::current_path(root);

  for (const auto& e : fs::directory_iterator(root)) {
    const std::string n = e.path().filename().string();
    if (n != "job" && n != "~L1") std::abort();  // written outside WorkFolder
  }
  if (!in_place)
    for (size_t i = 0; i < files.size(); ++i)
      if (Slurp(job / ("TEST000" + std::to_string(i + 1) + ".EPS")) != files[i]) std::abort();
  if (r == RepairOutcome::kRepaired) {
    if (list.size() != files.size()) std::abort();
    // Every file ends under its final name in lower case, or (made way) under "~" and that name.
    for (const auto& f : list) {
      std::string lower = f.value;
      for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
      if (lower.find('/') != std::string::npos) std::abort();
      if (!fs::exists(work / lower) && !fs::exists(work / ("~" + f.value))) std::abort();
    }
  }
  return 0;
}
