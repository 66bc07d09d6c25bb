/*
 * Runs the Claude command line program in print mode and turns its JSON lines into replies, token
 * usage, stream events and errors. A completion request becomes arguments and an environment, the
 * run's output goes line by line through ClaudeOutputReader, and the reader's state decides
 * between a reply and a refusal. The streaming path also feeds a second reader while lines arrive,
 * so a broken run can still yield its text or fall back to the plain path. Login checks go from
 * environment variables to a credentials file and start the program last.
 */
#include "host/claude.hpp"

#include <cstdlib>

#include "core/log.hpp"
#include "core/text.hpp"
#include "host/auth_probe.hpp"
#include "host/child_run.hpp"
#include "host/process_logs.hpp"
#include "host/prompt.hpp"
#include "host/streaming_run.hpp"
#include "host/tool_events.hpp"
#include "platform/program_lookup.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::host {

using nlohmann::json;
using runtime::CompletionRequest;
using runtime::CompletionResponse;
using runtime::StreamEvent;

namespace {

// Either sign is enough: `is_error` set to true, or a subtype that starts with "error", such as
// "error_max_turns". An `is_error` that is not a boolean is ignored and does not throw.
bool is_error_record(const json& object) {
  const auto flag = object.find("is_error");
  if (flag != object.end() && flag->is_boolean() && flag->get<bool>()) return true;
  const std::string* subtype = string_field(object, "subtype");
  return subtype != nullptr && subtype->rfind("error", 0) == 0;
}

// Two known subtypes have their own wording. Another subtype is quoted in the note, and a missing
// or empty one gives the general text.
std::string note_for(const json& record) {
  const std::string* subtype = string_field(record, "subtype");
  if (subtype == nullptr || subtype->empty()) return std::string(i18n::t("base.note.aborted"));
  if (*subtype == "error_max_turns") return std::string(i18n::t("base.note.max_turns"));
  if (*subtype == "error_during_execution") return std::string(i18n::t("base.note.execution_error"));
  return i18n::t_args("base.note.aborted_subtype", {*subtype});
}

// The write matcher picks the tools judged before they run. The audit matcher adds Bash, because
// commands are recorded after the run as well; their check beforehand has its own hook group.
constexpr std::string_view kWriteMatcher = "Write|Edit|MultiEdit|NotebookEdit";
constexpr std::string_view kAuditMatcher = "Write|Edit|MultiEdit|NotebookEdit|Bash";
constexpr std::string_view kReadOnlyDenied = "Bash,Write,Edit,MultiEdit,NotebookEdit";

// Works from a list of harmless characters, so a space, a quote, a backslash or a non-ASCII byte
// leads to quoting. Empty text needs quotes too, or it would vanish as a shell word.
bool needs_quoting(std::string_view text) {
  return text.empty() || text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-+,=:@%") !=
                             std::string_view::npos;
}

json hook_group(std::string_view matcher, const std::string& command) {
  return json{{"matcher", std::string(matcher)}, {"hooks", json::array({json{{"type", "command"}, {"command", command}}})}};
}

// The pointer refers into `object` and is valid only as long as that lives. Null stands for a
// missing or wrongly typed `message` or `content`.
const json* content_list(const json& object) {
  const auto message = object.find("message");
  if (message == object.end() || !message->is_object()) return nullptr;
  const auto content = message->find("content");
  return content != message->end() && content->is_array() ? &*content : nullptr;
}

// The failure of a call the CLI answered itself, in its own words.
runtime::RuntimeError refused_error(std::string_view program, std::string_view words) {
  return runtime::RuntimeError::host_process(backquoted(program) + " refused the call: " + std::string(words));
}

// A refusal on record is not enough to fail the call, since the model may have answered as well.
// It throws when the trimmed reply is empty or merely repeats the refusal.
void throw_if_refused(const ClaudeOutputReader& reader, std::string_view program) {
  if (!reader.refusal()) return;
  const std::string_view words = *reader.refusal();
  // The model answered when some reply other than the CLI's own words is there.
  const std::string_view reply =
      text::trim(reader.result_text() ? std::string_view(*reader.result_text()) : std::string_view(reader.assistant_text()));
  if (reply.empty() || reply == words) throw refused_error(program, words);
}

// The CLI's own error record in what a failed run printed on standard output.
std::optional<std::string> own_words(const RunFailure& failure) {
  // Time-outs and cancellations are left out, so that they keep their own kind in map_run_failure
  // and do not turn into a refusal.
  if (failure.kind() != RunFailure::Kind::Failed || failure.output().empty()) return std::nullopt;
  ClaudeOutputReader reader;
  for_each_object_line(failure.output(), [&](const json& o) { reader.add(o); });
  return reader.refusal();
}

// A failed exit keeps the CLI's own words beside the exit status and
// standard error.
runtime::RuntimeError with_own_words(const RunFailure& failure, std::string_view program) {
  const auto words = own_words(failure);
  if (!words) return map_run_failure(failure);
  // "exited with code 1: " with nothing on standard error ends at the code.
  std::string head(text::trim_end(failure.what()));
  // With `claude` as the program, "`claude` exited with code 1: " is first trimmed, then loses its
  // colon, and the final text reads "`claude` exited with code 1 — `claude` said: ...".
  if (head.ends_with(':')) head.pop_back();
  return runtime::RuntimeError::host_process(head + " — " + backquoted(program) + " said: " + *words);
}

// Parses the whole output again on each call. The reader dies on return, so `visit` must copy what
// it wants to keep.
template <class Visit>
void read_all(std::string_view output, Visit visit) {
  ClaudeOutputReader reader;
  for_each_object_line(output, [&](const json& o) { reader.add(o); });
  visit(reader);
}

}  // namespace

std::vector<std::string> model_args(std::string_view model) {
  const std::string_view trimmed = text::trim(model);
  // These names and a blank model yield no `--model` at all, which leaves the choice to the CLI.
  if (trimmed.empty() || trimmed == "m" || trimmed == "stub" || trimmed == "flaky" || trimmed == "offline") return {};
  return {"--model", std::string(trimmed)};
}

// The path is decoded lossily, so bytes that are not valid UTF-8 do not reach the child unchanged.
std::vector<std::pair<std::string, std::string>> govern_root_env(const std::filesystem::path& cwd) {
  return {{"TOLVAR_GOVERN_ROOT", text::decode_utf8_lossy(cwd.string())}};
}

// Takes the records in order and keeps state across calls. Refusal, result, usage and note are
// each settled by the first record that qualifies, and later ones do not change them; assistant
// text keeps growing. Records of other types are ignored.
void ClaudeOutputReader::add(const json& object) {
  const std::string* type = string_field(object, "type");
  if (type == nullptr) return;
  if (*type == "assistant") {
    if (const json* blocks = content_list(object)) {
      for (const auto& block : *blocks) {
        const std::string* block_type = string_field(block, "type");
        const std::string* text = string_field(block, "text");
        if (block_type == nullptr || *block_type != "text" || text == nullptr) continue;
        // The flag, not the emptiness of the text, decides on the separator: an empty first block
        // followed by "a" gives a newline and then "a".
        if (any_assistant_) assistant_.append("\n");
        assistant_.append(*text);
        any_assistant_ = true;
      }
    }
    return;
  }
  if (*type != "result") return;
  const bool error = is_error_record(object);
  // Two kinds of result count as the CLI's own words: an error record with text, and a local
  // command answered with zero turns. `num_turns` must be an unsigned number equal to 0; when it
  // is missing, the second case does not apply.
  if (!refusal_) {
    const auto turns = object.find("num_turns");
    const bool no_turn = turns != object.end() && turns->is_number_unsigned() && turns->get<std::uint64_t>() == 0;
    const std::string* words = string_field(object, "result");
    if (words != nullptr && !text::trim(*words).empty() && (error || (no_turn && object.contains("local_command"))))
      refusal_ = std::string(text::trim(*words));
  }
  // An error record settles the result without text, so a later successful record cannot supply
  // one. A record with neither an error nor a string result leaves the question open.
  if (!result_decided_) {
    if (error) {
      result_decided_ = true;
    } else if (const std::string* result = string_field(object, "result")) {
      result_ = *result;
      result_decided_ = true;
    }
  }
  if (!usage_decided_ && object.contains("usage")) {
    const json& usage = object["usage"];
    // Cached tokens count as input: 10 fresh, 200 read from the cache and 30 written to it give
    // 240. The sum saturates and does not wrap.
    usage_.input = runtime::saturating_sum({count_field(usage, "input_tokens"), count_field(usage, "cache_read_input_tokens"),
                                            count_field(usage, "cache_creation_input_tokens")});
    usage_.output = runtime::saturating_sum({count_field(usage, "output_tokens")});
    usage_decided_ = true;
  }
  if (!note_decided_ && error) {
    note_ = note_for(object);
    note_decided_ = true;
  }
}

// Empty when no result record had text or when an error record came first; an empty string means
// the CLI did give a result, but a blank one.
std::optional<std::string> claude_result_text(std::string_view output) {
  std::optional<std::string> out;
  read_all(output, [&](const ClaudeOutputReader& r) { out = r.result_text(); });
  return out;
}

std::string claude_assistant_text(std::string_view output) {
  std::string out;
  read_all(output, [&](const ClaudeOutputReader& r) { out = r.assistant_text(); });
  return out;
}

runtime::TokenUsage claude_usage(std::string_view output) {
  runtime::TokenUsage out;
  read_all(output, [&](const ClaudeOutputReader& r) { out = r.usage(); });
  return out;
}

std::optional<std::string> claude_error_note(std::string_view output) {
  std::optional<std::string> out;
  read_all(output, [&](const ClaudeOutputReader& r) { out = r.error_note(); });
  return out;
}

// The program path becomes part of a shell command line, hence the quoting. The JSON goes to the
// CLI inline as the value of `--settings`. Its pre-bash hook is what base_args relies on when it
// allows Bash.
std::string claude_hook_settings(const std::filesystem::path& program) {
  const std::string path = text::decode_utf8_lossy(program.native());
  const std::string called = needs_quoting(path) ? shell_quoted(path) : path;
  const json settings = {
      {"hooks",
       {{"PreToolUse", json::array({hook_group(kWriteMatcher, called + " hook pre-write"),
                                    hook_group("Bash", called + " hook pre-bash")})},
        {"PostToolUse", json::array({hook_group(kAuditMatcher, called + " hook tool-audit")})}}}};
  return settings.dump();
}

// Gives at most one event for a line: the first block that qualifies wins and later blocks are not
// looked at. In a line with a text block and then a tool call, the text is reported.
std::optional<StreamEvent> claude_line_event(const json& object) {
  const std::string* type = string_field(object, "type");
  if (type == nullptr) return std::nullopt;
  if (*type == "user") {
    const json* blocks = content_list(object);
    if (blocks == nullptr) return std::nullopt;
    for (const auto& block : *blocks) {
      const std::string* block_type = string_field(block, "type");
      if (block_type == nullptr || *block_type != "tool_result") continue;
      const auto flag = block.find("is_error");
      // A result counts as successful unless `is_error` is the boolean true; a missing flag means
      // success.
      const bool ok = !(flag != block.end() && flag->is_boolean() && flag->get<bool>());
      const std::string* content = string_field(block, "content");
      const bool verbose = process_logs_enabled();
      // Content that is not a plain string, such as a list of blocks, gives an empty preview, but
      // the event and its status are still sent.
      return StreamEvent{StreamEvent::ToolResult{
          truncate_preview(content ? *content : std::string(), verbose ? 16384 : 200, verbose), ok}};
    }
    return std::nullopt;
  }
  if (*type != "assistant") return std::nullopt;
  const json* blocks = content_list(object);
  if (blocks == nullptr) return std::nullopt;
  for (const auto& block : *blocks) {
    if (!block.is_object()) continue;
    const std::string* block_type = string_field(block, "type");
    if (block_type == nullptr) continue;
    if (*block_type == "text") {
      const std::string* text = string_field(block, "text");
      if (text != nullptr && !text->empty()) return StreamEvent{StreamEvent::Text{*text}};
    } else if (*block_type == "thinking") {
      const std::string* thinking = string_field(block, "thinking");
      if (thinking != nullptr && !thinking->empty()) return StreamEvent{StreamEvent::Thinking{*thinking}};
      // A thinking block without text still tells the listener that thinking has begun, whereas an
      // empty text block is passed over.
      return StreamEvent{StreamEvent::ThinkingStarted{}};
    } else if (*block_type == "tool_use") {
      return claude_tool_use_event(block);
    }
  }
  return std::nullopt;
}

ClaudeCodeDriver::ClaudeCodeDriver(std::string binary, std::string print_flag, std::chrono::seconds timeout)
    : print_flag_(std::move(print_flag)) {
  settings_.binary = std::move(binary);
  settings_.timeout = timeout;
}

// Carries over the binary, print flag, time-out, workspace and prompts. The session id and the
// continue flag are not copied, so a clone does not take up this driver's session.
std::unique_ptr<runtime::Runtime> ClaudeCodeDriver::boxed_clone() const {
  auto clone = std::make_unique<ClaudeCodeDriver>(settings_.binary, print_flag_, settings_.timeout);
  clone->settings_.workspace = settings_.workspace;
  clone->settings_.prompts = settings_.prompts;
  return clone;
}

// The order of the branches is the rule: a read-only request wins over skipped permissions, so the
// writing tools and Bash stay denied even on a driver set to skip them.
std::vector<std::string> ClaudeCodeDriver::base_args(std::string_view output_format, bool read_only) const {
  std::vector<std::string> args = {print_flag_, "--output-format", std::string(output_format)};
  if (read_only) {
    args.insert(args.end(), {"--disallowedTools", std::string(kReadOnlyDenied)});
  } else if (skip_permissions()) {
    args.emplace_back("--dangerously-skip-permissions");
  } else {
    // Nobody answers a print-mode call: what is neither accepted here nor
    // allowed below is refused by the CLI itself. Commands are allowed only
    // when tolvar's hook judges each one.
    args.insert(args.end(), {"--permission-mode", "acceptEdits"});
    // Without a hook program neither the settings nor the Bash allowance is passed, so the two
    // come together or not at all.
    if (const auto program = hook_program())
      args.insert(args.end(), {"--settings", claude_hook_settings(*program), "--allowedTools", "Bash"});
  }
  // With an id, the continue flag chooses between resuming that session and starting a new one
  // under the id. Without an id, the flag continues the latest session, and with neither no
  // session argument is sent.
  if (settings_.session_id) {
    args.emplace_back(settings_.continue_last ? "--resume" : "--session-id");
    args.push_back(*settings_.session_id);
  } else if (settings_.continue_last) {
    args.emplace_back("--continue");
  }
  return args;
}

std::vector<std::string> ClaudeCodeDriver::command_args(const CompletionRequest& request, bool streaming) const {
  std::vector<std::string> args = base_args(streaming ? "stream-json" : "json", request.read_only);
  // In print mode the CLI accepts "stream-json" only together with this flag.
  if (streaming) args.emplace_back("--verbose");
  for (auto& a : model_args(request.model)) args.push_back(std::move(a));
  return args;
}

RunRequest ClaudeCodeDriver::request_for(const CompletionRequest& request, bool streaming, std::stop_token stop) const {
  RunRequest run =
      base_request(settings_, command_args(request, streaming), fit_goal_directive(merge_prompt(request)), std::move(stop));
  // Must follow base_request, because the value comes from the `cwd` that call filled in. The
  // assignment replaces the whole list.
  run.env = govern_root_env(run.cwd);
  return run;
}

CompletionResponse ClaudeCodeDriver::complete(CompletionRequest request, std::stop_token stop) const {
  const RunRequest run = request_for(request, false, std::move(stop));
  std::string output;
  try {
    output = run_capped(run);
  } catch (const RunFailure& failure) {
    throw with_own_words(failure, run.program);
  }
  ClaudeOutputReader reader;
  for_each_object_line(output, [&](const json& o) { reader.add(o); });
  throw_if_refused(reader, run.program);
  std::string reply;
  // A result record wins even when its text is empty. Otherwise the assistant text is used, with
  // the raw output handed along as a fallback.
  if (reader.result_text()) reply = *reader.result_text();
  else reply = reply_text_or_plain_output(reader.assistant_text(), output);
  return CompletionResponse{std::move(reply), "claude-code-cli", request.model, reader.usage()};
}

// After a failure the checks run from most to least certain: a cancelled run and a refusal throw,
// text already received is returned as the reply, and only then is the call made again without
// streaming. Events already sent to `sink` are not taken back.
CompletionResponse ClaudeCodeDriver::complete_streaming(CompletionRequest request, const runtime::StreamSink& sink,
                                                        std::stop_token stop) const {
  // `stop` is copied here, not moved, since the fallback below still needs it.
  const RunRequest run = request_for(request, true, stop);
  ClaudeOutputReader transcript;
  const auto on_line = [&](const std::string& line) {
    const auto object = parse_object_line(line);
    if (!object) return;
    transcript.add(*object);
    if (auto event = claude_line_event(*object)) sink(std::move(*event));
  };
  std::string output;
  try {
    output = run_streaming(run, on_line);
  } catch (const RunFailure& failure) {
    // A run the caller stopped is not run again.
    if (failure.cancelled()) throw map_run_failure(failure);
    // A call the CLI refused in its own words is not run again.
    if (transcript.refusal() && !own_words(failure)) throw refused_error(run.program, *transcript.refusal());
    if (own_words(failure)) throw with_own_words(failure, run.program);
    log::debug("tolvar_host::claude", std::string("streaming failed, falling back to non-streaming error=") + failure.what());
    const std::string salvaged = transcript.result_text() ? *transcript.result_text() : transcript.assistant_text();
    // Returning the text received so far avoids a second run of a turn that may already have
    // changed files. If the run timed out after the text "Done.", the reply is "Done.".
    if (!text::trim(salvaged).empty())
      return CompletionResponse{salvaged, "claude-code-cli", request.model, transcript.usage()};
    // The second run builds a new request and so gets the full time-out again.
    return complete(std::move(request), std::move(stop));
  }
  ClaudeOutputReader reader;
  for_each_object_line(output, [&](const json& o) { reader.add(o); });
  throw_if_refused(reader, run.program);
  std::string reply =
      reply_text_or_plain_output(reader.result_text() ? *reader.result_text() : reader.assistant_text(), output);
  // The warning comes after the refusal check, so a refused call throws without it. A run cut
  // short, for instance by its turn limit, still returns its text along with this note.
  if (reader.error_note()) sink(StreamEvent{StreamEvent::Warning{*reader.error_note()}});
  return CompletionResponse{std::move(reply), "claude-code-cli", request.model, reader.usage()};
}

ProbeOutcome ClaudeCodeDriver::probe() const {
  return probe_base(settings_.binary, [this] { return probe_auth(); });
}

// The login check captures its own copy of `stop`, so one request ends both the version run and
// the login run.
ProbeOutcome ClaudeCodeDriver::probe_at_start(std::stop_token stop, VersionReport report) const {
  return probe_base_remembered(settings_.binary, [this, stop] { return login_status(stop); }, stop, report);
}

AuthStatus ClaudeCodeDriver::probe_auth() const { return login_status({}); }

// Goes from cheap to costly: environment variables, then the credentials file, and a child process
// only when both say nothing.
AuthStatus ClaudeCodeDriver::login_status(std::stop_token stop) const {
  for (const char* var : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN",
                          "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY"})
    if (variable_present(var)) return AuthStatus::LoggedIn;
  std::optional<std::filesystem::path> config;
  if (variable_present("CLAUDE_CONFIG_DIR")) config = std::filesystem::path(std::getenv("CLAUDE_CONFIG_DIR"));
  else if (auto home = platform::host_home_dir()) config = *home / ".claude";
  if (config) {
    std::error_code ec;
    // The error-code overload makes an unreadable path count as no file and does not throw. Only
    // the file's presence is tested, not its contents.
    if (std::filesystem::is_regular_file(*config / ".credentials.json", ec)) return AuthStatus::LoggedIn;
  }

  const auto answer = run_probe(settings_.binary, {"auth", "status"}, false, stop);
  if (!answer.answered()) return answer.unread_status();
  const json parsed = parse_lenient(text::trim(answer.text));
  if (!parsed.is_discarded() && parsed.is_object()) {
    const auto flag = parsed.find("loggedIn");
    // A boolean `loggedIn` settles the matter. JSON without one, or plain text, goes on to the
    // word search.
    if (flag != parsed.end() && flag->is_boolean())
      return flag->get<bool>() ? AuthStatus::LoggedIn : AuthStatus::NotLoggedIn;
  }
  const std::string lower = text::to_lower_ascii(answer.text);
  // The negative phrases must be tried first, because "not logged in" contains "logged in" and
  // "not authenticated" contains "authenticated".
  for (const char* word : {"not logged in", "logged out", "not authenticated"})
    if (lower.find(word) != std::string::npos) return AuthStatus::NotLoggedIn;
  for (const char* word : {"logged in", "authenticated"})
    if (lower.find(word) != std::string::npos) return AuthStatus::LoggedIn;
  return AuthStatus::Unknown;
}

}  // namespace tolvar::host
