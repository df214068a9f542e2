#pragma once
// Locating SCORLAS: recognising its generation from its path, and the start-up work of the first
// activation of the main window.

#include <functional>
#include <optional>
#include <string>

#include "workspace/program_state.h"
#include "platform/modal.h"

namespace tarmek {

inline constexpr const char* kMsgCannotLocateScorlas = "Cannot locate SCORLAS.EXE";
inline constexpr const char* kMsgUnrecognizedScorlas = "Unrecognized SCORLAS version";
inline constexpr const char* kMsgBadSettings = "Bad TARMEK32.DAT";
// Asked when the SCORLAS question of the first start is cancelled (Yes ends the program).
inline constexpr const char* kConfirmQuitWithoutScorlas =
    "Tarmek32 cannot convert anything without SCORLAS.\nQuit Tarmek32?";
// Its third button: the window starts without SCORLAS, for the work on EPS files.
inline constexpr const char* kContinueWithoutScorlas = "&Continue without SCORLAS";
// The status bar's text with the SCORE filter while the program runs without SCORLAS.
inline constexpr const char* kConvertingNeedsScorlas = "Converting needs SCORLAS (Options > SCORLAS path...)";

// An existing file (a folder does not count), links followed.
bool FileExists(const std::string& path);

// The generation of the SCORLAS at `path`: empty when no file exists there or the lower-cased path does
// not contain "scorlas"; 3 when it contains "scorlas.exe", else 4 when it contains "scorlas4.exe", else 0.
// The whole path is searched, folder names included.
std::optional<int> RecogniseScorlas(const std::string& path);

// "Scorlas path: " followed by the path as it is stored.
std::string ScorlasPathCaption(const std::string& scorlas_path);

// The path dialog's OK button is enabled exactly when the text, trimmed, is not empty.
bool ScorlasPathOkEnabled(const std::string& text);

enum class StartupResult {
  AlreadyDone,      // StartupDone was on: nothing happened
  StoredAccepted,   // the stored path serves: apply StoredSettings, then rebuild the option summary
  BadSettings,      // the stored path names some other scorlas program: "Bad TARMEK32.DAT" was shown
  EnteredAccepted,  // the user gave a path: ScorlasPath, EpsFolder set; update both path labels and the
                    // option summary
  Cancelled,        // the user cancelled the path dialog: close the main window
  WithoutScorlas,   // the user chose kContinueWithoutScorlas: StartupDone stays off, ScorlasVersion 0;
                    // apply StoredSettings; the SCORE files cannot be converted until SCORLAS is given
};

// The start-up work of the first activation (an empty stored path, as at the very first start, brings
// no warning before the question; a Cancel of the question asks kConfirmQuitWithoutScorlas and asks
// again on No, or ends with WithoutScorlas on kContinueWithoutScorlas). `stored_path` is field 1 of StoredSettings;
// `settings_file_exists` tells whether a settings file exists. `ask_path` shows the path dialog and
// gives the text of its edit box, or nothing for Cancel. `list_folder` is the file list's folder.
// Sets ScorlasVersion and StartupDone in `state`; with EnteredAccepted also ScorlasPath and EpsFolder.
StartupResult RunStartupWork(ProgramState& state, bool settings_file_exists, const std::string& stored_path,
                             const std::string& list_folder, Modal& modal,
                             const std::function<std::optional<std::string>()>& ask_path);
// RunStartupWork (with StartupDone off) will accept the stored path and so apply the stored settings,
// without a question or a box.
bool StartupAcceptsStoredPath(bool settings_file_exists, const std::string& stored_path);

// The question asked again later (the options dialog's "SCORLAS path..."): until a recognised SCORLAS
// is given or the question is cancelled. True when ScorlasPath and ScorlasVersion now name the one
// given; on Cancel they stay as they were.
bool AskScorlasAgain(ProgramState& state, Modal& modal, const std::function<std::optional<std::string>()>& ask_path);

}  // namespace tarmek
