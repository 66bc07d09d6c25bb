/*
 * Keeps the first or last bytes of a stream within a cap, and cuts a stream into lines of limited
 * length. `CappedBuffer` trims split UTF-8 characters only in the view that `text` gives, leaving
 * its raw bytes alone, while `LineSplitter` trims an over-long line before handing it out. Lines
 * pass from `feed` through a queue to `next_line`, and `finish` gives what followed the last
 * newline.
 */
#include "platform/capped_buffer.hpp"


namespace tolvar::platform {

namespace {

bool is_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of `bytes` without a UTF-8 sequence cut off at its end.
std::size_t without_cut_tail(std::string_view bytes) noexcept {
  std::size_t i = bytes.size();
  std::size_t seen = 0;
  while (i > 0 && seen < 4 && is_continuation(bytes[i - 1])) {
    --i;
    ++seen;
  }
  // No lead byte was found: the input is empty or all continuation bytes, and both give 0.
  if (i == 0) return bytes.size() - seen == 0 && seen > 0 ? 0 : bytes.size();
  const auto lead = static_cast<unsigned char>(bytes[i - 1]);
  const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  // For "ab" followed by E2 82, `seen` is 1 and the lead wants 3 bytes, so the result is 2 and
  // only "ab" stays.
  return want > seen + 1 ? i - 1 : bytes.size();
}

// Offset of the first byte of `bytes` that is not a continuation byte.
std::size_t without_cut_head(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size() && i < 3 && is_continuation(bytes[i])) ++i;
  return i;
}

}  // namespace

void CappedBuffer::append(std::string_view bytes) {
  total_ += bytes.size();
  if (keep_ == Keep::Head) {
    if (bytes_.size() < cap_) bytes_.append(bytes.substr(0, cap_ - bytes_.size()));
    return;
  }
  if (bytes.size() >= cap_) {
    bytes_.assign(bytes.substr(bytes.size() - cap_));
    return;
  }
  // With a cap of 10, 8 bytes held and 5 arriving, the oldest 3 go. The new piece is shorter than
  // the cap here, so the overflow never exceeds what is held.
  const std::size_t overflow = bytes_.size() + bytes.size() > cap_ ? bytes_.size() + bytes.size() - cap_ : 0;
  if (overflow > 0) bytes_.erase(0, overflow);
  bytes_.append(bytes);
}

std::string_view CappedBuffer::text() const noexcept {
  // The view points into the buffer, so a later `append` may invalidate it.
  if (!truncated()) return bytes_;
  const std::string_view all(bytes_);
  return keep_ == Keep::Head ? all.substr(0, without_cut_tail(all)) : all.substr(without_cut_head(all));
}

void LineSplitter::feed(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t newline = bytes.find('\n', pos);
    const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
    const std::string_view piece = bytes.substr(pos, end - pos);
    started_ = true;
    if (!dropping_) {
      // `partial_` never outgrows `max_line_`, so this cannot wrap below zero.
      const std::size_t room = max_line_ - partial_.size();
      if (piece.size() > room) {
        partial_.append(piece.substr(0, room));
        dropping_ = true;
      } else {
        partial_.append(piece);
      }
    }
    if (newline == std::string_view::npos) break;
    if (dropping_) partial_.resize(without_cut_tail(partial_));
    ready_.push_back(std::move(partial_));
    partial_.clear();
    started_ = dropping_ = false;
    pos = newline + 1;
  }
}

std::optional<std::string> LineSplitter::next_line() {
  if (ready_.empty()) return std::nullopt;
  std::string line = std::move(ready_.front());
  ready_.pop_front();
  return line;
}

std::optional<std::string> LineSplitter::finish() {
  // Input that ends in a newline gives no extra empty line.
  if (!started_) return std::nullopt;
  if (dropping_) partial_.resize(without_cut_tail(partial_));
  std::string line = std::move(partial_);
  partial_.clear();
  started_ = dropping_ = false;
  return line;
}

}  // namespace tolvar::platform
