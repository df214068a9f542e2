#pragma once
// The line buffer of the repair pass: the file in hand, read whole into one buffer, and its lines as
// views over that buffer. A line ends at LF or at CR LF (a lone CR belongs to its line); a last line
// without an end is a line, while nothing after the last LF is none.
//
// No line is copied out of the buffer: the lines are found by walking it, so a file of millions of short
// lines takes little more memory than its own size. A line that a repair changes gets a text of its own
// and a deleted line is passed over; neither moves the others. The searches look through the bytes
// themselves rather than line by line, and large files are read and checked in parts on several threads
// when a ParallelFor is given.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/worker_pool.h"

namespace tarmek {

class LineBuffer {
 public:
  // Walks the lines in order. Stays valid while lines are replaced or deleted (other than its own).
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    const_iterator() = default;
    std::string_view operator*() const;
    const_iterator& operator++();
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const const_iterator& other) const { return start_ == other.start_; }

   private:
    friend class LineBuffer;
    const_iterator(const LineBuffer* buffer, size_t start);  // the first line not deleted from start
    void Find();

    const LineBuffer* buffer_ = nullptr;
    size_t start_ = 0;  // where the line starts in the buffer (the buffer's size: past the last line)
    size_t end_ = 0;    // where its text ends (before CR LF or LF)
    size_t next_ = 0;   // where the next line starts
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  LineBuffer() = default;
  // A buffer holding these lines (for building one in code).
  LineBuffer(std::initializer_list<std::string_view> lines);
  ~LineBuffer();
  LineBuffer(const LineBuffer& other);
  LineBuffer& operator=(const LineBuffer& other);
  LineBuffer(LineBuffer&& other) noexcept;
  LineBuffer& operator=(LineBuffer&& other) noexcept;

  // Reads `file` whole into the buffer, whose storage is reused from one file to the next, and forgets
  // every change. False when it cannot be opened or read (the buffer is then empty).
  bool ReadFile(const std::filesystem::path& file, const ParallelFor& parallel = {});
  // The same for an open regular file whose size fstat gave as `size`: one buffer of that size, filled
  // in place (in parts on the threads of `parallel` for a large file); bytes the file gained since are
  // taken too.
  bool ReadOpenFile(int fd, size_t size, const ParallelFor& parallel = {});
  // Reads the start of the open file up to its `lines`-th line end (or all of it): enough for the
  // first lines, which then read as in the whole file.
  bool ReadHead(int fd, size_t lines);
  // Reads the next block of a file too large to be held whole: from `offset`, about `length` bytes cut
  // after the last line end in them (longer when one line is longer), or the rest of the file. Every
  // change is forgotten. `taken` is the block's size in the file (0 at its end). False when a read fails.
  // The block is read in parts on the threads of `parallel` when given.
  bool ReadBlock(int fd, size_t offset, size_t length, size_t& taken, const ParallelFor& parallel = {});
  // Reads `length` bytes of the file from `offset` (fewer at its end), every change forgotten.
  bool ReadRange(int fd, size_t offset, size_t length);
  // Takes `data` as the bytes of the file in hand.
  void Assign(std::string_view data);
  // Gives the storage back.
  void Release();

  bool empty() const { return begin() == end(); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const;
  // A copy of the line at `index` (from 0), found by walking the lines before it.
  std::string operator[](size_t index) const;
  // The line at `index`, or end().
  const_iterator Line(size_t index) const;
  // The line that starts at byte `offset` of the bytes as read (an Offset()), or the next one not deleted.
  const_iterator LineAt(size_t offset) const { return const_iterator(this, offset); }

  // The first line from `from` on whose text contains `text`, or end().
  const_iterator FindFirst(std::string_view text, const_iterator from) const;
  const_iterator FindFirst(std::string_view text) const { return FindFirst(text, begin()); }
  // The last line whose text contains `text`, or end().
  const_iterator FindLast(std::string_view text) const;

  // Gives the line its own text.
  void Replace(const_iterator line, std::string text);
  // Deletes the line; iterators to other lines stay valid.
  void Erase(const_iterator line);
  // Appends lines after the last one; `pos` must be end().
  void push_back(std::string_view line);
  template <class It>
  void insert(const_iterator pos, It first, It last) {
    (void)pos;
    for (; first != last; ++first) push_back(*first);
  }

  // Writes every line followed by CR LF to `fd`. False on any failure.
  bool WriteTo(int fd) const;

  // The same lines, whatever the buffers hold.
  bool operator==(const LineBuffer& other) const;

  // For scans over the bytes as read: the bytes, where a line starts, and the changed lines.
  std::string_view bytes() const { return std::string_view(data_, size_); }
  size_t Offset(const_iterator line) const { return line.start_; }
  // Where the line after `line` starts in the bytes as read.
  size_t NextOffset(const_iterator line) const { return line.next_; }
  // Every LF of the bytes as read has a CR before it: lines written with CR LF give those bytes back.
  bool LineEndsAreCrLf() const { return AllLineEndsCrLf(); }
  // Calls fn(offset, deleted, text) for every changed line, in order.
  template <class Fn>
  void ForEachChange(Fn fn) const {
    for (const auto& [offset, change] : changes_) fn(offset, change.deleted, std::string_view(change.text));
  }
  bool changed() const { return !changes_.empty(); }

 private:
  struct Change {
    bool deleted = false;
    std::string text;
  };
  const Change* ChangeAt(size_t offset) const;
  // Where the line that holds byte `pos` starts, as read.
  size_t LineStartOf(size_t pos, size_t floor) const;
  // The next line start after the one at `start`, as read.
  size_t NextStart(size_t start) const;
  void Reserve(size_t capacity);
  void Append(std::string_view bytes);
  void Forget();
  bool AllLineEndsCrLf() const;

  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  bool mapped_ = false;  // the storage is pages of its own (large files), given back when released
  mutable std::optional<bool> all_crlf_;     // every LF has a CR before it
  std::map<size_t, Change> changes_;         // by the offset of the line, usually none or a few
};

}  // namespace tarmek
