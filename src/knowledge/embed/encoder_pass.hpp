#pragma once

// The per-text encoder pass of the local model: each text on its own, as a
// batch of one, so a text that fails costs only its own row. The texts of a
// list run side by side on a bounded pool of threads; each result lands in
// its text's place, so the output never depends on which thread ran what.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/embed/embed_control.hpp"
#include "knowledge/embed/local_embedder.hpp"

namespace tolvar::knowledge::embed {

// The unit-length embedding of `prefix` + `text`: tokenised with the start
// and end markers, cut to the model's `max_len` tokens (the start marker
// stays), encoded with all token types 0, mean-pooled over the attention mask
// and divided by its Euclidean norm. Throws tolvar::Error when the text cannot
// be tokenised or encoded, or when no token is unmasked or the pooled vector
// is zero (nothing to divide by).
std::vector<float> embed_one(const LocalEmbedder& model, std::string_view prefix, std::string_view text);

// `embed_one` over every text: one entry per text in input order, none for a
// text that failed (logged at debug level with its index) or was skipped
// after a stop. Throws only what `on_progress` throws.
std::vector<std::optional<std::vector<float>>> embed_each(const LocalEmbedder& model, std::string_view prefix,
                                                          const std::vector<std::string>& texts,
                                                          const EmbedControl& control = {});

// The rows of a batch: every absent entry becomes zeros as wide as the first
// vector. None when no entry holds a vector (also for no entries).
std::optional<std::vector<std::vector<float>>> fill_failed_rows(std::vector<std::optional<std::vector<float>>> entries);

}  // namespace tolvar::knowledge::embed
