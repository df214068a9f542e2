#pragma once
// What both programs say about themselves in the GNU form: the version with its copyright and licence
// lines, and the lines that end a help (where to report bugs, the home page).

#include <string>

namespace tarmek {

// "PROGRAM (Tarmek32) VERSION", the copyright line and the licence lines, each ending in LF.
std::string GnuVersionText(const std::string& program);
// "Report bugs to: ..." and "Tarmek32 home page: <...>", each ending in LF.
std::string BugReportLines();

}  // namespace tarmek
