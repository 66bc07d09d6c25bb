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

namespace tolvar::json {

namespace {

// Reads the two values of a pair stored as a two-element array.
template <class First, class Second>
void read_pair(JsonReader& reader, std::string_view name, First& first, Second& second) {
  if (reader.peek() != Kind::Array) reader.fail_invalid_type(fmt::format("a pair ({})", name));
  reader.begin_array();
  bool at_start = true;
  if (!reader.next_element(at_start)) reader.fail("invalid length 0, expected a pair of 2 elements");
  Codec<First>::read(reader, first);
  if (!reader.next_element(at_start)) reader.fail("invalid length 1, expected a pair of 2 elements");
  Codec<Second>::read(reader, second);
  if (reader.next_element(at_start)) reader.fail("trailing characters, expected a pair of 2 elements");
}

}  // namespace

void Codec<knowledge::DocFreq>::read(JsonReader& reader, knowledge::DocFreq& out) {
  read_pair(reader, "doc, tf", out.doc, out.tf);
}

Value Codec<knowledge::DocFreq>::write(const knowledge::DocFreq& value) { return Value::array({value.doc, value.tf}); }

void Codec<knowledge::TermSlot>::read(JsonReader& reader, knowledge::TermSlot& out) {
  read_pair(reader, "term, position", out.term, out.position);
}

Value Codec<knowledge::TermSlot>::write(const knowledge::TermSlot& value) {
  return Value::array({value.term, value.position});
}

}  // namespace tolvar::json
