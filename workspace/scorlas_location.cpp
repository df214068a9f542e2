/*
 * Decides whether a path names a usable SCORLAS and keeps asking the user until one is given or
 * the question is dropped. RecogniseScorlas is the one judge behind the start-up work, its
 * forecast and the later question. The callers treat its empty result as "not found" and 0 as
 * "found but unknown", with a different message for each.
 */
#include "workspace/scorlas_location.h"

#include <filesystem>
#include <system_error>

#include "platform/text.h"

namespace tarmek {

bool FileExists(const std::string& path) {
  // With an error code, a path that cannot be examined counts as no file instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::optional<int> RecogniseScorlas(const std::string& path) {
  if (!FileExists(path)) return std::nullopt;
  std::string lower = ToLower(path);
  if (lower.find("scorlas") == std::string::npos) return std::nullopt;
  // "scorlas4.exe" does not contain "scorlas.exe", so the two tests stay apart for a plain file
  // name. A file /opt/scorlas/run.exe passes the check above on its folder name and ends as 0.
  if (lower.find("scorlas.exe") != std::string::npos) return 3;
  if (lower.find("scorlas4.exe") != std::string::npos) return 4;
  return 0;
}

std::string ScorlasPathCaption(const std::string& scorlas_path) {
  return "Scorlas path: " + scorlas_path;
}

bool ScorlasPathOkEnabled(const std::string& text) { return !Trim(text).empty(); }

StartupResult RunStartupWork(ProgramState& state, bool settings_file_exists, const std::string& stored_path,
                             const std::string& list_folder, Modal& modal,
                             const std::function<std::optional<std::string>()>& ask_path) {
  if (state.startup_done) return StartupResult::AlreadyDone;
  if (settings_file_exists) {
    std::optional<int> version = RecogniseScorlas(stored_path);
    if (!version) {
      // Nothing stored yet (the first start): the question comes without a warning.
      if (!stored_path.empty()) modal.Message(MessageKind::Warning, kMsgCannotLocateScorlas);
    } else if (*version == 0) {
      // startup_done stays off here, so a later call goes through the start-up work again.
      state.scorlas_version = 0;
      modal.Message(MessageKind::Plain, kMsgBadSettings);
      return StartupResult::BadSettings;
    } else {
      // Only the version is set; scorlas_path is left for the caller, who applies the stored
      // settings.
      state.scorlas_version = *version;
      state.startup_done = true;
      return StartupResult::StoredAccepted;
    }
  }
  for (;;) {
    std::optional<std::string> entered = ask_path();
    if (!entered) {
      switch (modal.ConfirmOffering(kConfirmQuitWithoutScorlas, kContinueWithoutScorlas)) {
        case Modal::Answer::kYes: return StartupResult::Cancelled;
        // Inside the switch, continue belongs to the for loop, so No shows the path question
        // again.
        case Modal::Answer::kNo: continue;
        case Modal::Answer::kOther:
          state.scorlas_version = 0;
          return StartupResult::WithoutScorlas;
      }
      continue;
    }
    std::optional<int> version = RecogniseScorlas(*entered);
    if (!version) {
      modal.Message(MessageKind::Warning, kMsgCannotLocateScorlas);
      continue;
    }
    // Stored before the check, so an unrecognised program leaves 0 in the state even if the user
    // then cancels.
    state.scorlas_version = *version;
    if (*version == 0) {
      modal.Message(MessageKind::Warning, kMsgUnrecognizedScorlas);
      continue;
    }
    state.scorlas_path = *entered;
    state.eps_folder = list_folder;
    state.startup_done = true;
    return StartupResult::EnteredAccepted;
  }
}

bool StartupAcceptsStoredPath(bool settings_file_exists, const std::string& stored_path) {
  if (!settings_file_exists) return false;
  // Has to accept the same versions as the stored-path branch of RunStartupWork, or the forecast
  // and the real start would differ.
  const std::optional<int> version = RecogniseScorlas(stored_path);
  return version && *version != 0;
}

bool AskScorlasAgain(ProgramState& state, Modal& modal, const std::function<std::optional<std::string>()>& ask_path) {
  for (;;) {
    std::optional<std::string> entered = ask_path();
    if (!entered) return false;
    const std::optional<int> version = RecogniseScorlas(*entered);
    if (!version) {
      modal.Message(MessageKind::Warning, kMsgCannotLocateScorlas);
      continue;
    }
    if (*version == 0) {
      modal.Message(MessageKind::Warning, kMsgUnrecognizedScorlas);
      continue;
    }
    // The state is written only after both checks, so rejected entries followed by Cancel leave
    // the earlier SCORLAS in force.
    state.scorlas_version = *version;
    state.scorlas_path = *entered;
    return true;
  }
}

}  // namespace tarmek
