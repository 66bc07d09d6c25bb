/*
 * Loads, saves and migrates one TOML settings file. The lenient and the strict read share one
 * parser that yields either a record or a reason; the lenient one turns a reason into defaults,
 * the strict one hands it to the caller. Saving renders the whole record to a temporary file and
 * renames that over the target. Migration builds on both: the strict read tells it whether the
 * file needs a backup before the save replaces it.
 */
#include "agent/state/user_config.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "core/env.hpp"
#include "core/error.hpp"
#include "core/paths.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/toml_guard.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

namespace {

// A known key holding a value of another kind: the whole file is unusable.
struct WrongKind {
  std::string key;
};

// An absent key leaves the field unset and is no error. A present key that is not a string throws,
// which ends the parse, so values read before it are discarded as well.
void read_text(const toml::table& root, const char* key, std::optional<std::string>& field) {
  const toml::node* node = root.get(key);
  if (node == nullptr) return;
  const auto* value = node->as_string();
  if (value == nullptr) throw WrongKind{key};
  field = value->get();
}

// The record of a TOML text, or the reason it is not one.
std::variant<UserConfig, std::string> parse_user_config(std::string_view text) {
  try {
    const toml::table root = toml::parse(toml_guard::vetted_toml_text(text));
    UserConfig config;
    read_text(root, "backend", config.backend);
    read_text(root, "design_system", config.design_system);
    read_text(root, "seed_template", config.seed_template);
    read_text(root, "lang", config.lang);
    read_text(root, "question_form", config.question_form);
    if (const toml::node* node = root.get("show_process_logs")) {
      const auto* value = node->as_boolean();
      if (value == nullptr) throw WrongKind{"show_process_logs"};
      config.show_process_logs = value->get();
    }
    if (const toml::node* node = root.get("migration_version")) {
      const auto* value = node->as_integer();
      // TOML integers are signed 64-bit, so the range is checked before the narrowing cast: -1 and
      // 4294967296 are both refused, where the cast alone would turn them into 4294967295 and 0.
      if (value == nullptr || value->get() < 0 || value->get() > std::numeric_limits<std::uint32_t>::max())
        throw WrongKind{"migration_version"};
      config.migration_version = static_cast<std::uint32_t>(value->get());
    }
    return config;
  } catch (const toml::parse_error& e) {
    return fmt::format("invalid TOML: {}", e.description());
  } catch (const toml_guard::RefusedToml& e) {
    return std::string(e.what());
  } catch (const WrongKind& wrong) {
    return fmt::format("`{}` holds a value of the wrong kind", wrong.key);
  }
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string toml_string(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\u{:04X}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void drop_if_empty(std::optional<std::string>& field) {
  if (field && field->empty()) field.reset();
}

}  // namespace

fs::path user_config_path() {
  // An XDG value that is not valid UTF-8 is passed over like an empty one, and the home directory
  // is tried next.
  if (const auto xdg = env::get("XDG_CONFIG_HOME"); xdg && !xdg->empty() && text::is_valid_utf8(*xdg))
    return fs::path(*xdg) / "tolvar" / "config.toml";
  if (const auto home = paths::home_dir()) return *home / ".tolvar" / "config.toml";
  return fs::path(".tolvar") / "config.toml";
}

UserConfig load_user_config_from(const fs::path& path) {
  const std::optional<std::string> text = files::read_regular_text(path);
  if (!text) return {};
  auto parsed = parse_user_config(*text);
  if (auto* config = std::get_if<UserConfig>(&parsed)) return std::move(*config);
  return {};
}

UserConfig load_user_config() { return load_user_config_from(user_config_path()); }

std::variant<UserConfig, std::string> read_user_config_strict(const fs::path& path) {
  std::error_code ec;
  // A missing path, a directory or a failed status check counts as no settings file and gives
  // defaults; the reasons below are only for a regular file.
  if (!fs::is_regular_file(path, ec) || ec) return UserConfig{};
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) {
    return fmt::format("could not read {}: {}", path.string(), std::error_code(read.error, std::generic_category()).message());
  }
  if (!text::is_valid_utf8(read.bytes)) return fmt::format("{} is not UTF-8 text", path.string());
  return parse_user_config(read.bytes);
}

std::string render_user_config(const UserConfig& config) {
  std::string out;
  const auto line = [&](std::string_view key, const std::optional<std::string>& value) {
    if (value) out += fmt::format("{} = {}\n", key, toml_string(*value));
  };
  line("backend", config.backend);
  line("design_system", config.design_system);
  line("seed_template", config.seed_template);
  line("lang", config.lang);
  // Leaving out a false value loses nothing, because the parser starts from a record where it is
  // already false.
  if (config.show_process_logs) out += "show_process_logs = true\n";
  line("question_form", config.question_form);
  out += fmt::format("migration_version = {}\n", config.migration_version);
  return out;
}

fs::path save_user_config(const UserConfig& config, const fs::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw Error(fmt::format("could not create {}: {}", path.parent_path().string(), ec.message()));
  }
  fs::path temporary = path;
  // For config.toml and process 4242 this gives config.toml.tmp-4242. It stays in the target's
  // directory, so the rename does not cross file systems.
  temporary.replace_extension(fmt::format("toml.tmp-{}", ::getpid()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    const std::string text = render_user_config(config);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so the check has to come after it: a write that fails only at
    // the flush, as on a full disk, still throws before the rename touches the old file.
    out.close();
    if (!out) throw Error(fmt::format("could not write {}", temporary.string()));
  }
  fs::rename(temporary, path, ec);
  if (ec) throw Error(fmt::format("could not replace {}: {}", path.string(), ec.message()));
  return path;
}

// Expects `config` to be what the lenient read gave for the same `path`. Any marker other than 0
// returns the record untouched, without reading or writing the file.
UserConfig migrate_user_config(UserConfig config, const fs::path& path) {
  if (config.migration_version != 0) return config;
  // The defaults stand in for a file that could not be used: keep it before
  // the defaults replace it.
  std::error_code ec;
  if (fs::is_regular_file(path, ec) && std::holds_alternative<std::string>(read_user_config_strict(path))) {
    fs::path backup = path;
    backup += ".bak";
    fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
    // The marker is still 0 here, so the next start tries the migration again.
    if (ec) return config;  // never lose the user's file: no migration this time
  }
  drop_if_empty(config.backend);
  drop_if_empty(config.design_system);
  drop_if_empty(config.seed_template);
  drop_if_empty(config.lang);
  drop_if_empty(config.question_form);
  config.migration_version = 1;
  // The marker is set before the save, so the returned record counts as migrated even when the
  // save fails; the file then keeps its old content.
  try {
    (void)save_user_config(config, path);
  } catch (const std::exception&) {
    // The record stays in force for this run.
  }
  return config;
}

}  // namespace tolvar::agent::state
