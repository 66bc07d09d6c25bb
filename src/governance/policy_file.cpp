/*
 * Turns the bytes of a project's rules file into a GovernancePolicy, and holds the starter text
 * for such a file. The path-based loaders build the path, read the file and pass the bytes to one
 * shared step, which callers that already hold the bytes reach through `policy_from_rules_bytes`.
 * That step calls `parse_governance_policy`, which throws on bad input, and turns the exception
 * into a warning plus the default policy. No state is kept between calls.
 */
#include "governance/policy_file.hpp"

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "core/console.hpp"
#include "core/error.hpp"
#include "core/paths.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/toml_guard.hpp"

namespace tolvar::governance {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The array of strings under `key` of one section table; an absent table or
// key is an empty list, anything of another shape is an error.
std::vector<std::string> read_string_list(const toml::table& root, std::string_view section, std::string_view key) {
  const toml::node* table_node = root.get(section);
  if (table_node == nullptr) return {};
  const toml::table* table = table_node->as_table();
  if (table == nullptr) throw Error(fmt::format("`{}` must be a table", section));
  const toml::node* value = table->get(key);
  if (value == nullptr) return {};
  const toml::array* array = value->as_array();
  if (array == nullptr) throw Error(fmt::format("`{}.{}` must be an array of strings", section, key));
  std::vector<std::string> out;
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    // `as_string` gives null for a node of another type, so nothing is converted: `clauses = ["A",
    // 3]` under `[disabled]` throws "`disabled.clauses` element 1 must be a string", counting from
    // zero.
    const auto* item = array->get(i)->as_string();
    if (item == nullptr)
      throw Error(fmt::format("`{}.{}` element {} must be a string", section, key, i));
    out.push_back(item->get());
  }
  return out;
}

// Opened without blocking and read only when it is a regular file: a FIFO
// named rules.toml must not hang every check that loads the policy.
std::optional<std::string> read_file(const std::string& path) {
  files::RegularFileRead read = files::read_regular_file_named(path.c_str(), files::LinkPolicy::Follow);
  // Every other outcome becomes the same empty result, so callers cannot tell a missing file from
  // an unreadable one.
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return std::move(read.bytes);
}

// The policy file's path as text: the hook loads it on every governed write,
// and the path is only opened (and named in a warning), never taken apart.
std::string rules_toml_text(const std::filesystem::path& project_root) {
  return paths::joined_path_text(project_root.native(), ".tolvar/rules.toml");
}

// The single place where a parse failure becomes a default policy. `warnings_stream` is called
// only after such a failure, so a load without one never touches the stream.
GovernancePolicy policy_from_bytes_named(const std::optional<std::string>& text, std::string_view path,
                                         const std::function<std::ostream&()>& warnings_stream) {
  // Missing, unreadable or not UTF-8: every rule stays on, silently.
  if (!text || !text::is_valid_utf8(*text)) return {};
  try {
    return parse_governance_policy(*text);
  } catch (const std::exception& e) {
    // Obtaining the stream, writing and flushing can each throw, so all three sit inside this
    // inner try.
    try {
      std::ostream& warnings = warnings_stream();
      warnings << "Tolvar governance: could not parse " << path << " (" << e.what()
               << "); IGNORING your rules.toml overrides and enforcing ALL default rules. Any disabled clauses / "
                  "path exclusions are OFF until you fix the TOML.\n";
      warnings.flush();
    } catch (...) {
      // A closed standard error must not turn a policy load into a failure.
    }
    // Nothing read before the failure survives: a valid `disabled.clauses` is dropped too when
    // `exclusions.paths` has the wrong shape.
    return {};
  }
}

}  // namespace

std::filesystem::path rules_toml_path(const std::filesystem::path& project_root) {
  return rules_toml_text(project_root);
}

GovernancePolicy parse_governance_policy(std::string_view text) {
  // `substr` clamps its length, so text shorter than three bytes, even empty text, is compared
  // without throwing.
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  toml::table root;
  try {
    // The text goes through the guard before the parser sees it. Only `toml::parse_error` is
    // translated below; an exception of an unrelated type leaves this function as it is.
    root = toml::parse(toml_guard::vetted_toml_text(text));
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    throw Error(fmt::format("{} at line {} column {}", e.description(), where.line, where.column));
  }
  GovernancePolicy policy;
  // Only these three keys are looked up; other tables and keys are ignored without an error. The
  // first list of the wrong shape throws and ends the parse.
  policy.disabled_clauses = read_string_list(root, "disabled", "clauses");
  policy.excluded_paths = read_string_list(root, "exclusions", "paths");
  policy.extra_blocked_domains = read_string_list(root, "extra", "blocked_domains");
  return policy;
}

GovernancePolicy load_governance_policy(const std::filesystem::path& project_root) {
  return load_governance_policy(project_root, console_err);
}

GovernancePolicy load_governance_policy(const std::filesystem::path& project_root, std::ostream& warnings) {
  // Capturing by reference is enough, because the callback is used only during this call.
  return load_governance_policy(project_root, [&]() -> std::ostream& { return warnings; });
}

GovernancePolicy load_governance_policy(const std::filesystem::path& project_root,
                                        const std::function<std::ostream&()>& warnings_stream) {
  // Kept in a local because the warning step takes the path as a view, which must stay valid until
  // that step returns.
  const std::string path = rules_toml_text(project_root);
  return policy_from_bytes_named(read_file(path), path, warnings_stream);
}

std::optional<std::string> read_rules_toml(const std::filesystem::path& project_root) {
  return read_file(rules_toml_text(project_root));
}

GovernancePolicy policy_from_rules_bytes(const std::optional<std::string>& text, const std::filesystem::path& path,
                                         const std::function<std::ostream&()>& warnings_stream) {
  return policy_from_bytes_named(text, path.native(), warnings_stream);
}

std::string_view rules_toml_template() {
  // This text must itself parse, and its three empty lists give the same policy as having no file.
  // Keep each live table header single: TOML rejects a table defined twice, and the loader would
  // then ignore the whole file.
  return "# Tolvar governance policy \xE2\x80\x94 .tolvar/rules.toml\n"
         "#\n"
         "# Tune which rules are enforced in THIS project. Everything defaults to ON.\n"
         "# Docs: each clause id maps to a rule in TOLVAR_HOST_SPEC_V1.\n"
         "\n"
         "# Clauses to turn OFF (case-insensitive). Example:\n"
         "#   [disabled]\n"
         "#   clauses = [\"QK-ARCH-002\"]   # allow console.log in this project\n"
         "[disabled]\n"
         "clauses = []\n"
         "\n"
         "# Paths the host may write even though a rule would block them (globs ok):\n"
         "#   [exclusions]\n"
         "#   paths = [\"src/legacy/**\", \"**/*.test.ts\", \"scripts/debug.ts\"]\n"
         "[exclusions]\n"
         "paths = []\n"
         "\n"
         "# Project-specific extra blocklist entries:\n"
         "#   [extra]\n"
         "#   blocked_domains = [\"intranet.example.internal\"]\n"
         "[extra]\n"
         "blocked_domains = []\n";
}

}  // namespace tolvar::governance
