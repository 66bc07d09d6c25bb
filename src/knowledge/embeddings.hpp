#pragma once

// The two ways the rest of the program gets embeddings: one query text, or a
// list of chunk texts. Each prefers the local model and turns to the remote
// service only when the local model is absent or fails and the user opted in
// to remote embeddings. Every failure gives none, and retrieval then ranks by
// keywords alone; nothing here logs beyond what the sources log themselves.
//
// Both run on the caller's thread (the local model's texts on a pool of
// its own); the stop token ends a remote request or its back-off wait, or the
// local model's batch between texts, and the call then gives none.

#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge {

// The embedding of a search query, in the space of the stored vectors.
std::optional<std::vector<float>> embed_query(std::string_view text, std::stop_token stop = {});

// Told how many texts of a batch the local model has embedded so far.
using EmbedProgress = std::function<void(std::size_t done)>;

// One vector per text, in order; all or nothing. An empty list gives an empty
// list when a source is usable. The local model runs the texts on all cores.
std::optional<std::vector<std::vector<float>>> embed_batch(const std::vector<std::string>& texts,
                                                           std::stop_token stop = {},
                                                           const EmbedProgress& progress = {});

// What makes the vectors `embed_batch` gives now, as text that changes
// whenever they would: for the local model the digests of its three files,
// for the remote service its address and model name. None when no source is
// usable. It may hold the service's address: keep only a digest of it.
// The local model's weights are digested once per process and file version.
std::optional<std::string> embedding_source_identity();

// A short label for stored vectors: the model name and a digest of
// `identity`.
std::string embedding_source_label(std::string_view identity);

}  // namespace tolvar::knowledge
