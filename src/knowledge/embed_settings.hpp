#pragma once

// The embedding settings that come from the environment: the width of the
// vectors, the model name, whether any embedding source is usable, and the
// key and base address handed to the remote embeddings client. Also the cut
// of a retrieved chunk body for quoting in a prompt.
//
// The remote key is a secret: nothing here logs it or any other value read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::knowledge {

inline constexpr std::string_view kDefaultEmbedModel = "text-embedding-3-small";
// The remote embeddings service's base address (scheme and host only); the
// client appends its request path.
inline constexpr std::string_view kDefaultEmbedBaseUrl = "https://api.openai.com";
// The width of a model that the width table does not know.
inline constexpr std::uint64_t kDefaultEmbedDim = 1536;

// The width of a known model by exact, case-sensitive name; 1536 otherwise.
std::uint64_t model_width(std::string_view model_name) noexcept;

// `hidden_size` of a local model's `config.json` (an object, or a one-element
// array); none when it is missing, given twice, not an unsigned integer, or
// when anything but white space follows the document.
std::optional<std::uint64_t> hidden_size_of_config(std::string_view config_json);

// The width in force, at least 1: TOLVAR_EMBED_DIM when it is a non-zero
// unsigned decimal ("+" allowed, nothing else); else a ready local model's
// non-zero `hidden_size`; else the width of `embed_model_name`. Read afresh
// on every call.
std::uint64_t active_dim();

// TOLVAR_EMBED_MODEL exactly as set (spaces kept) when it is not blank, else
// the default model; read now.
std::string configured_embed_model_name();

// `configured_embed_model_name` as it was at the first call of the process.
const std::string& embed_model_name();

// True when the local model is ready, or OPENAI_EMBED_KEY or OPENAI_API_KEY
// is not blank. The remote switch is not consulted.
bool embeddings_available();

// OPENAI_EMBED_KEY, trimmed, when it is not blank and TOLVAR_ALLOW_CLOUD_EMBED
// (trimmed, ASCII lower-cased) is "1", "on", "yes" or "true"; else none.
std::optional<std::string> cloud_embed_key();

// OPENAI_EMBED_BASE exactly as set, even empty; else `kDefaultEmbedBaseUrl`.
std::string embed_base_url();

// `text` without its leading white space, cut to `max_chars` characters:
// a longer text keeps its first max(max_chars − 1, 1) characters and "…".
std::string truncate_snippet(std::string_view text, std::size_t max_chars);

}  // namespace tolvar::knowledge
