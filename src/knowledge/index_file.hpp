#pragma once

// The JSON stored form of a keyword index (an adopted project's
// `source.bin`; the knowledge corpus' `bm25.bin` is binary, index_binary.hpp):
// one compact JSON document, keys in declaration order, every key written, absent
// optionals as null, the pairs of `term_map` and of a posting's docs as
// two-element arrays.

#include <optional>
#include <string>
#include <string_view>

#include "knowledge/index_records.hpp"

namespace tolvar::knowledge {

// The index as compact JSON. Non-ASCII text is written as UTF-8 (an ill-formed
// sequence as U+FFFD); `avg_doc_len` in its shortest form that reads back,
// always with a fraction or an exponent; a non-finite one as null (which then
// reads back as invalid).
std::string encode_bm25_index(const Bm25Index& index);

// The index stored in `bytes`, or none when the text is not exactly one valid
// index. Strict: a key given twice in one object (known or not), a missing
// required key, a value of the wrong type or out of its range, an array form
// of a record with a required value missing or with values beyond its fields,
// a pair that is not an array of two, anything but white space after the
// document, a `term_map` position past the postings or a posting's doc past
// the chunks each make the whole text invalid. Keys a record does not know
// are passed over. There is no partial result.
std::optional<Bm25Index> decode_bm25_index(std::string_view bytes);

}  // namespace tolvar::knowledge
