#pragma once

// The loaded local embedding model and how it is loaded and shared. Callers
// outside this folder use local_model.hpp; this header serves the encoder
// pass and the tests.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/embed/bert_encoder.hpp"
#include "knowledge/embed/embed_control.hpp"
#include "knowledge/embed/tokenizer.hpp"

namespace tolvar::knowledge::embed {

// Where the local model logs its warnings and failures.
inline constexpr std::string_view kLocalEmbedLogTarget = "tolvar_knowledge::local_embed";

// Built once, then only read: one instance serves any number of threads.
struct LocalEmbedder {
  BertEncoder model;
  Tokenizer tokenizer;
  std::uint32_t max_len = 512;  // tokens kept per text, at least 1
};

// Loads the model of `dir` (config.json, model.safetensors, tokenizer.json).
// Throws tolvar::Error with the failing step's message: an unreadable file,
// a configuration the strict reader refuses, damaged weights, tensors that do
// not match the configuration, a tokenizer that cannot be built or that can
// produce ids beyond the model's vocabulary.
LocalEmbedder load_local_model(const std::filesystem::path& dir);

// The model of `dir` from the process cache, loading it (without holding the
// cache lock) on a miss. Directories are compared as paths: "a/b", "a/b/" and
// "a/./b" are one entry. A failed load is not remembered. Throws as
// `load_local_model`.
std::shared_ptr<const LocalEmbedder> shared_local_model(const std::filesystem::path& dir);

// One vector per text of `dir`'s model, a failed text as a row of zeros as
// wide as the others. Throws tolvar::Error when the model cannot be loaded,
// no text gave a vector (also for an empty list) or `control.stop` was
// requested before the texts were done.
std::vector<std::vector<float>> embed_inner(const std::filesystem::path& dir, const std::vector<std::string>& texts,
                                            bool is_query, const EmbedControl& control = {});

}  // namespace tolvar::knowledge::embed
