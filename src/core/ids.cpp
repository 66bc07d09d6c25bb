/*
 * Draws bytes from getrandom and writes them as hex. `random_hex` and `new_id` both start from
 * `random_bytes` and format through `append_hex`, so a failing random source reaches their callers
 * as std::system_error.
 */
#include "core/ids.hpp"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace tolvar::ids {

std::string random_bytes(std::size_t count) {
  std::string out(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    // One call may deliver fewer bytes than asked for, so each round continues at the first
    // unfilled byte.
    const ssize_t got = getrandom(out.data() + filled, count - filled, 0);
    if (got < 0) {
      // A signal interrupted the call before it delivered anything; ask again.
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "reading the system random source");
    }
    filled += static_cast<std::size_t>(got);
  }
  return out;
}

namespace {
void append_hex(std::string& out, unsigned char byte) {
  constexpr char digits[] = "0123456789abcdef";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}
}  // namespace

std::string random_hex(std::size_t count) {
  const std::string bytes = random_bytes(count);
  std::string out;
  out.reserve(count * 2);
  for (char b : bytes) append_hex(out, static_cast<unsigned char>(b));
  return out;
}

std::string new_id() {
  std::string bytes = random_bytes(16);
  // Only the high four bits change: 0xAB becomes 0x4B.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    // Four dashes and 32 digits make the 36 characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    append_hex(out, static_cast<unsigned char>(bytes[i]));
  }
  return out;
}

}  // namespace tolvar::ids
