/*
 * Joins fixed wording with the build's version, bug address and home page into texts that the
 * caller prints.
 */
#include "workspace/program_version.h"

#include "workspace/build_info.h"

namespace tarmek {

std::string GnuVersionText(const std::string& program) {
  return program + " (Tarmek32) " + kTarmekVersion +
         "\n"
         "Copyright (C) 2026 The Tarmek32 developers\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string BugReportLines() {
  // Starting from a std::string makes each + a string join; two plain C strings cannot be added.
  return std::string("Report bugs to: ") + kTarmekBugAddress + "\nTarmek32 home page: <" + kTarmekHomePage + ">\n";
}

}  // namespace tarmek
