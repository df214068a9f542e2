// Arbitrary file contents through the EPS repair pass, in a folder of this process's own in the
// temporary folder ($TMPDIR, else /tmp), removed when the process ends.
// Input: one control byte, then the contents. Control bits: 0-3 the four repair switches, 4 the regional
// separator ("," when set), 5 accept the font dialog, 6 take the files from WorkFolder (renamed) instead of
// JobFolder (copied), 7 split the contents at the first NUL byte into two files.
// Besides the sanitizers' findings, it aborts when the pass writes outside WorkFolder, changes a file of
// JobFolder, or reports success with a RepairFiles entry whose file is not there to be delivered.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/file_list.h"
#include "platform/text.h"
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
  void RemoveWorkFolder() override {
    std::error_code ec;
    fs::remove_all(work, ec);
  }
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

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The folder of this process's inputs, in the temporary folder; removed when the process ends.
fs::path g_root;
// The current folder at start: the fuzzer's relative paths (corpus, artifacts) are relative to it, and
// the pass changes the current folder.
fs::path g_start_folder;

void RemoveRoot() {
  std::error_code ec;
  fs::current_path(g_start_folder, ec);
  fs::remove_all(g_root, ec);
}

void ClearFolder(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code rec;
    fs::remove_all(it->path(), rec);
  }
}

bool Deliverable(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name[0] != '.' && MatchesMask(name, "*.eps");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_start_folder = fs::current_path();
  const char* temp = std::getenv("TMPDIR");
  std::string tmpl = std::string(temp && *temp ? temp : "/tmp") + "/fuzz_repair_XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  g_root = tmpl;
  std::atexit(RemoveRoot);
  return 0;
}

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

  const fs::path job = g_root / "job", work = g_root / "~L1";
  ClearFolder(g_root);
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
  // One thread: each input runs as it did, with no threads to start.
  RepairOutcome r = RunRepairPass({source, work, nullptr, 1}, host, modal, subs, list);
  std::error_code ec;
  fs::current_path(g_start_folder, ec);

  for (fs::directory_iterator it(g_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n != "job" && n != "~L1") std::abort();  // written outside WorkFolder
  }
  if (!in_place)
    for (size_t i = 0; i < files.size(); ++i)
      if (Slurp(job / ("TEST000" + std::to_string(i + 1) + ".EPS")) != files[i]) std::abort();
  if (r == RepairOutcome::kRepaired) {
    if (list.size() > files.size()) std::abort();
    // Every file counted is there to be delivered: under its final name in lower case, or (made way)
    // under "~" and that name.
    for (const auto& f : list) {
      std::string lower = f.value;
      for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
      if (lower.find('/') != std::string::npos || !Deliverable(lower)) std::abort();
      if (!Exists(work / lower) && !Exists(work / ("~" + f.value))) std::abort();
    }
    if (ListFolder(work, kEpsMask).size() < list.size()) std::abort();
  }
  return 0;
}
