/*
 * Lists candidate files in order of precedence, parses those that can be read, and separately
 * picks a model name out of one parsed document. Variables come only through the reader passed in,
 * while the directory walk looks at the real file system. A document that names no model gives
 * nothing, so a caller can go on to the next one in the list.
 */
#include "tui/services/opencode_config.hpp"

#include <string_view>
#include <system_error>

#include "core/text.hpp"
#include "core/regular_file.hpp"
#include "tui/services/jsonc.hpp"

namespace tolvar::tui {

namespace fs = std::filesystem;

namespace {

// The variable's value trimmed, when set and not blank.
std::optional<std::string> trimmed_variable(const EnvReader& env, const char* name) {
  const auto value = env(name);
  if (!value) return std::nullopt;
  const std::string_view trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Case and surrounding white space are ignored, so " TRUE " disables the project files, while
// "yes" or an empty value does not.
bool project_config_disabled(const EnvReader& env) {
  const auto value = env("OPENCODE_DISABLE_PROJECT_CONFIG");
  if (!value) return false;
  const std::string word = text::to_lower_ascii(text::trim(*value));
  return word == "true" || word == "1";
}

bool has_entry(const fs::path& dir, const char* name) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as an entry too. The error
  // code keeps a failed lookup from throwing.
  return fs::exists(fs::symlink_status(dir / name, ec));
}

// `start` and its ancestors, nearest first, up to the first that holds `.git`
// or `.tolvar` (included) or the top of the file system.
std::vector<fs::path> project_dirs(const fs::path& start) {
  std::vector<fs::path> dirs;
  fs::path dir = start;
  while (true) {
    // Added before the test, so the directory with the marker is included: from /a/b/c with a
    // /a/b/.git the result is /a/b/c, /a/b.
    dirs.push_back(dir);
    if (has_entry(dir, ".git") || has_entry(dir, ".tolvar")) break;
    fs::path parent = dir.parent_path();
    // A relative path runs out into an empty parent, and the root is its own parent; either ends
    // the climb.
    if (parent.empty() || parent == dir) break;
    dir = std::move(parent);
  }
  return dirs;
}

void add_pair(std::vector<fs::path>& out, const fs::path& dir) {
  out.push_back(dir / "opencode.jsonc");
  out.push_back(dir / "opencode.json");
}

std::vector<fs::path> candidate_files(const fs::path& start, const std::optional<fs::path>& home,
                                      const EnvReader& env) {
  std::vector<fs::path> files;
  if (const auto dir = trimmed_variable(env, "OPENCODE_CONFIG_DIR")) add_pair(files, *dir);
  if (!project_config_disabled(env)) {
    const std::vector<fs::path> dirs = project_dirs(start);
    // Two passes, not one: a `.opencode` file of the farthest directory still outranks a plain
    // file in `start` itself.
    for (const fs::path& dir : dirs) add_pair(files, dir / ".opencode");
    for (const fs::path& dir : dirs) add_pair(files, dir);
  }
  if (const auto file = trimmed_variable(env, "OPENCODE_CONFIG")) files.emplace_back(*file);
  // Without a home directory XDG_CONFIG_HOME is not consulted either, even when set.
  if (home) {
    if (const auto xdg = trimmed_variable(env, "XDG_CONFIG_HOME")) {
      const fs::path dir = fs::path(*xdg) / "opencode";
      add_pair(files, dir);
      files.push_back(dir / "config.json");
    }
    // Listed even when XDG_CONFIG_HOME is set, but after it. If both lead to the same directory,
    // its documents appear twice in the result.
    const fs::path config_dir = *home / ".config" / "opencode";
    add_pair(files, config_dir);
    files.push_back(config_dir / "config.json");
    add_pair(files, *home / ".opencode");
  }
  return files;
}

// The first of `keys` that the object holds, or nullptr.
const nlohmann::json* first_present(const nlohmann::json& object, std::initializer_list<const char*> keys) {
  // Presence decides, not type: in {"modelID": 5, "id": "x"} the number is found first, and the
  // caller then gets no model id.
  for (const char* key : keys) {
    const auto found = object.find(key);
    if (found != object.end()) return &*found;
  }
  return nullptr;
}

}  // namespace

std::vector<nlohmann::json> load_opencode_config(const fs::path& start, const std::optional<fs::path>& home,
                                       const EnvReader& env) {
  std::vector<nlohmann::json> configs;
  // The inline document goes in first, so it outranks the files.
  if (const auto content = env("OPENCODE_CONFIG_CONTENT")) {
    if (auto value = parse_jsonc(*content)) configs.push_back(std::move(*value));
  }
  for (const fs::path& file : candidate_files(start, home, env)) {
    const std::optional<std::string> text = files::read_regular_text(file);
    if (!text) continue;
    if (auto value = parse_jsonc(*text)) configs.push_back(std::move(*value));
  }
  return configs;
}

std::optional<std::string> opencode_model_from_object(const nlohmann::json& value) {
  if (!value.is_object() || value.empty()) return std::nullopt;
  const nlohmann::json* id = first_present(value, {"modelID", "model_id", "id"});
  if (id == nullptr || !id->is_string()) return std::nullopt;
  const std::string model_id(text::trim(id->get_ref<const std::string&>()));
  if (model_id.empty()) return std::nullopt;

  std::string provider;
  // The provider is optional: when missing, not a string or blank, the id is used without a
  // prefix.
  if (const nlohmann::json* p = first_present(value, {"providerID", "provider_id", "provider"}); p != nullptr && p->is_string())
    provider = std::string(text::trim(p->get_ref<const std::string&>()));

  std::string model = model_id;
  // The slash in the test keeps a partial name from matching: provider "open" with id "openai/x"
  // gives "open/openai/x", while provider "openai" leaves the id as it is.
  if (!provider.empty() && !model_id.starts_with(provider + "/")) model = provider + "/" + model_id;

  if (const auto variant = value.find("variant"); variant != value.end() && variant->is_string()) {
    const std::string_view name = text::trim(variant->get_ref<const std::string&>());
    // The comparison is case-sensitive. Provider "a", id "m" and variant "high" give "a/m/high".
    if (!name.empty() && name != "default") model += "/" + std::string(name);
  }
  return model;
}

std::optional<std::string> opencode_config_model(const nlohmann::json& config) {
  if (config.is_object()) {
    if (const auto model = config.find("model"); model != config.end()) {
      if (model->is_string()) {
        const std::string_view trimmed = text::trim(model->get_ref<const std::string&>());
        if (!trimmed.empty()) return std::string(trimmed);
      }
      // A blank text or an unusable object gives nothing here, and the document's own keys are
      // tried next.
      if (auto composed = opencode_model_from_object(*model)) return composed;
    }
  }
  return opencode_model_from_object(config);
}

}  // namespace tolvar::tui
