/*
 * Turns a keyword index into one JSON text and back, in both directions without a document tree.
 * Encoding walks the index record by record, each write function appending its piece to the one
 * string an IndexWriter owns. Decoding mirrors it: the read functions nest the way the records do,
 * and all of them advance one shared JsonReader, so each must consume exactly its own value. A
 * read function reports bad input by failing the reader, and the resulting JsonError unwinds
 * everything up to decode_bm25_index, which answers with none. Positions between the lists are
 * checked last, once every list is there.
 */
#include "knowledge/index_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/json/reader.hpp"
#include "core/text.hpp"

namespace tolvar::knowledge {

namespace {

// ---- writing ------------------------------------------------------------------
//
// Written straight into one string: the index is large (every token of every
// chunk), and a document tree in between would cost more than the text.

class IndexWriter {
 public:
  explicit IndexWriter(std::size_t expected) { out_.reserve(expected); }

  std::string take() { return std::move(out_); }

  // Appends without escaping, so only JSON syntax and text that needs no escapes may come through
  // here; strings from the index go through string().
  void raw(std::string_view text) { out_.append(text); }

  void string(std::string_view value) {
    // Text that is already valid is escaped straight from the caller's bytes; only ill-formed text
    // pays for a repaired copy.
    if (!text::is_valid_utf8(value)) {
      const std::string repaired = text::decode_utf8_lossy(value);
      escaped(repaired);
    } else {
      escaped(value);
    }
  }

  template <class Int>
  void integer(Int value) {
    // The longest 64-bit value takes 20 characters, so to_chars cannot run out of room here and
    // its error code is not looked at.
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out_.append(buf, end);
  }

  // The shortest text that reads back to the same double: plain decimals
  // with a fraction part (12.0, 37.25) from 1e-5 up to below 1e16, an
  // exponent without "+" or leading zeros outside that (1e16, 2.5e-7).
  void real(double value) {
    if (!std::isfinite(value)) {
      raw("null");
      return;
    }
    char buf[400];
    const double magnitude = std::fabs(value);
    // Zero is let in by its own test, since it lies below 1e-5 and would otherwise be written with
    // an exponent.
    if (magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16)) {
      const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
      const std::string_view text(buf, static_cast<std::size_t>(end - buf));
      out_.append(text);
      // to_chars writes 12.0 as 12; the added .0 keeps the value a real number in the text.
      if (text.find('.') == std::string_view::npos) raw(".0");
      return;
    }
    const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
    const std::string_view text(buf, static_cast<std::size_t>(end - buf));
    // to_chars gives 1e+16 and 2.5e-07 here. The part up to and including the e is kept, a minus
    // is kept, a plus is dropped, and leading zeros go, which leaves 1e16 and 2.5e-7.
    const std::size_t e = text.find('e');
    out_.append(text.substr(0, e + 1));
    std::string_view exponent = text.substr(e + 1);
    if (exponent.front() == '-') out_ += '-';
    exponent.remove_prefix(1);  // the sign
    while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
    out_.append(exponent);
  }

  void boolean(bool value) { raw(value ? "true" : "false"); }

  void optional_string(const std::optional<std::string>& value) {
    if (value) string(*value);
    else raw("null");
  }

  void string_list(const std::vector<std::string>& values) {
    out_ += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ',';
      string(values[i]);
    }
    out_ += ']';
  }

 private:
  void escaped(std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    // Start of the bytes not yet copied. Plain bytes are only passed over, then appended in one
    // piece when an escape or the end comes: for a"b the a is copied at the quote, run moves to 2,
    // and the b follows after the loop.
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto c = static_cast<unsigned char>(value[i]);
      // Bytes from 0x80 up pass unescaped, so UTF-8 sequences stay as they are; the cast to
      // unsigned char above keeps them from comparing as negative.
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(value.data() + run, i - run);
      run = i + 1;
      switch (c) {
        case '"': raw("\\\""); break;
        case '\\': raw("\\\\"); break;
        case '\b': raw("\\b"); break;
        case '\f': raw("\\f"); break;
        case '\n': raw("\\n"); break;
        case '\r': raw("\\r"); break;
        case '\t': raw("\\t"); break;
        default: {
          const char unicode[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          out_.append(unicode, sizeof unicode);
        }
      }
    }
    out_.append(value.data() + run, value.size() - run);
    out_ += '"';
  }

  std::string out_;
};

// Keys are matched by name when read back, so a name changed here must change in kMetaKeys too.
void write_meta(IndexWriter& w, const ChunkMeta& meta) {
  w.raw(R"({"path":)");
  w.string(meta.path);
  w.raw(R"(,"title":)");
  w.string(meta.title);
  w.raw(R"(,"section":)");
  w.string(meta.section);
  w.raw(R"(,"tags":)");
  w.string_list(meta.tags);
  w.raw(R"(,"domain":)");
  w.string(meta.domain);
  w.raw(R"(,"difficulty":)");
  w.optional_string(meta.difficulty);
  w.raw(R"(,"is_learned":)");
  w.boolean(meta.is_learned);
  w.raw("}");
}

void write_chunk(IndexWriter& w, const Chunk& chunk) {
  w.raw(R"({"meta":)");
  write_meta(w, chunk.meta);
  w.raw(R"(,"body":)");
  w.string(chunk.body);
  w.raw(R"(,"tokens":)");
  w.string_list(chunk.tokens);
  w.raw(R"(,"bigram_len":)");
  w.integer(chunk.bigram_len);
  w.raw(R"(,"quality_score":)");
  if (chunk.quality_score) w.integer(*chunk.quality_score);
  else w.raw("null");
  w.raw("}");
}

void write_posting(IndexWriter& w, const Posting& posting) {
  w.raw(R"({"term":)");
  w.string(posting.term);
  w.raw(R"(,"docs":[)");
  for (std::size_t i = 0; i < posting.docs.size(); ++i) {
    w.raw(i > 0 ? ",[" : "[");
    w.integer(posting.docs[i].doc);
    w.raw(",");
    w.integer(posting.docs[i].tf);
    w.raw("]");
  }
  w.raw("]}");
}

// A generous guess of the text's length, so the string grows once or twice.
std::size_t expected_size(const Bm25Index& index) {
  // Only a size to reserve; a low guess costs a regrowth and no correctness. Two postings of three
  // docs each, with two slots and no chunks, give 128 + 32 + 32 + 72 = 264.
  std::size_t size = 128 + 16 * index.postings.size() + 16 * index.term_map.size();
  for (const Chunk& chunk : index.chunks) {
    size += 192 + chunk.body.size() + chunk.meta.path.size() + chunk.meta.title.size() + chunk.meta.section.size();
    size += 8 * chunk.tokens.size();
  }
  for (const Posting& posting : index.postings) size += 12 * posting.docs.size();
  return size;
}

// ---- reading ------------------------------------------------------------------
//
// Straight from the text into the records on the strict pull reader, with no
// document tree in between: this runs on every retrieval.

using json::JsonReader;
using json::Kind;

// Reads one record given as an object or as the array of its values in field
// order. `keys` names the fields; the first `required` of them must be
// present. `read_field(i)` reads the value of field i where the reader stands.
template <std::size_t N, class ReadField>
void read_record(JsonReader& r, const std::array<std::string_view, N>& keys, std::size_t required,
                 ReadField&& read_field) {
  const Kind kind = r.peek();
  if (kind == Kind::Object) {
    std::array<bool, N> seen{};
    // A file may hold any number of keys we do not know. They are gathered
    // side by side with their hashes, which are sorted once at the end to
    // find a key given twice: a list walked for each would cost the square of
    // their count, and a hash set of a million scattered nodes spends its
    // time waiting on memory.
    std::vector<std::string> unknown;
    std::vector<std::pair<std::size_t, std::size_t>> unknown_hashes;  // hash, index in `unknown`
    r.begin_object();
    bool first = true;
    std::string key;
    while (r.next_key(first, key)) {
      // A linear search is enough for at most seven names; i ends at N when the key is unknown.
      std::size_t i = 0;
      while (i < N && keys[i] != key) ++i;
      if (i == N) {
        unknown_hashes.emplace_back(std::hash<std::string>{}(key), unknown.size());
        unknown.push_back(key);
        // The value still has to be consumed, or the reader would not stand at the next key.
        r.skip_value();
        continue;
      }
      if (seen[i]) r.fail("duplicate field `" + key + "`");
      seen[i] = true;
      read_field(i);
    }
    // Keys of one hash are ordered by their text (so keys made to collide
    // cost a sort, not a walk of each other), which puts equal keys side by
    // side.
    std::sort(unknown_hashes.begin(), unknown_hashes.end(), [&unknown](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      return unknown[a.second] < unknown[b.second];
    });
    for (std::size_t i = 1; i < unknown_hashes.size(); ++i) {
      const std::string& key_before = unknown[unknown_hashes[i - 1].second];
      if (unknown_hashes[i - 1].first == unknown_hashes[i].first && key_before == unknown[unknown_hashes[i].second])
        r.fail("duplicate field `" + key_before + "`");
    }
    // Checked only after the whole object is read, since keys may come in any order.
    for (std::size_t i = 0; i < required; ++i)
      if (!seen[i]) r.fail("missing field `" + std::string(keys[i]) + "`");
    return;
  }
  if (kind != Kind::Array) r.fail_invalid_type("a record");
  r.begin_array();
  bool first = true;
  // Position stands for the field here: a chunk given as [meta, body] is accepted, as its two
  // required fields are there, while [meta] alone fails at body.
  for (std::size_t i = 0; i < N; ++i) {
    if (!r.next_element(first)) {
      if (i < required) r.fail("array form lacks field `" + std::string(keys[i]) + "`");
      return;
    }
    read_field(i);
  }
  if (r.next_element(first)) r.fail("array form holds more values than the record has fields");
}

std::string read_string(JsonReader& r) {
  if (r.peek() != Kind::String) r.fail_invalid_type("a string");
  return r.read_string();
}

template <class Unsigned>
Unsigned read_unsigned(JsonReader& r) {
  if (r.peek() != Kind::Number) r.fail_invalid_type("an unsigned integer");
  const json::Number n = r.read_number();
  // The form is tested before n.u is used, and the range before the cast: for a 32-bit field
  // 4294967295 passes, while 4294967296 is refused instead of wrapping to 0.
  if (n.form != json::Number::Form::Unsigned || n.u > std::numeric_limits<Unsigned>::max())
    r.fail("invalid value: " + JsonReader::describe(n) + ", expected an unsigned integer in range");
  return static_cast<Unsigned>(n.u);
}

double read_f64(JsonReader& r) {
  if (r.peek() != Kind::Number) r.fail_invalid_type("f64");
  return r.read_number().f;
}

bool read_bool(JsonReader& r) {
  if (r.peek() != Kind::Bool) r.fail_invalid_type("a boolean");
  return r.read_bool();
}

// True when the value is null (and consumed).
bool take_null(JsonReader& r) {
  // Nothing is consumed when the value is not null, so the caller can go on to read it.
  if (r.peek() != Kind::Null) return false;
  r.read_null();
  return true;
}

// read_item must consume exactly one element each time, as the next step expects a comma or the
// closing bracket.
template <class ReadItem>
void read_list(JsonReader& r, ReadItem&& read_item) {
  if (r.peek() != Kind::Array) r.fail_invalid_type("a sequence");
  r.begin_array();
  bool first = true;
  while (r.next_element(first)) read_item();
}

std::vector<std::string> read_string_list(JsonReader& r) {
  std::vector<std::string> out;
  read_list(r, [&] { out.push_back(read_string(r)); });
  return out;
}

// A pair stands only as an array of exactly two values.
template <class ReadFirst, class ReadSecond>
void read_pair(JsonReader& r, ReadFirst&& read_first, ReadSecond&& read_second) {
  if (r.peek() != Kind::Array) r.fail_invalid_type("a pair");
  r.begin_array();
  bool first = true;
  if (!r.next_element(first)) r.fail("invalid length 0, expected a pair");
  read_first();
  if (!r.next_element(first)) r.fail("invalid length 1, expected a pair");
  read_second();
  if (r.next_element(first)) r.fail("more than 2 values, expected a pair");
}

// The place of a name in these arrays is the field number its reader switches on and its place in
// the array form, and the required names stand first. Reordering an array without its switch would
// put values in the wrong fields.
constexpr std::array<std::string_view, 7> kMetaKeys = {"path",   "title",      "section",   "tags",
                                                       "domain", "difficulty", "is_learned"};
constexpr std::array<std::string_view, 5> kChunkKeys = {"meta", "body", "tokens", "bigram_len", "quality_score"};
constexpr std::array<std::string_view, 2> kPostingKeys = {"term", "docs"};
constexpr std::array<std::string_view, 5> kIndexKeys = {"chunks", "postings", "term_map", "avg_doc_len",
                                                        "doc_count"};

ChunkMeta read_meta(JsonReader& r) {
  ChunkMeta meta;
  // The last two fields may be absent and then keep the value a fresh ChunkMeta has.
  read_record(r, kMetaKeys, 5, [&](std::size_t field) {
    switch (field) {
      case 0: meta.path = read_string(r); break;
      case 1: meta.title = read_string(r); break;
      case 2: meta.section = read_string(r); break;
      case 3: meta.tags = read_string_list(r); break;
      case 4: meta.domain = read_string(r); break;
      case 5:
        if (take_null(r)) meta.difficulty.reset();
        else meta.difficulty = read_string(r);
        break;
      default: meta.is_learned = read_bool(r);
    }
  });
  return meta;
}

Chunk read_chunk(JsonReader& r) {
  Chunk chunk;
  read_record(r, kChunkKeys, 2, [&](std::size_t field) {
    switch (field) {
      case 0: chunk.meta = read_meta(r); break;
      case 1: chunk.body = read_string(r); break;
      case 2: chunk.tokens = read_string_list(r); break;
      case 3: chunk.bigram_len = read_unsigned<std::uint64_t>(r); break;
      default:
        if (take_null(r)) chunk.quality_score.reset();
        else chunk.quality_score = read_unsigned<std::uint32_t>(r);
    }
  });
  return chunk;
}

Posting read_posting(JsonReader& r) {
  Posting posting;
  read_record(r, kPostingKeys, 2, [&](std::size_t field) {
    if (field == 0) {
      posting.term = read_string(r);
      return;
    }
    std::vector<DocFreq> docs;
    // Each element is a pair of doc and tf: [[0,2],[3,1]] gives two entries, doc 0 with tf 2 and
    // doc 3 with tf 1.
    read_list(r, [&] {
      DocFreq entry;
      read_pair(
          r, [&] { entry.doc = read_unsigned<std::uint32_t>(r); },
          [&] { entry.tf = read_unsigned<std::uint32_t>(r); });
      docs.push_back(entry);
    });
    posting.docs = std::move(docs);
  });
  return posting;
}

Bm25Index read_index(JsonReader& r) {
  Bm25Index index;
  // All five keys are required. The positions cannot be checked while reading, because an object
  // may give postings before the chunks they refer to.
  read_record(r, kIndexKeys, 5, [&](std::size_t field) {
    switch (field) {
      case 0: {
        std::vector<Chunk> chunks;
        read_list(r, [&] { chunks.push_back(read_chunk(r)); });
        index.chunks = std::move(chunks);
        break;
      }
      case 1: {
        std::vector<Posting> postings;
        read_list(r, [&] { postings.push_back(read_posting(r)); });
        index.postings = std::move(postings);
        break;
      }
      case 2: {
        std::vector<TermSlot> slots;
        read_list(r, [&] {
          TermSlot slot;
          read_pair(
              r, [&] { slot.term = read_string(r); }, [&] { slot.position = read_unsigned<std::uint32_t>(r); });
          slots.push_back(std::move(slot));
        });
        index.term_map = std::move(slots);
        break;
      }
      case 3: index.avg_doc_len = read_f64(r); break;
      default: index.doc_count = read_unsigned<std::uint64_t>(r);
    }
  });
  return index;
}

// Every position must be below the size of the list it points into: with two chunks, doc 1 passes
// and doc 2 does not. An index with empty lists passes.
bool references_in_range(const Bm25Index& index) {
  for (const TermSlot& slot : index.term_map)
    if (slot.position >= index.postings.size()) return false;
  for (const Posting& posting : index.postings)
    for (const DocFreq& entry : posting.docs)
      if (entry.doc >= index.chunks.size()) return false;
  return true;
}

}  // namespace

// For a stored index the text is made from with_all_postings, whose result never has `stored` set,
// so the call to itself goes one level deep.
std::string encode_bm25_index(const Bm25Index& index) {
  // An index read from its binary form keeps its postings there.
  if (index.stored) return encode_bm25_index(with_all_postings(index));
  IndexWriter w(expected_size(index));
  w.raw(R"({"chunks":[)");
  for (std::size_t i = 0; i < index.chunks.size(); ++i) {
    if (i > 0) w.raw(",");
    write_chunk(w, index.chunks[i]);
  }
  w.raw(R"(],"postings":[)");
  for (std::size_t i = 0; i < index.postings.size(); ++i) {
    if (i > 0) w.raw(",");
    write_posting(w, index.postings[i]);
  }
  w.raw(R"(],"term_map":[)");
  for (std::size_t i = 0; i < index.term_map.size(); ++i) {
    w.raw(i > 0 ? ",[" : "[");
    w.string(index.term_map[i].term);
    w.raw(",");
    w.integer(index.term_map[i].position);
    w.raw("]");
  }
  w.raw(R"(],"avg_doc_len":)");
  w.real(index.avg_doc_len);
  w.raw(R"(,"doc_count":)");
  w.integer(index.doc_count);
  w.raw("}");
  return w.take();
}

std::optional<Bm25Index> decode_bm25_index(std::string_view bytes) {
  try {
    JsonReader reader(bytes);
    Bm25Index index = read_index(reader);
    reader.finish();
    if (!references_in_range(index)) return std::nullopt;
    return index;
  } catch (const json::JsonError&) {
    // Only malformed text ends here; other exceptions, such as running out of memory, pass on to
    // the caller.
    return std::nullopt;
  }
}

}  // namespace tolvar::knowledge
