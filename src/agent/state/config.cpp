/*
 * Maps TOML text onto a ProjectConfig that starts from its defaults, then brings the free-form
 * values into range. The read helpers share one contract: an absent key leaves the field alone and
 * a value of the wrong type throws BadValue, which parse_project_config turns into an empty
 * result. load_project_config runs normalise on whatever it then holds, parsed or default, so its
 * callers get a known engine name, clamped numbers and a canonical sandbox mode. Calling
 * parse_project_config directly gives the values as written, without that step.
 */
#include "agent/state/config.hpp"

#include <limits>
#include <stdexcept>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "agent/state/fs_util.hpp"
#include "agent/state/log.hpp"
#include "core/text.hpp"
#include "core/toml_guard.hpp"

namespace tolvar::agent::state {

namespace {

constexpr std::string_view kTarget = "tolvar_agent::config";

// Thrown inside the mapping; any one discards the whole file.
struct BadValue : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Null means the table is absent, which the caller takes as "keep the defaults". A key of that
// name holding anything else, such as `quality = 5`, is a bad value.
const toml::table* sub_table(const toml::table& root, std::string_view name) {
  const toml::node* node = root.get(name);
  if (!node) return nullptr;
  const toml::table* table = node->as_table();
  if (!table) throw BadValue(std::string(name));
  return table;
}

template <class Int>
void read_uint(const toml::table& t, std::string_view key, Int& out) {
  const toml::node* node = t.get(key);
  if (!node) return;
  const auto* v = node->as_integer();
  if (!v) throw BadValue(std::string(key));
  const std::int64_t value = v->get();
  // TOML integers are signed, so this test must come before the cast below: -1 would turn into the
  // largest 64-bit value and pass the range check of a 64-bit field.
  if (value < 0) throw BadValue(std::string(key));
  // For the 32-bit threshold, 4294967296 is refused here, while 4294967295 fits and is only cut to
  // 100 later by normalise.
  if (static_cast<std::uint64_t>(value) > std::numeric_limits<Int>::max()) throw BadValue(std::string(key));
  out = static_cast<Int>(value);
}

void read_bool(const toml::table& t, std::string_view key, bool& out) {
  const toml::node* node = t.get(key);
  if (!node) return;
  const auto* v = node->as_boolean();
  if (!v) throw BadValue(std::string(key));
  out = v->get();
}

void read_string(const toml::table& t, std::string_view key, std::string& out) {
  const toml::node* node = t.get(key);
  if (!node) return;
  const auto* v = node->as_string();
  if (!v) throw BadValue(std::string(key));
  out = v->get();
}

// Keeps "absent" and "empty" apart: a missing key leaves the optional unset, while `provider = ""`
// sets it to an empty string.
void read_optional_string(const toml::table& t, std::string_view key, std::optional<std::string>& out) {
  if (!t.get(key)) return;
  std::string value;
  read_string(t, key, value);
  out = std::move(value);
}

void read_string_list(const toml::table& t, std::string_view key, std::vector<std::string>& out) {
  const toml::node* node = t.get(key);
  if (!node) return;
  const auto* array = node->as_array();
  if (!array) throw BadValue(std::string(key));
  // Items are gathered aside and replace the list only once each one has proved to be a string. An
  // empty array therefore gives an empty list, not an error.
  std::vector<std::string> items;
  for (const toml::node& item : *array) {
    const auto* s = item.as_string();
    if (!s) throw BadValue(std::string(key));
    items.push_back(s->get());
  }
  out = std::move(items);
}

// The value in double quotes, with quotes, backslashes and controls escaped.
std::string quote_value(std::string_view value) {
  std::string out = "\"";
  for (const char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        else out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

// Steps 1, 3 and 4 of the sandbox-mode fold: trim, ASCII lower, '_' to '-'.
std::string fold_sandbox_text(std::string_view text) {
  std::string folded = text::to_lower_ascii(text::trim(text));
  for (char& c : folded)
    if (c == '_') c = '-';
  return folded;
}

// Repairs values in place instead of rejecting them, so a bad engine or mode costs a warning and
// not the rest of the file.
void normalise(ProjectConfig& config) {
  std::string& engine = config.knowledge.engine;
  // The comparison is exact, so "BM25" is warned about and then replaced. An empty engine becomes
  // bm25 without a warning; the default "hybrid" applies only when the key is absent.
  if (engine != "hybrid" && engine != "bm25") {
    if (!engine.empty())
      log_warning(kTarget, "knowledge.engine = " + quote_value(engine) + " is not bm25 or hybrid — falling back to bm25");
    engine = "bm25";
  }
  config.quality.threshold = std::min<std::uint32_t>(config.quality.threshold, 100);
  std::uint64_t& top_k = config.knowledge.top_k;
  // Keeps top_k within 1 to 50: 0 becomes 1, 6 stays, 200 becomes 50.
  top_k = top_k == 0 ? 1 : std::min<std::uint64_t>(top_k, 50);

  std::string& sandbox = config.codex.sandbox_mode;
  const SandboxMode mode = parse_sandbox_mode(sandbox);
  // WorkspaceWrite is both a recognised mode and the fallback, so the folded text is looked at
  // again to tell them apart: "Workspace_Write" passes quietly, "sandbox" is warned about, and
  // empty text is quiet too.
  if (mode == SandboxMode::WorkspaceWrite) {
    const std::string folded = fold_sandbox_text(sandbox);
    if (!folded.empty() && folded != "workspace-write")
      log_warning(kTarget, "codex.sandbox_mode = " + quote_value(sandbox) +
                               " is not read-only/workspace-write/danger-full-access — falling back to "
                               "workspace-write");
  }
  // Overwritten last, because the warning above quotes the text as the user wrote it.
  sandbox = std::string(sandbox_mode_name(mode));
}

}  // namespace

// The views point at string literals, so they stay valid for the whole run.
std::string_view sandbox_mode_name(SandboxMode mode) {
  switch (mode) {
    case SandboxMode::ReadOnly: return "read-only";
    case SandboxMode::DangerFullAccess: return "danger-full-access";
    case SandboxMode::WorkspaceWrite: break;
  }
  return "workspace-write";
}

SandboxMode parse_sandbox_mode(std::string_view text) {
  const std::string folded = fold_sandbox_text(text);
  // Spellings are compared after folding, so " Full_Access " becomes "full-access" and is
  // recognised below. Unknown text never widens access beyond workspace-write.
  if (folded == "readonly" || folded == "read-only") return SandboxMode::ReadOnly;
  if (folded == "danger-full" || folded == "full-access" || folded == "danger-full-access")
    return SandboxMode::DangerFullAccess;
  return SandboxMode::WorkspaceWrite;
}

std::optional<ProjectConfig> parse_project_config(std::string_view toml_text) {
  // Drops a UTF-8 byte order mark. substr clamps its length, so text shorter than three bytes is
  // fine here.
  if (toml_text.substr(0, 3) == "\xEF\xBB\xBF") toml_text.remove_prefix(3);
  try {
    // Vetting runs before the parser, and its refusal is caught below just like a syntax error.
    // `root` must outlive the table pointers taken from it.
    const toml::table root = toml::parse(toml_guard::vetted_toml_text(toml_text));
    ProjectConfig config;
    // Only the names asked for here are looked up, so unknown tables and keys are ignored and do
    // not spoil the file.
    if (const toml::table* t = sub_table(root, "quality")) {
      read_uint(*t, "threshold", config.quality.threshold);
      read_string_list(*t, "skip_checks", config.quality.skip_checks);
    }
    if (const toml::table* t = sub_table(root, "pipeline")) {
      read_string_list(*t, "skip_phases", config.pipeline.skip_phases);
      read_uint(*t, "max_review_rounds", config.pipeline.max_review_rounds);
      read_bool(*t, "strict_coverage", config.pipeline.strict_coverage);
      read_bool(*t, "auto_approve_gates", config.pipeline.auto_approve_gates);
    }
    if (const toml::table* t = sub_table(root, "experts"))
      read_optional_string(*t, "custom_knowledge", config.experts.custom_knowledge);
    if (const toml::table* t = sub_table(root, "knowledge")) {
      read_bool(*t, "enabled", config.knowledge.enabled);
      read_string(*t, "engine", config.knowledge.engine);
      read_uint(*t, "top_k", config.knowledge.top_k);
    }
    if (const toml::table* t = sub_table(root, "model")) read_optional_string(*t, "provider", config.model.provider);
    if (const toml::table* t = sub_table(root, "codex")) read_string(*t, "sandbox_mode", config.codex.sandbox_mode);
    return config;
  } catch (const toml::parse_error&) {
    return std::nullopt;
  } catch (const toml_guard::RefusedToml&) {
    return std::nullopt;
  } catch (const BadValue&) {
    return std::nullopt;
  }
}

ProjectConfig load_project_config(const std::filesystem::path& root) {
  const auto text = read_text_or_none(root / ".tolvarrc");
  ProjectConfig config;
  if (text) {
    if (auto parsed = parse_project_config(*text)) config = std::move(*parsed);
  }
  // The defaults go through as well and come out unchanged: hybrid, 90, 6 and workspace-write all
  // lie within the rules.
  normalise(config);
  return config;
}

}  // namespace tolvar::agent::state
