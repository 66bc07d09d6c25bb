/*
 * Adds, removes and lists MCP server entries in three per-project configuration files, two in JSON
 * and one in TOML. Each operation reads the target's file, parses it in its own format and then
 * changes or describes entries; edits render the full text and hand it to one shared write step.
 * Adding stops with an error on a file it cannot read, while listing and removing take such a file
 * as absent; malformed content is an error for all three. JSON is written back with sorted
 * members, whereas TOML goes through the splice helper. No state is kept between calls, so each
 * one works from the file as it stands.
 */
#include "app/commands/mcp_entries.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/program_path.hpp"
#include "core/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/toml_splice.hpp"
#include "i18n/catalog.hpp"
#include "platform/files_below.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;
namespace {

using json::member;
using json::Value;

// --- reading a configuration file ------------------------------------------

enum class FileState { Missing, Text, Unusable };

// `state` decides which string is filled. For Missing both stay empty, and merging relies on that
// to start from empty text.
struct ConfigFile {
  FileState state = FileState::Missing;
  std::string text;     // FileState::Text; blank text counts as missing content
  std::string problem;  // FileState::Unusable
};

ConfigFile read_config_file(const fs::path& path) {
  ConfigFile file;
  // Links are followed for reading, so a listing works through a linked file; the write step does
  // its own link check.
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome == files::ReadOutcome::Unreadable) {
    // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist and
    // counts as missing, just like ENOENT. Other errors, such as EACCES, make the file unusable
    // and carry the system's message.
    if (read.error == ENOENT || read.error == ENOTDIR) return file;
    file.state = FileState::Unusable;
    file.problem = std::strerror(read.error);
    return file;
  }
  // Starts out as unusable and becomes Text only in the last branch, so bytes that are not valid
  // UTF-8 do not reach a parser.
  file.state = FileState::Unusable;
  if (read.outcome == files::ReadOutcome::NotRegular) {
    file.problem = i18n::t("file_error.not_regular");
  } else if (!text::is_valid_utf8(read.bytes)) {
    file.problem = i18n::t("file_error.not_utf8");
  } else {
    file.state = FileState::Text;
    file.text = std::move(read.bytes);
  }
  return file;
}

bool is_blank_text(std::string_view text) { return text::trim(text).empty(); }

// A merge never replaces a file it could not read.
[[noreturn]] void refuse_unusable(const fs::path& path, const ConfigFile& file) {
  throw Error(i18n::t_args("mcp_cmd.unusable", {path_text(path), file.problem}));
}

// Listing and removing treat a file they cannot read as missing.
std::optional<std::string> readable_text(const fs::path& path) {
  ConfigFile file = read_config_file(path);
  if (file.state != FileState::Text) return std::nullopt;
  return std::move(file.text);
}

// A missing file gives an empty string, which the parsers turn into an empty document. That is how
// adding the first server creates the file.
std::string merge_text(const fs::path& path) {
  ConfigFile file = read_config_file(path);
  if (file.state == FileState::Unusable) refuse_unusable(path, file);
  return std::move(file.text);
}

// --- JSON -----------------------------------------------------------------

// Every object with its members in ascending byte order of their names.
Value sorted(const Value& value) {
  if (value.is_object()) {
    // Pointers into `value` avoid copying each subtree before the recursion builds its own copy.
    // They stay valid because `value` is not changed here.
    std::vector<std::pair<std::string, const Value*>> members;
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
    // Byte order puts upper case before lower case: "B" (0x42) sorts before "a" (0x61).
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Value out = Value::object();
    for (const auto& [key, member] : members) out[key] = sorted(*member);
    return out;
  }
  // Elements keep their order, since it matters in lists such as `args`; just the objects inside
  // them are sorted.
  if (value.is_array()) {
    Value out = Value::array();
    for (const Value& item : value) out.push_back(sorted(item));
    return out;
  }
  return value;
}

std::string render_json(const Value& document) { return json::dump_pretty(document) + "\n"; }

Value string_array(const std::vector<std::string>& items) {
  Value out = Value::array();
  for (const std::string& item : items) out.push_back(item);
  return out;
}

Value string_map(const std::map<std::string, std::string>& items) {
  Value out = Value::object();
  for (const auto& [key, value] : items) out[key] = value;
  return out;
}

// `.mcp.json`: "mcpServers" and every other top-level member as read.
struct McpConfig {
  Value servers = Value::object();
  Value extra = Value::object();
};

// Walks the top-level members one by one instead of parsing the whole value at once, so that a
// repeated server map can be noticed. Blank text gives a config with two empty objects, and parse
// errors are rethrown as `Error` with the file's path.
McpConfig parse_mcp_json(std::string_view text, const fs::path& path) {
  McpConfig config;
  if (is_blank_text(text)) return config;
  try {
    json::JsonReader reader(text);
    if (reader.peek() != json::Kind::Object) reader.fail_invalid_type("a JSON object");
    reader.begin_object();
    bool first = true;
    bool seen_servers = false;
    std::string key;
    while (reader.next_key(first, key)) {
      if (key == "mcpServers") {
        // Without this check the second map would replace the first, and the servers of the first
        // would be gone after the next write.
        if (seen_servers) reader.fail("duplicate field `mcpServers`");
        seen_servers = true;
        if (reader.peek() != json::Kind::Object) reader.fail_invalid_type("a map");
        config.servers = reader.read_any();
      } else {
        // Unknown members are kept so that a later write puts them back. If such a name repeats,
        // the last value wins.
        config.extra[key] = reader.read_any();
      }
    }
    reader.finish();
  } catch (const json::JsonError& error) {
    throw Error(i18n::t_args("mcp_cmd.bad_mcp_json", {error.what(), path_text(path)}));
  }
  return config;
}

// "mcpServers" first, then the other members.
std::string render_mcp_json(const McpConfig& config) {
  Value document = Value::object();
  document["mcpServers"] = sorted(config.servers);
  const Value extra = sorted(config.extra);
  for (auto it = extra.begin(); it != extra.end(); ++it) {
    // The parser does not put this name into `extra`; the test keeps the servers written above
    // from being overwritten should a config be built some other way.
    if (it.key() != "mcpServers") document[it.key()] = it.value();
  }
  return render_json(document);
}

// A document that parses but is not an object, such as `[]`, is refused like malformed text,
// because the callers look up members by name.
Value parse_opencode(std::string_view text, const fs::path& path) {
  if (is_blank_text(text)) return Value::object();
  std::optional<Value> value = json::parse_value(text);
  if (!value || !value->is_object()) {
    throw Error(i18n::t_args("mcp_cmd.bad_opencode", {path_text(path)}));
  }
  return std::move(*value);
}

// Parts that are absent or empty are left out, not written as null or empty values. Command "npx"
// with args {"-y", "srv"} gives {"command": "npx", "args": ["-y", "srv"]}.
Value claude_entry(const McpServerSpec& spec) {
  Value entry = Value::object();
  if (spec.command) entry["command"] = *spec.command;
  if (!spec.args.empty()) entry["args"] = string_array(spec.args);
  if (!spec.env.empty()) entry["env"] = string_map(spec.env);
  if (spec.url) entry["url"] = *spec.url;
  return entry;
}

// The URL decides the kind: with one, the entry is remote and command, arguments and environment
// are not written. Otherwise command and arguments share a single array, so "npx" with {"-y"}
// becomes ["npx", "-y"].
Value opencode_entry(const McpServerSpec& spec) {
  Value entry = Value::object();
  entry["enabled"] = true;
  if (spec.url) {
    entry["type"] = "remote";
    entry["url"] = *spec.url;
    return entry;
  }
  entry["type"] = "local";
  std::vector<std::string> command;
  if (spec.command) command.push_back(*spec.command);
  command.insert(command.end(), spec.args.begin(), spec.args.end());
  entry["command"] = string_array(command);
  if (!spec.env.empty()) entry["environment"] = string_map(spec.env);
  return entry;
}

// The string elements of `array` joined by single spaces (empty when it is not an array).
std::string joined_strings(const Value* array) {
  std::string out;
  if (array == nullptr || !array->is_array()) return out;
  for (const Value& item : *array) {
    if (!item.is_string()) continue;
    if (!out.empty()) out += ' ';
    out += item.get_ref<const std::string&>();
  }
  return out;
}

// Accepts a command given as a string with separate args or as one array, and falls back to the
// URL. Trimming drops the joining space when there are no args: "node" + " " + "" shows as "node".
std::string claude_description(const Value& entry) {
  const Value* command = member(entry, "command");
  if (command != nullptr && command->is_string()) {
    return std::string(text::trim(command->get_ref<const std::string&>() + " " + joined_strings(member(entry, "args"))));
  }
  if (command != nullptr && command->is_array()) return joined_strings(command);
  const Value* url = member(entry, "url");
  if (url != nullptr && url->is_string()) return url->get<std::string>();
  return "(configured)";
}

// Looks at the URL before the command, the same precedence `opencode_entry` uses when writing.
std::string opencode_description(const Value& entry) {
  const Value* url = member(entry, "url");
  if (url != nullptr && url->is_string()) return url->get<std::string>();
  const Value* command = member(entry, "command");
  if (command != nullptr && command->is_array()) return joined_strings(command);
  return "(configured)";
}

// Shared by both JSON formats, which differ in the `describe` function passed in. A value that is
// not an object yields an empty listing, not an error.
std::vector<McpServerListing> sorted_listing(const Value& servers, std::string (*describe)(const Value&)) {
  std::vector<McpServerListing> out;
  if (!servers.is_object()) return out;
  for (auto it = servers.begin(); it != servers.end(); ++it) out.push_back({it.key(), describe(it.value())});
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return out;
}

// --- TOML -----------------------------------------------------------------

[[noreturn]] void refuse_codex(const fs::path& path, const toml_splice::InvalidToml& invalid) {
  throw Error(i18n::t_args("mcp_cmd.bad_codex", {path_text(path), invalid.what()}));
}

toml_splice::Document parse_codex(std::string_view text, const fs::path& path) {
  try {
    return toml_splice::Document(is_blank_text(text) ? std::string() : std::string(text));
  } catch (const toml_splice::InvalidToml& invalid) {
    refuse_codex(path, invalid);
  }
}

// Values are stored as rendered TOML text, not as raw strings. A URL displaces command and args,
// but the environment is written in either case, as an inline table so that it stays inside the
// server's own table.
std::vector<toml_splice::KeyValue> codex_entry(const McpServerSpec& spec) {
  std::vector<toml_splice::KeyValue> entry;
  if (spec.url) {
    entry.push_back({"url", toml_splice::render_string(*spec.url)});
  } else {
    if (spec.command) entry.push_back({"command", toml_splice::render_string(*spec.command)});
    if (!spec.args.empty()) entry.push_back({"args", toml_splice::render_string_array(spec.args)});
  }
  if (!spec.env.empty()) {
    std::vector<toml_splice::KeyValue> env;
    for (const auto& [key, value] : spec.env) env.push_back({key, toml_splice::render_string(value)});
    entry.push_back({"env", toml_splice::render_inline_table(env)});
  }
  return entry;
}

// Returns null both when the name is absent and when it holds something other than a table, so
// callers need a single test.
const toml::table* codex_servers(const toml_splice::Document& document) {
  const toml::node* servers = document.root().get("mcp_servers");
  return servers != nullptr ? servers->as_table() : nullptr;
}

// A server written as an inline table, or not as a table at all, is listed without details.
// Otherwise a URL wins over the command, and arguments that are not strings are skipped.
std::string codex_description(const toml::node& entry) {
  const toml::table* table = entry.as_table();
  if (table == nullptr || table->is_inline()) return "(configured)";
  if (const auto url = table->get_as<std::string>("url")) return url->get();
  std::string command;
  if (const auto text = table->get_as<std::string>("command")) command = text->get();
  std::string args;
  if (const toml::array* array = table->get_as<toml::array>("args")) {
    for (const toml::node& item : *array) {
      const auto word = item.value<std::string>();
      if (!word) continue;
      if (!args.empty()) args += ' ';
      args += *word;
    }
  }
  return std::string(text::trim(command + " " + args));
}

}  // namespace

std::string_view mcp_target_id(McpTarget target) {
  // There is no default label, so compilers can warn when a new target lacks a case. The return
  // after the switch covers values outside the enum.
  switch (target) {
    case McpTarget::ClaudeCode: return "claude-code";
    case McpTarget::Codex: return "codex";
    case McpTarget::OpenCode: return "opencode";
  }
  return {};
}

// More than display text: the link check and the write step build the relative path from it. Each
// label must therefore name the same file as `mcp_target_path`.
std::string_view mcp_target_label(McpTarget target) {
  switch (target) {
    case McpTarget::ClaudeCode: return ".mcp.json";
    case McpTarget::Codex: return ".codex/config.toml";
    case McpTarget::OpenCode: return "opencode.json";
  }
  return {};
}

// Must agree with the label part by part, because the link check compares a path built from the
// label with this one to tell the file from its folder.
fs::path mcp_target_path(McpTarget target, const fs::path& project_root) {
  switch (target) {
    case McpTarget::ClaudeCode: return project_root / ".mcp.json";
    case McpTarget::Codex: return project_root / ".codex" / "config.toml";
    case McpTarget::OpenCode: return project_root / "opencode.json";
  }
  return {};
}

// Lets InvalidToml pass through, as it has no path to report; `merge_mcp_server` catches it and
// adds one.
std::string codex_config_with_server(std::string_view text, const std::string& name, const McpServerSpec& spec) {
  toml_splice::Document document(is_blank_text(text) ? std::string() : std::string(text));
  // Points into `document`, so it must not be used once `document` is reassigned below.
  const toml::node* servers = document.root().get("mcp_servers");
  // A value or an array of tables under that name gives way to the table of servers.
  if (servers != nullptr && !servers->is_table()) document = toml_splice::Document(*document.without({"mcp_servers"}));
  return document.with_table({"mcp_servers", name}, codex_entry(spec));
}

// Links are refused before the file is read, and parsing and editing finish before the write, so
// an error in those steps leaves the file as it was. Returns the path of the configuration file.
fs::path merge_mcp_server(McpTarget target, const fs::path& project_root, const std::string& name,
                          const McpServerSpec& spec) {
  refuse_linked_mcp_path(target, project_root);
  const fs::path path = mcp_target_path(target, project_root);
  const std::string text = merge_text(path);
  switch (target) {
    case McpTarget::ClaudeCode: {
      McpConfig config = parse_mcp_json(text, path);
      // An existing entry of this name is replaced whole; fields it had that the spec lacks do not
      // survive.
      config.servers[name] = claude_entry(spec);
      write_mcp_config(target, project_root, render_mcp_json(config));
      break;
    }
    case McpTarget::Codex: {
      std::string edited;
      try {
        edited = codex_config_with_server(text, name, spec);
      } catch (const toml_splice::InvalidToml& invalid) {
        refuse_codex(path, invalid);
      }
      write_mcp_config(target, project_root, edited);
      break;
    }
    case McpTarget::OpenCode: {
      Value document = parse_opencode(text, path);
      Value& mcp = document["mcp"];
      // Indexing creates a null member when "mcp" is absent. That null, or any other value that is
      // not an object, gives way to an empty object before the entry is added.
      if (!mcp.is_object()) mcp = Value::object();
      mcp[name] = opencode_entry(spec);
      write_mcp_config(target, project_root, render_json(sorted(document)));
      break;
    }
  }
  return path;
}

// Returns false without writing when the file is unreadable or the name is not in it, so a miss
// leaves the file's bytes alone. Links are checked in the write step, so a miss in a linked file
// is also just false.
bool remove_mcp_server(McpTarget target, const fs::path& project_root, const std::string& name) {
  const fs::path path = mcp_target_path(target, project_root);
  const std::optional<std::string> text = readable_text(path);
  if (!text) return false;
  switch (target) {
    case McpTarget::ClaudeCode: {
      McpConfig config = parse_mcp_json(*text, path);
      // Erasing by key returns the number of members removed, so 0 means the name was not there.
      if (config.servers.erase(name) == 0) return false;
      write_mcp_config(target, project_root, render_mcp_json(config));
      return true;
    }
    case McpTarget::Codex: {
      const toml_splice::Document document = parse_codex(*text, path);
      const toml::table* servers = codex_servers(document);
      if (servers == nullptr || !servers->contains(name)) return false;
      const std::optional<std::string> edited = document.without({"mcp_servers", name});
      if (!edited) return false;
      write_mcp_config(target, project_root, *edited);
      return true;
    }
    case McpTarget::OpenCode: {
      Value document = parse_opencode(*text, path);
      const auto mcp = document.find("mcp");
      // The order of the tests matters: the iterator may be dereferenced only if it is not the
      // end, and erasing by key needs an object.
      if (mcp == document.end() || !mcp->is_object() || mcp->erase(name) == 0) return false;
      write_mcp_config(target, project_root, render_json(sorted(document)));
      return true;
    }
  }
  return false;
}

// JSON targets are listed by name, the Codex file in the order its servers are written.
std::vector<McpServerListing> list_mcp_servers(McpTarget target, const fs::path& project_root) {
  const fs::path path = mcp_target_path(target, project_root);
  const std::optional<std::string> text = readable_text(path);
  if (!text) return {};
  switch (target) {
    case McpTarget::ClaudeCode: return sorted_listing(parse_mcp_json(*text, path).servers, claude_description);
    case McpTarget::Codex: {
      const toml_splice::Document document = parse_codex(*text, path);
      const toml::table* servers = codex_servers(document);
      if (servers == nullptr) return {};
      // The TOML table iterates in key order, so source positions are gathered to recover the
      // order in the file.
      std::vector<std::pair<toml::source_position, McpServerListing>> found;
      for (auto&& [key, entry] : *servers)
        found.emplace_back(key.source().begin, McpServerListing{std::string(key.str()), codex_description(entry)});
      std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        // Line first, then column: (3, 14) comes before (5, 2), and the column matters just for
        // keys on the same line.
        return std::pair(a.first.line, a.first.column) < std::pair(b.first.line, b.first.column);
      });
      std::vector<McpServerListing> out;
      for (auto& [position, listing] : found) out.push_back(std::move(listing));
      return out;
    }
    case McpTarget::OpenCode: {
      const Value document = parse_opencode(*text, path);
      const Value* mcp = member(document, "mcp");
      return mcp != nullptr ? sorted_listing(*mcp, opencode_description) : std::vector<McpServerListing>{};
    }
  }
  return {};
}

// Tests each step below the project root, but not the root itself. For the Codex target that is
// `.codex` first and then `.codex/config.toml`, so the error names the outermost link.
void refuse_linked_mcp_path(McpTarget target, const fs::path& project_root) {
  const fs::path relative(mcp_target_label(target));
  fs::path at = project_root;
  for (const fs::path& part : relative) {
    at /= part;
    struct stat info {};
    // lstat looks at the link itself, where stat would report its target. A part that does not
    // exist yet makes it fail and is passed over, since a first write will create it.
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) continue;
    // Picks the wording: a link at the full path is the file, one found earlier is a folder on the
    // way to it.
    const bool the_file = at == mcp_target_path(target, project_root);
    throw Error(i18n::t_args(the_file ? "mcp_cmd.link_file" : "mcp_cmd.link_dir",
                             {path_text(mcp_target_path(target, project_root)), path_text(at)}));
  }
}

// The common last step of adding and removing. The link check runs again before anything is
// created, as `remove_mcp_server` does not make it and time has passed since `merge_mcp_server`
// did.
void write_mcp_config(McpTarget target, const fs::path& project_root, std::string_view content) {
  refuse_linked_mcp_path(target, project_root);
  // The error-code overload reports failure without throwing a filesystem exception, so the caller
  // gets an `Error` with a translated message.
  std::error_code made;
  fs::create_directories(project_root, made);  // the root is the caller's choice, taken as given
  if (made) throw Error(i18n::t_args("file_error.cannot_create", {path_text(project_root), made.message()}));
  // Root and relative path are passed separately, and the label serves as the relative part.
  if (const std::error_code ec =
          platform::replace_file_below(project_root, fs::path(mcp_target_label(target)), content))
    throw Error(i18n::t_args("file_error.cannot_write", {path_text(mcp_target_path(target, project_root)), ec.message()}));
}

}  // namespace tolvar::app::commands
