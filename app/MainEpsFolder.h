#pragma once
// What the options dialog's "&EPS files location..." button works with on the main window: its
// JobFolder, its "EPS files location:" label and its folder list.

#include "options/Options.h"

namespace tarmek {

class TMainForm;

TOptionsForm::EpsFolderHooks MainEpsFolderHooks(TMainForm& main, TEPSPathForm* dialog);

}  // namespace tarmek
