/*
 * Turns texts into unit vectors with the local model and keeps a batch aligned with its input.
 * embed_one handles a single text; embed_each runs it on several threads and turns a thrown
 * failure into an empty entry; fill_failed_rows then puts zeros in the empty places. The threads
 * share the read-only model, a result list in which each writes only its own slot, and a progress
 * count under a mutex.
 */
#include "knowledge/embed/encoder_pass.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/log.hpp"
#include "platform/parallel_for.hpp"

namespace tolvar::knowledge::embed {

std::vector<float> embed_one(const LocalEmbedder& model, std::string_view prefix, std::string_view text) {
  std::string input;
  input.reserve(prefix.size() + text.size());
  input.append(prefix).append(text);
  const Encoding encoding = model.tokenizer.encode(input, true);
  if (encoding.attention_mask.size() != encoding.ids.size())
    throw Error("tokenizer gave an attention mask of another length than its ids");

  // Ids and mask are cut to the same n, so mask[r] belongs to row r below: with max_len 512, 600
  // ids become 512 and 20 stay 20.
  const std::size_t n = std::min<std::size_t>(model.max_len, encoding.ids.size());
  const std::span<const std::uint32_t> ids(encoding.ids.data(), n);
  const std::span<const std::uint32_t> mask(encoding.attention_mask.data(), n);
  const std::vector<std::uint32_t> type_ids(n, 0);
  const HiddenStates states = model.model.forward(ids, type_ids, mask);

  // Mean over the unmasked tokens, accumulated in float as the model computes.
  std::vector<float> pooled(states.cols, 0.0f);
  // With mask 1, 1, 0 and rows (1, 2), (3, 4), (9, 9) the sum is (4, 6) and count is 2, so the
  // mean is (2, 3).
  float count = 0.0f;
  for (std::size_t r = 0; r < states.rows; ++r) {
    const auto weight = static_cast<float>(mask[r]);
    count += weight;
    if (weight == 0.0f) continue;
    const float* row = states.values.data() + r * states.cols;
    for (std::size_t c = 0; c < states.cols; ++c) pooled[c] += row[c] * weight;
  }
  if (count == 0.0f) throw Error("no unmasked token to pool");
  for (float& v : pooled) v /= count;

  float squares = 0.0f;
  for (float v : pooled) squares += v * v;
  const float norm = std::sqrt(squares);
  // A NaN or infinity in a component carries through to the norm, so this test keeps those out of
  // the result too.
  if (norm == 0.0f || !std::isfinite(norm)) throw Error("the pooled vector has no length to normalise by");
  for (float& v : pooled) v /= norm;
  return pooled;
}

std::vector<std::optional<std::vector<float>>> embed_each(const LocalEmbedder& model, std::string_view prefix,
                                                          const std::vector<std::string>& texts,
                                                          const EmbedControl& control) {
  // Sized before the threads start, so slots never move and each can be written without a lock.
  std::vector<std::optional<std::vector<float>>> out(texts.size());
  if (texts.empty()) return out;
  const std::size_t workers =
      control.workers == 0 ? platform::worker_count(texts.size()) : std::min(control.workers, texts.size());
  std::mutex progress_mutex;
  std::size_t done = 0;
  platform::parallel_for(texts.size(), workers, [&](std::size_t i) {
    if (control.stop.stop_requested()) return;
    try {
      out[i].emplace(embed_one(model, prefix, texts[i]));
    } catch (const std::exception& e) {
      log::debug(kLocalEmbedLogTarget,
                 fmt::format("local embed: text {} failed ({}); zero-filling to keep the batch", i, e.what()));
    }
    // Counting and reporting under one lock keeps the reported numbers in order. A failed text
    // counts as done, a skipped one does not; a slow callback holds up the other workers here.
    const std::lock_guard lock(progress_mutex);
    ++done;
    if (control.on_progress) control.on_progress(done);
  });
  return out;
}

std::optional<std::vector<std::vector<float>>> fill_failed_rows(std::vector<std::optional<std::vector<float>>> entries) {
  const auto first = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.has_value(); });
  if (first == entries.end()) return std::nullopt;
  // Read before the loop below moves the vectors out.
  const std::size_t width = (*first)->size();
  std::vector<std::vector<float>> rows;
  rows.reserve(entries.size());
  for (auto& entry : entries) rows.push_back(entry ? std::move(*entry) : std::vector<float>(width, 0.0f));
  return rows;
}

}  // namespace tolvar::knowledge::embed
