/*
 * Drives the OpenCode command line program. A request becomes arguments, a merged prompt and one
 * environment variable holding the configuration; the run then goes through complete() or
 * complete_streaming(). While streaming, standard output lines are matched for tool calls and
 * standard error lines for logged errors, and both go to the caller's sink as events. A streaming
 * run that fails without output falls back to complete(). Separately, the probes find out the
 * login state, from the credentials file first and from the program itself if that gives no
 * answer.
 */
#include "host/opencode.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "core/env.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "host/auth_probe.hpp"
#include "host/json_lines.hpp"
#include "host/prompt.hpp"
#include "host/streaming_run.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::host {

using runtime::CompletionRequest;
using runtime::CompletionResponse;
using runtime::StreamEvent;

namespace {

constexpr std::size_t kSummaryChars = 80;

bool is_white_space(std::string_view ch) { return text::trim(ch).empty(); }

// The four escapes are box-drawing characters: a horizontal line, a vertical line, a corner and a
// branch.
bool is_decoration(std::string_view ch) {
  return ch == "*" || ch == "|" || ch == "\u2500" || ch == "\u2502" || ch == "\u2514" || ch == "\u251C" ||
         is_white_space(ch);
}

// The character at `pos` of valid UTF-8 text.
std::string_view char_at(std::string_view s, std::size_t pos) {
  // next_code_point() moves end past one character, so callers advance by the size of the returned
  // view. They check that pos is inside the text first: an empty view would count as white space.
  std::size_t end = pos;
  (void)text::next_code_point(s, end);
  return s.substr(pos, end - pos);
}

// Matching is exact and case-sensitive, and several words share one name: "Glob" gives "Grep". Any
// other word gives nothing, which keeps a bulleted line of prose such as "* Then" from becoming a
// tool event.
std::optional<std::string> tool_for_word(std::string_view word) {
  if (word == "Read" || word == "Edit" || word == "Write") return std::string(word);
  if (word == "Bash" || word == "Run" || word == "Shell") return "Bash";
  if (word == "Grep" || word == "Glob" || word == "Search") return "Grep";
  if (word == "WebFetch" || word == "WebSearch" || word == "Fetch" || word == "Web") return "WebFetch";
  return std::nullopt;
}

// The members of the credentials file: >0 logged in, 0 logged out, none when
// it is missing, a directory, unreadable or not a JSON object. The content is
// only counted, never kept or shown.
std::optional<std::size_t> credential_entries(const std::filesystem::path& file) {
  if (!credential_file_present(file)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const nlohmann::json parsed = parse_lenient(content);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  // An empty object gives 0, which login_status() takes as an answer, unlike nothing, which sends
  // it on to ask the program.
  return parsed.size();
}

// The value of `key` in a logfmt line: a bare word or a quoted text (with
// backslash escapes); none when the key is not there.
std::optional<std::string> logfmt_value(std::string_view line, std::string_view key) {
  // A hit counts only at the start of a word and directly before "=". Looking for "error" in
  // error.error=x, the first hit is followed by "." and the second preceded by ".", so the result
  // is nothing.
  for (std::size_t at = line.find(key); at != std::string_view::npos; at = line.find(key, at + 1)) {
    const std::size_t eq = at + key.size();
    if ((at > 0 && line[at - 1] != ' ') || eq >= line.size() || line[eq] != '=') continue;
    std::size_t pos = eq + 1;
    std::string value;
    if (pos < line.size() && line[pos] == '"') {
      for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
        // The backslash is dropped and the next character taken as it is, so \" yields a quote
        // that does not end the value. A missing closing quote makes the value run to the end of
        // the line.
        if (line[pos] == '\\' && pos + 1 < line.size()) ++pos;
        value += line[pos];
      }
    } else {
      const std::size_t end = line.find(' ', pos);
      value = std::string(line.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

// Turns one error line of the log into a short text. With level=ERROR, message="stream error",
// providerID=p, modelID=m and error.error="boom (cause: boom)" after the timestamp, the result is
// "p/m: stream error: boom". Lines of another level, or without a message, give nothing.
std::optional<std::string> opencode_log_words(std::string_view raw) {
  const std::string_view line = text::trim(raw);
  if (!line.starts_with("timestamp=")) return std::nullopt;
  if (logfmt_value(line, "level") != "ERROR") return std::nullopt;
  const std::optional<std::string> message = logfmt_value(line, "message");
  if (!message || message->empty()) return std::nullopt;
  // The model it was calling first, as OpenCode names it: no word of ours
  // in what the base said.
  std::string words;
  const auto provider = logfmt_value(line, "providerID");
  const auto model = logfmt_value(line, "modelID");
  if (provider && model) words = *provider + "/" + *model + ": ";
  words += *message;
  // The dotted key is asked for first; the plain one serves lines that lack it.
  std::optional<std::string> error = logfmt_value(line, "error.error");
  if (!error) error = logfmt_value(line, "error");
  if (error && !error->empty()) {
    // The cause repeats the error in other words.
    if (const std::size_t cause = error->find(" (cause: "); cause != std::string::npos) error->resize(cause);
    words += ": " + *error;
  }
  return words;
}

std::optional<StreamEvent> opencode_line_event(std::string_view raw) {
  // char_at() needs valid UTF-8, so broken bytes are decoded lossily first. The views below point
  // into this string, which must outlive them.
  const std::string owned = text::is_valid_utf8(raw) ? std::string(raw) : text::decode_utf8_lossy(raw);
  const std::string_view line = text::trim(owned);
  if (line.empty()) return std::nullopt;
  std::size_t pos = 0;
  while (pos < line.size() && is_decoration(char_at(line, pos))) pos += char_at(line, pos).size();
  // At least one mark is required before the word. As the line is already trimmed, that mark is
  // never just white space. For "| Read src/main.cpp" pos is 2, the word is "Read" and the summary
  // "src/main.cpp".
  if (pos == 0 || pos >= line.size()) return std::nullopt;
  std::size_t word_end = pos;
  while (word_end < line.size() && !is_white_space(char_at(line, word_end))) word_end += char_at(line, word_end).size();
  const auto tool = tool_for_word(line.substr(pos, word_end - pos));
  if (!tool) return std::nullopt;
  std::string_view rest;
  if (word_end < line.size()) rest = line.substr(word_end + char_at(line, word_end).size());
  const std::string summary(text::truncate_chars(text::trim(rest), kSummaryChars));
  return StreamEvent{StreamEvent::ToolUse{*tool, summary, std::nullopt}};
}

nlohmann::json opencode_run_permissions(bool read_only) {
  using nlohmann::json;
  json permission = {{"external_directory", "deny"}, {"doom_loop", "deny"}, {"webfetch", "deny"}};
  if (read_only) {
    permission["edit"] = "deny";
    permission["bash"] = "deny";
    return permission;
  }
  permission["edit"] = "allow";
  // The last pattern that matches decides: allowed, except these.
  json bash = json::object();
  // nlohmann::json keeps object keys sorted, so the order in the output is not the order of
  // insertion. "*" still comes first, because it sorts before every pattern below, and the denials
  // after it win: "git push origin" matches both "*" and "git push*". A pattern starting with a
  // character that sorts before "*" would be overruled by it.
  bash["*"] = "allow";
  for (const char* pattern : {"rm *", "*rm -rf*", "*rm -fr*", "git push*", "*git *push*", "*git *clean*",
                              "*git *reset --hard*", "*sudo *", "*curl *", "*wget *"})
    bash[pattern] = "deny";
  permission["bash"] = std::move(bash);
  return permission;
}

OpenCodeDriver::OpenCodeDriver(std::string binary, std::chrono::seconds timeout) {
  settings_.binary = std::move(binary);
  settings_.timeout = timeout;
}

// continue_last and session_id are not copied and stay at their defaults in the clone.
std::unique_ptr<runtime::Runtime> OpenCodeDriver::boxed_clone() const {
  auto clone = std::make_unique<OpenCodeDriver>(settings_.binary, settings_.timeout);
  clone->settings_.workspace = settings_.workspace;
  clone->settings_.prompts = settings_.prompts;
  return clone;
}

std::vector<std::string> OpenCodeDriver::command_args(const CompletionRequest& request) const {
  std::vector<std::string> args = {"run"};
  // Only a name of the form provider/model is passed on; for a bare name the flag is left out.
  if (request.model.find('/') != std::string::npos) {
    args.emplace_back("--model");
    args.push_back(request.model);
  }
  // The exact opposite of the condition in run_env(): a run gets either this flag or the
  // permission rules, not both.
  if (!request.read_only && skip_permissions()) args.emplace_back("--dangerously-skip-permissions");
  // A session id has an effect only together with continue_last.
  if (settings_.continue_last) {
    if (settings_.session_id) {
      args.emplace_back("--session");
      args.push_back(*settings_.session_id);
    } else {
      args.emplace_back("--continue");
    }
  }
  // Without its log OpenCode says nothing when it cannot reach a model: it
  // retries in silence. Its errors on standard error are its own words.
  args.insert(args.end(), {"--print-logs", "--log-level", "ERROR"});
  return args;
}

std::vector<std::pair<std::string, std::string>> OpenCodeDriver::run_env(const CompletionRequest& request) const {
  nlohmann::json config = nlohmann::json::object();
  // The configuration already in the environment is the base to add to, since the variable set
  // here takes its place. Text that is no JSON object is replaced by an empty one.
  if (const auto own = env::get("OPENCODE_CONFIG_CONTENT")) {
    nlohmann::json parsed = parse_lenient(*own);
    if (!parsed.is_discarded() && parsed.is_object()) config = std::move(parsed);
  }
  // A one-shot call needs no session title: without this the CLI asks the
  // model for one on every call, a whole extra round trip.
  if (!config.contains("agent") || !config["agent"].is_object()) config["agent"] = nlohmann::json::object();
  // Values that are no objects are replaced first, because indexing a string or number by key
  // makes nlohmann::json throw.
  if (!config["agent"].contains("title") || !config["agent"]["title"].is_object())
    config["agent"]["title"] = nlohmann::json::object();
  config["agent"]["title"]["disable"] = true;
  // Replaces the whole "permission" member, so rules from the caller's environment are not mixed
  // in; when the condition is false they stay as they were.
  if (request.read_only || !skip_permissions()) config["permission"] = opencode_run_permissions(request.read_only);
  return {{"OPENCODE_CONFIG_CONTENT", config.dump()}};
}

RunRequest OpenCodeDriver::request_for(const CompletionRequest& request, std::stop_token stop) const {
  RunRequest run = base_request(settings_, command_args(request), merge_prompt(request), std::move(stop));
  run.env = run_env(request);
  return run;
}

CompletionResponse OpenCodeDriver::complete(CompletionRequest request, std::stop_token stop) const {
  const RunRequest run = request_for(request, std::move(stop));
  try {
    return CompletionResponse{run_capped(run), "opencode-cli", request.model, {}};
  } catch (const RunFailure& failure) {
    throw map_run_failure(failure);
  }
}

CompletionResponse OpenCodeDriver::complete_streaming(CompletionRequest request, const runtime::StreamSink& sink,
                                                      std::stop_token stop) const {
  // stop is copied, not moved, because the fallback at the end needs it again.
  RunRequest run = request_for(request, stop);
  run.on_stderr_line = [&sink](const std::string& line) {
    if (auto words = opencode_log_words(line)) sink(StreamEvent{StreamEvent::Warning{std::move(*words)}});
  };
  // 16u << 20 is 16,777,216. The transcript is kept beside the streamed run so that something is
  // left to return if the run fails.
  BoundedText transcript(16u << 20);
  const auto on_line = [&](const std::string& line) {
    transcript.append(line);
    transcript.append("\n");
    if (auto event = opencode_line_event(line)) sink(std::move(*event));
  };
  try {
    return CompletionResponse{run_streaming(run, on_line), "opencode-cli", request.model, {}};
  } catch (const RunFailure& failure) {
    // A run the caller stopped is not run again.
    if (failure.cancelled()) throw map_run_failure(failure);
    log::debug("tolvar_host::opencode",
               std::string("opencode streaming failed, falling back to non-streaming error=") + failure.what());
    // Output that did arrive is returned as the reply. Running again would carry out the prompt a
    // second time, with any edits or commands it had already made.
    if (!text::trim(transcript.text()).empty())
      return CompletionResponse{transcript.text(), "opencode-cli", request.model, {}};
  }
  return complete(std::move(request), std::move(stop));
}

ProbeOutcome OpenCodeDriver::probe() const {
  return probe_base(settings_.binary, [this] { return probe_auth(); });
}

// Its server tells no version on the way the session goes, so the probe tells it.
ProbeOutcome OpenCodeDriver::probe_at_start(std::stop_token stop, VersionReport report) const {
  (void)report;
  return probe_base_remembered(settings_.binary, [this, stop] { return login_status(stop); }, stop);
}

// An empty stop token can never request a stop, so this form runs to its end.
AuthStatus OpenCodeDriver::probe_auth() const { return login_status({}); }

AuthStatus OpenCodeDriver::login_status(std::stop_token stop) const {
  std::optional<std::filesystem::path> data;
  // The presence check comes first because building a path from a null getenv() result is
  // undefined.
  if (variable_present("XDG_DATA_HOME")) data = std::filesystem::path(std::getenv("XDG_DATA_HOME"));
  else if (auto home = platform::host_home_dir()) data = *home / ".local" / "share";
  if (data) {
    // A readable file settles the matter without starting a process; a missing or malformed one
    // falls through to the program.
    if (const auto entries = credential_entries(*data / "opencode" / "auth.json"))
      return *entries > 0 ? AuthStatus::LoggedIn : AuthStatus::NotLoggedIn;
  }
  const auto answer = run_probe(settings_.binary, {"auth", "list"}, true, stop);
  if (!answer.answered()) return answer.unread_status();
  const std::string lower = text::to_lower_ascii(answer.text);
  if (lower.find("0 credentials") != std::string::npos) return AuthStatus::NotLoggedIn;
  if (lower.find("no credentials") != std::string::npos) return AuthStatus::NotLoggedIn;
  // Must stay after the test for "no credentials", which contains this word as well.
  if (lower.find("credential") != std::string::npos) return AuthStatus::LoggedIn;
  return AuthStatus::Unknown;
}

}  // namespace tolvar::host
