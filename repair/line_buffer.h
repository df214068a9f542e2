#pragma once
// The line buffer of the repair pass: the file in hand, read whole into one buffer, and its lines as
// views over that buffer. A line ends at LF or at CR LF (a lone CR belongs to its line); a last line
// without an end is a line, while nothing after the last LF is none.
//
// No line is copied out of the buffer: the lines are found by walking it, so a file of millions of short
// lines takes little more memory than its own size. A line that a repair changes gets a text of its own
// and a deleted line is passed over; neither moves the others.

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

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
    bool operator==(const const_iterator& other) const { return line_ == other.line_; }

   private:
    friend class LineBuffer;
    const_iterator(const LineBuffer* buffer, size_t line, size_t start);
    void Find();  // the extent of the line that starts at start_; passes over deleted lines

    const LineBuffer* buffer_ = nullptr;
    size_t line_ = 0;   // number of the line in the buffer as read
    size_t start_ = 0;  // where it starts in the buffer
    size_t end_ = 0;    // where its text ends (before CR LF or LF)
    size_t next_ = 0;   // where the next line starts
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  LineBuffer() = default;
  // A buffer holding these lines (for building one in code).
  LineBuffer(std::initializer_list<std::string_view> lines);

  // Reads `file` whole into the buffer, whose storage is reused from one file to the next, and forgets
  // every change. False when it cannot be opened or read (the buffer is then empty).
  bool ReadFile(const std::filesystem::path& file);
  // Takes `data` as the bytes of the file in hand.
  void Assign(std::string data);

  size_t size() const { return lines_ - deleted_; }
  bool empty() const { return size() == 0; }
  const_iterator begin() const;
  const_iterator end() const { return const_iterator(this, lines_, data_.size()); }
  // A copy of the line at `index` (from 0), found by walking the lines before it.
  std::string operator[](size_t index) const;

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

  // The same lines, whatever the buffers hold.
  bool operator==(const LineBuffer& other) const;

 private:
  struct Change {
    bool deleted = false;
    std::string text;
  };
  const Change* ChangeOf(size_t line) const;
  void CountLines();

  std::string data_;
  size_t lines_ = 0;    // lines in data_
  size_t deleted_ = 0;  // of which deleted
  std::map<size_t, Change> changes_;  // by line number, usually none or a few
};

}  // namespace tarmek
