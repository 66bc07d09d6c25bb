#include "agent/quality/source_reader.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/stat.h>

#include "core/text.hpp"
#include "platform/fd.hpp"

namespace tolvar::agent::quality {

namespace {

constexpr std::size_t kChunkBytes = 128 * 1024;
// Room before each chunk for the bytes of a character the previous read cut.
constexpr std::size_t kCarryRoom = 4;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t expected_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Where the last complete character of `bytes` ends: a character the end cuts
// (at most three bytes of it) is held back for the next read.
std::size_t complete_prefix(std::string_view bytes) {
  const std::size_t size = bytes.size();
  std::size_t lead = size;
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if (!is_continuation(byte)) {
      lead = size - back;
      break;
    }
  }
  if (lead == size) return size;
  const auto first = static_cast<unsigned char>(bytes[lead]);
  return size - lead < expected_length(first) ? lead : size;
}

platform::UniqueFd open_regular(const std::filesystem::path& file) {
  // O_NONBLOCK: a FIFO without a writer opens at once instead of waiting.
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (!fd) return fd;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return platform::UniqueFd();
  return fd;
}

// The length of the well-formed character at `at` (Unicode table 3-7), or 0.
// Written out here rather than called per character: generated bundles mix
// short non-ASCII runs into megabytes of ASCII, and this check is on the path
// of every byte the walker reads.
std::size_t character_length(const unsigned char* at, const unsigned char* end) noexcept {
  const unsigned char lead = at[0];
  const auto left = end - at;
  const auto in = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
  if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && in(at[1], 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3) return 0;
    const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;
    return in(at[1], lo, hi) && in(at[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4) return 0;
    const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;
    return in(at[1], lo, hi) && in(at[2], 0x80, 0xBF) && in(at[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// The first byte at or after `at` that is not ASCII (or `end`), found a
// block at a time.
const unsigned char* skip_ascii(const unsigned char* at, const unsigned char* end) noexcept {
#if defined(__SSE2__)
  while (end - at >= 32) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
    const int marks = _mm_movemask_epi8(first) | (_mm_movemask_epi8(second) << 16);
    if (marks != 0) return at + std::countr_zero(static_cast<unsigned>(marks));
    at += 32;
  }
#else
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (end - at >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if (const std::uint64_t marks = word & kHighBits) {
      // The first byte in memory is the word's lowest byte on a little-endian machine.
      if constexpr (std::endian::native == std::endian::little) return at + std::countr_zero(marks) / 8;
      else return at + std::countl_zero(marks) / 8;
    }
    at += 8;
  }
#endif
  return at;
}

}  // namespace

bool is_valid_utf8_fast(std::string_view bytes) noexcept {
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = at + bytes.size();
  while (at < end) {
    if (*at >= 0x80) {
      const std::size_t length = character_length(at, end);
      if (length == 0) return false;
      at += length;
      continue;
    }
    at = skip_ascii(at, end);
    while (at < end && *at < 0x80) ++at;
  }
  return true;
}

Utf8FileReader::Utf8FileReader() : buffer_(kCarryRoom + kChunkBytes) {}

bool Utf8FileReader::stream(const std::filesystem::path& file, const std::function<bool(std::string_view)>& take,
                            Check check) {
  const platform::UniqueFd fd = open_regular(file);
  if (!fd) return false;
  bool taking = true;
  std::size_t carried = 0;
  for (;;) {
    const ssize_t got = platform::read_some(fd.get(), buffer_.data() + carried, kChunkBytes);
    if (got < 0) return false;
    if (got == 0) return carried == 0;
    const std::string_view bytes(buffer_.data(), carried + static_cast<std::size_t>(got));
    const std::size_t whole = complete_prefix(bytes);
    const std::string_view piece = bytes.substr(0, whole);
    if (!is_valid_utf8_fast(piece)) return false;
    if (taking && !piece.empty()) taking = take(piece);
    if (!taking && check == Check::ReadPart) return true;
    carried = bytes.size() - whole;
    std::memmove(buffer_.data(), buffer_.data() + whole, carried);
  }
}

std::optional<std::string> Utf8FileReader::read_prefix(const std::filesystem::path& file, std::size_t max_bytes,
                                                       Check check) {
  std::string kept;
  const bool read = stream(
      file,
      [&](std::string_view piece) {
        const std::string_view fits = text::truncate_bytes(piece, max_bytes - kept.size());
        kept.append(fits);
        return fits.size() == piece.size() && kept.size() < max_bytes;
      },
      check);
  if (!read) return std::nullopt;
  return kept;
}

}  // namespace tolvar::agent::quality
