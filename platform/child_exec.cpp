/*
 * Resets the listed signals before it empties the mask, so that a signal held back until then
 * meets its default action and not a handler of the parent.
 */
#include "platform/child_exec.h"

#include <signal.h>
#include <unistd.h>

#include <linux/close_range.h>

#include <initializer_list>

namespace tarmek {

void PrepareChildForExec() {
  struct sigaction deflt {};
  deflt.sa_handler = SIG_DFL;
  sigemptyset(&deflt.sa_mask);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTTOU, SIGTTIN, SIGTSTP, SIGXCPU, SIGXFSZ})
    ::sigaction(sig, &deflt, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
}

}  // namespace tarmek
