#pragma once
// Standard output and standard error as streams that remember their first failed write, so that the
// program can tell a full disk or a closed pipe instead of reporting success.

#include <ostream>
#include <streambuf>
#include <string>

namespace tarmek::cli {

// A buffered stream buffer over a file descriptor. After the first failed write it writes nothing more
// and keeps that failure's errno.
class CheckedFdBuf : public std::streambuf {
 public:
  explicit CheckedFdBuf(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~CheckedFdBuf() override { sync(); }
  CheckedFdBuf(const CheckedFdBuf&) = delete;
  CheckedFdBuf& operator=(const CheckedFdBuf&) = delete;

  // 0 while every write has succeeded, else the errno of the first that failed.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  bool Drain();
  // Writes all of `data` unless a write has failed before; a failure keeps its errno.
  bool Send(const char* data, size_t size);
  int fd_;
  int error_ = 0;
  char buffer_[8192];
};

// How the program ends after its output: the status to exit with, once `out` and `err` have been
// flushed. A failed write to standard output gives exit status 1 and "tarmek32-cli: write error:
// REASON" on standard error while that can still be written; a failed write to standard error gives 1.
// A closed pipe (EPIPE) is quiet: the program then ends by SIGPIPE, as GNU programs do.
int FinishOutput(int status, std::ostream& out, CheckedFdBuf& out_buf, std::ostream& err, CheckedFdBuf& err_buf);

}  // namespace tarmek::cli
