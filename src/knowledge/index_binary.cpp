/*
 * Stores a BM25 index as one checksummed byte string and reads it back. The bytes hold a fixed
 * header, the chunks, a dictionary of fixed-size entries, the joined term texts and the
 * document/frequency pairs. Decoding validates every section and builds the chunks at once, but
 * leaves the postings in the bytes, which move into a StoredPostings that looks terms up by binary
 * search and decodes a posting when it is first asked for. Those later reads do no bounds checks
 * of their own, so they rely on the validation having passed.
 */
#include "knowledge/index_binary.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <future>
#include <system_error>
#include <limits>
#include <utility>
#include <vector>

#include <zlib.h>

#include "core/text.hpp"

namespace tolvar::knowledge {
namespace {

constexpr std::string_view kMagic = "TVKB";
// The decoder accepts exactly this number. A change to the layout needs a new one, or files
// written before it would be read with the wrong offsets.
constexpr std::uint32_t kVersion = 2;
// The magic, the version and the checksum; the checksum covers what follows.
constexpr std::size_t kChecksummedFrom = 12;
// Then the counts and section sizes.
constexpr std::size_t kHeaderBytes = kChecksummedFrom + 8 + 8 + 4 + 4 + 8 + 8 + 8;
// One dictionary entry is four u32 values: where the term starts in the term texts, its length,
// the index of its first pair and its number of pairs.
constexpr std::size_t kEntryBytes = 16;
constexpr std::size_t kPairBytes = 8;
// From this size on the checksum is taken on a thread of its own.
constexpr std::size_t kChecksumBesideFrom = std::size_t{1} << 20;
// A chunk of empty texts and lists: nine counts and flags of 4 or 1 bytes and
// the u64 length.
constexpr std::size_t kLeastChunkBytes = 7 * 4 + 3 * 1 + 8;

// Numbers are copied to and from the bytes in the machine's own order, with no swapping, so
// another byte order would need conversions in both directions.
static_assert(std::endian::native == std::endian::little, "the stored form is read in place as little-endian");
static_assert(sizeof(DocFreq) == kPairBytes && offsetof(DocFreq, tf) == 4, "a pair is copied into a DocFreq whole");

// The running CRC is fed back into each call, so the pieces give the same result as a single pass.
// A text of 2.5 GiB takes three steps: 1, 1 and 0.5 GiB.
std::uint32_t checksum(std::string_view bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  // zlib takes at most a uInt at a time.
  constexpr std::size_t kStep = std::size_t{1} << 30;
  for (std::size_t at = 0; at < bytes.size(); at += kStep) {
    const std::size_t n = std::min(kStep, bytes.size() - at);
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
  }
  return static_cast<std::uint32_t>(crc);
}

// Copies instead of casting the pointer, because values in the bytes need not be aligned for their
// type: a text of odd length shifts all that follows. The caller must make sure that `at +
// sizeof(T)` lies within `bytes`.
template <class T>
T read_at(std::string_view bytes, std::size_t at) noexcept {
  T value{};
  std::memcpy(&value, bytes.data() + at, sizeof(T));
  return value;
}

// Appends values to one growing string. Texts and lists are preceded by a u32 count, the form
// Reader expects; `put_at` overwrites bytes already written, for sizes known only later.
class Writer {
 public:
  std::string take() { return std::move(out_); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  void raw(std::string_view bytes) { out_.append(bytes); }
  std::size_t size() const noexcept { return out_.size(); }
  template <class T>
  void put_at(std::size_t at, T value) {
    std::memcpy(out_.data() + at, &value, sizeof(T));
  }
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
  std::size_t left() const noexcept { return rest_.size(); }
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
    // Dividing the bytes left avoids an overflowing product. With 40 bytes left and items of at
    // least 4, a count of 11 fails here, before a caller reserves memory for it.
    if (item_bytes > 0 && n > rest_.size() / item_bytes) return fail_with(std::uint32_t{0});
    return n;
  }
  bool flag() {
    const auto value = number<std::uint8_t>();
    // Only 0 and 1 are valid, so a damaged byte is a fault and not simply true.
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
    // Each text takes at least its own 4-byte length, even when empty, which bounds the list's
    // count.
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

// The order and widths here must match `read_chunk` field by field, since the bytes carry no field
// names. An optional value is a flag byte, followed by the value only when the flag is 1. A new
// field also changes the least size a chunk can have, which the decoder uses to bound the chunk
// count.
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

// Does not report faults itself: after one, the remaining fields come back empty or zero, and the
// caller must check `r.failed()` before using the chunk.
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

// Takes over the bytes and makes one empty slot per term, to be filled by `posting`. The layout
// must describe these same bytes.
StoredPostings::StoredPostings(std::string bytes, Layout layout)
    : bytes_(std::move(bytes)), layout_(layout), decoded_(layout.term_count) {}

// Entries have a fixed size, so entry 3 starts 48 bytes into the dictionary and is reached without
// reading those before it. `i` must be below the term count.
StoredPostings::Entry StoredPostings::entry(std::uint32_t i) const noexcept {
  const std::size_t at = layout_.dictionary + std::size_t{i} * kEntryBytes;
  return Entry{read_at<std::uint32_t>(bytes_, at), read_at<std::uint32_t>(bytes_, at + 4),
               read_at<std::uint32_t>(bytes_, at + 8), read_at<std::uint32_t>(bytes_, at + 12)};
}

// The view points into the stored bytes and lasts as long as this object.
std::string_view StoredPostings::term(std::uint32_t i) const noexcept {
  const Entry e = entry(i);
  return std::string_view(bytes_).substr(layout_.terms + e.term_at, e.term_len);
}

// The lock covers both the check and the filling of the slot, so two threads asking for the same
// term decode it once. Each posting lives behind its own pointer and the slot is not replaced once
// filled, so the returned reference stays good after the lock is released.
const Posting& StoredPostings::posting(std::uint32_t i) const {
  const std::lock_guard lock(mutex_);
  std::unique_ptr<const Posting>& slot = decoded_[i];
  if (!slot) {
    const Entry e = entry(i);
    auto decoded = std::make_unique<Posting>();
    decoded->term = std::string(term(i));
    decoded->docs.resize(e.pair_count);
    // Pairs are copied as one block, which works because a DocFreq has the same size and field
    // positions as a stored pair.
    std::memcpy(static_cast<void*>(decoded->docs.data()), bytes_.data() + layout_.pairs + std::size_t{e.first_pair} * kPairBytes,
                std::size_t{e.pair_count} * kPairBytes);
    slot = std::move(decoded);
  }
  return *slot;
}

// Searches the half-open range from `low` to `high`. With five terms it looks at index 2 first,
// then at 4 if the wanted term is greater. Only a match is decoded; the probes compare views of
// the bytes. Null means the term is not in the dictionary.
const Posting* StoredPostings::find(std::string_view wanted) const {
  std::uint32_t low = 0;
  std::uint32_t high = layout_.term_count;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const std::string_view at = term(middle);
    if (at == wanted) return &posting(middle);
    // string_view compares as unsigned bytes (char_traits<char>), as the terms are sorted.
    if (at < wanted) low = middle + 1;
    else high = middle;
  }
  return nullptr;
}

// Writes the sections in the order `stored_layout` computes them. Terms go out in the order
// `all_postings` gives, and decoding accepts them only when strictly ascending.
std::string encode_bm25_binary(const Bm25Index& index) {
  const std::vector<std::pair<std::string_view, const Posting*>> postings = all_postings(index);
  Writer w;
  // Only an estimate to spare reallocations; a wrong guess does not change the result.
  std::size_t expected = kHeaderBytes;
  for (const Chunk& chunk : index.chunks) expected += 64 + chunk.body.size() + chunk.meta.path.size() * 2;
  for (const auto& [term, posting] : postings) expected += kEntryBytes + term.size() + kPairBytes * posting->docs.size();
  w.reserve(expected);
  w.raw(kMagic);
  w.number(kVersion);
  w.number<std::uint32_t>(0);  // the checksum, once the rest is written
  w.number<std::uint64_t>(index.doc_count);
  w.number<double>(index.avg_doc_len);
  w.count(index.chunks.size());
  w.count(postings.size());
  // The three section sizes are not known yet, so zeros hold their place and this position is kept
  // for filling them in.
  const std::size_t sizes_at = w.size();
  w.number<std::uint64_t>(0);
  w.number<std::uint64_t>(0);
  w.number<std::uint64_t>(0);

  const std::size_t chunks_from = w.size();
  for (const Chunk& chunk : index.chunks) write_chunk(w, chunk);
  const std::size_t chunk_bytes = w.size() - chunks_from;

  std::uint64_t term_bytes = 0;
  std::uint64_t pairs = 0;
  // Offsets are running totals. Terms "ab" with 3 documents and "cde" with 1 give the entries (0,
  // 2, 0, 3) and (2, 3, 3, 1).
  for (const auto& [term, posting] : postings) {
    w.number(static_cast<std::uint32_t>(term_bytes));
    w.number(static_cast<std::uint32_t>(term.size()));
    w.number(static_cast<std::uint32_t>(pairs));
    w.number(static_cast<std::uint32_t>(posting->docs.size()));
    term_bytes += term.size();
    pairs += posting->docs.size();
  }
  for (const auto& [term, posting] : postings) w.raw(term);
  for (const auto& [term, posting] : postings) {
    for (const DocFreq& entry : posting->docs) {
      w.number(entry.doc);
      w.number(entry.tf);
    }
  }
  w.put_at<std::uint64_t>(sizes_at, chunk_bytes);
  w.put_at<std::uint64_t>(sizes_at + 8, term_bytes);
  w.put_at<std::uint64_t>(sizes_at + 16, pairs);
  std::string out = w.take();
  // Must come after the sizes are filled in, since the checksum covers them. Its own four bytes
  // lie at offset 8, before the covered range, so storing it does not alter what was summed.
  const std::uint32_t sum = checksum(std::string_view(out).substr(kChecksummedFrom));
  std::memcpy(out.data() + 8, &sum, sizeof(sum));
  return out;
}

namespace {
// Everything but the checksum: the header's counts, the sections filling the
// bytes, the chunks, the dictionary and the postings. `all` starts with a
// sound magic and version.
std::optional<Bm25Index> decode_checked_parts(std::string_view all);
// Where the sections of checked bytes lie.
StoredPostings::Layout stored_layout(std::string_view all);
}  // namespace

// Gives nothing for any fault: a short input, another magic or version, a wrong checksum or a
// section that breaks a rule. The bytes are taken by value because the result keeps them for its
// postings.
std::optional<Bm25Index> decode_bm25_binary(std::string bytes) {
  const std::string_view all(bytes);
  if (all.size() < kHeaderBytes || !all.starts_with(kMagic) || read_at<std::uint32_t>(all, 4) != kVersion)
    return std::nullopt;
  // The checksum of a large file is taken beside the decoding, which it
  // only has to confirm; a small one is not worth a thread.
  const std::string_view summed = all.substr(kChecksummedFrom);
  const std::uint32_t expected_sum = read_at<std::uint32_t>(all, 8);
  std::future<std::uint32_t> beside;
  if (summed.size() >= kChecksumBesideFrom) {
    try {
      // The thread reads a view of `bytes`. The future is destroyed before that parameter and
      // waits for its thread, so the view holds even if decoding throws.
      beside = std::async(std::launch::async, [summed] { return checksum(summed); });
    } catch (const std::system_error&) {
      // No thread to be had: it is taken here below.
    }
  }
  const auto sum_matches = [&] { return (beside.valid() ? beside.get() : checksum(summed)) == expected_sum; };
  std::optional<Bm25Index> decoded = decode_checked_parts(all);
  // The checksum is asked for first, even when decoding failed. That also ends the thread's
  // reading before the bytes are moved below.
  if (!sum_matches() || !decoded) return std::nullopt;
  // `stored_layout` reads its numbers while the arguments are evaluated; the bytes are moved only
  // afterwards, when the object is constructed. From then on `all` must not be used.
  decoded->stored = std::make_shared<const StoredPostings>(std::move(bytes), stored_layout(all));
  return decoded;
}

namespace {

// May run before the checksum is known, so it treats each count and offset as possibly damaged and
// checks it before use. The fixed offsets follow the header as written, from the document count at
// 12 to the pair count at 52.
std::optional<Bm25Index> decode_checked_parts(std::string_view all) {
  Bm25Index index;
  index.doc_count = read_at<std::uint64_t>(all, 12);
  index.avg_doc_len = read_at<double>(all, 20);
  const auto chunk_count = read_at<std::uint32_t>(all, 28);
  const auto term_count = read_at<std::uint32_t>(all, 32);
  const auto chunk_bytes = read_at<std::uint64_t>(all, 36);
  const auto term_bytes = read_at<std::uint64_t>(all, 44);
  const auto pair_count = read_at<std::uint64_t>(all, 52);

  // The sections must fill the bytes exactly; each size is first bounded by
  // the bytes, so no sum below can overflow.
  const std::uint64_t total = all.size();
  if (chunk_bytes > total || term_bytes > total || pair_count > total / kPairBytes ||
      std::uint64_t{term_count} > total / kEntryBytes)
    return std::nullopt;
  if (kHeaderBytes + chunk_bytes + std::uint64_t{term_count} * kEntryBytes + term_bytes + pair_count * kPairBytes !=
      total)
    return std::nullopt;
  // Dictionary entries hold term and pair positions as u32, so larger sections could not be
  // addressed by them.
  if (term_bytes > std::numeric_limits<std::uint32_t>::max() || pair_count > std::numeric_limits<std::uint32_t>::max())
    return std::nullopt;
  const StoredPostings::Layout layout = stored_layout(all);

  Reader r(all.substr(kHeaderBytes, static_cast<std::size_t>(chunk_bytes)));
  // Bounds the count before memory is reserved for it: a chunk takes at least 39 bytes, so a
  // section of 390 bytes can hold at most 10.
  if (chunk_count > chunk_bytes / kLeastChunkBytes) return std::nullopt;
  index.chunks.reserve(chunk_count);
  for (std::uint32_t i = 0; i < chunk_count && !r.failed(); ++i) index.chunks.push_back(read_chunk(r));
  // Bytes left over after the last chunk are a fault too, as the count and the section size then
  // disagree.
  if (r.failed() || !r.at_end()) return std::nullopt;

  // The dictionary: entries end to end, terms valid and strictly ascending,
  // each posting's docs ascending and below the chunk count.
  const std::string_view terms = all.substr(layout.terms, static_cast<std::size_t>(term_bytes));
  if (!text::is_valid_utf8(terms)) return std::nullopt;
  std::uint64_t term_at = 0;
  std::uint64_t pair_at = 0;
  std::string_view previous;
  for (std::uint32_t i = 0; i < term_count; ++i) {
    const std::size_t at = layout.dictionary + std::size_t{i} * kEntryBytes;
    const auto text_at = read_at<std::uint32_t>(all, at);
    const auto text_len = read_at<std::uint32_t>(all, at + 4);
    const auto first_pair = read_at<std::uint32_t>(all, at + 8);
    const auto pairs = read_at<std::uint32_t>(all, at + 12);
    // Each entry must begin where the one before ended, so there are no gaps or overlaps. The
    // subtractions cannot wrap, because this same check keeps `term_at` and `pair_at` within their
    // totals on each round.
    if (text_at != term_at || first_pair != pair_at || text_len > term_bytes - term_at || pairs > pair_count - pair_at)
      return std::nullopt;
    const std::string_view term = terms.substr(text_at, text_len);
    // Strict order is what the binary search in `find` needs, and it also rules out the same term
    // appearing twice.
    if (i > 0 && !(previous < term)) return std::nullopt;
    // A term cut inside a character would join its neighbour's bytes.
    if (!text::is_valid_utf8(term)) return std::nullopt;
    std::uint32_t last_doc = 0;
    for (std::uint32_t p = 0; p < pairs; ++p) {
      const auto doc = read_at<std::uint32_t>(all, layout.pairs + (first_pair + std::size_t{p}) * kPairBytes);
      // The first document has no predecessor, so document 0 is allowed there. After it each
      // number must be greater than the last, which excludes duplicates.
      if (doc >= chunk_count || (p > 0 && doc <= last_doc)) return std::nullopt;
      last_doc = doc;
    }
    previous = term;
    term_at += text_len;
    pair_at += pairs;
  }
  // Entries that stop short of the end would leave term bytes or pairs that belong to no term.
  if (term_at != term_bytes || pair_at != pair_count) return std::nullopt;
  return index;
}

// Derives the start of each section from the header by adding up the sizes before it. It checks
// nothing, so the sizes must already have been compared with the length of the bytes.
StoredPostings::Layout stored_layout(std::string_view all) {
  StoredPostings::Layout layout;
  layout.dictionary = kHeaderBytes + static_cast<std::size_t>(read_at<std::uint64_t>(all, 36));
  layout.term_count = read_at<std::uint32_t>(all, 32);
  layout.terms = layout.dictionary + std::size_t{layout.term_count} * kEntryBytes;
  layout.pairs = layout.terms + static_cast<std::size_t>(read_at<std::uint64_t>(all, 44));
  return layout;
}

}  // namespace

}  // namespace tolvar::knowledge
