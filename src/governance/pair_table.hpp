#pragma once

// A table of one byte per entry that needs no clearing: an entry is set when
// it holds the table's mark. A table's memory comes from the spares of its
// thread and goes back there, and each use of it takes a mark above every
// byte the memory holds, so the entries a filter of an earlier text set are
// simply not its mark; the memory is cleared only when the marks run out,
// once in 255 uses. A scan builds tables for every text it judges (the byte
// pairs and the windows of each view), and clearing them cost about as much
// as setting the entries of a short text.
//
// A table may use the first part of a larger spare: its memory past the
// table's size is never read, and its bytes there stay below the marks later
// uses take.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolvar::governance::detail {

class PairTable {
 public:
  // A table of `size` entries, none set.
  explicit PairTable(std::size_t size);
  PairTable(const PairTable& other);
  PairTable(PairTable&& other) noexcept;
  PairTable& operator=(const PairTable&) = delete;
  PairTable& operator=(PairTable&&) = delete;
  ~PairTable();

  std::size_t size() const { return size_; }
  // The entries, for loops that set or read many: entry i is set when
  // data()[i] == mark().
  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::uint8_t mark() const { return mark_; }

  void set(std::size_t i) { bytes_[i] = mark_; }
  bool is_set(std::size_t i) const { return bytes_[i] == mark_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;  // of bytes_, at least size_
  std::uint8_t mark_ = 1;
  std::uint8_t top_ = 1;      // no byte of bytes_ is above it
};

}  // namespace tolvar::governance::detail
