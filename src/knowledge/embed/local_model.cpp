/*
 * Finds the local model directory, judges cheaply whether its files look usable, loads the model
 * and embeds texts with it. embed_texts is the outer entry: it finds the directory and calls
 * embed_inner, which takes the model from a process-wide cache, runs the encoder pass and fills
 * failed rows. Inner steps report failure by throwing, and embed_texts turns that into an empty
 * result. The readiness check is separate and loads nothing. Shared state is the mutex-guarded
 * cache and a flag that limits the corruption warning to one.
 */
#include "knowledge/embed/local_model.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/env.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "core/regular_file.hpp"
#include "knowledge/embed/encoder_pass.hpp"
#include "knowledge/embed/local_embedder.hpp"
#include "knowledge/embed/mapped_file.hpp"

namespace tolvar::knowledge::embed {
namespace fs = std::filesystem;

namespace {

// A weights file below 1 MiB (1,048,576 bytes) is taken as incomplete without being opened.
constexpr std::uintmax_t kMinWeightsBytes = 1024 * 1024;

// The error_code overload makes a failed lookup, such as a denied parent directory, answer false
// instead of throwing.
bool directory_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool regular_file_exists(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// One read of at most `size` bytes from the start of the file.
std::optional<std::string> read_prefix(const fs::path& path, std::size_t size) {
  // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string buffer(size, '\0');
  ssize_t got;
  do {
    // A signal can interrupt the read before any byte arrives; that is no failure, so it is
    // repeated.
    got = ::read(fd, buffer.data(), size);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got < 0) return std::nullopt;
  // A file shorter than `size` gives a shorter string, which callers must allow for.
  buffer.resize(static_cast<std::size_t>(got));
  return buffer;
}

// Judges by the first character that is not white space within the first 16 bytes: a line break
// followed by "{" passes, "[1]" fails, and so do 16 blanks. The rest of the file is not parsed.
bool looks_like_json_object(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size == 0) return false;
  const auto head = read_prefix(path, 16);
  if (!head) return false;
  for (const char c : *head) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
    return c == '{';
  }
  return false;
}

// A safetensors file starts with the length of its JSON header as 8 little-endian bytes. The test
// is that this length is not zero and that the header it announces fits in the file, which catches
// a download cut short inside the header but not damaged tensor data.
bool weights_look_sound(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec || size < kMinWeightsBytes) return false;
  // Reading the file's first 8 bytes in one go; a shorter read (end of file) fails.
  const auto head = read_prefix(path, 8);
  if (!head || head->size() != 8) return false;
  std::uint64_t header_len = 0;
  // Runs from the last byte to the first, so the first ends up lowest: bytes 10 02 followed by six
  // 00 (hex) give 2, then 2 * 256 + 16 = 528.
  for (int i = 7; i >= 0; --i) header_len = (header_len << 8) | static_cast<unsigned char>((*head)[i]);
  if (header_len == 0) return false;
  // Without this test a huge length would wrap around in the sum below and pass as a small one.
  if (header_len > std::numeric_limits<std::uint64_t>::max() - 8) return false;
  return header_len + 8 <= size;
}

// Shared by all threads of the process and never reset, so a second broken directory is not warned
// about.
std::atomic<bool>& readiness_warned() {
  static std::atomic<bool> warned{false};
  return warned;
}

// Turns the reader's outcomes into an Error that names the path, so a failed load tells which of
// the model files was at fault.
std::string read_model_file(const fs::path& path) {
  auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome == files::ReadOutcome::Read) return std::move(read.bytes);
  if (read.outcome == files::ReadOutcome::NotRegular) throw Error(fmt::format("{}: not a regular file", path.string()));
  throw Error(fmt::format("{}: {}", path.string(), std::error_code(read.error, std::system_category()).message()));
}

// The cache key: the directory as a path, so "a/b", "a/b/" and "a/./b" meet.
std::string cache_key(const fs::path& dir) {
  // Works on the text of the path alone: links are not resolved, so a link and its target get
  // separate entries.
  fs::path normal = dir.lexically_normal();
  // A trailing slash leaves an empty file name, and the parent of "a/b/" is "a/b". The root "/"
  // has no relative part and stays as it is.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal.string();
}

// Maps a directory key to its loaded model. Nothing is evicted, so a model stays in memory until
// its entry is replaced or the process ends.
class ModelCache {
 public:
  std::shared_ptr<const LocalEmbedder> find(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto it = models_.find(key);
    // The pointer is copied under the lock, so the caller's model stays alive even if store
    // replaces the entry.
    return it == models_.end() ? nullptr : it->second;
  }
  void store(const std::string& key, std::shared_ptr<const LocalEmbedder> model) {
    const std::lock_guard lock(mutex_);
    models_.insert_or_assign(key, std::move(model));
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const LocalEmbedder>> models_;
};

ModelCache& model_cache() {
  static ModelCache cache;
  return cache;
}

}  // namespace

std::optional<fs::path> local_embed_model_dir() {
  if (const auto dir = env::get("TOLVAR_EMBED_MODEL_DIR"); dir && !dir->empty() && directory_exists(*dir))
    return fs::path(*dir);
  std::optional<std::string> home = env::get("HOME");
  if (!home) home = env::get("USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  fs::path dir = fs::path(*home) / ".tolvar" / "embed-model";
  if (!directory_exists(dir)) return std::nullopt;
  return dir;
}

// Checks presence first, then content. True is no promise that the model loads: load_local_model
// parses the files in full and may still throw.
bool local_embed_model_ready() {
  const auto dir = local_embed_model_dir();
  if (!dir) return false;
  const fs::path config = *dir / "config.json";
  const fs::path tokenizer = *dir / "tokenizer.json";
  const fs::path weights = *dir / "model.safetensors";
  // A file that is not there at all is a model never installed: no warning.
  if (!regular_file_exists(config) || !regular_file_exists(tokenizer) || !regular_file_exists(weights)) return false;
  if (looks_like_json_object(config) && looks_like_json_object(tokenizer) && weights_look_sound(weights)) return true;
  // exchange returns the old value, so of several threads arriving together just one sees false
  // and logs.
  if (!readiness_warned().exchange(true))
    log::warn(kLocalEmbedLogTarget,
              fmt::format("local embed model cache at {} looks corrupt/incomplete; using BM25 (the npm "
                          "wrapper re-downloads it on the next launch)",
                          dir->string()));
  return false;
}

LocalEmbedder load_local_model(const fs::path& dir) {
  const std::string config_text = read_model_file(dir / "config.json");
  const BertConfig config = parse_bert_config(config_text);
  std::optional<BertEncoder> encoder;
  {
    // The weights are mapped, not read into a buffer: 32-bit tensors are
    // copied once, straight from the mapping into the encoder. The mapping
    // and the widened tensors are released once the encoder is built.
    const MappedFile weights(dir / "model.safetensors");
    // Parsed in place, so the mapping must outlive the tensors; declared after it, they are
    // destroyed first.
    const TensorMap tensors = parse_safetensors_in_place(weights.bytes());
    encoder.emplace(BertEncoder::build(config, tensors));
  }
  Tokenizer tokenizer = Tokenizer::from_json(read_model_file(dir / "tokenizer.json"));
  // Ids count from 0, so an id equal to the vocabulary size is already out of range: with 100
  // entries, 99 passes and 100 throws.
  if (tokenizer.max_token_id() >= encoder->vocab_size())
    throw Error(fmt::format("the tokenizer can produce token id {}, beyond the model's vocabulary of {}",
                            tokenizer.max_token_id(), encoder->vocab_size()));
  const std::uint32_t max_len = read_max_len(config_text);
  return LocalEmbedder{std::move(*encoder), std::move(tokenizer), max_len};
}

std::shared_ptr<const LocalEmbedder> shared_local_model(const fs::path& dir) {
  const std::string key = cache_key(dir);
  if (auto cached = model_cache().find(key)) return cached;
  // Loading takes seconds: it runs without the lock, so two first callers may
  // both load; the later insert wins and each goes on with its own model.
  auto loaded = std::make_shared<const LocalEmbedder>(load_local_model(dir));
  model_cache().store(key, loaded);
  return loaded;
}

std::vector<std::vector<float>> embed_inner(const fs::path& dir, const std::vector<std::string>& texts, bool is_query,
                                            const EmbedControl& control) {
  std::shared_ptr<const LocalEmbedder> model = shared_local_model(dir);
  // The trailing space matters, as embed_one joins prefix and text directly: "query: " and "cat"
  // give "query: cat".
  const std::string_view prefix = is_query ? "query: " : "passage: ";
  auto entries = embed_each(*model, prefix, texts, control);
  // Drops this call's hold on the model; the cache normally keeps its own.
  model.reset();
  // Skipped texts are no failures to zero-fill: a stopped batch gives nothing.
  if (control.stop.stop_requested()) throw Error("local embed stopped before every text was done");
  auto rows = fill_failed_rows(std::move(entries));
  if (!rows) throw Error("local embed produced no usable vectors (every text failed)");
  return std::move(*rows);
}

// A stop, a failed load and a batch without vectors all arrive here as exceptions and end as none,
// so callers have one case to handle.
std::optional<std::vector<std::vector<float>>> embed_texts(const std::vector<std::string>& texts, bool is_query,
                                                           const EmbedControl& control) {
  const auto dir = local_embed_model_dir();
  if (!dir) return std::nullopt;
  try {
    return embed_inner(*dir, texts, is_query, control);
  } catch (const std::exception& e) {
    log::debug(kLocalEmbedLogTarget, fmt::format("local embed failed, falling back: {}", e.what()));
    return std::nullopt;
  }
}

}  // namespace tolvar::knowledge::embed
