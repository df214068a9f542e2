// tarmek32-cli: converts and repairs from a shell, with no window and no display.

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "conversion/job_preparation.h"

int main(int argc, char** argv) {
  tarmek::AnchorTemporaryFolder();
  std::vector<std::string> args(argv + 1, argv + argc);
  tarmek::cli::Streams streams{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
  return tarmek::cli::RunCommandLine(args, streams);
}
