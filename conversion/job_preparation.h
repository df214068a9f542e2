#pragma once
// Preparation of a conversion job: the check for work, the run's own work folder in the temporary
// folder, the choice of the SCORE files, and the staging of copies of them, of SCORLAS and of its
// preferences file in the work folder. Also the routine that removes the work folder at every end of a
// run.

#include <time.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/program_state.h"
#include "conversion/run_host.h"
#include "conversion/run_request.h"
#include "platform/held_folder.h"
#include "platform/modal.h"
#include "platform/status.h"
#include "platform/stop_signal.h"

namespace tarmek {

// How a stage of the run ended.
enum class StageEnd {
  kContinue,      // the run goes on with the next stage
  kRunEnded,      // the run ended; the main window is as the stage left it
  kProgramEnds,   // the run ended and the program closes (CloseProgram has been called)
};

// The messages of the preparation.
inline constexpr const char* kNoActualParameters = "No actual parameters";
inline constexpr const char* kCannotPerformFileOperation = "Cannot perform file operation";

// The lock file inside a work folder. The run that made the folder holds it open with an exclusive
// flock for the whole run; a work folder whose lock nobody holds is left over from a run that was
// killed, and the next run removes it (RemoveStaleWorkFolders, conversion/stale_files.h).
inline constexpr const char* kWorkFolderLockName = kHeldFolderLockName;

// The open, locked lock file of one work folder; closing it (destruction, Release) ends the hold.
class WorkFolderLock {
 public:
  WorkFolderLock() = default;
  explicit WorkFolderLock(int fd) : fd_(fd) {}
  ~WorkFolderLock() { Release(); }
  WorkFolderLock(WorkFolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  WorkFolderLock& operator=(WorkFolderLock&& other) noexcept;
  WorkFolderLock(const WorkFolderLock&) = delete;
  WorkFolderLock& operator=(const WorkFolderLock&) = delete;

  void Release();
  bool held() const { return fd_ >= 0; }
  // True while the hold is on the lock file that stands in `folder` now: false once that folder (or its
  // lock file) has been removed, even when a folder of the same name has been made again since.
  bool HoldsFolder(const std::filesystem::path& folder) const;

 private:
  int fd_ = -1;
};

// A work folder made for a run, with the run's hold on it.
struct WorkFolder {
  std::filesystem::path path;
  WorkFolderLock lock;
};

// The run's state shared by its stages.
struct RunContext {
  // `caller_stop`, when given, is the caller's request to stop (the command line's interruption), which
  // stops this run too.
  RunContext(const RunRequest& request, ProgramState& state, Modal& modal, RunHost& host,
             StarterActions* starter_actions = nullptr, const StopSignal* caller_stop = nullptr)
      : request(request), state(state), modal(modal), host(host), starter_actions(starter_actions),
        stop(caller_stop) {}

  const RunRequest& request;
  ProgramState& state;
  Modal& modal;
  RunHost& host;
  StarterActions* starter_actions;  // none for the "&Go!" button
  // The run's stop: once requested, the run ends at its next look (before each file it stages, repairs
  // or delivers) with its clean-up (SCORLAS ended, WorkFolder removed, busy state left), without a
  // message and without delivering anything more. Every file already delivered is complete; every
  // other one is as it was.
  StopSignal stop;

  bool busy_entered = false;
  // When the run began (the coarse real-time clock that file times are taken from): delivery
  // temporaries last changed before it are left over from earlier runs.
  timespec started{};

  std::filesystem::path work_folder;     // empty until made
  WorkFolderLock work_folder_lock;       // held from the making of WorkFolder to the end of the run
  std::vector<std::string> score_files;  // ScoreFiles, in the order taken
  // The name each of ScoreFiles is staged under and given to SCORLAS, parallel to score_files: its own
  // name, or for a DOS SCORLAS a DOS name of its own where its name is none (conversion/dos_names.h).
  // Chosen by the staging.
  std::vector<std::string> staged_names;
  // A group of a run in groups: the name every SCORE file of the whole run is staged under, by its own
  // name, chosen once for the run so that the names are unique in it. Empty otherwise.
  std::map<std::string, std::string> run_staged_names;
  std::filesystem::path staged_program;  // full path of the staged SCORLAS
  // How the repair pass ended; nothing when the run did not get to it.
  std::optional<RepairOutcome> repair_outcome;

  // RemoveWorkFolder over WorkFolder, with JobFolder made current. Harmless before WorkFolder is made.
  void RemoveWorkFolder() const;
  // True while WorkFolder is this run's own: made, and not removed since (on a file system without
  // flock: while a folder stands at its name).
  bool OwnsWorkFolder() const;
};

// The system's temporary folder: $TMPDIR when set and not empty, else "/tmp", trimmed at both ends.
// Empty when nothing is left after trimming.
std::string TemporaryFolder();

// Called once at the start of a program, before anything changes the current folder: a relative
// $TMPDIR is made absolute against the start folder (and $TMPDIR set to that), so that the work
// folders of every later run lie where the user meant, whatever folder is current then.
void AnchorTemporaryFolder();

// Makes "~L1" in `temp_folder`, or "~L2", "~L3", ... when the name is taken by anything (folder, file,
// link, even a dangling one), with mkdir mode 0700, and takes the run's hold on it: creates
// kWorkFolderLockName inside (exclusively), flocks it, and checks that the names still lead to the
// folder and file it holds. Only then is the folder the run's; a fresh folder that a cleaner of another
// run took first (see RemoveStaleWorkFolders) is left to it and the next number is tried. On a file
// system without flock the folder is used without a hold (cleaners leave what they cannot lock).
// Nothing when the creation fails otherwise.
std::optional<WorkFolder> MakeWorkFolder(const std::filesystem::path& temp_folder);

// Deletes every entry of `work_folder` one by one (links themselves, never what they point to; a
// deletion that fails is passed over), makes `job_folder` the current folder and removes `work_folder`
// when it still exists. Failures are silent. Harmless on an empty path.
void RemoveWorkFolder(const std::filesystem::path& work_folder,
                      const std::filesystem::path& job_folder);

// True for a name that can stand for a file of the job folder, in SCORLAS's list file and on its
// screen: not empty, not "." or "..", no "/" and no control character.
bool IsPlainFileName(std::string_view name);
// `name` as a message shows it: control characters written as \n, \r, \t or \xNN.
std::string ShownName(std::string_view name);
// The warning for a SCORE file left out of a run because of its name.
std::string LeftOutMessage(std::string_view name);

// ScoreFiles: the selected names as they stand when there are any; else the "*.mus" and then the "*.pag"
// files of `job_folder` that pass the SCORE binary file check.
std::vector<std::string> TakeScoreFiles(const std::filesystem::path& job_folder,
                                        const std::vector<std::string>& selected);

// Copies the regular file `from` to `to`, replacing a file of that name but never writing through a link
// at `to`; the copy keeps the permission bits of `from`, and the holes of a sparse file (a copy takes no
// more room than the file). On any failure the reason is the system's, or what `from` is when it is no
// regular file.
Status CopyFileKeepingMode(const std::filesystem::path& from, const std::filesystem::path& to);

// The staged names of one SCORLAS generation.
struct ScorlasStaging {
  std::string program;        // "scorlas.exe" / "scorlas4.exe"
  std::string program_shown;  // "SCORLAS.EXE" / "SCORLAS4.EXE", as in the messages
  std::string prefs;          // "pref.scr" / "pref-4.scr"
  std::string prefs_shown;    // "PREF.SCR" / "PREF-4.SCR"
};
// Generation 3 or 4; nothing for any other ScorlasVersion.
std::optional<ScorlasStaging> StagingFor(int scorlas_version);

// The preferences file to stage: the one in `eps_folder` first, else the one beside SCORLAS
// (generation 3) or in the "lib" subfolder of SCORLAS's folder (generation 4). The file and "lib" are
// found in any letter case (platform/name_lookup.h); the copy is staged under staging.prefs all the same.
std::optional<std::filesystem::path> FindPreferencesFile(const ScorlasStaging& staging,
                                                         int scorlas_version,
                                                         const std::filesystem::path& eps_folder,
                                                         const std::filesystem::path& scorlas_path);

// "Cannot find required file PREF.SCR" followed by where it was looked for: ": not in the EPS folder
// DIR, nor in the SCORLAS folder DIR" (generation 4: "the SCORLAS folder's lib folder DIR/lib").
std::string MissingPreferencesMessage(const ScorlasStaging& staging, int scorlas_version,
                                      const std::filesystem::path& eps_folder,
                                      const std::filesystem::path& scorlas_path);

// The preparation up to the choice of the files: the check for work, the starter's own check, the busy
// state, WorkFolder, JobFolder as current folder. kContinue leaves WorkFolder made and the window busy.
StageEnd BeginRun(RunContext& run);

// The names under which `score_files` are staged for the SCORLAS at `scorlas_path`: their own, or for a
// DOS program (IsDosExecutable) DosStagedNames.
std::vector<std::string> StagedNamesFor(const std::filesystem::path& scorlas_path,
                                        const std::vector<std::string>& score_files);

// The staging for SCORLAS: ScoreFiles taken and copied (each under its staged name), SCORLAS and its preferences file staged,
// WorkFolder made the current folder. Every early end has cleaned up as its step says.
StageEnd StageScorlasJob(RunContext& run);
// The same without the last step: WorkFolder is not made the current folder. For a run that stages
// several work folders at once (a run in groups), whose SCORLAS sessions start in their own folders.
StageEnd StageScorlasFiles(RunContext& run);

// Makes `folder` the program's current folder; false when that fails. The current folder follows a run
// (the folder dialogs open there): JobFolder, WorkFolder while SCORLAS is staged and works, JobFolder
// again. Nothing of the run reads it: every path a run works on is whole
// (its WorkFolder, JobFolder), and SCORLAS is started in WorkFolder by name (Console::SetStartFolder).
bool MakeCurrentFolder(const std::filesystem::path& folder);

}  // namespace tarmek
