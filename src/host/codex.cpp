/*
 * Runs the base's program once per request and turns its JSON lines back into a reply and token
 * counts. Both completion paths build their run from command_args and base_request, send the
 * prompt on standard input and hand the collected output to respond. The streaming path also feeds
 * each line to its own reader, which matters only when the run fails: text gathered so far becomes
 * the reply, and with none the request goes through complete. The login check tries the
 * environment, then a credential file, then a status command.
 */
#include "host/codex.hpp"

#include <cstdlib>

#include "core/env.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "host/auth_probe.hpp"
#include "host/claude.hpp"
#include "host/prompt.hpp"
#include "host/streaming_run.hpp"
#include "host/tool_events.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::host {

using runtime::CompletionRequest;
using runtime::CompletionResponse;

namespace {

// Codex's own word about a request it is retrying or has given up on
// ("Reconnecting... 2/5 (stream disconnected ...)"), a top-level "error"
// record of its event stream.
std::optional<runtime::StreamEvent> codex_notice_event(const nlohmann::json& object) {
  const std::string* type = string_field(object, "type");
  if (type == nullptr || *type != "error") return std::nullopt;
  const std::string* message = string_field(object, "message");
  // A blank message gives no event; any other is passed on untrimmed.
  if (message == nullptr || text::trim(*message).empty()) return std::nullopt;
  return runtime::StreamEvent{runtime::StreamEvent::Warning{*message}};
}

}  // namespace

void CodexOutputReader::add(const nlohmann::json& object) {
  const std::string* type = string_field(object, "type");
  if (type == nullptr) return;
  if (*type == "turn.completed") {
    const auto usage = object.find("usage");
    if (usage == object.end() || !usage->is_object()) return;
    // Assigned, not added up: a later "turn.completed" replaces the earlier counts, and one
    // without a usage object leaves them alone. For example, 100 input and 40 cached tokens give
    // an input of 140.
    usage_.input = runtime::saturating_sum({count_field(*usage, "input_tokens"), count_field(*usage, "cached_input_tokens")});
    usage_.output =
        runtime::saturating_sum({count_field(*usage, "output_tokens"), count_field(*usage, "reasoning_output_tokens")});
    return;
  }
  if (*type != "item.completed") return;
  const auto item = object.find("item");
  if (item == object.end() || !item->is_object()) return;
  const std::string* item_type = string_field(*item, "type");
  const std::string* text = string_field(*item, "text");
  if (item_type == nullptr || *item_type != "agent_message" || text == nullptr) return;
  // The flag, not the text, decides on the separator, so an empty first message still counts: ""
  // and then "b" gives "\nb".
  if (any_agent_) agent_.append("\n");
  agent_.append(*text);
  any_agent_ = true;
}

std::vector<std::string> codex_model_args(std::string_view model) {
  const std::string_view trimmed = text::trim(model);
  if (trimmed.empty()) return {};
  // Only the prefix test uses the lower-case copy; model_args gets the caller's spelling.
  const std::string lower = text::to_lower_ascii(trimmed);
  // Searching backwards from position 0 can match only at the start, so "o3-mini" passes and
  // "my-gpt" does not.
  for (std::string_view prefix : {"gpt", "codex", "o1", "o3", "o4"})
    if (lower.rfind(prefix, 0) == 0) return model_args(trimmed);
  return {};
}

runtime::TokenUsage codex_usage(std::string_view output) {
  CodexOutputReader reader;
  for_each_object_line(output, [&](const nlohmann::json& o) { reader.add(o); });
  return reader.usage();
}

std::string codex_agent_text(std::string_view output) {
  CodexOutputReader reader;
  for_each_object_line(output, [&](const nlohmann::json& o) { reader.add(o); });
  return reader.agent_text();
}

CodexDriver::CodexDriver(std::string binary, std::string exec_subcommand, std::chrono::seconds timeout)
    : exec_subcommand_(std::move(exec_subcommand)) {
  settings_.binary = std::move(binary);
  settings_.timeout = timeout;
}

// Settings are copied one by one, so a new field that clones need must be added here.
// continue_last is not carried over: a clone starts with it false and passes no "resume".
std::unique_ptr<runtime::Runtime> CodexDriver::boxed_clone() const {
  auto clone = std::make_unique<CodexDriver>(settings_.binary, exec_subcommand_, settings_.timeout);
  clone->settings_.workspace = settings_.workspace;
  clone->settings_.prompts = settings_.prompts;
  return clone;
}

// "--json" is what makes the output readable by CodexOutputReader. The subcommand must stay first,
// as the options after it belong to it.
std::vector<std::string> CodexDriver::base_args(bool read_only) const {
  std::vector<std::string> args = {exec_subcommand_, "--skip-git-repo-check", "--sandbox",
                                   read_only ? "read-only" : "workspace-write", "--color", "never", "--json"};
  // read_only is tested first, so the bypass variable cannot widen a read-only call.
  if (!read_only && skip_permissions()) args.emplace_back("--dangerously-bypass-approvals-and-sandbox");
  return args;
}

// With continue_last set and model "o3", the order is the base args, "resume", "--last", then the
// model arguments.
std::vector<std::string> CodexDriver::command_args(const CompletionRequest& request) const {
  std::vector<std::string> args = base_args(request.read_only);
  if (settings_.continue_last) {
    args.emplace_back("resume");
    args.emplace_back("--last");
  }
  for (auto& a : codex_model_args(request.model)) args.push_back(std::move(a));
  return args;
}

CompletionResponse CodexDriver::respond(const std::string& output, const std::string& model) const {
  CodexOutputReader reader;
  for_each_object_line(output, [&](const nlohmann::json& o) { reader.add(o); });
  std::string reply = reply_text_or_plain_output(reader.agent_text(), output);
  // The response names the requested model even when codex_model_args left it off the command
  // line.
  return CompletionResponse{std::move(reply), "codex-cli", model, reader.usage()};
}

CompletionResponse CodexDriver::complete(CompletionRequest request, std::stop_token stop) const {
  RunRequest run = base_request(settings_, command_args(request), merge_prompt(request), std::move(stop));
  run.prompt_via_stdin = true;
  try {
    return respond(run_capped(run), request.model);
  } catch (const RunFailure& failure) {
    throw map_run_failure(failure);
  }
}

CompletionResponse CodexDriver::complete_streaming(CompletionRequest request, const runtime::StreamSink& sink,
                                                   std::stop_token stop) const {
  // The token is copied here, not moved, because the fallback at the end still needs it.
  RunRequest run = base_request(settings_, command_args(request), merge_prompt(request), stop);
  run.prompt_via_stdin = true;
  // Declared outside the try block so that the handler can still read what arrived before a
  // failure.
  CodexOutputReader transcript;
  const auto on_line = [&](const std::string& line) {
    // Lines that do not parse as an object are skipped; the run goes on.
    const auto object = parse_object_line(line);
    if (!object) return;
    transcript.add(*object);
    // At most one event goes out per line: the notice is tried only when the line gave no item
    // event.
    if (auto event = codex_item_event(*object)) sink(std::move(*event));
    else if (auto notice = codex_notice_event(*object)) sink(std::move(*notice));
  };
  try {
    // On success the reply is read afresh from the whole output, and the transcript is not used.
    return respond(run_streaming(run, on_line), request.model);
  } catch (const RunFailure& failure) {
    // A run the caller stopped is not run again.
    if (failure.cancelled()) throw map_run_failure(failure);
    log::debug("tolvar_host::codex", std::string("codex streaming failed, falling back error=") + failure.what());
    // Partial agent text is returned as an ordinary response, without starting a second child.
    if (!text::trim(transcript.agent_text()).empty())
      return CompletionResponse{transcript.agent_text(), "codex-cli", request.model, transcript.usage()};
  }
  // Reached only when a failed, uncancelled run left no agent text. The request is still whole,
  // since the code above only read it; the second run counts its prompt again in base_request.
  return complete(std::move(request), std::move(stop));
}

ProbeOutcome CodexDriver::probe() const {
  return probe_base(settings_.binary, [this] { return probe_auth(); });
}

ProbeOutcome CodexDriver::probe_at_start(std::stop_token stop, VersionReport report) const {
  // The token is captured by copy because it is also passed as an argument of its own.
  return probe_base_remembered(settings_.binary, [this, stop] { return login_status(stop); }, stop, report);
}

// An empty stop token never reports a stop, so this probe cannot be ended early through it.
AuthStatus CodexDriver::probe_auth() const { return login_status({}); }

AuthStatus CodexDriver::login_status(std::stop_token stop) const {
  // The cheap checks come first: a key in the environment or a credential file settles the answer
  // without starting a child.
  if (variable_present("OPENAI_API_KEY")) return AuthStatus::LoggedIn;
  std::optional<std::filesystem::path> home;
  // CODEX_HOME replaces the default directory entirely; ".codex" under the home directory is then
  // not looked at.
  if (variable_present("CODEX_HOME")) home = std::filesystem::path(std::getenv("CODEX_HOME"));
  else if (auto h = platform::host_home_dir()) home = *h / ".codex";
  if (home && credential_file_present(*home / "auth.json")) return AuthStatus::LoggedIn;

  const auto answer = run_probe(settings_.binary, {"login", "status"}, false, stop);
  if (!answer.answered()) return answer.unread_status();
  const std::string lower = text::to_lower_ascii(answer.text);
  // The negative phrases must be tested first: "not logged in" contains "logged in" and would
  // otherwise read as a login.
  if (lower.find("not logged in") != std::string::npos) return AuthStatus::NotLoggedIn;
  if (lower.find("not authenticated") != std::string::npos) return AuthStatus::NotLoggedIn;
  if (lower.find("logged in") != std::string::npos) return AuthStatus::LoggedIn;
  return AuthStatus::Unknown;
}

}  // namespace tolvar::host
