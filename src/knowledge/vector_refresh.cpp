/*
 * Matches stored vectors to the current chunks and sends only the texts without a match to an
 * embedder. The first overload wraps `embed_batch`, the second checks the source and supplies the
 * model name, and the third does the work. There the loaded store is emptied into a lookup table,
 * each chunk goes to `kept` or `pending`, and the joined result is written through `saved`.
 * `pending` and `pending_texts` are filled in step, so an embedder must answer in the order it was
 * asked.
 */
#include "knowledge/vector_refresh.hpp"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "core/log.hpp"
#include "knowledge/embed_settings.hpp"
#include "knowledge/embeddings.hpp"

namespace tolvar::knowledge {
namespace {

constexpr std::string_view kTarget = "tolvar_knowledge::index";

// A stored vector is reused by what the chunk is, not where it stands.
struct ReuseKey {
  std::string path;
  std::string section;
  // Stands for the body text, so an edited body misses the table and is embedded again.
  std::uint64_t body_hash = 0;
  bool operator==(const ReuseKey&) const = default;
};

struct ReuseKeyHash {
  std::size_t operator()(const ReuseKey& key) const noexcept {
    const std::size_t a = std::hash<std::string>{}(key.path);
    const std::size_t b = std::hash<std::string>{}(key.section);
    // Unmultiplied, the hashes of a path and an equal section would cancel to 0 under XOR. A
    // collision costs only time, since equality compares the full key.
    return a ^ (b * 0x9e3779b97f4a7c15ULL) ^ (key.body_hash * 0xc2b2ae3d27d4eb4fULL);
  }
};

// `position` is the chunk's index in the current list, so a reused vector gets its new place here.
VectorEntry entry_for(const Chunk& chunk, std::uint64_t body_hash, std::uint64_t position, std::vector<float> vec) {
  return VectorEntry{chunk.meta.path, chunk.meta.section, std::move(vec), body_hash, position};
}

void say_width_once(const std::string& model, std::uint64_t stored, std::uint64_t configured) {
  // One flag serves all calls, so a later mismatch with another model or width is not logged
  // either.
  static std::once_flag said;
  std::call_once(said, [&] {
    log::warn(kTarget, fmt::format("model {} gives {}-wide vectors while {} is configured — keeping the stored "
                                   "vectors of the model that made them",
                                   model, stored, configured));
  });
}

// The returned store is the one in memory; it comes back even when the write failed, because
// `save_vector_store` reports nothing.
VectorStore saved(VectorStore store, const std::string& model, std::vector<VectorEntry> kept,
                  const std::filesystem::path& project_root) {
  replace_vectors(store, model, std::move(kept));
  save_vector_store(store, project_root);
  return store;
}

}  // namespace

std::string chunk_embedding_text(const Chunk& chunk) {
  std::string text;
  // The 2 covers the two line breaks.
  text.reserve(chunk.meta.title.size() + chunk.meta.section.size() + chunk.body.size() + 2);
  text += chunk.meta.title;
  text += '\n';
  text += chunk.meta.section;
  text += '\n';
  text += chunk.body;
  return text;
}

std::optional<VectorStore> refresh_vector_store(const std::filesystem::path& project_root, const Bm25Index& index,
                                                std::stop_token stop, const RefreshProgress& progress) {
  const BatchEmbedder embed = [&](const std::vector<std::string>& texts) {
    // `total` counts the texts to embed, not all chunks: with 3 of 100 chunks changed, progress
    // runs up to 3.
    const std::size_t total = texts.size();
    EmbedProgress each;
    if (progress) each = [&](std::size_t done) { progress(done, total); };
    return embed_batch(texts, stop, each);
  };
  // `stop` is copied, not moved: `embed` refers to this same variable and reads it while the call
  // runs.
  return refresh_vector_store(project_root, index, embed, stop);
}

std::optional<VectorStore> refresh_vector_store(const std::filesystem::path& project_root, const Bm25Index& index,
                                                const BatchEmbedder& embed, std::stop_token stop) {
  if (!embeddings_available() || index.chunks.empty()) return std::nullopt;
  return refresh_vector_store(project_root, index.chunks, embed_model_name(), embed, std::move(stop));
}

std::optional<VectorStore> refresh_vector_store(const std::filesystem::path& project_root,
                                                const std::vector<Chunk>& chunks, const std::string& model,
                                                const BatchEmbedder& embed, std::stop_token stop) {
  if (chunks.empty()) return std::nullopt;

  VectorStore store = load_vector_store(project_root);
  if (!store.vectors.empty() && store.model != model) {
    // Starting from an empty store leaves the lookup table empty, so every chunk becomes pending.
    store = VectorStore{};
  } else if (!store.vectors.empty() && store.dim != active_dim()) {
    // The model decides the width of what it returns; a configured width
    // it does not give must not throw its vectors away on every run.
    say_width_once(model, store.dim, active_dim());
  }
  // Must be set here, since `replace_vectors` leaves the signature alone. It reaches the disk only
  // on the paths that go through `saved`.
  store.corpus_sig = corpus_signature(chunks);

  std::unordered_map<ReuseKey, std::vector<float>, ReuseKeyHash> cache;
  // Strings and vectors are moved out, which is why the emptied entries are cleared afterwards. Of
  // two stored entries with the same key, the later one wins.
  for (StoredVector& stored : store.vectors)
    cache.insert_or_assign(ReuseKey{std::move(stored.path), std::move(stored.section), stored.body_hash},
                           std::move(stored.vec));
  store.vectors.clear();

  // Reused vectors come first and fresh ones are appended, so store order can differ from chunk
  // order: if only chunk 1 of 0, 1, 2 is new, the entries stand as 0, 2, 1. The position in each
  // entry keeps the link to its chunk.
  std::vector<VectorEntry> kept;
  struct Pending {
    std::uint64_t position = 0;
    std::uint64_t body_hash = 0;
  };
  std::vector<Pending> pending;
  std::vector<std::string> pending_texts;
  for (std::uint64_t i = 0; i < chunks.size(); ++i) {
    const Chunk& chunk = chunks[i];
    const std::uint64_t body_hash = hash_body(chunk.body);
    const auto hit = cache.find(ReuseKey{chunk.meta.path, chunk.meta.section, body_hash});
    if (hit != cache.end()) {
      // The vector is copied because several chunks may share path, section and body, and each of
      // them needs it.
      kept.push_back(entry_for(chunk, body_hash, i, hit->second));
    } else {
      pending.push_back(Pending{i, body_hash});
      pending_texts.push_back(chunk_embedding_text(chunk));
    }
  }
  cache.clear();

  // Saved even with nothing to embed: positions and the signature may have changed, and vectors of
  // removed chunks drop out this way.
  if (pending_texts.empty()) return saved(std::move(store), model, std::move(kept), project_root);

  log::info(kTarget,
            fmt::format("embedding {} chunk(s) ({} cached, model {})", pending_texts.size(), kept.size(), model));
  std::optional<std::vector<std::vector<float>>> fresh = embed(pending_texts);
  // Tested before the result is looked at, so a stop is not handled as a failed embedding, which
  // would write the kept vectors.
  if (stop.stop_requested()) {
    log::info(kTarget, "embedding stopped — vector store left as it was");
    return std::nullopt;
  }
  if (!fresh) {
    log::warn(kTarget, fmt::format("batch embedding failed — vector store left {} cached entries, BM25 will dominate",
                                   kept.size()));
  } else if (fresh->size() != pending_texts.size()) {
    log::warn(kTarget, fmt::format("embedding count mismatch ({} != {}) — discarding new vectors, keeping cache",
                                   fresh->size(), pending_texts.size()));
  } else {
    // Vectors of two widths cannot be ranked together: when the model's
    // width changed, the older vectors go and are embedded on the next refresh.
    if (!kept.empty() && !fresh->empty() && fresh->front().size() != kept.front().vec.size()) {
      log::warn(kTarget, fmt::format("model {} now gives {}-wide vectors, the store held {}-wide ones — dropping {} "
                                     "older vector(s)",
                                     model, fresh->front().size(), kept.front().vec.size(), kept.size()));
      // With 10 kept vectors of width 384 and 2 fresh ones of width 768, this run saves 2, and the
      // next refresh finds the other 10 chunks without a stored vector.
      kept.clear();
    }
    for (std::size_t p = 0; p < pending.size(); ++p) {
      const Chunk& chunk = chunks[pending[p].position];
      kept.push_back(entry_for(chunk, pending[p].body_hash, pending[p].position, std::move((*fresh)[p])));
    }
    VectorStore built = saved(std::move(store), model, std::move(kept), project_root);
    log::info(kTarget, fmt::format("vector store built: {} vectors", built.vectors.size()));
    return built;
  }
  // Reached after a failed embedding or a count mismatch. The pending chunks are absent from what
  // is saved, so the next refresh tries them again.
  if (kept.empty()) return std::nullopt;
  return saved(std::move(store), model, std::move(kept), project_root);
}

}  // namespace tolvar::knowledge
