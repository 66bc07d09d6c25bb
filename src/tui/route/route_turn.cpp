/*
 * Runs one chat turn on the offline runtime, from the request to the final reply. The git state is
 * read before the runtime works, goes into the system prompt, and is read again afterwards to tell
 * what changed. Streamed events and notes go to the sink while the turn runs, and each return path
 * of route_request calls reply once, with a failure or a success. The call blocks until the
 * runtime is done, with the stop token passed on to it.
 */
#include "tui/route/route_turn.hpp"

#include <atomic>
#include <utility>

#include "agent/phases/firmware.hpp"
#include "agent/phases/git.hpp"
#include "agent/phases/request_classify.hpp"
#include "agent/state/gates.hpp"
#include "core/text.hpp"
#include "host/factory.hpp"
#include "i18n/catalog.hpp"
#include "runtime/offline.hpp"
#include "tui/chat/change_note.hpp"

namespace tolvar::tui {

namespace {

namespace events = agent::events;

// The budget of conversation_window, counted as a quarter of each message's bytes plus one. A
// message of 400 bytes, role included, costs 101, so 59 of them fit (5959) and a 60th does not
// (6060).
constexpr std::size_t kWindowCost = 6000;

constexpr std::string_view kTurnPreamble =
    "You are running inside the project's working directory with FULL tool access.\n"
    "Decide for yourself how to handle the latest message:\n"
    "- If it is conversation (a greeting, an opinion, a question you can answer by talking, a follow-up), reply "
    "plainly in the user's language and do not use tools.\n"
    "- If it asks you to look at, inspect, explain, debug, review, change, or BUILD something, do it with your "
    "tools: read the files, run the commands, make the edits. Do not describe what you would do instead of "
    "doing it.\n"
    "You are one continuous session: keep the context of the whole conversation.\n"
    "\n"
    "REALITY CONTRACT (mandatory):\n"
    "- Every claim that a file was created, changed or deleted must be true on disk right now. Check it against "
    "the files themselves and against `git diff` / `git status` before you say it.\n"
    "- Never recite changes you remember from earlier in the conversation as if they were done this turn; the "
    "working tree below is the truth, not your memory.\n"
    "- Report only what you actually did, with the real paths.\n"
    "- When you are not sure whether something changed, run `git status` and read its output before you "
    "answer.\n"
    "If you did not actually write a file this turn, say so plainly.\n";

constexpr std::string_view kIncompleteWarningKey = "chat.turn_incomplete";

}  // namespace

// A failed git run and an empty diff both give no value, and the prompt then leaves the section
// out.
std::optional<std::string> git_diff_stat(const std::filesystem::path& dir) {
  const auto output = agent::phases::run_git(dir, {"diff", "--stat"});
  if (!output) return std::nullopt;
  const std::string_view trimmed = text::trim(*output);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string chat_turn_prompt(const std::optional<std::string>& porcelain, const std::optional<std::string>& diff_stat) {
  std::string out(kTurnPreamble);
  if (porcelain && !text::trim(*porcelain).empty()) {
    out += "\nCurrent `git status --porcelain` (the real, current working tree):\n";
    // Only the end is trimmed. A porcelain line can begin with a space that is part of its status,
    // as in " M a.cpp", and trimming the front would change what the first line says.
    out += text::trim_end(*porcelain);
    out += "\n";
  } else {
    out += "\nCurrent `git status --porcelain`: clean (no uncommitted changes right now).\n";
  }
  if (diff_stat) {
    out += "\nCurrent `git diff --stat`:\n";
    out += text::trim_end(*diff_stat);
    out += "\n";
  }
  return out;
}

std::vector<runtime::Message> conversation_window(const std::vector<runtime::Message>& history, std::string_view line) {
  std::size_t end = history.size();
  // route_request appends the request itself, so a history that already ends with it would send it
  // twice. Only the last message is compared; the same words said earlier stay in the window.
  if (end > 0 && history.back().role == "user" && text::trim(history.back().content) == text::trim(line)) --end;
  std::size_t begin = end;
  std::size_t total = 0;
  while (begin > 0) {
    const runtime::Message& message = history[begin - 1];
    total += (message.role.size() + message.content.size()) / 4 + 1;
    // The walk goes from newest to oldest and stops at the first message that does not fit, so the
    // window has no gaps. Without the second test, one newest message over the budget would leave
    // it empty.
    if (total > kWindowCost && begin != end) break;  // the newest is always taken
    --begin;
  }
  return {history.begin() + static_cast<std::ptrdiff_t>(begin), history.begin() + static_cast<std::ptrdiff_t>(end)};
}

void route_request(RouteTurnJob job, const events::EventSink& sink, const std::function<void(TurnResult)>& reply,
                   std::stop_token stop) {
  const agent::phases::RoutePlan plan = job.plan.value_or(agent::phases::classify_request_intent(job.request));
  std::unique_ptr<runtime::Runtime> brain;
  try {
    // The UI starts this turn only when no base is chosen: the offline runtime.
    brain = host::build_brain(std::nullopt, job.session_flag, std::nullopt, job.project_root);
  } catch (const std::exception& error) {
    reply(TurnFailed{i18n::t_args("base.init_failed", {"offline", error.what()})});
    return;
  }
  // This snapshot must be taken before the runtime starts, or the turn's own edits would count as
  // already there.
  const std::optional<std::string> before = agent::phases::git_status_porcelain(job.project_root);
  const std::optional<std::string> stat = git_diff_stat(job.project_root);

  const std::string firmware = agent::phases::compose_firmware(job.project_root, job.request, plan);
  const std::string prompt = chat_turn_prompt(before, stat);
  runtime::CompletionRequest request;
  request.system = text::trim(firmware).empty() ? prompt : std::string(text::trim_end(firmware)) + "\n\n" + prompt;
  request.messages = conversation_window(job.history, job.request);
  request.messages.push_back(runtime::Message{"user", job.request});
  std::optional<std::vector<runtime::Message>> offline_messages;
  // The copy is taken now because the request is moved into the runtime below, and the offline
  // reply needs the messages after that.
  if (brain->is_offline()) offline_messages = request.messages;

  std::atomic<bool> incomplete{false};
  // The callback holds the sink and the flag by reference, so it must not be called once this
  // function has returned.
  const runtime::StreamSink stream = [&sink, &incomplete](runtime::StreamEvent event) {
    if (std::holds_alternative<runtime::StreamEvent::Warning>(event.value)) incomplete.store(true);
    sink.emit(events::Stream{std::move(event)});
  };
  runtime::CompletionResponse response;
  try {
    response = brain->complete_streaming(std::move(request), stream, stop);
  } catch (const std::exception& error) {
    reply(TurnFailed{i18n::t_args("route.failed", {"offline", error.what()})});
    return;
  }

  sink.emit(events::TurnUsage{response.usage.input, response.usage.output, std::nullopt});
  std::string text = response.text;
  std::optional<std::vector<std::string>> changed;
  // With either snapshot missing, changed stays without a value, which keeps "not known" apart
  // from an empty list of changes.
  if (const std::optional<std::string> after = agent::phases::git_status_porcelain(job.project_root); before && after) {
    changed = chat::changed_entries(*before, *after);
  }
  // The claim is judged on the runtime's own words, so this comes before the warning or the
  // offline reply is put into the text.
  if (auto note = chat::turn_change_note(changed, agent::state::claims_change(text))) {
    sink.emit(events::HostOutput{std::move(*note)});
  }
  if (incomplete.load()) {
    if (!text.empty()) text += "\n";
    text += i18n::t(kIncompleteWarningKey);
  }
  std::optional<std::string> offered_run;
  // The warning above has already been added, so a blank answer that got one is no longer blank
  // and keeps it instead of being replaced.
  if (offline_messages && text::trim(text).empty()) {
    text = runtime::offline_chat_reply(*offline_messages);
    const std::string_view requirement = text::trim(job.request);
    if (!requirement.empty()) {
      offered_run = std::string(requirement);
      text += "\n";
      text += i18n::t("chat.offline_offer_run");
    }
    // This text was made here and did not pass through the stream callback, so it is emitted for
    // those who follow the stream. The event takes a copy, as the text is moved into the reply
    // next.
    sink.emit(events::Stream{runtime::StreamEvent{runtime::StreamEvent::Text{text}}});
  }
  reply(TurnSucceeded{std::move(text), std::nullopt, false, std::move(offered_run)});
}

}  // namespace tolvar::tui
