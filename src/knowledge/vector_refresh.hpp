#pragma once

// Brings the project's vector store (`.tolvar/kb-index/vectors.bin`) up to
// date with the chunks of a keyword index, embedding only what changed: a
// chunk keeps its stored vector while its path, section and body hash match,
// wherever it moved. A store made by another model is dropped and everything
// is embedded anew; a store whose width differs from the configured one is
// kept (the model decides the width), which is said once per process, and
// only a model that starts giving another width replaces the older vectors. Fail-open: a failed embedding
// keeps the reusable vectors, and retrieval leans on keyword ranking.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "knowledge/index_records.hpp"
#include "knowledge/vector_store.hpp"

namespace tolvar::knowledge {

// Embeds a list of passage texts, one vector per text or none.
using BatchEmbedder = std::function<std::optional<std::vector<std::vector<float>>>(const std::vector<std::string>&)>;

// Told, while the chunks that changed are embedded, how many of them are done
// and how many there are.
using RefreshProgress = std::function<void(std::size_t done, std::size_t total)>;

// The store as saved, or none (no embedding source, an index without chunks,
// or nothing to keep after a failed embedding; the file is then untouched).
// The local model embeds the chunks on all cores. A stop requested before the
// embedding is done gives none and writes nothing. Logs its progress under
// `tolvar_knowledge::index`.
std::optional<VectorStore> refresh_vector_store(const std::filesystem::path& project_root, const Bm25Index& index,
                                                std::stop_token stop = {}, const RefreshProgress& progress = {});

// The same with the embedding source given (the one above uses `embed_batch`).
std::optional<VectorStore> refresh_vector_store(const std::filesystem::path& project_root, const Bm25Index& index,
                                                const BatchEmbedder& embed, std::stop_token stop = {});

// The same over a list of chunks of the caller's choosing, the store
// labelled `model`; no check that a source is usable.
std::optional<VectorStore> refresh_vector_store(const std::filesystem::path& project_root,
                                                const std::vector<Chunk>& chunks, const std::string& model,
                                                const BatchEmbedder& embed, std::stop_token stop = {});

// What a chunk is embedded as: its title, section and body on three lines.
std::string chunk_embedding_text(const Chunk& chunk);

}  // namespace tolvar::knowledge
