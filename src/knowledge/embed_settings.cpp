/*
 * Works out the embedding settings from environment variables, a local model's configuration and
 * built-in defaults. Variables are read on each call, except that the model name is fixed at its
 * first use, and the vector width falls back on that fixed name. A setting that is missing or
 * unusable leads to the next source or to none, not to an error. The snippet cut at the end is
 * independent of the rest.
 */
#include "knowledge/embed_settings.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/env.hpp"
#include "core/json/codec.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "knowledge/embed/local_model.hpp"

namespace tolvar::knowledge {
namespace {

// The one member of a local model's configuration read here.
struct HiddenSize {
  std::uint64_t hidden_size = 0;

  static constexpr std::string_view json_name = "HiddenSize";
  static constexpr auto json_fields() {
    // Being required, a missing member is an error that `hidden_size_of_config` turns into none,
    // instead of leaving a width of 0.
    return std::make_tuple(json::field("hidden_size", &HiddenSize::hidden_size, json::kRequired));
  }
};

bool is_unset_or_blank(const std::optional<std::string>& value) { return !value || text::trim(*value).empty(); }

// Each failure gives none, so `active_dim` moves on to the model name.
std::optional<std::uint64_t> local_model_width() {
  if (!embed::local_embed_model_ready()) return std::nullopt;
  const auto dir = embed::local_embed_model_dir();
  if (!dir) return std::nullopt;
  const files::RegularFileRead read = files::read_regular_file(*dir / "config.json", files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return std::nullopt;
  return hidden_size_of_config(read.bytes);
}

}  // namespace

std::uint64_t model_width(std::string_view model_name) noexcept {
  static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 4> kWidths{{
      {"text-embedding-3-small", 1536},
      {"text-embedding-3-large", 3072},
      {"text-embedding-ada-002", 1536},
      {"text-embedding-2", 1536},
  }};
  for (const auto& [name, width] : kWidths)
    if (name == model_name) return width;
  return kDefaultEmbedDim;
}

std::optional<std::uint64_t> hidden_size_of_config(std::string_view config_json) {
  try {
    return json::read_document<HiddenSize>(config_json).hidden_size;
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
}

std::uint64_t active_dim() {
  if (const auto raw = env::get("TOLVAR_EMBED_DIM")) {
    // Zero or unparsable text is passed over rather than reported: with "0" here and a ready local
    // model whose `hidden_size` is 384, the width is 384.
    if (const auto dim = env::parse_u64(*raw); dim && *dim != 0) return *dim;
  }
  if (const auto width = local_model_width(); width && *width != 0) return *width;
  return model_width(embed_model_name());
}

std::string configured_embed_model_name() {
  const auto value = env::get("TOLVAR_EMBED_MODEL");
  if (is_unset_or_blank(value)) return std::string(kDefaultEmbedModel);
  return *value;
}

const std::string& embed_model_name() {
  // Initialised once, even with several threads calling, so later changes to the variable have no
  // effect and the returned reference stays valid.
  static const std::string name = configured_embed_model_name();
  return name;
}

bool embeddings_available() {
  if (embed::local_embed_model_ready()) return true;
  // True does not promise a remote key: with only OPENAI_API_KEY set, `cloud_embed_key` still
  // gives none.
  return !is_unset_or_blank(env::get("OPENAI_EMBED_KEY")) || !is_unset_or_blank(env::get("OPENAI_API_KEY"));
}

std::optional<std::string> cloud_embed_key() {
  const auto allow = env::get("TOLVAR_ALLOW_CLOUD_EMBED");
  if (is_unset_or_blank(allow)) return std::nullopt;
  const std::string word = text::to_lower_ascii(text::trim(*allow));
  // Consent must be explicit: any other word, such as "enabled", counts as no.
  if (word != "1" && word != "on" && word != "yes" && word != "true") return std::nullopt;
  const auto key = env::get("OPENAI_EMBED_KEY");
  if (is_unset_or_blank(key)) return std::nullopt;
  return std::string(text::trim(*key));
}

std::string embed_base_url() {
  if (auto base = env::get("OPENAI_EMBED_BASE")) return std::move(*base);
  return std::string(kDefaultEmbedBaseUrl);
}

std::string truncate_snippet(std::string_view text, std::size_t max_chars) {
  // `trimmed` points into `text`, so the distance between the two starts is the amount of leading
  // white space. An all-blank text is handled apart, so no distance is taken from an empty view.
  const std::string_view trimmed = text::trim(text);
  // Only the leading white space goes; the trailing stays part of the snippet.
  const std::string_view rest =
      trimmed.empty() ? std::string_view{} : text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
  if (text::char_count(rest) <= max_chars) return std::string(rest);
  // One character is given up for the ellipsis: "abcdefg" cut to 5 becomes "abcd…". Raising the
  // limit to 2 first keeps the unsigned subtraction from wrapping at 0; limits of 0 and 1 both
  // give "a…".
  std::string cut(text::truncate_chars(rest, std::max<std::size_t>(max_chars, 2) - 1));
  cut += "\u2026";
  return cut;
}

}  // namespace tolvar::knowledge
