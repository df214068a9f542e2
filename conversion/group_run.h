#pragma once
// A conversion run in groups (tarmek32-cli convert --jobs N). The run's SCORE files are split into groups
// of neighbouring files; each group is converted by a SCORLAS session of its own, in a work folder of its
// own with its own staged SCORLAS, preferences file and list file, the same keystroke script and the same
// screen watch, all groups at the same time, each on a thread of its own. When every group has finished,
// SCORLAS's EPS files of all groups are gathered into the run's WorkFolder in group order, and the run goes
// on as a run of one SCORLAS: one repair pass over all of them, one delivery, one report.
//
// SCORLAS names its files by its own scheme in every folder, so two groups can make the same name; the
// gathered names keep them apart (GatheredName), and the naming repair gives every file its final name
// from its title. A run in groups therefore needs the naming repair.
//
// The first group that fails (a fatal SCORLAS message, a refused start, a staging failure, SCORLAS ended
// early or by a timeout) stops the others: their SCORLAS ended, their work folders removed, no message of
// theirs shown after the failure. Nothing is delivered.

#include <string>
#include <vector>

#include "conversion/batch_run.h"
#include "platform/stop_signal.h"

namespace tarmek {

// One group: its number (1, 2, ... in the run's order) and its SCORE files, in the run's order.
struct ScoreGroup {
  int number = 0;
  std::vector<std::string> files;
};

// Splits `files` into `jobs` groups of neighbouring files in their order (fewer when there are fewer
// files), as even as possible: sizes differ by one at most, the larger groups first. No group is empty;
// no files give no group; `jobs` below 1 counts as 1.
std::vector<ScoreGroup> SplitIntoGroups(const std::vector<std::string>& files, int jobs);

// The name under which the file `name` of `group` stands in WorkFolder once gathered: the group's number
// with leading zeros to the width of the count of groups, "-", then the name. Sorted as the file search
// sorts (letter case ignored), the gathered names keep the groups in order, and each group's files in
// the order its folder gave them.
std::string GatheredName(int group, int groups, const std::string& name);

// What one group runs with: its console, clock, message boxes and main window. They are used on the
// group's thread only; what they share with other groups (the terminal's lines, the report) the caller
// guards. The group's stop (GroupedRunParts::MakeSession) is requested from another thread when the
// group is to end soon and quietly (another group has failed, or the run is interrupted): from then on
// its clock ends SCORLAS at the next wait and returns at once from every later wait.
class GroupSession {
 public:
  virtual ~GroupSession() = default;
  virtual Console& console() = 0;
  virtual Clock& clock() = 0;
  virtual Modal& modal() = 0;
  // The group's main window. Its ShowProgress and HideProgressBar come from the group's own screen watch
  // with the group's own count: the run shows the count of all files itself, so a session ignores them
  // (or sums them up); each StepProgress is one more file converted.
  virtual RunHost& host() = 0;
};

// What the caller of RunBatchInGroups provides. Every call is made on the calling thread.
class GroupedRunParts {
 public:
  virtual ~GroupedRunParts() = default;
  // The session of `group`, made before the groups start; the parts own it, and it lives at least until
  // the run returns. Its clock looks at `stop`, the group's stop, which outlives the session's use.
  // `run_modal` is how the run shows the group's messages: it passes them on to the session's modal()
  // while the group may speak (until another group has failed). A console made for the session shows
  // its own messages there too.
  virtual GroupSession& MakeSession(const ScoreGroup& group, Modal& run_modal, const StopSignal& stop) = 0;
  // SCORLAS's file `scorlas_name` of `group` has been gathered into WorkFolder as `gathered_name`.
  virtual void FileGathered(const ScoreGroup& group, const std::string& scorlas_name,
                            const std::string& gathered_name) {
    (void)group;
    (void)scorlas_name;
    (void)gathered_name;
  }
  // Once the groups have ended: the group whose failure stopped the others.
  virtual void GroupFailed(const ScoreGroup& group) { (void)group; }
};

// True for the messages of a group after which its run ends (all but the stall and the fatal error (3)
// while no "UNIT" row answers it, which the watch shows again while it goes on).
bool EndsTheGroup(const std::string& message);

// The run with its SCORE files in up to `jobs` groups at once. It is BatchRun::Run as it stands when
// `jobs` is below 2, when there are fewer than two SCORE files, with the EPS filter, or with the naming
// repair off.
// Otherwise, on the calling thread: the preparation up to WorkFolder (BeginRun), ScoreFiles, one work
// folder for each group; the main window's progress bar shows the count of ScoreFiles, which the groups'
// hosts step as their screens name files; the groups run, each: staging as StageScorlasFiles, then the
// SCORLAS dialogue with its session started in the group's folder (Console::SetStartFolder), then its
// session stopped. Then the gathering, and the repair pass and delivery of BatchRun::Run over WorkFolder.
// On a failure every work folder is removed and the result is kEndedEarly (kProgramEnds when the failed
// group's end closes the program, kInterrupted after an interruption).
RunResult RunBatchInGroups(const RunRequest& request, ProgramState& state, RunServices& services, int jobs,
                           GroupedRunParts& parts);

}  // namespace tarmek
