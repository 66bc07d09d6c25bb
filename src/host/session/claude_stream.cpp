/*
 * Turns each line of the base's stream-json output into session events. The reader thread passes a
 * line to the parser, which dispatches on its "type" to a handler; the handler appends its events
 * to one vector, and the reader sends them on in that order. No state is kept between lines, so a
 * handler sees only its own record. The reader also offers lines to the version check until one of
 * them yields a version.
 */
#include "host/session/claude_stream.hpp"

#include <algorithm>

#include "core/log.hpp"
#include "core/text.hpp"
#include "host/json_lines.hpp"
#include "host/process_logs.hpp"
#include "host/session/claude_args.hpp"
#include "host/session/json_util.hpp"
#include "host/version_memory.hpp"

namespace tolvar::host::session::claude {

namespace {

// Counted in characters, and applied only when a summary falls back to the whole input as JSON.
constexpr std::size_t kSummaryChars = 120;

// The source of the answer's text and thinking, piece by piece as they are produced. Other stream
// events, such as block starts and stops, yield nothing.
void stream_event(const Json& line, std::vector<SessionEvent>& out) {
  const Json* ev = member(line, "event");
  if (string_member(ev, "type") != "content_block_delta") return;
  const Json* delta = member(ev, "delta");
  if (!delta || !delta->is_object()) return;
  const auto type = string_member(delta, "type");
  if (type == "text_delta") {
    auto text = string_member(delta, "text");
    if (text && !text->empty()) out.push_back(event::Text{std::move(*text)});
  } else if (type == "thinking_delta") {
    auto text = string_member(delta, "thinking");
    if (text && !text->empty()) out.push_back(event::Thinking{std::move(*text)});
  }
}

// The pointer refers into `line` and lives no longer than it. A message whose content is a plain
// string gives null, so its handler emits no event.
const Json* content_array(const Json& line) {
  const Json* content = member(member(line, "message"), "content");
  return content && content->is_array() ? content : nullptr;
}

// Only tool calls are taken here: text and thinking already arrived as deltas, and emitting them
// again would show them twice.
void assistant(const Json& line, std::vector<SessionEvent>& out) {
  const Json* content = content_array(line);
  if (!content) return;
  for (const auto& block : *content) {
    if (string_member(block, "type") != "tool_use") continue;
    const Json* input = member(block, "input");
    out.push_back(event::ToolUse{string_member(block, "name").value_or("tool"), input ? *input : Json()});
  }
}

void user(const Json& line, std::vector<SessionEvent>& out) {
  const Json* content = content_array(line);
  if (!content) return;
  for (const auto& block : *content) {
    if (string_member(block, "type") != "tool_result") continue;
    const Json* is_error = member(block, "is_error");
    // Only a boolean true marks a failure; a missing or non-boolean flag counts as success.
    const bool ok = !(is_error && is_error->is_boolean() && is_error->get<bool>());
    std::string text;
    // Content that is not a string, such as an array of blocks, is previewed as its compact JSON
    // text.
    if (const Json* c = member(block, "content")) text = c->is_string() ? c->get<std::string>() : compact(*c);
    const bool verbose = process_logs_enabled();
    out.push_back(event::ToolResult{truncate_preview(text, verbose ? 16384 : 200, verbose), ok});
  }
}

// A permission question becomes an approval request. Its request id must pass through unchanged,
// because `respond_approval` sends it back to name the question being answered.
void control_request(const Json& line, std::vector<SessionEvent>& out) {
  const Json* request = member(line, "request");
  if (string_member(request, "subtype") != "can_use_tool") return;
  std::string summary;
  const Json* input = member(request, "input");
  if (input) {
    bool found = false;
    // The order decides when several keys are present: {"command":"ls","path":"/tmp"} is summed up
    // as "/tmp". A value found this way is not shortened.
    for (auto key : {"file_path", "path", "command", "pattern", "url", "plan"}) {
      if (auto value = string_member(input, key)) {
        summary = std::move(*value);
        found = true;
        break;
      }
    }
    if (!found) {
      summary = compact(*input);
      // A 130-character JSON text becomes its first 120 characters plus the ellipsis.
      if (text::char_count(summary) > kSummaryChars)
        summary = std::string(text::truncate_chars(summary, kSummaryChars)) + "\u2026";
    }
  }
  // The input is the tool call's own, in the keys a tool use carries.
  out.push_back(event::ApprovalRequest{string_member(line, "request_id").value_or(""),
                                       string_member(request, "tool_name").value_or("tool"), std::move(summary),
                                       input ? *input : Json()});
}

// Ends the turn with exactly one TurnDone, whatever the record lacks. The text of a failed outcome
// is also kept by the reader among the base's last words.
void result(const Json& line, std::vector<SessionEvent>& out) {
  const std::string subtype = string_member(line, "subtype").value_or("");
  const Json* is_error_member = member(line, "is_error");
  const bool is_error = is_error_member && is_error_member->is_boolean() && is_error_member->get<bool>();
  TurnOutcome outcome;
  // Both tests are needed: a record can say "success" and still set is_error, and its result text
  // is then the failure message.
  if (subtype == "success" && !is_error) {
    outcome = TurnOutcome::completed();
  } else if (subtype == "error_max_turns" || subtype == "error_max_budget_usd" ||
             subtype == "error_max_structured_output_retries") {
    outcome = TurnOutcome::limit_reached();
  } else {
    const auto text = string_member(line, "result");
    if (text && !text::trim(*text).empty()) outcome = TurnOutcome::failed(std::string(text::trim(*text)));
    else if (!subtype.empty()) outcome = TurnOutcome::failed("base error (" + subtype + ")");
    else outcome = TurnOutcome::failed("base error");
  }
  // Stays empty when the record has no usage, and the context window is then not reported either.
  // With several models listed, the largest positive window wins: 200000 and 1000000 give 1000000.
  std::optional<TurnTokens> usage;
  if (const Json* u = member(line, "usage")) {
    const auto count = [&](const char* key) { return whole_number(member(*u, key)).value_or(0); };
    // Input served from or written to the cache is counted separately by the base, so the three
    // are added: 10 + 2000 + 300 gives 2310. A missing count adds 0.
    usage = TurnTokens{
        saturate_u32(count("input_tokens") + count("cache_read_input_tokens") + count("cache_creation_input_tokens")),
        saturate_u32(count("output_tokens")), std::nullopt};
    // The window of the model that answered ("modelUsage" holds one entry a model).
    if (const Json* models = member(line, "modelUsage"); models && models->is_object())
      for (const auto& [name, entry] : models->items())
        if (const auto window = whole_number(member(entry, "contextWindow")); window && *window > 0)
          usage->context_window = std::max(usage->context_window.value_or(0), *window);
  }
  out.push_back(event::TurnDone{std::move(outcome), usage});
}

void system(const Json& line, std::vector<SessionEvent>& out) {
  const auto subtype = string_member(line, "subtype");
  if (log::enabled(log::Level::Debug, kLogTarget)) {
    std::string fields = "subtype=" + subtype.value_or("?");
    if (auto id = string_member(line, "session_id"); id && !id->empty()) fields += " session_id=" + *id;
    log::debug(kLogTarget, "inbound base system message system=" + fields);
  }
  // Attempt 1 of 10 with error "unknown" and a null status reads "API retry 1/10: unknown"; an
  // integer status of 529 would add " (HTTP 529)". The maximum is shown only after a valid attempt
  // number.
  if (subtype == "api_retry") {
    // {"subtype":"api_retry","attempt":1,"max_retries":10,"error_status":null,"error":"unknown",…}
    const Json* attempt = member(line, "attempt");
    const Json* most = member(line, "max_retries");
    const Json* status = member(line, "error_status");
    std::string text = "API retry";
    if (attempt && attempt->is_number_integer()) {
      text += " " + std::to_string(attempt->get<std::int64_t>());
      if (most && most->is_number_integer()) text += "/" + std::to_string(most->get<std::int64_t>());
    }
    if (auto error = string_member(line, "error"); error && !error->empty()) text += ": " + *error;
    if (status && status->is_number_integer()) text += " (HTTP " + std::to_string(status->get<std::int64_t>()) + ")";
    out.push_back(event::Notice{std::move(text)});
    return;
  }
  if (subtype != "init") return;
  auto model = string_member(line, "model");
  if (model && !model->empty()) out.push_back(event::Model{std::move(*model)});
}

// An acknowledgement is only logged, at debug level. The request id is looked up in the inner
// response first, then on the record itself.
void control_response(const Json& line) {
  if (!log::enabled(log::Level::Debug, kLogTarget)) return;
  const Json* response = member(line, "response");
  auto id = string_member(response, "request_id");
  if (!id) id = string_member(line, "request_id");
  log::debug(kLogTarget, "inbound base control ack (no event) control=subtype=" +
                             string_member(response, "subtype").value_or("?") + " request_id=" + id.value_or("?"));
}

}  // namespace

// Blank lines, malformed JSON and records without a handled type all give an empty vector. The
// reader relies on this: a non-blank line with no events that does not start with '{' is kept as
// the base's own words.
std::vector<SessionEvent> parse_stream_line(std::string_view raw) {
  std::vector<SessionEvent> out;
  const std::string_view line = text::trim(raw);
  if (line.empty()) return out;
  const Json value = parse_lenient(line);
  if (value.is_discarded()) return out;
  const auto type = string_member(value, "type");
  if (!type) return out;
  if (*type == "stream_event") stream_event(value, out);
  else if (*type == "assistant") assistant(value, out);
  else if (*type == "user") user(value, out);
  else if (*type == "control_request") control_request(value, out);
  else if (*type == "result") result(value, out);
  else if (*type == "system") system(value, out);
  else if (*type == "control_response") control_response(value);
  return out;
}

std::optional<std::string> reported_version_line(std::string_view raw) {
  const std::string_view line = text::trim(raw);
  // Most lines are not the one: no parse for them.
  if (line.find("claude_code_version") == std::string_view::npos) return std::nullopt;
  const Json value = parse_lenient(line);
  // The text search alone proves nothing, since a message or tool output can contain the same
  // word; only the init record counts.
  if (value.is_discarded() || string_member(value, "type") != "system" || string_member(value, "subtype") != "init")
    return std::nullopt;
  const std::optional<std::string> version = string_member(value, "claude_code_version");
  // Checked before it is returned because the caller remembers the result for later starts.
  if (!version || !is_version_word(*version)) return std::nullopt;
  return *version + " (Claude Code)";
}

}  // namespace tolvar::host::session::claude
