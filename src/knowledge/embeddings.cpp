#include "knowledge/embeddings.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "core/paths.hpp"
#include "knowledge/embed/local_model.hpp"
#include "knowledge/embed/remote_client.hpp"
#include "knowledge/embed_settings.hpp"
#include "knowledge/file_digest_cache.hpp"
#include "knowledge/file_stamp.hpp"
#include "platform/sha256.hpp"

namespace tolvar::knowledge {
namespace {

namespace fs = std::filesystem;

// The user's table of model-file digests, so a new process does not read the
// weights again; without a home the file is read each time.
std::optional<std::string> digest_across_runs(const fs::path& file) {
  const std::optional<fs::path> home = paths::home_dir();
  if (!home || !home->is_absolute()) return platform::sha256_file_hex(file);
  return cached_file_digest(file, *home / ".tolvar" / "kb-index" / "model-digests.tsv");
}

// A file's digest, remembered for as long as its size, time and inode stay:
// the weights are hundreds of megabytes and every retrieval asks.
class ModelFileDigests {
 public:
  std::optional<std::string> of(const fs::path& file) {
    const std::optional<FileStamp> stamp = file_stamp(file);
    if (!stamp) return std::nullopt;
    const std::string key = file.string();
    {
      const std::lock_guard lock(mutex_);
      if (const auto hit = known_.find(key); hit != known_.end() && hit->second.first == *stamp)
        return hit->second.second;
    }
    std::optional<std::string> digest = digest_across_runs(file);
    if (!digest) return std::nullopt;
    const std::lock_guard lock(mutex_);
    known_.insert_or_assign(key, std::make_pair(*stamp, *digest));
    return digest;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<FileStamp, std::string>> known_;
};

ModelFileDigests& model_file_digests() {
  // Never destroyed: a run the UI was closed over may still ask at exit.
  static ModelFileDigests& digests = *new ModelFileDigests;
  return digests;
}

std::optional<std::string> local_model_identity() {
  const std::optional<fs::path> dir = embed::local_embed_model_dir();
  if (!dir) return std::nullopt;
  std::string identity = "local";
  for (const char* name : {"config.json", "tokenizer.json", "model.safetensors"}) {
    const std::optional<std::string> digest = model_file_digests().of(*dir / name);
    if (!digest) return std::nullopt;
    identity += '\n';
    identity += *digest;
  }
  return identity;
}

}  // namespace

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

std::optional<std::string> embedding_source_identity() {
  // The same choice `embed_batch` makes: the local model when it is ready.
  if (embed::local_embed_model_ready()) {
    if (std::optional<std::string> local = local_model_identity()) return local;
    return std::nullopt;
  }
  if (!cloud_embed_key()) return std::nullopt;
  return fmt::format("remote\n{}\n{}", embed_base_url(), embed_model_name());
}

std::string embedding_source_label(std::string_view identity) {
  const std::string_view name = identity.starts_with("local\n") ? std::string_view("local") : embed_model_name();
  return fmt::format("{}@{}", name, platform::sha256_hex(identity).substr(0, 16));
}

}  // namespace tolvar::knowledge
