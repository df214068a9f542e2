#pragma once
// The question for the viewer's location, asked with the SCORLAS path dialog.

#include "workspace/program_state.h"
#include "platform/modal.h"

namespace tarmek {

class TScorlasPathForm;

// Lets the user locate the viewer in `form`: its labels rewritten for the viewer (first two centred
// across the dialog, the other two emptied; they are not put back), its file list showing the viewers'
// names, its folder and edit field as GhostViewPromptStart gives them. True when GhostViewPath now
// names the viewer; Cancel leaves GhostViewPath as it was and answers false.
bool AskGhostViewPath(TScorlasPathForm& form, ProgramState& state, Modal& modal);

}  // namespace tarmek
