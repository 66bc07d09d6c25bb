#pragma once

// The local text-embedding model: a BERT-style encoder whose three files
// (`config.json`, `tokenizer.json`, `model.safetensors`) an installer outside
// the program places in the model directory. It runs on the processor with no
// network, is loaded once per process and shared read-only between threads.
// Every failure gives no vectors, and callers fall back to keyword ranking.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "knowledge/embed/embed_control.hpp"

namespace tolvar::knowledge::embed {

// TOLVAR_EMBED_MODEL_DIR when it is set, not empty and an existing directory
// (links followed); else `.tolvar/embed-model` under HOME (USERPROFILE when
// HOME is unset) when that directory exists; none otherwise, and none for an
// empty HOME. Read afresh on every call.
std::optional<std::filesystem::path> local_embed_model_dir();

// Whether the three model files are present and look sound, reading at most
// 40 bytes of them. The first failed soundness test of the process logs one
// warning; a model that was never installed logs nothing.
bool local_embed_model_ready();

// One unit vector per text, in input order, with the query prefix ("query: ")
// or the passage prefix ("passage: "); a text that fails gets a row of zeros.
// None when there is no model directory, the model cannot be loaded, or no
// text gave a vector (also for an empty list), and none once `control.stop`
// was requested. The texts run on `control.workers` threads (all cores by
// default); synchronous, and slow on a first load: run it on a worker thread.
std::optional<std::vector<std::vector<float>>> embed_texts(const std::vector<std::string>& texts, bool is_query,
                                                           const EmbedControl& control = {});

}  // namespace tolvar::knowledge::embed
