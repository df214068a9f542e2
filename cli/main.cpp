// tarmek32-cli: converts and repairs from a shell, with no window and no display.

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "cli/checked_output.h"
#include "cli/cli_run.h"
#include "conversion/job_preparation.h"

int main(int argc, char** argv) {
  // A file size limit (ulimit -f) makes a write fail with EFBIG, which the run reports and cleans up
  // after, rather than ending the program with SIGXFSZ half way through a file.
  ::signal(SIGXFSZ, SIG_IGN);
  tarmek::AnchorTemporaryFolder();
  // A closed pipe is seen as a failed write (EPIPE), so that a run goes on to its end and cleans up;
  // the program then ends by SIGPIPE as it would have at once.
  std::signal(SIGPIPE, SIG_IGN);
  tarmek::cli::CheckedFdBuf out_buf(STDOUT_FILENO), err_buf(STDERR_FILENO);
  std::ostream out(&out_buf), err(&err_buf);
  err.setf(std::ios::unitbuf);  // every message at once, as std::cerr writes it
  std::vector<std::string> args(argv + 1, argv + argc);
  tarmek::cli::Streams streams{out, err, ::isatty(STDERR_FILENO) == 1};
  int status = 1;
  try {
    status = tarmek::cli::RunCommandLine(args, streams);
  } catch (const std::bad_alloc&) {  // the last resort: every reading of a file catches its own
    err << "tarmek32-cli: Not enough memory\n";
  }
  return tarmek::cli::FinishOutput(status, out, out_buf, err, err_buf);
}
