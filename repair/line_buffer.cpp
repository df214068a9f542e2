#include "repair/line_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarmek {

// ---- walking

LineBuffer::const_iterator::const_iterator(const LineBuffer* buffer, size_t line, size_t start)
    : buffer_(buffer), line_(line), start_(start) {
  Find();
}

void LineBuffer::const_iterator::Find() {
  const std::string& data = buffer_->data_;
  while (line_ < buffer_->lines_) {
    const void* lf = std::memchr(data.data() + start_, '\n', data.size() - start_);
    if (lf) {
      const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - data.data());
      next_ = at + 1;
      end_ = (at > start_ && data[at - 1] == '\r') ? at - 1 : at;
    } else {
      end_ = next_ = data.size();
    }
    const Change* change = buffer_->ChangeOf(line_);
    if (!change || !change->deleted) return;
    start_ = next_;
    ++line_;
  }
}

std::string_view LineBuffer::const_iterator::operator*() const {
  if (const Change* change = buffer_->ChangeOf(line_)) return change->text;
  return std::string_view(buffer_->data_).substr(start_, end_ - start_);
}

LineBuffer::const_iterator& LineBuffer::const_iterator::operator++() {
  start_ = next_;
  ++line_;
  Find();
  return *this;
}

const LineBuffer::Change* LineBuffer::ChangeOf(size_t line) const {
  if (changes_.empty()) return nullptr;
  auto it = changes_.find(line);
  return it == changes_.end() ? nullptr : &it->second;
}

LineBuffer::const_iterator LineBuffer::begin() const { return const_iterator(this, 0, 0); }

std::string LineBuffer::operator[](size_t index) const {
  auto it = begin();
  for (; index > 0 && it != end(); --index) ++it;
  return it == end() ? std::string() : std::string(*it);
}

bool LineBuffer::operator==(const LineBuffer& other) const {
  if (size() != other.size()) return false;
  return std::equal(begin(), end(), other.begin());
}

// ---- filling

LineBuffer::LineBuffer(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) push_back(line);
}

void LineBuffer::Assign(std::string data) {
  data_ = std::move(data);
  changes_.clear();
  deleted_ = 0;
  CountLines();
}

void LineBuffer::CountLines() {
  lines_ = static_cast<size_t>(std::count(data_.begin(), data_.end(), '\n'));
  if (!data_.empty() && data_.back() != '\n') ++lines_;
}

bool LineBuffer::ReadFile(const std::filesystem::path& file) {
  data_.clear();  // keeps the storage of the file before
  changes_.clear();
  lines_ = deleted_ = 0;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    // One buffer of the file's size, filled in place.
    data_.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < data_.size()) {
      const ssize_t r = ::read(fd, data_.data() + done, data_.size() - done);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) ok = false;
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    data_.resize(done);
    // A file that grew after fstat: the rest is taken too.
    char more[4096];
    while (ok && done == static_cast<size_t>(st.st_size)) {
      const ssize_t r = ::read(fd, more, sizeof more);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) ok = false;
      if (r <= 0) break;
      data_.append(more, static_cast<size_t>(r));
    }
  }
  ::close(fd);
  if (!ok) {
    data_.clear();
    return false;
  }
  CountLines();
  return true;
}

void LineBuffer::push_back(std::string_view line) {
  if (!data_.empty() && data_.back() != '\n') {
    // The last line has no end yet: it gets one, and keeps its text as it is (a CR at its end included).
    const size_t last = lines_ - 1;
    if (data_.back() == '\r' && !ChangeOf(last)) {
      const size_t lf = data_.rfind('\n');
      changes_[last] = {false, data_.substr(lf == std::string::npos ? 0 : lf + 1)};
    }
    data_ += '\n';
  }
  if (line.find('\n') == std::string_view::npos && (line.empty() || line.back() != '\r')) {
    data_.append(line);
    data_ += '\n';
  } else {
    // A text that would not read back as one line is held on its own.
    data_ += '\n';
    changes_[lines_] = {false, std::string(line)};
  }
  ++lines_;
}

// ---- changing

void LineBuffer::Replace(const_iterator line, std::string text) {
  Change& change = changes_[line.line_];
  if (change.deleted) return;
  change.text = std::move(text);
}

void LineBuffer::Erase(const_iterator line) {
  Change& change = changes_[line.line_];
  if (change.deleted) return;
  change.deleted = true;
  change.text.clear();
  ++deleted_;
}

}  // namespace tarmek
