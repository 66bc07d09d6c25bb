#include "host/session/opencode_events.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "core/log.hpp"
#include "core/text.hpp"
#include "host/json_lines.hpp"
#include "host/process_logs.hpp"
#include "host/session/codex_events.hpp"
#include "host/session/json_util.hpp"

namespace tolvar::host::session::opencode {

namespace {

constexpr std::size_t kKeptLineRoom = 64u << 10;

bool is_ours(const Json* holder, const std::string& session_id) {
  const auto id = string_member(holder, "sessionID");
  return id && *id == session_id;
}

std::optional<std::string> model_label(const Json& properties) {
  const Json* m = member(member(properties, "info"), "model");
  if (!m) m = member(properties, "model");
  if (!m) return std::nullopt;
  const Json* id_member = nullptr;
  for (auto key : {"modelID", "model_id", "id"})
    if ((id_member = member(m, key))) break;
  if (!id_member || !id_member->is_string() || text::trim(id_member->get_ref<const std::string&>()).empty())
    return std::nullopt;
  const std::string& id = id_member->get_ref<const std::string&>();
  std::string provider;
  for (auto key : {"providerID", "provider_id", "provider"}) {
    if (const Json* p = member(m, key)) {
      if (p->is_string()) provider = std::string(text::trim(p->get_ref<const std::string&>()));
      break;
    }
  }
  std::string label = (provider.empty() || id.rfind(provider + "/", 0) == 0) ? id : provider + "/" + id;
  if (auto variant = string_member(m, "variant")) {
    const std::string v(text::trim(*variant));
    if (!v.empty() && v != "default") label += "/" + v;
  }
  return label;
}

std::string tool_name(const std::string& raw) {
  static const std::pair<const char*, const char*> names[] = {
      {"edit", "Edit"}, {"read", "Read"}, {"bash", "Bash"},   {"grep", "Grep"},   {"glob", "Glob"},   {"list", "LS"},
      {"ls", "LS"},     {"task", "Task"}, {"write", "Write"}, {"webfetch", "WebFetch"}, {"multiedit", "MultiEdit"}};
  for (const auto& [from, to] : names)
    if (raw == from) return to;
  if (raw.empty()) return raw;
  std::size_t pos = 0;
  const char32_t first = text::next_code_point(raw, pos);
  // Full upper-case mapping of the first character (it may become several).
  UChar source[2];
  int32_t length = 0;
  UBool error = false;
  U16_APPEND(source, length, 2, static_cast<UChar32>(first), error);
  UChar upper[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t upper_length = u_strToUpper(upper, 8, source, length, "", &status);
  std::string out;
  if (U_FAILURE(status) || error) {
    text::append_utf8(out, first);
  } else {
    for (int32_t i = 0; i < upper_length;) {
      UChar32 c;
      U16_NEXT(upper, i, upper_length, c);
      text::append_utf8(out, static_cast<char32_t>(c));
    }
  }
  out.append(raw, pos);
  return out;
}

void rename_member(Json& input, const char* from, const char* to) {
  auto it = input.find(from);
  if (it == input.end()) return;
  Json value = std::move(*it);
  input.erase(it);
  if (!input.contains(to)) input[to] = std::move(value);
}

std::string preview(const std::string& text) {
  const bool verbose = process_logs_enabled();
  return truncate_preview(text, verbose ? 16384 : 200, verbose);
}

std::vector<SessionEvent> tool_result_events(EventMapState& state, const std::string& id, const std::string& name,
                                             const Json& input, event::ToolResult result) {
  std::vector<SessionEvent> out;
  if (!state.tools_started.contains(id) && !input.is_null()) {
    state.tools_started.insert(id);
    out.push_back(event::ToolUse{name, input});
  }
  out.push_back(std::move(result));
  return out;
}

std::vector<SessionEvent> text_delta(const Json& part, EventMapState& state) {
  const auto text = string_member(part, "text");
  const std::string id = string_member(part, "id").value_or("");
  if (!text || text->empty()) {
    // A text part announced before its first delta: its deltas are answer text.
    if (text) state.text_seen.try_emplace(id, 0);
    return {};
  }
  const auto it = state.text_seen.find(id);
  const std::size_t prev = it == state.text_seen.end() ? 0 : it->second;
  std::string delta;
  if (prev <= text->size() && text::floor_char_boundary(*text, prev) == prev) delta = text->substr(prev);
  else delta = *text;
  state.text_seen[id] = text->size();
  if (delta.empty()) return {};
  return {event::Text{std::move(delta)}};
}

// "message.part.delta": the server streams a part's text as deltas, then
// reports the whole part again; the delta counts towards what was delivered,
// so the whole part adds nothing twice. Only parts announced as text parts
// carry answer text (a reasoning part streams the same way).
std::vector<SessionEvent> streamed_text(const Json& properties, EventMapState& state) {
  if (string_member(properties, "field") != "text") return {};
  if (auto message = string_member(properties, "messageID"); message && state.user_messages.contains(*message))
    return {};
  const auto part = string_member(properties, "partID");
  auto delta = string_member(properties, "delta");
  if (!part || !delta || delta->empty()) return {};
  const auto seen = state.text_seen.find(*part);
  if (seen == state.text_seen.end()) return {};
  seen->second += delta->size();
  return {event::Text{std::move(*delta)}};
}

}  // namespace

std::vector<std::string> SseFramer::push(std::string_view chunk) {
  std::vector<std::string> out;
  while (!chunk.empty()) {
    const std::size_t newline = chunk.find('\n');
    add_to_line(chunk.substr(0, newline));
    if (newline == std::string_view::npos) break;
    end_line(out);
    chunk.remove_prefix(newline + 1);
  }
  return out;
}

void SseFramer::add_to_line(std::string_view piece) {
  if (dropping_) {
    line_has_text_ = line_has_text_ || piece.find_first_not_of('\r') != std::string_view::npos;
    return;
  }
  const std::size_t wanted = line_.size() + piece.size();
  if (data_bytes_ + wanted > max_event_) {
    drop_event();
    return;
  }
  if (wanted > line_.capacity())
    line_.reserve(std::min(std::max(wanted, 2 * line_.capacity()), max_event_ - data_bytes_));
  line_.insert(line_.end(), piece.begin(), piece.end());
  peak_ = std::max(peak_, data_bytes_ + line_.capacity());
}

void SseFramer::end_line(std::vector<std::string>& out) {
  if (dropping_) {
    // The empty line that ends the dropped event: framing starts afresh.
    if (!line_has_text_) dropping_ = false;
    line_has_text_ = false;
    return;
  }
  std::string line = text::decode_utf8_lossy(std::string_view(line_.data(), line_.size()));
  line_.clear();
  // A long line's room is given back rather than held on top of its data.
  if (line_.capacity() > kKeptLineRoom) std::vector<char>().swap(line_);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  take_line(std::move(line), out);
}

void SseFramer::drop_event() {
  ++dropped_;
  log::warn("tolvar_host::opencode_session",
            fmt::format("an OpenCode event longer than {} bytes was dropped", max_event_));
  data_lines_.clear();
  data_bytes_ = 0;
  std::vector<char>().swap(line_);
  dropping_ = true;
  line_has_text_ = true;  // the line that passed the cap is not the empty line
}

void SseFramer::take_line(std::string line, std::vector<std::string>& out) {
  if (line.empty()) {
    if (data_lines_.empty()) return;
    std::string joined;
    joined.reserve(data_bytes_);
    for (std::size_t i = 0; i < data_lines_.size(); ++i) {
      if (i) joined += '\n';
      joined += data_lines_[i];
    }
    data_lines_.clear();
    data_bytes_ = 0;
    out.push_back(std::move(joined));
    return;
  }
  if (line.size() >= 5 && line.compare(0, 5, "data:") == 0) {
    std::size_t from = 5;
    if (line.size() > 5 && line[5] == ' ') from = 6;
    line.erase(0, from);
    data_bytes_ += line.size() + 1;
    data_lines_.push_back(std::move(line));
  }
}

void ToolCallInputs::remember(const std::string& call_id, const Json& input) {
  forget(call_id);
  if (calls_.size() >= kMaxCalls) calls_.pop_front();
  calls_.emplace_back(call_id, input);
}

void ToolCallInputs::forget(const std::string& call_id) {
  std::erase_if(calls_, [&](const auto& call) { return call.first == call_id; });
}

const Json* ToolCallInputs::find(const std::string& call_id) const {
  for (const auto& [id, input] : calls_)
    if (id == call_id) return &input;
  return nullptr;
}

Json permission_input(const Json& properties, const EventMapState& state) {
  const std::string permission = string_member(properties, "permission").value_or("");
  const Json* metadata = member(properties, "metadata");
  std::vector<std::string> patterns;
  if (const Json* list = member(properties, "patterns"); list && list->is_array()) {
    for (const auto& p : *list)
      if (p.is_string()) patterns.push_back(p.get<std::string>());
  }
  Json input;
  if (auto call = string_member(member(properties, "tool"), "callID")) {
    if (const Json* known = state.tool_inputs.find(*call); known && known->is_object()) input = *known;
  }
  if (permission == "bash") {
    if (!input.is_object() || !input.contains("command")) {
      std::string command = string_member(metadata, "command").value_or("");
      for (const std::string& p : patterns) {
        if (command.find(p) != std::string::npos) continue;
        if (!command.empty()) command += "; ";
        command += p;
      }
      if (command.empty()) return input;
      if (!input.is_object()) input = Json::object();
      input["command"] = command;
    }
    return input;
  }
  if (permission != "edit" && permission != "write") return input;
  if (!input.is_object()) input = Json::object();
  if (!input.contains("file_path")) {
    if (auto path = string_member(metadata, "filepath")) input["file_path"] = *path;
    else if (!patterns.empty()) input["file_path"] = patterns.front();
  }
  if (!input.contains("content") && !input.contains("new_string")) {
    if (auto diff = string_member(metadata, "diff")) input["content"] = codex::content_from_diff(*diff);
  }
  // A patch may write several files: each pattern is a file it writes (by
  // its path in the worktree). The first change is the call itself, so every
  // file is judged with its path.
  const std::string written = string_member(input, "file_path").value_or("");
  Json changes = Json::array();
  changes.push_back(input);
  for (const std::string& p : patterns) {
    if (written == p || (written.size() > p.size() && written.ends_with("/" + p))) continue;
    changes.push_back(Json{{"file_path", p}, {"content", ""}});
  }
  if (changes.size() > 1) input["changes"] = std::move(changes);
  if (input.empty()) return Json();
  return input;
}

std::vector<SessionEvent> map_tool_part(const Json& part, EventMapState& state) {
  const std::string name = tool_name(string_member(part, "tool").value_or("tool"));
  const Json* state_member = member(part, "state");
  const std::string status = string_member(state_member, "status").value_or("");
  const Json* input_member = member(state_member, "input");
  Json input = input_member ? *input_member : Json();
  if (input.is_object()) {
    rename_member(input, "filePath", "file_path");
    rename_member(input, "oldString", "old_string");
    rename_member(input, "newString", "new_string");
  }
  std::string id;
  if (const Json* id_member = member(part, "id")) id = id_member->is_string() ? id_member->get<std::string>() : "";
  else id = string_member(part, "callID").value_or("");
  // A permission request names its call by the part's call id.
  const std::string call_id = string_member(part, "callID").value_or(id);
  if ((status == "pending" || status == "running") && input.is_object() && !input.empty())
    state.tool_inputs.remember(call_id, input);
  if (status == "running") {
    // OpenCode sends the part again as its output streams (same id, status
    // still running): the call is one call, judged and audited once.
    if (!state.tools_started.insert(id).second) return {};
    return {event::ToolUse{name, std::move(input)}};
  }
  if (status == "completed" || status == "error") state.tool_inputs.forget(call_id);
  if (status == "completed") {
    auto text = string_member(state_member, "title");
    if (!text) text = string_member(state_member, "output");
    return tool_result_events(state, id, name, input, event::ToolResult{preview(text.value_or("")), true});
  }
  if (status == "error") {
    const std::string text = string_member(state_member, "error").value_or("tool error");
    return tool_result_events(state, id, name, input, event::ToolResult{preview(text), false});
  }
  return {};
}

std::vector<SessionEvent> map_opencode_event(std::string_view data, const std::string& session_id,
                                             EventMapState& state) {
  const Json value = parse_lenient(data);
  if (value.is_discarded()) return {};
  const std::string type = string_member(value, "type").value_or("");
  const Json* properties_member = member(value, "properties");
  const Json properties = properties_member ? *properties_member : Json();

  if (type == "session.status") {
    if (!is_ours(&properties, session_id)) return {};
    const Json* status = member(properties, "status");
    const auto kind = string_member(status, "type");
    if (kind == "idle") return {event::TurnDone{TurnOutcome::completed(), std::nullopt}};
    // {"type":"retry","attempt":2,"message":"…","next":…}: the base tries its provider again.
    if (kind == "retry") {
      std::string text = string_member(status, "message").value_or("");
      if (const Json* attempt = member(status, "attempt"); attempt && attempt->is_number_integer())
        text = "retry " + std::to_string(attempt->get<std::int64_t>()) + (text.empty() ? "" : ": " + text);
      if (!text.empty()) return {event::Notice{std::move(text)}};
    }
    return {};
  }
  if (type == "session.error") {
    const Json* sid = member(properties, "sessionID");
    if (sid && sid->is_string() && sid->get_ref<const std::string&>() != session_id) return {};
    const Json* error = member(properties, "error");
    auto message = string_member(member(error, "data"), "message");
    if (!message) message = string_member(error, "name");
    return {event::TurnDone{TurnOutcome::failed(message.value_or("opencode session error")), std::nullopt}};
  }
  if (type == "session.created" || type == "session.updated") {
    if (!is_ours(&properties, session_id)) return {};
    auto label = model_label(properties);
    if (!label || label == state.last_model) return {};
    state.last_model = label;
    return {event::Model{std::move(*label)}};
  }
  if (type == "permission.asked") {
    const auto id = string_member(properties, "id");
    if (!is_ours(&properties, session_id) || !id) return {};
    std::string summary;
    if (const Json* patterns = member(properties, "patterns"); patterns && patterns->is_array()) {
      for (const auto& p : *patterns) {
        if (!p.is_string()) continue;
        if (!summary.empty()) summary += ", ";
        summary += p.get<std::string>();
      }
    }
    return {event::ApprovalRequest{*id, string_member(properties, "permission").value_or("permission"), summary,
                                   permission_input(properties, state)}};
  }
  if (type == "message.updated") {
    const Json* info = member(properties, "info");
    if (is_ours(info, session_id) && string_member(info, "role") == "user") {
      if (auto id = string_member(info, "id")) state.user_messages.insert(*id);
    }
    return {};
  }
  if (type == "message.part.delta") {
    if (!is_ours(&properties, session_id)) return {};
    return streamed_text(properties, state);
  }
  if (type == "message.part.updated") {
    const Json* part = member(properties, "part");
    if (!is_ours(part, session_id)) return {};
    if (auto message = string_member(part, "messageID"); message && state.user_messages.contains(*message)) return {};
    const auto part_type = string_member(part, "type");
    if (part_type == "tool") return map_tool_part(*part, state);
    if (part_type == "text") return text_delta(*part, state);
    return {};
  }
  return {};
}

}  // namespace tolvar::host::session::opencode
