#pragma once
// The program-wide values owned by the main window.

#include <string>

namespace tarmek {

struct ProgramState {
  std::string scorlas_path;     // full path of SCORLAS as the user gave it; empty until accepted
  int scorlas_version = 0;      // 0 not recognised, 3 SCORLAS.EXE, 4 SCORLAS4.EXE
  std::string eps_folder;       // folder that receives the EPS files of a run
  bool eps_folder_set = false;  // the user chose EpsFolder; off: it follows the file list's folder
  std::string ghost_view_path;  // the viewer; empty until given
  std::string program_folder;   // folder of the executable, with a trailing "/"
  bool startup_done = false;    // the first activation has done its start-up work
};

}  // namespace tarmek
