// The stored keyword index (`.tolvar/kb-index/bm25.bin`, and the adopted
// project's `source.bin` in the same form) on arbitrary bytes. An index that
// decodes holds only references it can follow (a term's posting, a
// posting's chunks); encoded again it must decode to the same index, and
// encode to the same text.

#include <cstdlib>

#include "fuzz_input.hpp"
#include "knowledge/index_file.hpp"

namespace {

using tolvar::knowledge::Bm25Index;

bool keyword_index_references_hold(const Bm25Index& index) {
  for (const auto& slot : index.term_map)
    if (slot.position >= index.postings.size()) return false;
  for (const auto& posting : index.postings)
    for (const auto& doc : posting.docs)
      if (doc.doc >= index.chunks.size()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar::knowledge;
  const std::optional<Bm25Index> index = decode_bm25_index(tolvar::fuzz::as_text(data, size));
  if (!index) return 0;
  if (!keyword_index_references_hold(*index)) std::abort();
  const std::string encoded = encode_bm25_index(*index);
  const std::optional<Bm25Index> again = decode_bm25_index(encoded);
  if (!again || *again != *index || encode_bm25_index(*again) != encoded) std::abort();
  return 0;
}
