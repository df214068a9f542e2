#pragma once
// The font and printing commands of tarmek32-cli:
//
//   tarmek32-cli fonts FILE                      the font usage report of an EPS file
//   tarmek32-cli pfa FILE.pfb                    a PFB font as the PFA text that printing puts into a job
//   tarmek32-cli print [--printer NAME] FILE...  EPS files sent as raw PostScript jobs, fonts put in
//
// Messages go to standard error, one line each; results to standard output.

#include <optional>
#include <string>
#include <vector>

#include "cli/streams.h"

namespace tarmek::cli {

// Runs the command when the arguments name one of these three and gives its exit status; nothing for
// any other command.
std::optional<int> RunFontCommand(const std::vector<std::string>& argv, Streams& streams);

}  // namespace tarmek::cli
