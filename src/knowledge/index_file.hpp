#pragma once

// The stored form of a keyword index (`bm25.bin`, `source.bin`): one compact
// JSON document, keys in declaration order, every key written, absent
// optionals as null.

#include <optional>
#include <string>
#include <string_view>

#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

// The index as compact JSON. Non-ASCII text is written as UTF-8; a non-finite
// `avg_doc_len` is written as null (and so reads back as invalid).
std::string encode_bm25_index(const Bm25Index& index);

// The index stored in `bytes`, or none when the text is not exactly one valid
// index: strict reading, then every `term_map` position below the number of
// postings and every posting's doc below the number of chunks. There is no
// partial result.
std::optional<Bm25Index> decode_bm25_index(std::string_view bytes);

}  // namespace tolvar::knowledge
