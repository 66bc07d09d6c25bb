/*
 * Translates the JSON objects of two streaming formats into the same events, so that the consumer
 * need not know which base wrote them. A Claude block takes its name and input straight to
 * tool_detail, which picks the one text worth showing for that tool. A Codex object is first
 * filtered by its type, then by its item's type, and becomes a text event, a tool call or a file
 * change. Fields that are missing or of the wrong type give empty texts or default names. Nothing
 * is remembered between calls.
 */
#include "host/tool_events.hpp"

#include <limits>

#include "host/json_lines.hpp"
#include "runtime/tool_input.hpp"

namespace tolvar::host {

using nlohmann::json;
using runtime::StreamEvent;

namespace {

constexpr std::string_view kDot = " \xC2\xB7 ";  // " · "

std::string text_or_empty(const json& input, const char* key) {
  const std::string* s = string_field(input, key);
  return s ? *s : std::string();
}

std::string non_empty_text(const json& input, const char* key) {
  const std::string* s = string_field(input, key);
  return s && !s->empty() ? *s : std::string();
}

// Accepts whole numbers from zero up; a negative number, a fraction or a number written as a
// string counts as absent.
std::optional<std::uint64_t> usable_integer(const json& input, const char* key) {
  const auto it = input.find(key);
  if (it == input.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

// Offset 10 with limit 5 shows "L10-14", offset 10 alone "L10+". A limit without an offset, or an
// offset of 0 without a usable limit, shows the path only.
std::string read_detail(const json& input) {
  std::string path = non_empty_text(input, "file_path");
  if (path.empty()) path = text_or_empty(input, "path");
  const auto offset = usable_integer(input, "offset");
  if (!offset) return path;
  const auto limit = usable_integer(input, "limit");
  if (limit && *limit != 0) {
    // The limit is not 0 here, so the subtraction cannot wrap. The sum is tested before it is
    // made, and an end beyond the largest 64-bit value is held at that value.
    const std::uint64_t span = *limit - 1;
    const std::uint64_t end = *offset > std::numeric_limits<std::uint64_t>::max() - span
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : *offset + span;
    return path + std::string(kDot) + "L" + std::to_string(*offset) + "-" + std::to_string(end);
  }
  if (*offset != 0) return path + std::string(kDot) + "L" + std::to_string(*offset) + "+";
  return path;
}

// The first scope with text wins, in the order given: a Grep for "foo" with both path "src" and a
// glob shows "foo · src", without the glob.
std::string pattern_with(const json& input, std::initializer_list<const char*> scopes) {
  const std::string pattern = text_or_empty(input, "pattern");
  for (const char* key : scopes) {
    const std::string scope = non_empty_text(input, key);
    if (!scope.empty()) return pattern + std::string(kDot) + scope;
  }
  return pattern;
}

// A change's kind: a string ("add") as the exec stream writes it, or an
// object naming it ({"type":"add"}) as the app server does.
std::string change_kind(const json& change) {
  if (const std::string* kind = string_field(change, "kind")) return *kind;
  const auto kind = change.find("kind");
  if (kind == change.end() || !kind->is_object()) return "";
  const std::string* type = string_field(*kind, "type");
  return type ? *type : "";
}

}  // namespace

std::string tool_detail(std::string_view name, const json* input_ptr) {
  if (input_ptr == nullptr) return "";
  const json& input = *input_ptr;
  if (name == "Read") return read_detail(input);
  if (name == "Write" || name == "Edit" || name == "NotebookEdit") {
    std::string path = non_empty_text(input, "file_path");
    return path.empty() ? non_empty_text(input, "path") : path;
  }
  if (name == "Bash") return text_or_empty(input, "command");
  if (name == "Grep") return pattern_with(input, {"path", "glob"});
  if (name == "Glob") return pattern_with(input, {"path"});
  if (name == "Task" || name == "Agent") return text_or_empty(input, "description");
  if (name == "WebFetch" || name == "WebSearch") return text_or_empty(input, "query");
  // Questions that cannot be parsed give an empty detail and do not fall through to the generic
  // search below.
  if (runtime::is_ask_user_question(name)) {
    const auto questions = runtime::parse_ask_user_question(input);
    return questions ? runtime::format_question_summary(*questions) : "";
  }
  // Iterating an array would also work in nlohmann::json, with indexes as keys, so anything but an
  // object is turned away first.
  if (!input.is_object()) return "";
  // For a tool not named above, {"a":1,"b":"x","c":"y"} shows "x": the number is passed over and
  // the first string in key order is taken, even an empty one.
  for (const auto& [key, value] : input.items())  // nlohmann::json keeps keys sorted
    if (value.is_string()) return value.get<std::string>();
  return "";
}

StreamEvent claude_tool_use_event(const json& block) {
  const std::string* name_ptr = string_field(block, "name");
  const std::string name = name_ptr ? *name_ptr : "tool";
  const auto input_it = block.find("input");
  // A null pointer keeps "no input" apart from an input that is JSON null; without an input there
  // is neither a detail nor an edit. The pointer refers into `block`, which outlives its use here.
  const json* input = input_it != block.end() ? &*input_it : nullptr;
  StreamEvent::ToolUse event{name, tool_detail(name, input), std::nullopt};
  if (input != nullptr) event.edit = runtime::file_edits_from_tool_input(name, *input);
  return StreamEvent{std::move(event)};
}

// Gives an edit only for a new file, so the old text is empty and the new text is the whole
// content. Content inside the first change is preferred to content beside it on the item.
std::optional<runtime::FileEdit> codex_file_edit(const json& item, std::string_view kind, const std::string& path) {
  if (kind != "create" && kind != "add") return std::nullopt;
  const json* found = nullptr;
  const auto changes = item.find("changes");
  if (changes != item.end() && changes->is_array() && !changes->empty() && changes->front().is_object()) {
    const json& first = changes->front();
    // The first key present ends the search whatever its value's type; the type is checked once,
    // after both searches.
    for (const char* key : {"content", "new_content"}) {
      if (const auto it = first.find(key); it != first.end()) {
        found = &*it;
        break;
      }
    }
  }
  if (found == nullptr) {
    for (const char* key : {"content", "new_content"}) {
      if (const auto it = item.find(key); it != item.end()) {
        found = &*it;
        break;
      }
    }
  }
  // Without non-empty text there is no edit, but the caller still reports the change by name and
  // path.
  if (found == nullptr || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
  return runtime::FileEdit{path, "", found->get<std::string>()};
}

std::optional<StreamEvent> codex_item_event(const json& object) {
  const std::string* type = string_field(object, "type");
  if (type == nullptr || *type != "item.completed") return std::nullopt;
  const auto item_it = object.find("item");
  if (item_it == object.end()) return std::nullopt;
  const json& item = *item_it;
  const std::string* item_type = string_field(item, "type");
  if (item_type == nullptr) return std::nullopt;

  if (*item_type == "agent_message") {
    const std::string* text = string_field(item, "text");
    if (text == nullptr || text->empty()) return std::nullopt;
    return StreamEvent{StreamEvent::Text{*text}};
  }
  // A command execution is shown as "Bash", the name Claude uses for the same thing. The other two
  // kinds bring their own name, or "tool" if they have none: tool_name "search" with args_text "q"
  // gives the name "search" and the summary "q".
  const bool tool_call = *item_type == "tool_call" || *item_type == "shell_tool_call";
  if (tool_call || *item_type == "command_execution") {
    std::string name = "Bash";
    if (tool_call) {
      name = "tool";
      for (const char* key : {"tool_name", "name"}) {
        if (const auto it = item.find(key); it != item.end()) {
          if (it->is_string()) name = it->get<std::string>();
          break;
        }
      }
    }
    std::string summary;
    for (const char* key : {"command", "args_text"}) {
      if (const auto it = item.find(key); it != item.end()) {
        if (it->is_string()) summary = it->get<std::string>();
        break;
      }
    }
    return StreamEvent{StreamEvent::ToolUse{name, summary, std::nullopt}};
  }
  // One event stands for the whole item, so of several changes only the first supplies the path
  // and the kind.
  if (*item_type == "file_edit" || *item_type == "file_change") {
    const json* first = nullptr;
    if (const auto changes = item.find("changes"); changes != item.end() && changes->is_array() && !changes->empty())
      first = &changes->front();
    std::string path;
    // The path is looked for in the first change, then in the item's "path", then in its
    // "file_path"; it stays empty if none is a string.
    if (first != nullptr && string_field(*first, "path")) path = *string_field(*first, "path");
    else if (const std::string* p = string_field(item, "path")) path = *p;
    else if (const std::string* fp = string_field(item, "file_path")) path = *fp;
    std::string kind = first != nullptr ? change_kind(*first) : "";
    // A change of unknown kind is treated as an update, so it shows as "Edit" and carries no file
    // content.
    if (kind.empty()) kind = "update";
    const std::string name = kind == "add" || kind == "create" ? "Write" : "Edit";
    return StreamEvent{StreamEvent::ToolUse{name, path, codex_file_edit(item, kind, path)}};
  }
  return std::nullopt;
}

}  // namespace tolvar::host
