#pragma once
// What a run of tarmek32-cli did, gathered while it runs: the files delivered, where each came from and
// the repairs applied to it, the messages shown. It gives the --verbose lines and the --report json
// object.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli_args.h"
#include "repair/repair_pass.h"

namespace tarmek::cli {

struct DeliveredFile {
  std::string path;                     // in the output folder (a path, as text)
  std::string from;                     // the EPS file it was made from: SCORLAS's, or FOLDER's
  std::optional<std::string> score_file;  // the SCORE file SCORLAS made it from, when its screen said
  std::optional<RepairRecord> repairs;  // none when no repair pass ran
  std::optional<int> group;             // convert: the group of SCORE files whose SCORLAS made it (1 when
                                        // the run was not split); none for repair
};

// Where a file gathered from the groups of a run came from: the group and SCORLAS's name in its folder.
struct GatheredOrigin {
  int group = 0;
  std::string scorlas_name;
};

struct RunReport {
  JobKind command = JobKind::kRepair;
  std::string folder;         // FOLDER, absolute
  std::string output_folder;  // where the files went; empty when the run never got that far
  int status = kExitOk;
  std::optional<std::string> closing;  // the closing text: the count line, or that there was nothing to do
  std::deque<DeliveredFile> files;  // grows without moving what it holds (a run may deliver a million)
  std::vector<std::string> warnings;  // every message that did not end the run, as written
  std::optional<std::string> error;   // the message that ended the run
  std::vector<std::string> screen;    // SCORLAS's non-blank rows shown with the error
  bool timed_out = false;
  DeliveredFile last_delivered;  // the entry of the last file delivered when `keep_files` is off

  // What the run keeps of each file: with `keep_files` off (the text report) a delivered file is told and
  // forgotten, so a run of a million files keeps no line of each; with `keep_repairs` off (neither the
  // JSON report nor --verbose lines) no repair record is kept at all.
  bool keep_files = true;
  bool keep_repairs = true;

  // Filled while the run goes.
  std::map<std::string, RepairRecord> repaired;      // by the name written in WorkFolder, until delivered
  std::map<std::string, std::string> score_sources;  // SCORE file by EPS file name, lower case
  std::map<std::string, GatheredOrigin> gathered;    // a run in groups: by the gathered name in WorkFolder
  // Each SCORE file staged: its own name and the name SCORLAS was given for it.
  std::vector<std::pair<std::string, std::string>> staged;

  // Notes a SCORE file staged under `staged_name`.
  void NoteStaged(const std::string& name, const std::string& staged_name) { staged.emplace_back(name, staged_name); }
  // The SCORE file that SCORLAS's screen names as `shown`: the staged file whose staged name it is (letter
  // case ignored; the screen shows a character beyond ASCII as "?"), by its own name; else `shown`.
  std::string ScoreFileShownAs(const std::string& shown) const;

  // Notes an "Output" row of SCORLAS's screen (" Output: TEST0001.EPS from SONATA.MUS").
  void NoteOutputRow(const std::string& row);
  // Notes a file delivered from WorkFolder; gives the entry made for it (valid until the next call).
  const DeliveredFile& NoteDelivered(const std::string& work_name, const std::filesystem::path& delivered);
  // Notes a message line: the last one of a failed run becomes its error, the others stay warnings.
  void NoteMessage(const std::string& line) { warnings.push_back(line); }
  // At the end of a run with `status`: a failed run that was not delivered ends with its last message.
  void Finish(int exit_status, bool delivered);
};

// The --verbose line of a delivered file (without the program's name before it): "delivered FILE from
// ...", or "already up to date: FILE from ..." for a file the folder held already and that was left as
// it is.
std::string DeliveredLine(const DeliveredFile& file);

// The non-blank rows of a screen, blanks at their ends removed.
std::vector<std::string> NonBlankRows(const std::vector<std::string>& rows);

// Whether a software font is installed: true or false, or nothing when that cannot be told.
using InstalledProbe = std::function<std::optional<bool>(const std::string& font)>;

// The --report json object, on one line. The software fonts of every delivered file are read from it
// as the font usage report reads them, each with `installed`.
std::string ReportJson(const RunReport& report, const InstalledProbe& installed);
// The same, written to `out` as it is made (a run of many files never holds the whole text).
void WriteReportJson(const RunReport& report, const InstalledProbe& installed, std::ostream& out);

}  // namespace tarmek::cli
