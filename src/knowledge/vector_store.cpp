/*
 * Turns a vector store into JSON bytes and back, reads and writes it under the project root, and
 * ranks its vectors against a query. Loading folds an unread file and a failed decode into the
 * same empty store, and saving reports nothing. `replace_vectors` takes `dim` from its first
 * entry, and `search_vectors` turns away a query whose length differs from it.
 */
#include "knowledge/vector_store.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <system_error>

#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "knowledge/embed_settings.hpp"

namespace tolvar::knowledge {
namespace fs = std::filesystem;

float cosine_similarity(std::span<const float> stored, std::span<const float> query) noexcept {
  const std::size_t shared = std::min(stored.size(), query.size());
  float dot = 0.0F;
  for (std::size_t i = 0; i < shared; ++i) dot += stored[i] * query[i];
  // The norms cover the full lengths while the dot product covers the shared part, so extra
  // elements lower the score: stored (3, 4) against query (3) gives 9 / (5 * 3) = 0.6.
  float stored_norm = 0.0F;
  for (const float x : stored) stored_norm += x * x;
  float query_norm = 0.0F;
  for (const float x : query) query_norm += x * x;
  // A NaN norm counts as non-zero; its NaN result is turned into 0 below.
  if (stored_norm == 0.0F || query_norm == 0.0F) return 0.0F;
  // Taking the roots separately keeps large norms in range: two squared norms of 1e20 would
  // multiply to 1e40, beyond a 32-bit float.
  const float similarity = dot / (std::sqrt(stored_norm) * std::sqrt(query_norm));
  return std::isfinite(similarity) ? similarity : 0.0F;
}

fs::path vector_store_path(const fs::path& project_root) {
  return project_root / ".tolvar" / "kb-index" / "vectors.bin";
}

std::string encode_vector_store(const VectorStore& store) { return json::write_compact(store); }

std::optional<VectorStore> decode_vector_store(std::string_view bytes) {
  try {
    return json::read_document<VectorStore>(bytes);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

VectorStore load_vector_store(const fs::path& project_root) {
  const files::RegularFileRead read =
      files::read_regular_file(vector_store_path(project_root), files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return {};
  return decode_vector_store(read.bytes).value_or(VectorStore{});
}

void save_vector_store(const VectorStore& store, const fs::path& project_root) {
  const fs::path path = vector_store_path(project_root);
  std::error_code ec;
  // The error code keeps a failure from throwing. If the directory is still missing, the stream
  // below does not open and the write has no effect.
  fs::create_directories(path.parent_path(), ec);
  const std::string bytes = encode_vector_store(store);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed write is passed over: the next load reads a torn file as empty.
}

void replace_vectors(VectorStore& store, std::string model, std::vector<VectorEntry> entries) {
  store.model = std::move(model);
  // Read before the loop moves the vectors out of the entries, after which the first one no longer
  // tells its width.
  store.dim = entries.empty() ? active_dim() : static_cast<std::uint64_t>(entries.front().vec.size());
  std::vector<StoredVector> vectors;
  vectors.reserve(entries.size());
  for (VectorEntry& entry : entries) {
    // Saturating avoids a wrap to a low index: position 4294967296 is stored as 4294967295, not 0.
    const std::uint32_t position = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(entry.chunk_position, std::numeric_limits<std::uint32_t>::max()));
    vectors.push_back(
        StoredVector{std::move(entry.path), std::move(entry.section), std::move(entry.vec), entry.body_hash, position});
  }
  store.vectors = std::move(vectors);
}

std::vector<VectorMatch> search_vectors(const VectorStore& store, std::span<const float> query, std::uint64_t k) {
  if (k == 0 || store.vectors.empty() || static_cast<std::uint64_t>(query.size()) != store.dim) return {};
  std::vector<VectorMatch> matches;
  matches.reserve(store.vectors.size());
  for (const StoredVector& stored : store.vectors)
    matches.push_back({stored.chunk_idx, cosine_similarity(stored.vec, query)});
  // The ordering relies on `cosine_similarity` never giving NaN, which would break the comparison
  // the sort needs.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const VectorMatch& a, const VectorMatch& b) { return a.similarity > b.similarity; });
  if (static_cast<std::uint64_t>(matches.size()) > k) matches.resize(static_cast<std::size_t>(k));
  return matches;
}

}  // namespace tolvar::knowledge
