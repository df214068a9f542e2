#pragma once
// Where tarmek32-cli writes: standard output for results and the closing report, standard error for
// messages, each line of it beginning with kMessagePrefix.

#include <ostream>

namespace tarmek::cli {

// Every line the program writes to standard error begins with it.
inline constexpr const char* kMessagePrefix = "tarmek32-cli: ";

// Where the program writes.
struct Streams {
  std::ostream& out;
  std::ostream& err;
  bool err_is_terminal = false;  // show the progress line
};

}  // namespace tarmek::cli
