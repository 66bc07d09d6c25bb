/*
 * Answers each question about a base by picking a file and a key from the backend id and asking
 * the candidate places in order until one gives a value. The two key readers share one signature,
 * so project_then_home can take either. Both turn an unreadable, malformed or wrongly typed file
 * into nothing, which sends the search on to the next place instead of ending it. The environment
 * comes in through an EnvReader, and the overloads without one pass the process environment.
 */
#include "tui/services/base_model.hpp"

#include <toml++/toml.h>


#include "core/text.hpp"
#include "core/toml_guard.hpp"
#include "core/regular_file.hpp"
#include "tui/services/jsonc.hpp"
#include "tui/services/opencode_config.hpp"

namespace tolvar::tui {

namespace fs = std::filesystem;

namespace {

const fs::path kCodexConfig = fs::path(".codex") / "config.toml";
const fs::path kClaudeSettings = fs::path(".claude") / "settings.json";

using KeyReader = std::optional<std::string> (*)(const fs::path&, std::string_view);

// `key` of `file` under the project root, else under the home directory.
std::optional<std::string> project_then_home(KeyReader read, const fs::path& file, std::string_view key,
                                             const fs::path& project_root, const std::optional<fs::path>& home) {
  // A project file that lacks the key, or holds something other than a string there, still leaves
  // the home file to be asked. A string that is present but empty counts as a value and ends the
  // search.
  if (auto value = read(project_root / file, key)) return value;
  if (home) return read(*home / file, key);
  return std::nullopt;
}

std::optional<std::string> codex_model(const fs::path& root, const std::optional<fs::path>& home) {
  // Both files are asked for `model` before either is asked for `default_model`. With only
  // `default_model = "b"` in the project and `model = "a"` in the home, the result is "a".
  if (auto model = project_then_home(read_toml_string_key, kCodexConfig, "model", root, home)) return model;
  return project_then_home(read_toml_string_key, kCodexConfig, "default_model", root, home);
}

std::optional<std::string> claude_model(const fs::path& root, const std::optional<fs::path>& home,
                                        const EnvReader& env) {
  // A variable holding only blanks falls through to the settings files; with any other content it
  // wins over both of them.
  if (const auto variable = env("ANTHROPIC_MODEL")) {
    const std::string_view trimmed = text::trim(*variable);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return project_then_home(read_json_string_key, kClaudeSettings, "model", root, home);
}

std::optional<std::string> opencode_model(const fs::path& root, const std::optional<fs::path>& home,
                                          const EnvReader& env) {
  // The order of the loaded documents is the precedence: one that names no model is passed over,
  // and the first that does ends the search.
  for (const nlohmann::json& config : load_opencode_config(root, home, env))
    if (auto model = opencode_config_model(config)) return model;
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> home_dir(const EnvReader& env) {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (auto value = env(name)) {
      if (value->empty()) return std::nullopt;
      return fs::path(*value);
    }
  }
  return std::nullopt;
}

std::optional<fs::path> home_dir() { return home_dir(process_env()); }

std::optional<std::string> detect_base_model(std::string_view backend, const fs::path& project_root,
                                             const EnvReader& env) {
  if (backend == "codex") return codex_model(project_root, home_dir(env));
  if (backend == "claude-code") return claude_model(project_root, home_dir(env), env);
  if (backend == "opencode") return opencode_model(project_root, home_dir(env), env);
  return std::nullopt;
}

std::optional<std::string> detect_base_model(std::string_view backend, const fs::path& project_root) {
  return detect_base_model(backend, project_root, process_env());
}

std::optional<std::string> detect_reasoning_effort(std::string_view backend, const fs::path& project_root,
                                                   const EnvReader& env) {
  // Unlike the model, the effort has no variable of its own; `env` serves only to find the home
  // directory.
  if (backend == "claude-code")
    return project_then_home(read_json_string_key, kClaudeSettings, "effortLevel", project_root, home_dir(env));
  if (backend == "codex")
    return project_then_home(read_toml_string_key, kCodexConfig, "model_reasoning_effort", project_root,
                             home_dir(env));
  return std::nullopt;
}

std::optional<std::string> detect_reasoning_effort(std::string_view backend, const fs::path& project_root) {
  return detect_reasoning_effort(backend, project_root, process_env());
}

std::optional<std::string> read_toml_string_key(const fs::path& path, std::string_view key) {
  const std::optional<std::string> text = files::read_regular_text(path);
  if (!text) return std::nullopt;
  try {
    // The text goes through the guard before the parser sees it. A refusal by the guard and a
    // syntax error are both caught below and end in the same empty result.
    const toml::table root = toml::parse(toml_guard::vetted_toml_text(*text));
    // get_as gives null for a missing key and for a value of another type alike, so `model = 3`
    // reads as if the key were absent.
    if (const auto* value = root.get_as<std::string>(key)) return value->get();
  } catch (const toml::parse_error&) {
  } catch (const toml_guard::RefusedToml&) {
  }
  return std::nullopt;
}

std::optional<std::string> read_json_string_key(const fs::path& path, std::string_view key) {
  const std::optional<std::string> text = files::read_regular_text(path);
  if (!text) return std::nullopt;
  const std::optional<nlohmann::json> document = parse_jsonc(*text);
  // A document whose top level is an array or a bare value has no keys to offer and gives nothing,
  // just as `{"model": null}` does.
  if (!document || !document->is_object()) return std::nullopt;
  const auto found = document->find(key);
  if (found == document->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace tolvar::tui
