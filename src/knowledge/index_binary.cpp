#include "knowledge/index_binary.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/text.hpp"

namespace tolvar::knowledge {
namespace {

constexpr std::string_view kMagic = "TVKB";
constexpr std::uint32_t kVersion = 1;
// A chunk of empty texts and lists: nine counts and flags of 4 or 1 bytes and
// the u64 length.
constexpr std::size_t kLeastChunkBytes = 7 * 4 + 3 * 1 + 8;

static_assert(std::endian::native == std::endian::little, "the stored form is read in place as little-endian");

class Writer {
 public:
  std::string take() { return std::move(out_); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  void raw(std::string_view bytes) { out_.append(bytes); }
  template <class T>
  void number(T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out_.append(bytes, sizeof(T));
  }
  void count(std::size_t n) { number(static_cast<std::uint32_t>(n)); }
  void text(std::string_view value) {
    count(value.size());
    out_.append(value);
  }
  void texts(const std::vector<std::string>& values) {
    count(values.size());
    for (const std::string& value : values) text(value);
  }

 private:
  std::string out_;
};

// Reads from the front of the bytes; the first fault sets `failed` and every
// later read gives zeros, so a decoder checks once at the end of a record.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool failed() const noexcept { return failed_; }
  bool at_end() const noexcept { return rest_.empty(); }
  void fail() noexcept { failed_ = true; }

  bool take(std::string_view expected) {
    if (failed_ || !rest_.starts_with(expected)) return fail_with(false);
    rest_.remove_prefix(expected.size());
    return true;
  }
  template <class T>
  T number() {
    T value{};
    if (failed_ || rest_.size() < sizeof(T)) return fail_with(value);
    std::memcpy(&value, rest_.data(), sizeof(T));
    rest_.remove_prefix(sizeof(T));
    return value;
  }
  // A count of items of at least `item_bytes` each: never more than the bytes left can hold.
  std::uint32_t count(std::size_t item_bytes) {
    const auto n = number<std::uint32_t>();
    if (item_bytes > 0 && n > rest_.size() / item_bytes) return fail_with(std::uint32_t{0});
    return n;
  }
  bool flag() {
    const auto value = number<std::uint8_t>();
    if (value > 1) return fail_with(false);
    return value == 1;
  }
  std::string text() {
    const std::uint32_t n = count(1);
    if (failed_) return {};
    const std::string_view bytes = rest_.substr(0, n);
    if (!text::is_valid_utf8(bytes)) return fail_with(std::string());
    rest_.remove_prefix(n);
    return std::string(bytes);
  }
  std::vector<std::string> texts() {
    const std::uint32_t n = count(4);
    std::vector<std::string> out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n && !failed_; ++i) out.push_back(text());
    return out;
  }

 private:
  template <class T>
  T fail_with(T value) {
    failed_ = true;
    return value;
  }
  std::string_view rest_;
  bool failed_ = false;
};

void write_chunk(Writer& w, const Chunk& chunk) {
  w.text(chunk.meta.path);
  w.text(chunk.meta.title);
  w.text(chunk.meta.section);
  w.texts(chunk.meta.tags);
  w.text(chunk.meta.domain);
  w.number<std::uint8_t>(chunk.meta.difficulty ? 1 : 0);
  if (chunk.meta.difficulty) w.text(*chunk.meta.difficulty);
  w.number<std::uint8_t>(chunk.meta.is_learned ? 1 : 0);
  w.text(chunk.body);
  w.texts(chunk.tokens);
  w.number<std::uint64_t>(chunk.bigram_len);
  w.number<std::uint8_t>(chunk.quality_score ? 1 : 0);
  if (chunk.quality_score) w.number<std::uint32_t>(*chunk.quality_score);
}

Chunk read_chunk(Reader& r) {
  Chunk chunk;
  chunk.meta.path = r.text();
  chunk.meta.title = r.text();
  chunk.meta.section = r.text();
  chunk.meta.tags = r.texts();
  chunk.meta.domain = r.text();
  if (r.flag()) chunk.meta.difficulty = r.text();
  chunk.meta.is_learned = r.flag();
  chunk.body = r.text();
  chunk.tokens = r.texts();
  chunk.bigram_len = r.number<std::uint64_t>();
  if (r.flag()) chunk.quality_score = r.number<std::uint32_t>();
  return chunk;
}

}  // namespace

std::string encode_bm25_binary(const Bm25Index& index) {
  Writer w;
  std::size_t expected = 64;
  for (const Chunk& chunk : index.chunks) expected += 64 + chunk.body.size() + chunk.meta.path.size() * 2;
  for (const Posting& posting : index.postings) expected += 8 + posting.term.size() + 8 * posting.docs.size();
  w.reserve(expected);
  w.raw(kMagic);
  w.number(kVersion);
  w.number<std::uint64_t>(index.doc_count);
  w.number<double>(index.avg_doc_len);
  w.count(index.chunks.size());
  for (const Chunk& chunk : index.chunks) write_chunk(w, chunk);
  w.count(index.postings.size());
  for (const Posting& posting : index.postings) {
    w.text(posting.term);
    w.count(posting.docs.size());
    for (const DocFreq& entry : posting.docs) {
      w.number(entry.doc);
      w.number(entry.tf);
    }
  }
  w.count(index.term_map.size());
  for (const TermSlot& slot : index.term_map) {
    w.text(slot.term);
    w.number(slot.position);
  }
  return w.take();
}

std::optional<Bm25Index> decode_bm25_binary(std::string_view bytes) {
  Reader r(bytes);
  if (!r.take(kMagic) || r.number<std::uint32_t>() != kVersion) return std::nullopt;
  Bm25Index index;
  index.doc_count = r.number<std::uint64_t>();
  index.avg_doc_len = r.number<double>();

  const std::uint32_t chunks = r.count(kLeastChunkBytes);
  index.chunks.reserve(chunks);
  for (std::uint32_t i = 0; i < chunks && !r.failed(); ++i) index.chunks.push_back(read_chunk(r));

  const std::uint32_t postings = r.count(8);
  index.postings.reserve(postings);
  for (std::uint32_t i = 0; i < postings && !r.failed(); ++i) {
    Posting posting;
    posting.term = r.text();
    const std::uint32_t docs = r.count(8);
    posting.docs.resize(docs);
    for (DocFreq& entry : posting.docs) {
      entry.doc = r.number<std::uint32_t>();
      entry.tf = r.number<std::uint32_t>();
    }
    for (std::size_t d = 0; d < posting.docs.size(); ++d) {
      if (posting.docs[d].doc >= index.chunks.size() || (d > 0 && posting.docs[d].doc <= posting.docs[d - 1].doc))
        r.fail();
    }
    index.postings.push_back(std::move(posting));
  }

  const std::uint32_t slots = r.count(8);
  index.term_map.reserve(slots);
  for (std::uint32_t i = 0; i < slots && !r.failed(); ++i) {
    TermSlot slot;
    slot.term = r.text();
    slot.position = r.number<std::uint32_t>();
    if (slot.position >= index.postings.size()) r.fail();
    index.term_map.push_back(std::move(slot));
  }
  if (r.failed() || !r.at_end()) return std::nullopt;
  return index;
}

}  // namespace tolvar::knowledge
