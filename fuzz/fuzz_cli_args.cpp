// Arbitrary command lines through tarmek32-cli's argument reader, and the job they describe.
// Input: the arguments after the program name, separated by NUL bytes.
// Besides the sanitizers' findings, it aborts when a command line is neither taken nor refused with a
// reason, when what is taken does not hold what was given (command, FOLDER, FILE names that are plain
// names in FOLDER, repair with no FILE), or when a job is built with values the options dialog would
// not hold. Command lines with --settings are read but not built into a job (that reads a file).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_args.h"
#include "conversion/job_preparation.h"

using namespace tarmek;
using namespace tarmek::cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> argv;
  for (size_t start = 0; size > 0 && start <= text.size();) {
    size_t nul = text.find('\0', start);
    if (nul == std::string_view::npos) nul = text.size();
    argv.emplace_back(text.substr(start, nul - start));
    start = nul + 1;
  }
  const ParseResult parsed = ParseArguments(argv);
  if (!parsed.args) {
    if (parsed.error.empty()) std::abort();
    return 0;
  }
  const Arguments& a = *parsed.args;
  if (argv.empty()) std::abort();
  if (a.help) {  // alone, or a command's own help, asked before its other arguments are read
    if (argv.size() != 1 && !a.command) std::abort();
    return 0;
  }
  if (a.version) {
    if (argv.size() != 1) std::abort();
    return 0;
  }
  if (!a.command || argv[0] != a.command->name) std::abort();
  if (argv[0] != "repair" && argv[0] != "convert") return 0;  // the other commands build no job
  if (a.kind != (argv[0] == "repair" ? JobKind::kRepair : JobKind::kConvert)) std::abort();
  if (a.kind == JobKind::kRepair && !a.files.empty()) std::abort();
  for (const auto& f : a.files)
    if (!IsPlainFileName(f)) std::abort();
  if (a.no_substitution && !a.substitutes.empty()) std::abort();
  for (const auto& [cut, full] : a.substitutes)
    if (cut.empty() || full.empty()) std::abort();
  if (a.settings) return 0;

  for (char separator : {'.', ','}) {
    const JobResult built = BuildJob(a, separator);
    if (!built.job) {
      if (built.message.empty() || built.status == kExitOk) std::abort();
      continue;
    }
    const OptionValues& o = built.job->request.options;
    if (o.size.size() > 6 || o.offsets1.size() > 6 || o.offsets2.size() > 6 || o.from_top.size() > 6 ||
        o.from_bottom.size() > 6 || o.resolution.size() > 4 || o.line_width.size() > 2 || o.project.size() > 18)
      std::abort();
    if (o.offsets1.empty() && !o.offsets2.empty()) std::abort();
    if (!built.job->request.job_folder.is_absolute()) std::abort();
    if (built.job->request.selected != a.files) std::abort();
  }
  return 0;
}
