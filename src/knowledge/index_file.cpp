#include "knowledge/index_file.hpp"

#include "core/json/writer.hpp"

namespace tolvar::knowledge {

namespace {

bool references_in_range(const Bm25Index& index) {
  for (const TermSlot& slot : index.term_map)
    if (slot.position >= index.postings.size()) return false;
  for (const Posting& posting : index.postings)
    for (const DocFreq& entry : posting.docs)
      if (entry.doc >= index.chunks.size()) return false;
  return true;
}

}  // namespace

std::string encode_bm25_index(const Bm25Index& index) { return json::write_compact(index); }

std::optional<Bm25Index> decode_bm25_index(std::string_view bytes) {
  try {
    Bm25Index index = json::read_document<Bm25Index>(bytes);
    if (!references_in_range(index)) return std::nullopt;
    return index;
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

}  // namespace tolvar::knowledge
