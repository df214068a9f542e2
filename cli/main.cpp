// tarmek32-cli: converts and repairs from a shell, with no window and no display.

#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "conversion/job_preparation.h"

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) makes a write fail with EFBIG, which the run reports and cleans up
  // after, rather than ending the program with SIGXFSZ half way through a file.
  ::signal(SIGXFSZ, SIG_IGN);
  tarmek::AnchorTemporaryFolder();
  std::vector<std::string> args(argv + 1, argv + argc);
  tarmek::cli::Streams streams{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
  return tarmek::cli::RunCommandLine(args, streams);
}
