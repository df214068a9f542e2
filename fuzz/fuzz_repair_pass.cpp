// Arbitrary file contents through the EPS repair pass, in a folder of this process's own in the
// temporary folder ($TMPDIR, else /tmp), removed when the process ends.
// Input: one control byte, then the contents. Control bits: 0-3 the four repair switches, 4 the regional
// separator ("," when set), 5 accept the font dialog, 6 take the files from WorkFolder (renamed) instead of
// JobFolder (copied), 7 split the contents at the first NUL byte into two files.
// Besides the sanitizers' findings, it aborts when the pass writes outside WorkFolder, changes a file of
// JobFolder, or reports success while the "*.eps" files of WorkFolder are not exactly what its naming
// rules give for the RepairFiles entries: every file counted (none lost), each under its final name in
// lower case (by the locale's rules) or under the name it made way to ("~NAME", "~2~NAME", ...), the
// names distinct in any letter case, a renamed file's bytes unchanged, and a warning for each file SCORLAS
// made that keeps its own name.
// Letter case follows C.UTF-8's rules here: the process sets LC_ALL to it before the first input.
#include <locale.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "workspace/file_list.h"
#include "platform/text.h"
#include "repair/repair_pass.h"

namespace fs = std::filesystem;
using namespace tarmek;

namespace {

struct AnswerModal : Modal {
  bool accept = false;
  std::vector<std::string> warnings;
  void Message(MessageKind kind, const std::string& text) override {
    if (kind == MessageKind::Warning) warnings.push_back(text);
  }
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
  return !name.empty() && name.size() <= 255 && name[0] != '.' && MatchesMask(name, "*.eps") &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

locale_t g_utf8 = static_cast<locale_t>(0);

// `s` in lower case by C.UTF-8's rules, one character at a time; nothing when `s` is not UTF-8 (a name
// the pass gives always is).
std::optional<std::string> Lower(const std::string& s) {
  const locale_t before = ::uselocale(g_utf8);
  std::string out;
  std::mbstate_t in{}, put{};
  bool ok = true;
  for (size_t at = 0; at < s.size();) {
    wchar_t c = 0;
    const size_t n = std::mbrtowc(&c, s.data() + at, s.size() - at, &in);
    if (n == 0 || n > s.size() - at) {
      ok = false;
      break;
    }
    char bytes[MB_LEN_MAX];
    const size_t m = std::wcrtomb(bytes, static_cast<wchar_t>(::towlower_l(static_cast<wint_t>(c), g_utf8)), &put);
    if (m == static_cast<size_t>(-1)) {
      ok = false;
      break;
    }
    out.append(bytes, m);
    at += n;
  }
  ::uselocale(before);
  if (!ok) return std::nullopt;
  return out;
}

// The `n`th name a file makes way to for `name`: "~NAME", then "~2~NAME", "~3~NAME", ...; where that is
// longer than 255 bytes, the stem (before the last dot) is cut by whole characters from its end to fit.
std::string MakeWayName(unsigned n, const std::string& name) {
  const std::string prefix = n == 1 ? "~" : "~" + std::to_string(n) + "~";
  const size_t dot = name.rfind('.');
  const std::string ending = dot == std::string::npos ? "" : name.substr(dot);
  std::string stem = name.substr(0, name.size() - ending.size());
  while (!stem.empty() && prefix.size() + stem.size() + ending.size() > 255) {
    stem.pop_back();
    while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
  }
  return prefix + stem + ending;
}

// The file of a temporary name as found: TEST0001.EP~ -> TEST0001.EPS.
std::string FoundName(const std::string& temp) { return temp.substr(0, temp.size() - 1) + "S"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_start_folder = fs::current_path();
  const char* temp = std::getenv("TMPDIR");
  std::string tmpl = std::string(temp && *temp ? temp : "/tmp") + "/fuzz_repair_XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  g_root = tmpl;
  std::atexit(RemoveRoot);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  g_utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (g_utf8 == static_cast<locale_t>(0)) std::abort();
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

  // One thread: each input runs on this thread alone, with no workers to start.
  RepairPassArgs args{source, work, nullptr, 1};
  args.switches = {.bounding_box = bool(ctl & 1),
                   .ledger_format = bool(ctl & 2),
                   .naming = bool(ctl & 4),
                   .fonts = bool(ctl & 8)};
  args.decimal_separator = (ctl & 0x10) ? ',' : '.';
  const RepairSwitches& sw = args.switches;
  AnswerModal modal;
  modal.accept = ctl & 0x20;
  FontSubstitutions subs;
  RepairFileList list;
  RepairProgress quiet;  // a failed input's WorkFolder goes with the next input's clearing
  RepairOutcome r = RunRepairPass(args, quiet, modal, subs, list);
  std::error_code ec;
  fs::current_path(g_start_folder, ec);

  for (fs::directory_iterator it(g_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n != "job" && n != "~L1") std::abort();  // written outside WorkFolder
  }
  if (!in_place)
    for (size_t i = 0; i < files.size(); ++i)
      if (Slurp(job / ("TEST000" + std::to_string(i + 1) + ".EPS")) != files[i]) std::abort();
  if (r != RepairOutcome::kRepaired) return 0;

  // Nothing lost: every file is a SCORE EPS file, so every one is counted, each once, in the order found.
  if (list.size() != files.size()) std::abort();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name != "TEST000" + std::to_string(i + 1) + ".EP~") std::abort();

  // What WorkFolder's "*.eps" files must be: each entry in turn takes its output name, its final name in
  // lower case; a file that stands there (in any letter case) first moves to the first make-way name that
  // no file holds in any letter case. `model` holds each name and the entry whose file it is.
  std::map<std::string, size_t> model;
  std::vector<std::string> expected_warnings;
  const auto holder = [&model](const std::string& lower) -> std::optional<std::string> {
    for (const auto& [name, index] : model)
      if (Lower(name) == lower) return name;
    return std::nullopt;
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string& final_name = list[i].value;
    const std::string found = FoundName(list[i].name);
    if (!sw.naming && final_name != found) std::abort();
    const std::optional<std::string> output = Lower(final_name);
    if (!output || !Deliverable(*output)) std::abort();  // a name the pass cannot have given
    // A file SCORLAS made whose title gives no name keeps its own, and a warning says so.
    if (sw.naming && in_place && final_name == found)
      expected_warnings.push_back(UnnamedFileMessage(found, *output));
    if (const std::optional<std::string> standing = holder(*output)) {
      for (unsigned n = 1;; ++n) {
        const std::string aside = MakeWayName(n, final_name);
        const std::optional<std::string> lower_aside = Lower(aside);
        if (!lower_aside) std::abort();
        if (holder(*lower_aside)) continue;
        const size_t moved = model.at(*standing);
        model.erase(*standing);
        model.emplace(aside, moved);
        break;
      }
    }
    model.emplace(*output, i);
  }
  if (modal.warnings != expected_warnings) std::abort();

  // WorkFolder holds those names and no other "*.eps" file; the names are distinct in any letter case.
  std::set<std::string> on_disk, lowered;
  for (fs::directory_iterator it(work, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (n.empty() || n[0] == '.' || !MatchesMask(n, kEpsMask)) continue;
    if (!it->is_regular_file()) std::abort();
    const std::optional<std::string> lower = Lower(n);
    if (!lower || !lowered.insert(*lower).second) std::abort();  // two names for one in another letter case
    on_disk.insert(n);
  }
  if (ec) std::abort();
  std::set<std::string> modelled;
  for (const auto& [name, index] : model) modelled.insert(name);
  if (on_disk != modelled) std::abort();  // a file under a name the rules do not give, or one missing

  // A file only renamed keeps its bytes: each name holds the file of its entry.
  const bool rewritten = sw.ledger_format || sw.bounding_box || (sw.fonts && modal.accept);
  if (!rewritten)
    for (const auto& [name, index] : model)
      if (Slurp(work / name) != files[index]) std::abort();
  return 0;
}
