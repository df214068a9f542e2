#pragma once
// The EPS output folder: the rules of the folder dialog's name field and what its OK does to EpsFolder
// and EpsFolderSet (the "&EPS files location..." button of the options dialog).

#include <filesystem>
#include <string>
#include <string_view>

#include "workspace/program_state.h"
#include "platform/modal.h"

namespace tarmek {

inline constexpr const char* kMsgCreateFolder = "The folder does not exist. Create?";

// The name field's key filter: false for the characters it drops with the beep, "*", "?", the double
// quote, "<", ">" and "|". Everything else passes, "/" (the folder separator here), "\" and ":" too.
bool EpsFolderKeyPasses(char32_t c);

// The trimming when the dialog closes: blanks and control characters off both ends, then trailing
// "/" and blanks, but the root "/" itself stays.
std::string TrimEpsFolderName(std::string_view text);

// "Directory '" + the name as given + "' cannot be created", then the system's reason (`error`, an
// errno value) and, when `missing_parent` is given, that this folder does not exist. Paths keep their
// letter case: on this system another case is another folder.
std::string CannotCreateFolderMessage(std::string_view name, int error, const std::string& missing_parent = {});

// The folder the dialog opens on: EpsFolder when it names an existing folder; otherwise EpsFolder first
// becomes `job_folder`.
std::filesystem::path EpsDialogFolder(ProgramState& state, const std::filesystem::path& job_folder);

// What the dialog's OK changed.
struct EpsFolderOutcome {
  bool changed = false;          // EpsFolder and EpsFolderSet were set: show the new location
  bool refresh_folders = false;  // a folder was made, or the files go back to JobFolder: re-read the list
  bool operator==(const EpsFolderOutcome&) const = default;
};

// OK with `name` in the name field (already trimmed by the closing). An empty name sends the files back
// to `job_folder` (EpsFolderSet 0). An existing folder becomes EpsFolder (EpsFolderSet 1). Otherwise the
// user is asked whether to create it; on Yes its last level is made (parents are not), and it becomes
// EpsFolder; when it cannot be made, the message says so and nothing changes. A relative name is taken
// inside `tree_folder`, the folder the dialog's list shows, and EpsFolder gets the full path.
EpsFolderOutcome ApplyEpsFolderName(ProgramState& state, std::string_view name,
                                    const std::filesystem::path& tree_folder,
                                    const std::filesystem::path& job_folder, Modal& modal);

}  // namespace tarmek
