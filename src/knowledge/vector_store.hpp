#pragma once

// The per-project cache of chunk embeddings, `.tolvar/kb-index/vectors.bin`:
// one vector per chunk of the keyword index, labelled with the model that
// made them and the corpus signature of the chunk list they belong to.
// Retrieval ranks chunks by cosine similarity to a query embedding and fuses
// that ranking with the keyword ranking; the refresh of the local-embeddings
// side fills it.
//
// The file is one compact JSON document. Reading is strict: a key given twice,
// a wrong type, an out-of-range integer, a `null` in a vector or trailing text
// make the whole file unusable, and loading then gives the empty store.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::knowledge {

// The width of an empty store.
inline constexpr std::uint64_t kDefaultVectorDim = 1536;

struct StoredVector {
  std::string path;     // the chunk's document path
  std::string section;  // the chunk's section
  std::vector<float> vec;
  std::uint64_t body_hash = 0;  // `hash_body` of the chunk's body
  std::uint32_t chunk_idx = 0;  // position in the chunk list named by the store's `corpus_sig`

  bool operator==(const StoredVector&) const = default;

  static constexpr std::string_view json_name = "StoredVector";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("path", &StoredVector::path, kRequired),
                           field("section", &StoredVector::section, kRequired),
                           field("vec", &StoredVector::vec, kRequired), field("body_hash", &StoredVector::body_hash),
                           field("chunk_idx", &StoredVector::chunk_idx));
  }
};

struct VectorStore {
  std::string model;                      // the model that made the vectors
  std::uint64_t dim = kDefaultVectorDim;  // width of the first vector (vectors may be ragged)
  std::vector<StoredVector> vectors;
  std::string corpus_sig;  // `corpus_signature` of the chunks; empty when never set

  bool operator==(const VectorStore&) const = default;

  static constexpr std::string_view json_name = "VectorStore";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("model", &VectorStore::model, kRequired), field("dim", &VectorStore::dim, kRequired),
                           field("vectors", &VectorStore::vectors), field("corpus_sig", &VectorStore::corpus_sig));
  }
};

// `.tolvar/kb-index/vectors.bin` under the project root.
std::filesystem::path vector_store_path(const std::filesystem::path& project_root);

// Compact JSON, keys in declared order, every key written; each vector
// element in the shortest text that reads back to the same 32-bit float
// (1 as 1.0), a non-finite element as null.
std::string encode_vector_store(const VectorStore& store);

// The store in `bytes`, or none when they break the reading rules.
std::optional<VectorStore> decode_vector_store(std::string_view bytes);

// The project's store; the empty store (no model, `dim` 1536, no vectors, no
// signature) when the file is missing, unreadable or malformed. Never fails.
VectorStore load_vector_store(const std::filesystem::path& project_root);

// Writes the store in place (no temporary file: a torn file reads as empty
// and is rebuilt), creating `.tolvar/kb-index` when missing. Failures are
// passed over.
void save_vector_store(const VectorStore& store, const std::filesystem::path& project_root);

// One freshly embedded chunk handed to `replace_vectors`.
struct VectorEntry {
  std::string path;
  std::string section;
  std::vector<float> vec;
  std::uint64_t body_hash = 0;
  std::uint64_t chunk_position = 0;  // stored saturated to 32 bits
};

// The store's model becomes `model`, its vectors the entries in order, its
// `dim` the length of the first entry's vector (`active_dim` when there is
// none). `corpus_sig` stays as it was.
void replace_vectors(VectorStore& store, std::string model, std::vector<VectorEntry> entries);

// One chunk of a vector ranking and its cosine similarity to the query.
struct VectorMatch {
  std::uint32_t chunk = 0;
  float similarity = 0.0F;

  bool operator==(const VectorMatch&) const = default;
};

// The cosine similarity of two vectors in 32-bit floats, over the shorter
// length; 0 for a zero norm or a result that is not finite.
float cosine_similarity(std::span<const float> stored, std::span<const float> query) noexcept;

// Every stored vector scored by cosine similarity (in 32-bit floats) to
// `query`, best first, equal scores in store order, cut to `k`. Empty when k
// is 0, the store holds no vectors or the query's length is not the store's
// `dim`. A vector of another length is compared over the shorter length; a
// zero norm, or a similarity that is not finite, scores 0.
std::vector<VectorMatch> search_vectors(const VectorStore& store, std::span<const float> query, std::uint64_t k);

}  // namespace tolvar::knowledge
