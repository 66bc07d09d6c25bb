#pragma once

// A binary stored form of a keyword index, for the knowledge corpus' own
// `bm25.bin`: a process decodes it before its first query, and read as
// lengths and raw numbers it decodes several times faster than the JSON form
// (index_file.hpp), which the adopted project's source index keeps.
//
//   "TVKB" u32 version, u64 doc_count, f64 avg_doc_len,
//   u32 n, n chunks; u32 n, n postings; u32 n, n term-map slots
//
// Little-endian numbers; a text is a u32 byte count and its UTF-8 bytes; a
// list is a u32 count and its items. A chunk: path, title, section, tags,
// domain, difficulty (u8 present + text), is_learned (u8), body, tokens,
// bigram_len (u64), quality score (u8 present + u32). A posting: its term and
// u32 n with n pairs (u32 doc, u32 tf). A slot: term, u32 position.

#include <optional>
#include <string>
#include <string_view>

#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

std::string encode_bm25_binary(const Bm25Index& index);

// The index stored in `bytes`, or none unless they are exactly one index of
// this form: the magic and version, every count within the bytes left, every
// text valid UTF-8, every flag 0 or 1, every posting's docs ascending and
// below the chunk count, every slot's position below the posting count, and
// nothing after the last slot.
std::optional<Bm25Index> decode_bm25_binary(std::string_view bytes);

}  // namespace tolvar::knowledge
