#pragma once

// Embeddings of texts for the vector side of retrieval. This build carries no
// local model and makes no remote calls: no model is ever ready and no text
// is embedded, so every caller goes on with keyword ranking alone.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::knowledge {

// Where the local model would live: TOLVAR_EMBED_MODEL_DIR when it is set,
// not empty, and an existing directory that is not a symbolic link; else
// `.tolvar/embed-model` under the home directory; none without a home.
std::optional<std::filesystem::path> embed_model_dir();

// Whether the local model is present and sound. Always false in this build.
bool local_embed_model_ready();

// One vector per text, in the query form ("query: " prefix) or the passage
// form ("passage: "); none when no text could be embedded, which in this
// build is always.
std::optional<std::vector<std::vector<float>>> embed_texts(const std::vector<std::string>& texts, bool query_form);

// The embedding of a retrieval query, in the space of the stored vectors;
// none when it cannot be made.
std::optional<std::vector<float>> embed_query(std::string_view query);

}  // namespace tolvar::knowledge
