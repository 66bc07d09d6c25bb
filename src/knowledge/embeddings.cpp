#include "knowledge/embeddings.hpp"

#include <system_error>

#include "core/env.hpp"
#include "core/paths.hpp"

namespace tolvar::knowledge {
namespace fs = std::filesystem;

std::optional<fs::path> embed_model_dir() {
  if (const auto dir = env::get("TOLVAR_EMBED_MODEL_DIR"); dir && !dir->empty()) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(*dir, ec);
    if (!ec && fs::is_directory(status)) return fs::path(*dir);
  }
  if (const auto home = paths::home_dir()) return *home / ".tolvar" / "embed-model";
  return std::nullopt;
}

bool local_embed_model_ready() { return false; }

std::optional<std::vector<std::vector<float>>> embed_texts(const std::vector<std::string>& /*texts*/,
                                                           bool /*query_form*/) {
  return std::nullopt;
}

std::optional<std::vector<float>> embed_query(std::string_view query) {
  auto vectors = embed_texts({std::string(query)}, true);
  if (!vectors || vectors->size() != 1) return std::nullopt;
  return std::move(vectors->front());
}

}  // namespace tolvar::knowledge
