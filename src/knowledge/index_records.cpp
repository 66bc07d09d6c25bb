#include "knowledge/index_records.hpp"

#include <array>
#include <cstddef>

#include "platform/sha256.hpp"

namespace tolvar::knowledge {

std::uint64_t document_length(const Chunk& chunk) noexcept {
  return chunk.bigram_len != 0 ? chunk.bigram_len : static_cast<std::uint64_t>(chunk.tokens.size());
}

std::string corpus_signature(const std::vector<Chunk>& chunks) {
  platform::Sha256 digest;
  const std::uint64_t count = chunks.size();
  std::array<char, 8> count_bytes{};
  for (std::size_t i = 0; i < count_bytes.size(); ++i)
    count_bytes[i] = static_cast<char>((count >> (8 * (7 - i))) & 0xFF);
  digest.update(std::string_view(count_bytes.data(), count_bytes.size()));
  constexpr std::string_view kZero("\0", 1);
  for (const Chunk& chunk : chunks) {
    digest.update(chunk.meta.path).update(kZero);
    digest.update(chunk.meta.section).update(kZero);
  }
  // The first 16 bytes are the first 32 hexadecimal characters.
  return platform::to_hex(digest.finish()).substr(0, 32);
}

std::uint64_t hash_body(std::string_view body) {
  const platform::Sha256Digest full = platform::sha256(body);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | full[i];
  return value;
}

}  // namespace tolvar::knowledge
