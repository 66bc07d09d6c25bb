// The cache of chunk embeddings, `.tolvar/kb-index/vectors.bin`, on
// arbitrary bytes. A store that decodes, encoded again, decodes to the same
// store and encodes to the same text; searching it with a query of its width
// ranks every vector once, best first, with finite similarities.

#include <cmath>
#include <cstdlib>
#include <vector>

#include "fuzz_input.hpp"
#include "knowledge/vector_store.hpp"

namespace {

// A wider store is not searched: the query would be as large as it claims.
constexpr std::uint64_t kSearchedWidth = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolvar::knowledge;
  const std::optional<VectorStore> store = decode_vector_store(tolvar::fuzz::as_text(data, size));
  if (!store) return 0;
  const std::string encoded = encode_vector_store(*store);
  const std::optional<VectorStore> again = decode_vector_store(encoded);
  if (!again || *again != *store || encode_vector_store(*again) != encoded) std::abort();

  if (store->dim == 0 || store->dim > kSearchedWidth) return 0;
  std::vector<float> query(static_cast<std::size_t>(store->dim));
  for (std::size_t i = 0; i < query.size(); ++i) query[i] = static_cast<float>(i % 7) - 3.0F;
  const std::vector<VectorMatch> matches = search_vectors(*store, query, store->vectors.size());
  if (matches.size() != store->vectors.size()) std::abort();
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (!std::isfinite(matches[i].similarity)) std::abort();
    if (i > 0 && matches[i - 1].similarity < matches[i].similarity) std::abort();
  }
  return 0;
}
