#include "knowledge/embeddings.hpp"

#include <utility>

#include "knowledge/embed/local_model.hpp"
#include "knowledge/embed/remote_client.hpp"
#include "knowledge/embed_settings.hpp"

namespace tolvar::knowledge {

std::optional<std::vector<float>> embed_query(std::string_view text, std::stop_token stop) {
  if (embed::local_embed_model_ready()) {
    auto vectors = embed::embed_texts({std::string(text)}, true);
    if (vectors && vectors->size() == 1) return std::move(vectors->front());
  }
  const std::optional<std::string> key = cloud_embed_key();
  if (!key) return std::nullopt;
  return embed::embed_remote_query(text, *key, embed::RemoteCall{.stop = stop});
}

std::optional<std::vector<std::vector<float>>> embed_batch(const std::vector<std::string>& texts,
                                                           std::stop_token stop, const EmbedProgress& progress) {
  if (embed::local_embed_model_ready()) {
    if (texts.empty()) return std::vector<std::vector<float>>{};
    auto vectors = embed::embed_texts(texts, false, embed::EmbedControl{.stop = stop, .on_progress = progress});
    if (vectors && vectors->size() == texts.size()) return vectors;
    // A stopped batch is not a failure of the local model to fall back from.
    if (stop.stop_requested()) return std::nullopt;
  }
  const std::optional<std::string> key = cloud_embed_key();
  if (!key) return std::nullopt;
  return embed::embed_remote_batch(texts, *key, embed::RemoteCall{.stop = stop});
}

}  // namespace tolvar::knowledge
