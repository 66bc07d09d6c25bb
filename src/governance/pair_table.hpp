#pragma once

// A table of one byte per entry that needs no clearing: an entry is set when
// it holds the table's mark. A table's memory comes from the spares of its
// thread and goes back there, and each use of it takes the next mark, so the
// entries a filter of an earlier text set are simply not its mark; the memory
// is cleared only when the marks run out, once in 255 uses. So every byte of
// a table's memory is at most its mark. A scan builds a table for every text
// it judges, and clearing it cost about as much as setting the entries of a
// short text.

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

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::uint8_t mark_ = 1;
};

}  // namespace tolvar::governance::detail
