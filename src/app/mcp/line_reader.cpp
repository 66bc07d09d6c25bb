#include "app/mcp/line_reader.hpp"

namespace tolvar::app::mcp {

namespace {

using Traits = std::char_traits<char>;

}  // namespace

LineReader::LineReader(std::istream& in, std::size_t max_bytes) : in_(in.rdbuf()), max_bytes_(max_bytes) {
  line_.reserve(max_bytes_);
}

bool LineReader::next() {
  line_.clear();
  if (in_ == nullptr) return false;
  try {
    while (line_.size() < max_bytes_) {
      const Traits::int_type c = in_->sbumpc();
      if (Traits::eq_int_type(c, Traits::eof())) break;
      line_.push_back(Traits::to_char_type(c));
      if (line_.back() == '\n') break;
    }
  } catch (...) {
    // A stream that reports a failed read by throwing ends the input like any other failure.
    line_.clear();
  }
  return !line_.empty();
}

void LineReader::skip_rest_of_line() {
  if (in_ == nullptr) return;
  try {
    for (;;) {
      const Traits::int_type c = in_->sbumpc();
      if (Traits::eq_int_type(c, Traits::eof()) || Traits::to_char_type(c) == '\n') return;
    }
  } catch (...) {
    // The next read meets the same failure and ends the input.
  }
}

}  // namespace tolvar::app::mcp
