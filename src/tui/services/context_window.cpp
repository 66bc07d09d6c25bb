/*
 * Finds the context size of a model in the loaded OpenCode documents. The public lookups settle
 * the model name and hand it to first_context, which asks the documents in turn; within one,
 * opencode_model_context splits off the provider and provider_model_context matches the rest
 * against that provider's models. A missing or wrongly shaped piece at any level gives nothing
 * rather than an error, so the search moves on to the next candidate. The JSON pointers passed
 * between the helpers point into those documents and must not outlive them.
 */
#include "tui/services/context_window.hpp"

#include <string>
#include <vector>

#include "core/env.hpp"
#include "core/text.hpp"
#include "tui/services/base_model.hpp"
#include "tui/services/opencode_config.hpp"

namespace tolvar::tui {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOpenCode = "opencode";

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && text::to_lower_ascii(a) == text::to_lower_ascii(b);
}

// Null stands for both a missing key and a value that is not an object, so callers can probe any
// JSON value without checking its type first.
const nlohmann::json* member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::uint64_t> context_at(const nlohmann::json* value) {
  return value == nullptr ? std::nullopt : parse_context_number(*value);
}

// The nested forms win over the flat ones: `{"limit": {"context": 200000}, "context": 1000}` gives
// 200000. A size that cannot be parsed does not end the search, so the later keys are still tried.
std::optional<std::uint64_t> model_entry_context(const nlohmann::json& entry) {
  for (const char* outer : {"limit", "limits"}) {
    if (const nlohmann::json* limit = member(entry, outer))
      if (auto size = context_at(member(*limit, "context"))) return size;
  }
  for (const char* key : {"context", "context_window", "contextWindow"})
    if (auto size = context_at(member(entry, key))) return size;
  return std::nullopt;
}

// Variants may be an array of names, an array of objects with an `id`, or an object keyed by name.
// The comparison is exact, including case, even when the base name was matched without regard to
// it.
bool model_has_variant(const nlohmann::json& entry, std::string_view variant) {
  const nlohmann::json* variants = member(entry, "variants");
  if (variants == nullptr) return false;
  if (variants->is_array()) {
    for (const nlohmann::json& item : *variants) {
      if (item.is_string() && item.get_ref<const std::string&>() == variant) return true;
      const nlohmann::json* id = member(item, "id");
      if (id != nullptr && id->is_string() && id->get_ref<const std::string&>() == variant) return true;
    }
    return false;
  }
  return variants->is_object() && variants->contains(variant);
}

std::optional<std::uint64_t> provider_model_context(const nlohmann::json& provider, std::string_view model) {
  const nlohmann::json* models = member(provider, "models");
  if (models == nullptr || !models->is_object()) return std::nullopt;
  // An exact entry without a usable size does not settle the matter; the case-blind pass and the
  // variant split below still get their turn.
  if (const auto exact = models->find(model); exact != models->end())
    if (auto size = model_entry_context(*exact)) return size;
  for (const auto& [key, entry] : models->items())
    if (equals_ignore_ascii_case(key, model))
      if (auto size = model_entry_context(entry)) return size;

  // The last slash separates the variant, so "a/b/high" looks for an entry "a/b" that lists
  // "high". The size returned is the one of that entry, not one written under the variant.
  const std::size_t slash = model.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view base = model.substr(0, slash);
  const std::string_view variant = model.substr(slash + 1);
  const auto try_entry = [&](const nlohmann::json& entry) -> std::optional<std::uint64_t> {
    if (!model_has_variant(entry, variant)) return std::nullopt;
    return model_entry_context(entry);
  };
  // Two passes, so that an exact key wins over one that differs only in case and sorts earlier.
  for (const auto& [key, entry] : models->items())
    if (key == base)
      if (auto size = try_entry(entry)) return size;
  for (const auto& [key, entry] : models->items())
    if (equals_ignore_ascii_case(key, base))
      if (auto size = try_entry(entry)) return size;
  return std::nullopt;
}

std::optional<std::uint64_t> first_context(const std::vector<nlohmann::json>& configs, std::string_view model_id) {
  for (const nlohmann::json& config : configs)
    if (auto size = opencode_model_context(config, model_id)) return size;
  return std::nullopt;
}

}  // namespace

// Zero is a valid size here, distinct from no size. A number written as a float, such as 2e5,
// gives nothing, while the text "200,000" or "200_000" gives 200000. Separators are dropped
// wherever they stand, without a check of the grouping.
std::optional<std::uint64_t> parse_context_number(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // The JSON parser stores non-negative integers as unsigned, so a parsed number that gets here is
  // negative; the sign check keeps it from turning into a huge size in the cast.
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    return number < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(number));
  }
  if (!value.is_string()) return std::nullopt;
  std::string digits;
  for (char c : value.get_ref<const std::string&>())
    if (c != ',' && c != '_') digits.push_back(c);
  return env::parse_u64(digits);
}

std::optional<std::uint64_t> opencode_model_context(const nlohmann::json& config, std::string_view model_id) {
  if (!config.is_object()) return std::nullopt;
  std::optional<std::string_view> provider_id;
  std::string_view model = model_id;
  // The first slash ends the provider id, while provider_model_context splits at the last one:
  // "p/m/high" becomes provider "p" and model "m/high", then entry "m" with variant "high".
  if (const std::size_t slash = model_id.find('/'); slash != std::string_view::npos) {
    provider_id = model_id.substr(0, slash);
    model = model_id.substr(slash + 1);
  }
  const nlohmann::json* providers = member(config, "provider");
  // The plural key is read only when `provider` is absent; a `provider` that is not an object
  // gives nothing, even beside a valid `providers`.
  if (providers == nullptr) providers = member(config, "providers");
  if (providers == nullptr || !providers->is_object()) return std::nullopt;

  if (provider_id) {
    if (const auto named = providers->find(*provider_id); named != providers->end())
      if (auto size = provider_model_context(*named, model)) return size;
  }
  // The named provider is a preference, not a limit: if it is missing or declares no size, the
  // same model name under another provider can still answer.
  for (const auto& [key, provider] : providers->items())
    if (auto size = provider_model_context(provider, model)) return size;
  return std::nullopt;
}

std::optional<std::uint64_t> model_context_window(std::string_view backend, const fs::path& project_root,
                                                  const EnvReader& env) {
  if (backend != kOpenCode) return std::nullopt;
  const std::vector<nlohmann::json> configs = load_opencode_config(project_root, home_dir(env), env);
  for (const nlohmann::json& config : configs) {
    // The return ends the loop even when no size is found, so a model named by a later document is
    // not tried. The size itself may come from a different document than the name.
    if (const auto model = opencode_config_model(config)) return first_context(configs, *model);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> model_context_window(std::string_view backend, const fs::path& project_root) {
  return model_context_window(backend, project_root, process_env());
}

std::optional<std::uint64_t> reported_model_context_window(std::string_view backend, const fs::path& project_root,
                                                           std::string_view model_id, const EnvReader& env) {
  if (backend != kOpenCode) return std::nullopt;
  const std::string_view trimmed = text::trim(model_id);
  if (trimmed.empty()) return std::nullopt;
  return first_context(load_opencode_config(project_root, home_dir(env), env), trimmed);
}

std::optional<std::uint64_t> reported_model_context_window(std::string_view backend, const fs::path& project_root,
                                                           std::string_view model_id) {
  return reported_model_context_window(backend, project_root, model_id, process_env());
}

}  // namespace tolvar::tui
