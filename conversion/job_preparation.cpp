/*
 * Prepares a conversion run up to the point where SCORLAS can be started. BeginRun does the
 * checks, enters the busy state, makes a locked, numbered work folder under the temporary folder
 * and makes the job folder current. StageScorlasFiles then fills that work folder with copies of
 * the SCORE files, the program and its preferences file, and StageScorlasJob also makes it the
 * current folder. The steps share one RunContext, so BeginRun has to succeed first. A step that
 * ends the run has already removed the work folder, if one was made, and left the busy state, if
 * it was entered.
 */
#include "conversion/job_preparation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "workspace/file_list.h"
#include "workspace/score_recognition.h"
#include "options/validation.h"
#include "platform/text.h"
#include "repair/repair_pass.h"
#include "platform/files.h"
#include "platform/name_lookup.h"
#include "conversion/dos_names.h"
#include "conversion/dos_runner.h"
#include "conversion/stale_files.h"

namespace tarmek {

namespace fs = std::filesystem;

// Accepts a name only if it is a single path component, so that joining it to a folder cannot lead
// out of that folder: "a.mus" passes, "../a.mus" and ".." do not.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // Read as unsigned char so that bytes above 127, as in UTF-8 names, are not negative and taken
  // for control characters.
  for (unsigned char c : name)
    if (c == '/' || c < 32 || c == 127) return false;
  return true;
}

// An unset or empty TMPDIR gives /tmp. Trimming comes after that choice, so a TMPDIR of nothing
// but blanks yields an empty path, which BeginRun refuses.
std::string TemporaryFolder() {
  const char* env = std::getenv("TMPDIR");
  std::string folder = (env && *env) ? env : "/tmp";
  return Trim(folder);
}

// Fixes a relative TMPDIR to the folder that is current now. It has to run before
// MakeCurrentFolder, or the same text would mean another place: with /home/u current, "x/../tmp"
// becomes /home/u/tmp. If the absolute path cannot be found, TMPDIR stays as it is.
void AnchorTemporaryFolder() {
  const std::string folder = TemporaryFolder();
  if (folder.empty() || fs::path(folder).is_absolute()) return;
  std::error_code ec;
  const fs::path absolute = fs::absolute(folder, ec);
  if (!ec) ::setenv("TMPDIR", absolute.lexically_normal().c_str(), 1);
}

// The lock held so far is released before the other's descriptor is taken over, and the source is
// set to -1 so that one object alone closes it. The self-check keeps a lock moved onto itself from
// being closed.
WorkFolderLock& WorkFolderLock::operator=(WorkFolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

// A descriptor of -1 means that nothing is held, so a second call does nothing.
void WorkFolderLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Compares device and inode of the open lock file with what now stands at its name. The path alone
// would not do: the folder may have been removed and made again by another run under the same
// number.
bool WorkFolderLock::HoldsFolder(const fs::path& folder) const {
  struct stat held_file, standing;
  return fd_ >= 0 && ::fstat(fd_, &held_file) == 0 &&
         ::lstat((folder / kWorkFolderLockName).c_str(), &standing) == 0 && held_file.st_dev == standing.st_dev &&
         held_file.st_ino == standing.st_ino;
}

// Tries ~L1, ~L2 and so on until mkdirat makes a new folder: with ~L1 and ~L2 standing, the result
// is ~L3. The descriptor of the temporary folder keeps every step in that same folder. The loop
// ends without a result once the counter wraps round to 0.
std::optional<WorkFolder> MakeWorkFolder(const fs::path& temp_folder) {
  Fd temp(::open(temp_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!temp.ok()) return std::nullopt;
  for (unsigned n = 1; n != 0; ++n) {
    const std::string name = "~L" + std::to_string(n);
    if (::mkdirat(temp.get(), name.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    int lock = -1, folder = -1;
    switch (TakeNewFolder(temp.get(), name, lock, folder)) {
      case FolderTake::kTaken:
        ::close(folder);
        return WorkFolder{temp_folder / name, WorkFolderLock(lock)};
      // This continues the for loop, not the switch: the next number is tried.
      case FolderTake::kLost: continue;
      case FolderTake::kFailed:
        ::unlinkat(temp.get(), name.c_str(), AT_REMOVEDIR);
        return std::nullopt;
    }
  }
  return std::nullopt;
}

void RemoveWorkFolder(const fs::path& work_folder, const fs::path& job_folder) {
  if (work_folder.empty()) return;
  // Work on the folder itself, never on what a link at its name would lead to.
  int dir_fd = ::open(work_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd >= 0) {
    RemoveFolderEntries(dir_fd);
    ::close(dir_fd);
  }
  // StageScorlasJob may have made the work folder current; moving out first keeps the process from
  // standing in a deleted folder.
  MakeCurrentFolder(job_folder);
  struct stat st;
  // rmdir removes only an empty folder, so the folder stays if an entry could not be deleted. A
  // link at its name is left alone.
  if (::lstat(work_folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ::rmdir(work_folder.c_str());
}

void RunContext::RemoveWorkFolder() const { tarmek::RemoveWorkFolder(work_folder, request.job_folder); }

// With a lock, the folder must still hold the very lock file this run has open. Without one, it is
// enough that a real folder, not a link, stands at the path.
bool RunContext::OwnsWorkFolder() const {
  if (work_folder.empty()) return false;
  if (work_folder_lock.held()) return work_folder_lock.HoldsFolder(work_folder);
  struct stat st;
  return ::lstat(work_folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeCurrentFolder(const fs::path& folder) {
  return !folder.empty() && ::chdir(folder.c_str()) == 0;
}

std::vector<std::string> TakeScoreFiles(const fs::path& job_folder,
                                        const std::vector<std::string>& selected) {
  if (!selected.empty()) return selected;
  std::vector<std::string> files;
  for (const char* mask : {"*.mus", "*.pag"}) {
    for (const auto& name : ListFolder(job_folder, mask)) {
      if (IsScoreBinaryFile(job_folder / name)) files.push_back(name);
    }
  }
  return files;
}

Status CopyFileKeepingMode(const fs::path& from, const fs::path& to) {
  auto failed = [](int error) { return Fail(std::strerror(error)); };
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the file kind is
  // checked afterwards on the open descriptor.
  Fd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!in.ok()) return failed(errno);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) return failed(errno);
  if (!S_ISREG(st.st_mode)) return Fail(FileKindName(st.st_mode) + ", not a regular file");
  // A link at the target name makes the open fail, and an existing file is overwritten. The copy
  // is private until its content is complete; only then does it get the source's mode.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return failed(errno);
  int error = 0;
  if (!CopySparseFile(in.get(), out, st.st_size) || ::fchmod(out, st.st_mode & 07777) != 0) error = errno;
  if (::close(out) != 0 && error == 0) error = errno;  // a late write error (NFS, a full quota)
  if (error != 0) return failed(error);
  return Status();
}

// Has to name the same places in the same order as FindPreferencesFile searches them.
std::string MissingPreferencesMessage(const ScorlasStaging& staging, int scorlas_version,
                                      const fs::path& eps_folder, const fs::path& scorlas_path) {
  const fs::path scorlas_folder = scorlas_path.parent_path();
  std::string where = scorlas_version == 4
                          ? "the SCORLAS folder's lib folder " + (scorlas_folder / "lib").string()
                          : "the SCORLAS folder " + scorlas_folder.string();
  if (!eps_folder.empty()) where = "the EPS folder " + eps_folder.string() + ", nor in " + where;
  return "Cannot find required file " + staging.prefs_shown + ": not in " + where;
}

std::optional<ScorlasStaging> StagingFor(int scorlas_version) {
  if (scorlas_version == 3) return ScorlasStaging{"scorlas.exe", "SCORLAS.EXE", "pref.scr", "PREF.SCR"};
  if (scorlas_version == 4)
    return ScorlasStaging{"scorlas4.exe", "SCORLAS4.EXE", "pref-4.scr", "PREF-4.SCR"};
  return std::nullopt;
}

// The EPS folder wins over SCORLAS's own folder. Generation 4 looks in the lib folder only:
// without one the search ends, with no fallback to the folder of the program.
std::optional<fs::path> FindPreferencesFile(const ScorlasStaging& staging, int scorlas_version,
                                            const fs::path& eps_folder,
                                            const fs::path& scorlas_path) {
  // Names are found in any letter case (PREF.SCR, Lib).
  if (!eps_folder.empty()) {
    if (auto in_eps = FindNameIgnoringCase(eps_folder, staging.prefs, EntryKind::kAny)) return in_eps;
  }
  fs::path beside = scorlas_path.parent_path();
  if (scorlas_version == 4) {
    auto lib = FindNameIgnoringCase(beside, "lib", EntryKind::kFolder);
    if (!lib) return std::nullopt;
    beside = *lib;
  }
  return FindNameIgnoringCase(beside, staging.prefs, EntryKind::kAny);
}

// An end before EnterBusy needs no cleanup; every later one calls LeaveBusy, and once the work
// folder exists a stop request removes that too.
StageEnd BeginRun(RunContext& run) {
  const RunRequest& req = run.request;
  // Is there any work?
  if (!RepairSwitchesOf(req.options).Any() && req.mask == kEpsMask) {
    run.modal.Message(MessageKind::Plain, kNoActualParameters);
    run.modal.ShowOptionsDialog();
    return StageEnd::kRunEnded;
  }
  // The pop-up starters' own check (printer choice).
  if (run.starter_actions && !run.starter_actions->CheckBeforeRun()) return StageEnd::kRunEnded;
  // The busy state.
  run.host.EnterBusy();
  run.busy_entered = true;
  // The temporary folder that takes the work folder.
  std::string temp = TemporaryFolder();
  if (temp.empty()) {
    run.host.LeaveBusy();
    run.modal.Message(MessageKind::Warning, kCannotPerformFileOperation);
    return StageEnd::kRunEnded;
  }
  // Work folders left by runs that were killed go first (their numbers come free again).
  ::clock_gettime(CLOCK_REALTIME_COARSE, &run.started);
  RemoveStaleWorkFolders(temp);
  auto work = MakeWorkFolder(temp);
  if (!work) {
    run.host.LeaveBusy();
    run.modal.Message(MessageKind::Warning, kCannotPerformFileOperation);
    return StageEnd::kRunEnded;
  }
  run.work_folder = work->path;
  run.work_folder_lock = std::move(work->lock);
  // JobFolder becomes the current folder.
  MakeCurrentFolder(req.job_folder);
  if (run.stop.Requested()) {
    run.RemoveWorkFolder();
    run.host.LeaveBusy();
    return StageEnd::kRunEnded;
  }
  return StageEnd::kContinue;
}

// DOS programs get names made by DosStagedNames, others the names unchanged. The result is read by
// index alongside score_files.
std::vector<std::string> StagedNamesFor(const fs::path& scorlas_path, const std::vector<std::string>& score_files) {
  if (!IsDosExecutable(scorlas_path)) return score_files;
  return DosStagedNames(score_files);
}

// The current folder belongs to the whole process, so this change is kept out of
// StageScorlasFiles, which groups run on threads of their own.
StageEnd StageScorlasJob(RunContext& run) {
  const StageEnd staged = StageScorlasFiles(run);
  // Once staged, WorkFolder becomes the current folder.
  if (staged == StageEnd::kContinue) MakeCurrentFolder(run.work_folder);
  return staged;
}

// For display only, since a backslash in the name is not doubled. Byte 27 becomes \x1B: 27 >> 4 is
// 1, and 27 & 15 is 11, the digit B.
std::string ShownName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (unsigned char c : name) {
    if (c == '\n') shown += "\\n";
    else if (c == '\r') shown += "\\r";
    else if (c == '\t') shown += "\\t";
    else if (c < 32 || c == 127) shown += std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
    else shown += static_cast<char>(c);
  }
  return shown;
}

std::string LeftOutMessage(std::string_view name) {
  return "The name of \"" + ShownName(name) +
         "\" holds a control character, which cannot be passed to SCORLAS: the file is left out";
}

// On kContinue the work folder holds all copies, and staged_names[i] is the name given to
// score_files[i].
StageEnd StageScorlasFiles(RunContext& run) {
  const RunRequest& req = run.request;
  // ScoreFiles. A name SCORLAS cannot be given (its list file holds one name a line, typed as it
  // stands) is left out with a warning, and the others go on.
  std::vector<std::string> taken = TakeScoreFiles(req.job_folder, req.selected);
  run.score_files.clear();
  for (std::string& name : taken) {
    if (!HoldsControlCharacter(name)) {
      run.score_files.push_back(std::move(name));
      continue;
    }
    run.modal.Message(MessageKind::Warning, LeftOutMessage(name));
  }
  if (run.score_files.empty()) {
    run.RemoveWorkFolder();
    run.host.LeaveBusy();
    return StageEnd::kRunEnded;
  }
  // Copies of the SCORE files, under the names SCORLAS is given.
  if (run.run_staged_names.empty()) {
    run.staged_names = StagedNamesFor(run.state.scorlas_path, run.score_files);
  } else {
    run.staged_names.clear();
    for (const std::string& name : run.score_files) {
      // A name missing from the map is staged as it stands; one entry is added for each file,
      // which keeps the two lists in step.
      const auto it = run.run_staged_names.find(name);
      run.staged_names.push_back(it == run.run_staged_names.end() ? name : it->second);
    }
  }
  for (size_t i = 0; i < run.score_files.size(); ++i) {
    const std::string& name = run.score_files[i];
    // Checked before each copy, so a stop waits for one file at most.
    if (run.stop.Requested()) {
      run.RemoveWorkFolder();
      run.host.LeaveBusy();
      return StageEnd::kRunEnded;
    }
    const bool plain = IsPlainFileName(name) && IsPlainFileName(run.staged_names[i]);
    const Status copied =
        plain ? CopyFileKeepingMode(req.job_folder / name, run.work_folder / run.staged_names[i]) : Fail();
    if (!copied) {
      run.host.LeaveBusy();
      // The file and the system's reason, on a line of their own, where the copy itself failed.
      run.modal.Message(MessageKind::Warning,
                        copied.reason().empty()
                            ? std::string(kCannotPerformFileOperation)
                            : std::string(kCannotPerformFileOperation) + "\nCannot copy " + ShownName(name) + " into " +
                                  run.work_folder.filename().string() + ": " + copied.reason());
      run.RemoveWorkFolder();
      return StageEnd::kRunEnded;
    }
    run.host.ScoreFileStaged(name, run.staged_names[i]);
  }
  // The names SCORLAS and its preferences file are staged under, by SCORLAS's generation.
  const int version = run.state.scorlas_version;
  auto staging = StagingFor(version);
  if (!staging) {
    run.modal.Message(MessageKind::Error, kCannotPerformFileOperation);
    run.RemoveWorkFolder();
    run.host.LeaveBusy();
    return StageEnd::kRunEnded;
  }
  // SCORLAS itself.
  const fs::path scorlas_path = run.state.scorlas_path;
  run.staged_program = run.work_folder / staging->program;
  // The one failure here that also closes the program; the others leave it open for another run.
  if (scorlas_path.empty() || !CopyFileKeepingMode(scorlas_path, run.staged_program)) {
    run.host.LeaveBusy();
    run.modal.Message(MessageKind::Plain,
                      "Cannot copy " + staging->program_shown + " to TEMP folder");
    run.RemoveWorkFolder();
    run.host.CloseProgram();
    return StageEnd::kProgramEnds;
  }
  // The preferences file, found.
  // Without it the run ends, and the message says where it was looked for; the program goes on, so
  // that the file can be put in place and the run started again.
  auto prefs = FindPreferencesFile(*staging, version, run.state.eps_folder, scorlas_path);
  if (!prefs) {
    run.host.LeaveBusy();
    run.modal.Message(MessageKind::Error, MissingPreferencesMessage(*staging, version, run.state.eps_folder,
                                                                    scorlas_path));
    run.RemoveWorkFolder();
    return StageEnd::kRunEnded;
  }
  // The preferences file, copied.
  if (!CopyFileKeepingMode(*prefs, run.work_folder / staging->prefs)) {
    run.host.LeaveBusy();
    run.modal.Message(MessageKind::Error, "Cannot copy " + staging->prefs_shown + " to TEMP folder");
    run.RemoveWorkFolder();
    return StageEnd::kRunEnded;
  }
  return StageEnd::kContinue;
}

}  // namespace tarmek
