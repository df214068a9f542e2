#pragma once
// The outside PostScript viewer (GhostView): its location GhostViewPath, the rules for accepting it,
// and starting it on one EPS file. The question itself is the path dialog's
// (fonts_output/ViewerQuestion.h).

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "workspace/program_state.h"
#include "platform/modal.h"
#include "platform/viewer_launcher.h"

namespace tarmek {

inline constexpr const char* kMsgCannotLocateGsview =
    "Cannot locate an EPS viewer there: give a viewer that exists and can be run (gv, evince, okular, "
    "zathura, xdg-open or another).";
inline constexpr const char* kMsgGhostViewNotFound = "GhostView not found.";
// The path dialog's first two labels while it asks for the viewer.
inline constexpr const char* kGhostViewLabel1 = "Enter path+filename of an EPS viewer";
inline constexpr const char* kGhostViewLabel2 = "(e.g. /usr/bin/gv, evince, okular, zathura or xdg-open)";
// The viewer that the question offers when none is given yet and one is found on PATH.
inline constexpr const char* kPathViewer = "gv";

// The file names a viewer may have, in lower case: GhostView's own, and the PostScript viewers of this
// platform (gv, Debian's GhostView, first), and xdg-open, which opens the desktop's own viewer.
const std::vector<std::string>& ViewerNames();
// The path dialog's file mask for the question: every name of ViewerNames, ";"-separated.
std::string ViewerMask();

// True when the file name part of `path`, in lower case, is one of ViewerNames.
bool IsViewerName(const std::string& path);

// True when `path` names an existing file (a folder does not count), links followed.
bool ViewerFileExists(const std::string& path);
// True when `path` names an existing file that can be run (an execute bit set), links followed.
bool ViewerCanRun(const std::string& path);

// Where the question starts: the folder its directory list shows and the text of its edit field.
struct GhostViewPrompt {
  std::filesystem::path folder;
  std::string edit_text;
};
// GhostViewPath's folder and GhostViewPath itself when it names an existing file. Otherwise, when
// GhostViewPath is empty and a gv is found on PATH, gv's folder and its full path (the user still
// confirms it). Otherwise the program's folder and an empty field.
GhostViewPrompt GhostViewPromptStart(const ProgramState& state);

// The answer of the question closed with OK, `text` being its edit field: when the file name is a
// viewer's and the file exists, or the file is any program that can be run, GhostViewPath becomes
// `text` (made absolute against the current folder, where it was found) and the answer is true.
// Otherwise kMsgCannotLocateGsview (plain box), GhostViewPath emptied, false.
bool AcceptGhostViewPath(ProgramState& state, const std::string& text, Modal& modal);

// Whether a preview must ask for the viewer first: GhostViewPath is empty, or it names a file that is
// not a viewer's by name and does not exist. (A viewer's name is used without checking that the file
// exists, and so is any existing file.)
bool GhostViewNeedsAsking(const std::string& ghost_view_path);

// Starts the viewer `ghost_view_path` on `file` (its full path: made absolute against the current
// folder). False when it could not be started; nothing is shown either way.
bool OpenInGhostView(const std::string& ghost_view_path, const std::filesystem::path& file,
                     ViewerLauncher& launcher);

// The EPS menu's "Preview" on `file`: asks first (`ask`, the question) when GhostViewNeedsAsking, and
// stops when it answers false; then opens the file. True when the viewer was started.
bool PreviewEpsFile(ProgramState& state, const std::filesystem::path& file,
                    const std::function<bool()>& ask, ViewerLauncher& launcher);

}  // namespace tarmek
