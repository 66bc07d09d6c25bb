/*
 * Reads the JSON params of app server messages and either offers tool and text events to a queue
 * or returns plain values: token counts, turn outcomes, approval subjects. Items go one of two
 * ways. Those that start or finish become ToolUse and ToolResult events, while announced ones are
 * kept in AnnouncedFileChanges, the one piece of state here, until complete() removes them.
 * approval_subject reads that store when a request carries only an item id, so announce() has to
 * run before the request is handled. File text takes one path for events and approvals alike,
 * through change_text and content_from_diff.
 */
#include "host/session/codex_events.hpp"

#include <array>
#include <cstdint>
#include <vector>
#include <string_view>

#include "core/text.hpp"
#include "host/process_logs.hpp"
#include "host/session/json_util.hpp"

namespace tolvar::host::session::codex {

namespace {

// Tried in this order; the first key present wins, whatever its value is.
constexpr std::array<std::string_view, 3> kUsageKeys = {"last_token_usage", "lastTokenUsage", "last"};
constexpr std::size_t kShortPreview = 200;
constexpr std::size_t kLongPreview = 16384;

const Json* first_usage_member(const Json* holder) {
  for (auto key : kUsageKeys)
    if (const Json* found = member(holder, key)) return found;
  return nullptr;
}

// Tests only that the key is there, so a count of 0 still marks the object as a usage record.
bool has_input_count(const Json* value) {
  return member(value, "input_tokens") != nullptr || member(value, "inputTokens") != nullptr;
}

// The camelCase key is read only when the snake_case one is absent. A value that is not a whole
// number counts as 0 and does not fall through to the other spelling.
std::uint64_t count_of(const Json& usage, std::string_view snake, std::string_view camel) {
  const Json* found = member(usage, snake);
  if (!found) found = member(usage, camel);
  return whole_number(found).value_or(0);
}

std::string command_of(const Json* item) { return string_member(item, "command").value_or(""); }

// The text a change leaves in its file: its own content, else its diff (read
// as the whole text for a created file), else the item's. Empty for a deletion.
std::string change_text(const Json& change, const Json& item) {
  const std::string kind = change_kind(change);
  if (kind == "delete") return "";
  // The "diff" of a created file is its whole text, which may well hold lines
  // that begin with "-" or "+"; only an update's diff is a unified diff.
  const bool created = kind == "create" || kind == "add";
  const auto text_of = [created](const std::string& diff) { return created ? diff : content_from_diff(diff); };
  // An empty string is treated like a missing one, so the search goes on to the next source.
  const auto nonempty = [](std::optional<std::string> s) { return s && !s->empty() ? std::move(*s) : std::string(); };
  std::string content = nonempty(string_member(change, "content"));
  if (content.empty()) {
    // An update whose diff only removes lines gives empty text here, and the item's own fields are
    // tried next.
    if (auto diff = string_member(change, "diff")) content = text_of(*diff);
  }
  if (content.empty()) content = nonempty(string_member(item, "content"));
  if (content.empty()) {
    if (auto diff = string_member(item, "diff")) content = text_of(*diff);
  }
  return content;
}

// Reports one finished change as a ToolUse directly followed by its ToolResult. A kind other than
// "create" or "add", including a deletion or a missing kind, is shown as "Edit". The result text
// is the path, not the content.
void emit_file_change(const Json& change, const Json& item, bool ok, const EventSender& events) {
  const std::string path = string_member(change, "path").value_or("");
  const std::string kind = change_kind(change);
  const bool created = kind == "create" || kind == "add";
  const std::string name = created ? "Write" : "Edit";
  // The diff of a deleted file is its old text: nothing is written.
  const std::string content = change_text(change, item);
  Json input = {{"file_path", path}};
  if (!content.empty()) input["content"] = content;
  events.offer(event::ToolUse{name, std::move(input)});
  events.offer(event::ToolResult{truncate_preview(path, kShortPreview, false), ok});
}

// The writes of one change as a write's input reads them: the file it writes
// (or removes) with the text it leaves, and the destination of a move.
void append_change_inputs(const Json& change, const Json& item, Json& out) {
  // Computed once, since both ends of a move carry the same text. A change with path "a" and kind
  // {"type":"update","move_path":"b"} appends two entries, one for "a" and one for "b".
  const std::string text = change_text(change, item);
  const auto add = [&](const std::string& path) {
    Json input = {{"file_path", path}, {"content", text}};
    // The content of a deletion is empty, so this mark is what tells it from a write of an empty
    // file.
    if (change_kind(change) == "delete") input["kind"] = "delete";
    out.push_back(std::move(input));
  };
  if (auto path = string_member(change, "path")) add(*path);
  if (auto moved = string_member(member(change, "kind"), "move_path")) add(*moved);
}

// The input of a file-change item or request: every write under "changes",
// the first also at the top, as a single write carries it.
std::optional<Json> file_change_input(const Json& holder) {
  Json changes = Json::array();
  // An array under "changes" is decisive even when empty: the holder's own "path" is read only
  // when there is no such array.
  if (const Json* list = member(holder, "changes"); list && list->is_array()) {
    for (const auto& change : *list) append_change_inputs(change, holder, changes);
  } else if (member(holder, "path")) {
    append_change_inputs(holder, holder, changes);
  }
  if (changes.empty()) return std::nullopt;
  // The first entry is copied out before the array is moved in below. Two writes, "a" and "b",
  // give file_path "a" at the top and both under "changes".
  Json input = changes.front();
  input["changes"] = std::move(changes);
  return input;
}

// The input of a command: its text and, when given, the folder it runs in.
Json command_input(const Json& holder) {
  Json input = {{"command", command_of(&holder)}};
  if (auto cwd = string_member(holder, "cwd")) input["cwd"] = *cwd;
  return input;
}

}  // namespace

// A change without a usable kind gives "", which the callers here handle like an update.
std::string change_kind(const Json& change) {
  const Json* kind = member(change, "kind");
  if (kind && kind->is_string()) return kind->get<std::string>();
  return string_member(kind, "type").value_or("");
}

std::string change_paths(const Json& item) {
  std::string joined;
  if (const Json* changes = member(item, "changes"); changes && changes->is_array()) {
    for (const auto& change : *changes) {
      // A change without a path is skipped before the separator is added, so no stray ", "
      // appears.
      if (auto path = string_member(change, "path")) {
        if (!joined.empty()) joined += ", ";
        joined += *path;
      }
    }
  }
  return joined;
}

void AnnouncedFileChanges::announce(const Json& item) {
  const auto type = string_member(item, "type");
  if (type != "fileChange" && type != "commandExecution") return;
  auto id = string_member(item, "id");
  if (!id) return;
  // Dropping an earlier entry with the same id keeps ids unique and moves a repeated item to the
  // newest place. It comes before the size check, so announcing a known item again in a full store
  // pushes out no other.
  complete(item);
  if (items_.size() >= kMaxItems) items_.pop_front();
  if (type == "fileChange") {
    // A null input marks a change whose writes could not be read. input_of then reports none,
    // while paths_of still returns the subject.
    items_.push_back(Entry{std::move(*id), change_paths(item), file_change_input(item).value_or(Json())});
  } else {
    items_.push_back(Entry{std::move(*id), command_of(&item), command_input(item)});
  }
}

void AnnouncedFileChanges::complete(const Json& item) {
  const auto id = string_member(item, "id");
  if (!id) return;
  std::erase_if(items_, [&](const Entry& entry) { return entry.id == *id; });
}

std::optional<std::string> AnnouncedFileChanges::paths_of(const std::string& item_id) const {
  for (const Entry& entry : items_)
    if (entry.id == item_id) return entry.subject;
  return std::nullopt;
}

std::optional<Json> AnnouncedFileChanges::input_of(const std::string& item_id) const {
  for (const Entry& entry : items_)
    if (entry.id == item_id && !entry.input.is_null()) return entry.input;
  return std::nullopt;
}

// Searches from the most specific place to the least: a kUsageKeys member of params, then one
// inside a known holder, then a plain usage object that has an input count. For
// {"info":{"last":{...}}} the second step finds it.
std::optional<TurnTokens> token_usage_of(const Json& params) {
  const Json* usage = first_usage_member(&params);
  if (!usage) {
    for (auto holder : {"usage", "info", "turn", "tokenUsage", "token_usage"}) {
      usage = first_usage_member(member(params, holder));
      if (usage) break;
    }
  }
  if (!usage) {
    const Json* candidates[] = {member(params, "usage"), member(params, "tokenUsage"), member(params, "token_usage"),
                                member(member(params, "info"), "usage"), member(member(params, "turn"), "usage"),
                                &params};
    // params itself comes last, for counts that lie directly at the top level.
    for (const Json* c : candidates) {
      if (has_input_count(c)) {
        usage = c;
        break;
      }
    }
  }
  // The search stops at the first hit, so a hit that is not an object yields none even if another
  // place holds a usable one.
  if (!usage || !usage->is_object()) return std::nullopt;
  const std::uint64_t input = count_of(*usage, "input_tokens", "inputTokens") +
                              count_of(*usage, "cached_input_tokens", "cachedInputTokens");
  const std::uint64_t output = count_of(*usage, "output_tokens", "outputTokens") +
                               count_of(*usage, "reasoning_output_tokens", "reasoningOutputTokens");
  // Two zero totals are reported as no usage at all, even when a context window is given.
  if (input == 0 && output == 0) return std::nullopt;
  TurnTokens tokens{saturate_u32(input), saturate_u32(output), std::nullopt};
  // The window is looked up apart from the counts, as it may sit beside the usage object instead
  // of in it. The first holder with a value above 0 ends the search; if a holder has both
  // spellings, the snake_case one, read second, wins.
  for (const Json* holder : {&params, member(params, "tokenUsage"), member(params, "token_usage"), member(params, "info")}) {
    if (holder == nullptr || !holder->is_object()) continue;
    for (const char* key : {"modelContextWindow", "model_context_window"})
      if (const auto window = whole_number(member(*holder, key)); window && *window > 0) tokens.context_window = *window;
    if (tokens.context_window) break;
  }
  return tokens;
}

// Only commands are reported at their start; a file change gets its ToolUse from
// emit_item_completed.
void emit_item_started(const Json& params, const EventSender& events) {
  const Json* item = member(params, "item");
  if (string_member(item, "type") != "commandExecution") return;
  events.offer(event::ToolUse{"Bash", Json{{"command", command_of(item)}}});
}

void emit_output_delta(const Json& params, const EventSender& events) {
  const std::string delta = string_member(params, "delta").value_or("");
  // The trimmed text serves only for this test. The delta is passed on with its whitespace, which
  // keeps indentation and line breaks.
  if (text::trim(delta).empty()) return;
  // Marked ok because a partial output says nothing yet about how the command ends.
  events.offer(event::ToolResult{truncate_preview(delta, kLongPreview, false), true});
}

void agent_message_delta(const Json& params, const EventSender& events) {
  auto delta = string_member(params, "delta");
  // Unlike command output, a delta of only spaces is kept: dropping it would run two words of the
  // message together.
  if (delta && !delta->empty()) events.offer(event::Text{std::move(*delta)});
}

void emit_item_completed(const Json& params, bool verbose, const EventSender& events) {
  const Json* item = member(params, "item");
  const auto type = string_member(item, "type");
  if (!type) return;
  if (*type == "commandExecution") {
    // With verbose set, the use is left to emit_item_started; sending it here as well would show
    // the command twice.
    if (!verbose) events.offer(event::ToolUse{"Bash", Json{{"command", command_of(item)}}});
    const std::string status = string_member(item, "status").value_or("");
    bool ok;
    const Json* code = member(item, "exitCode");
    // An unsigned value above INT64_MAX does not fit the signed read below, so the status decides
    // instead, as it does when the code is missing or not an integer.
    if (code && code->is_number_integer() && !(code->is_number_unsigned() && code->get<std::uint64_t>() > INT64_MAX)) {
      ok = code->get<std::int64_t>() == 0;
    } else {
      ok = status == "completed";
    }
    // The status can overrule the exit code, but only towards failure: code 0 with "declined" is a
    // failure, and code 1 with "completed" stays one.
    if (status == "declined" || status == "failed") ok = false;
    // Without output text the status word, such as "declined", becomes the result's text.
    const std::string text = string_member(item, "aggregatedOutput").value_or(status);
    const std::string output =
        verbose ? truncate_preview(text, kLongPreview, true) : truncate_preview(text, kShortPreview, false);
    events.offer(event::ToolResult{output, ok});
  } else if (*type == "fileChange") {
    const auto status = string_member(item, "status");
    // A missing status counts as success. The one status covers every change of the item.
    const bool ok = !(status && (*status == "declined" || *status == "failed"));
    const Json* changes = member(item, "changes");
    if (changes && changes->is_array() && !changes->empty()) {
      for (const auto& change : *changes) emit_file_change(change, *item, ok, events);
    } else {
      // Without a filled list the item itself is read as the single change.
      emit_file_change(*item, *item, ok, events);
    }
  }
}

std::string content_from_diff(const std::string& diff) {
  std::vector<std::string_view> lines;
  std::string_view rest(diff);
  for (;;) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  const auto starts = [](std::string_view l, std::string_view p) { return l.substr(0, p.size()) == p; };
  bool is_diff = false;
  // One line starting with "+", "-" or "@@" is enough to treat the whole text as a diff.
  for (auto l : lines)
    if (starts(l, "+") || starts(l, "-") || starts(l, "@@")) is_diff = true;
  if (!is_diff) return diff;
  std::string out;
  bool first = true;
  // Keeps added lines only, leaving out context, removals and "+++" headers. "@@ -1 +1,2 @@",
  // "-old", "+new", "+more" gives "new\nmore", with no newline at the end.
  for (auto l : lines) {
    if (!starts(l, "+") || starts(l, "+++")) continue;
    if (!first) out += '\n';
    out.append(l.substr(1));
    first = false;
  }
  return out;
}

ApprovalSubject approval_subject(const std::string& method, const Json& params,
                                 const AnnouncedFileChanges& announced) {
  const std::optional<std::string> item = string_member(params, "itemId");
  if (method == "item/commandExecution/requestApproval") {
    // Newer app servers put the command on the request; older ones only on
    // the item they announced.
    if (auto command = string_member(params, "command")) return {"Bash", *command, command_input(params)};
    if (item) {
      // The braces below evaluate left to right, so the command is read before the input is moved
      // away.
      if (auto input = announced.input_of(*item))
        return {"Bash", string_member(*input, "command").value_or(""), std::move(*input)};
    }
    return {"Bash", "", Json()};
  }
  if (method == "item/fileChange/requestApproval") {
    if (auto path = string_member(params, "filePath")) {
      Json input = {{"file_path", *path}};
      if (auto content = string_member(params, "content")) input["content"] = *content;
      return {"Write", *path, std::move(input)};
    }
    // The request's own changes go before the announced ones.
    if (auto input = file_change_input(params)) return {"Write", change_paths(params), std::move(*input)};
    if (item) {
      if (auto input = announced.input_of(*item)) return {"Write", announced.paths_of(*item).value_or(""), *input};
      // The subject may be known even when the input is not, so the paths are still shown, with a
      // null input.
      return {"Write", announced.paths_of(*item).value_or(""), Json()};
    }
    return {"Write", "", Json()};
  }
  // An unknown method becomes the tool name itself, with no summary and a null input.
  return {method, "", Json()};
}

std::optional<std::string> turn_id_of(const Json& params) { return string_member(member(params, "turn"), "id"); }

// A status other than "interrupted" or "failed", an empty one included, counts as completed. A
// failure takes its message from the turn's error first, then from the top-level error, then the
// fixed text.
TurnOutcome turn_outcome(const std::string& status, const Json& params) {
  if (status == "interrupted") return TurnOutcome::interrupted();
  if (status == "failed") {
    auto message = string_member(member(member(params, "turn"), "error"), "message");
    if (!message) message = string_member(member(params, "error"), "message");
    return TurnOutcome::failed(message.value_or("codex turn failed"));
  }
  return TurnOutcome::completed();
}

std::string value_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return compact(value);
}

}  // namespace tolvar::host::session::codex
