/*
 * Buffers output for a file descriptor and remembers the first write error, so that a failed write
 * shows in the exit status. Text collects in the buffer until it is full or flushed, then goes
 * through Drain and Send. FinishOutput must come after the last output, since it flushes both
 * streams before it reads their errors.
 */
#include "cli/checked_output.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/cli_run.h"
#include "platform/files.h"

namespace tarmek::cli {

bool CheckedFdBuf::Send(const char* data, size_t size) {
  if (error_ == 0 && !WriteAllBytes(fd_, data, size)) error_ = errno;
  return error_ == 0;
}

bool CheckedFdBuf::Drain() {
  const size_t size = static_cast<size_t>(pptr() - pbase());
  // Emptied even after an error: those bytes are dropped, not retried.
  setp(buffer_, buffer_ + sizeof buffer_);
  if (error_ != 0) return false;  // nothing more is written after a failure
  return Send(buffer_, size);
}

CheckedFdBuf::int_type CheckedFdBuf::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  // An eof argument asks only for the drain; not_eof turns it into a value that means success.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int CheckedFdBuf::sync() { return Drain() ? 0 : -1; }

std::streamsize CheckedFdBuf::xsputn(const char* s, std::streamsize n) {
  const auto room = epptr() - pptr();
  if (n <= room) {
    std::memcpy(pptr(), s, static_cast<size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // Larger than the room left: what is buffered, then the text itself.
  if (!Drain() || !Send(s, static_cast<size_t>(n))) return 0;
  return n;
}

int FinishOutput(int status, std::ostream& out, CheckedFdBuf& out_buf, std::ostream& err, CheckedFdBuf& err_buf) {
  out.flush();
  err.flush();
  bool pipe_closed = out_buf.error() == EPIPE || err_buf.error() == EPIPE;
  if (out_buf.error() != 0 && out_buf.error() != EPIPE) {
    err << kMessagePrefix << "write error: " << std::strerror(out_buf.error()) << "\n" << std::flush;
    status = 1;
  }
  if (err_buf.error() != 0) status = 1;
  // Asked again because the message above may be the first write to meet a closed pipe.
  pipe_closed = pipe_closed || err_buf.error() == EPIPE;
  if (pipe_closed) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  return status;
}

}  // namespace tarmek::cli
