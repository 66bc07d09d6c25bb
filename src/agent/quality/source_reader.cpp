#include "agent/quality/source_reader.hpp"

#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/regular_file.hpp"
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

}  // namespace

Utf8FileReader::Utf8FileReader() : buffer_(kCarryRoom + kChunkBytes) {}

bool Utf8FileReader::stream(const std::filesystem::path& file, const std::function<bool(std::string_view)>& take,
                            Check check) {
  const platform::UniqueFd fd = open_regular(file);
  if (!fd) return false;
  // A file past the scan bound is skipped whole, as one that is not text:
  // what a scan reads stays bounded whatever the project holds.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || static_cast<std::uintmax_t>(info.st_size) > files::kScanFileLimit) return false;
  bool taking = true;
  std::size_t carried = 0;
  std::size_t total = 0;
  for (;;) {
    const ssize_t got = platform::read_some(fd.get(), buffer_.data() + carried, kChunkBytes);
    if (got < 0) return false;
    if (got == 0) return carried == 0;
    total += static_cast<std::size_t>(got);
    if (total > files::kScanFileLimit) return false;
    const std::string_view bytes(buffer_.data(), carried + static_cast<std::size_t>(got));
    const std::size_t whole = complete_prefix(bytes);
    const std::string_view piece = bytes.substr(0, whole);
    if (!text::is_valid_utf8(piece)) return false;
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
