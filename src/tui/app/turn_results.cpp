/*
 * Applies the single result of a chat turn or a compaction to the App and decides when the next
 * automatic compaction is due. A turn result first clears the in-flight state shared by both
 * outcomes, then branches to the failed or succeeded closing, and hands back what the loop still
 * has to do. Compaction works in a cycle: the fold size is computed here, and the later result is
 * applied only if its count and generation still fit the history. The failure counter ties the two
 * together, since the fold check stops offering work once it reaches the cap.
 */
#include "tui/app/turn_results.hpp"

#include <algorithm>
#include <array>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/chat_record.hpp"
#include "tui/app/status_line.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace {

constexpr std::size_t kAutoCompactThreshold = 3001;
constexpr std::size_t kRecentBudget = 1200;
constexpr std::size_t kRecentKept = 4;
constexpr std::size_t kHistoryAfterFailedCompaction = 16;

// A rough size at four bytes per unit, with both divisions rounding down: role "user" with 400
// bytes of content gives 1 + 100 + 2 = 103.
std::size_t estimate(const Message& message) { return message.role.size() / 4 + message.content.size() / 4 + 2; }

// The newest running task gets `status` and the list is saved.
void close_newest_running_task(App& app, TaskStatus status) {
  // Walks from the back so that one task at most is closed; with none running, nothing is saved.
  for (auto task = app.tasks.tasks.rbegin(); task != app.tasks.tasks.rend(); ++task) {
    if (task->status != TaskStatus::Running) continue;
    task->status = status;
    save_tasks(app.project_root, app.tasks);
    return;
  }
}

void close_failed(App& app, const TurnFailed& failure) {
  close_newest_running_task(app, TaskStatus::Failed);
  app.retry_prompt = app.last_prompt;
  if (is_dead_session_text(failure.line)) app.base_session_id.reset();
  push_message(app, ChatRole::System, failure.line);
  if (!app.last_prompt) return;
  const std::string_view prompt = text::trim(*app.last_prompt);
  bool skipped = false;
  // Only the unbroken run of copies at the front goes. With prompt "a" and queue "a", " a ", "b",
  // "a", the first two are dropped and the last one stays.
  while (!app.chat_queue.empty() && text::trim(app.chat_queue.front()) == prompt) {
    app.chat_queue.pop_front();
    skipped = true;
  }
  if (skipped) push_message(app, ChatRole::System, std::string(i18n::t_in(app.lang, "chat.queued_duplicate_skipped")));
}

void close_succeeded(App& app, TurnSucceeded& success) {
  if (success.base_session_id && !text::trim(*success.base_session_id).empty()) {
    app.base_session_id = std::move(success.base_session_id);
    app.conversation_started = true;
  }
  if (success.became_build) {
    app.build_completed = true;
    close_newest_running_task(app, TaskStatus::Done);
  }
  const std::string_view reply = text::trim(success.reply);
  if (!reply.empty()) {
    record_chat_message(app, "assistant", std::string(reply));
  } else {
    const std::string done(i18n::t_in(app.lang, "agentic.done"));
    push_message(app, ChatRole::System, done);
    record_chat_message(app, "assistant", done);
  }
  // Assigned even when empty, so an offer from an earlier turn does not outlive this one.
  app.offered_run = std::move(success.offered_run);
  save_current_chat(app);
}

}  // namespace

bool is_dead_session_text(std::string_view error) {
  static constexpr std::array<std::string_view, 9> kNeedles = {
      "no conversation found", "session ended", "session send",  "broken pipe", "os error 232",
      "os error 32",           "pipe is being closed", "\xE7\xAE\xA1\xE9\x81\x93" /* 管道 */, "epipe"};
  // The needles are lower case and the text is folded to match; ASCII folding leaves the bytes of
  // the Chinese needle as they are.
  const std::string lower = text::to_lower_ascii(error);
  return std::any_of(kNeedles.begin(), kNeedles.end(),
                     [&](std::string_view needle) { return lower.find(needle) != std::string::npos; });
}

TurnClosed apply_turn_result(App& app, TurnResult result, Instant now) {
  // Read before the reset of `build_started` below, which would lose the start time the bell
  // needs. Only a failure falls back to the run's start.
  std::optional<Instant> since = app.build_started;
  if (std::holds_alternative<TurnFailed>(result) && !since) since = app.run_started;
  maybe_ring_bell(app, since, now);

  app.agentic_in_flight = false;
  app.build_started.reset();
  app.awaiting_turn_result = false;
  finish_thinking_entry(app, now);
  app.text_streaming = false;
  invalidate_layout_cache(app);
  // The exchange clears the request as it is read, so one request restarts the session once.
  TurnClosed closed{.restart_session = std::exchange(app.restart_after_turn, false), .build_card_due = false};

  if (auto* failure = std::get_if<TurnFailed>(&result)) {
    close_failed(app, *failure);
  } else {
    auto& success = std::get<TurnSucceeded>(result);
    app.tool_running = false;
    app.tool_batch_name.reset();
    closed.build_card_due = success.became_build;
    close_succeeded(app, success);
  }
  pipeline_status_line(app, now);
  return closed;
}

void apply_compaction_result(App& app, CompactionResult result) {
  app.compacting = false;
  if (std::holds_alternative<CompactionFailed>(result)) {
    // Stops at the maximum, because wrapping to zero would lift the failure cap.
    if (app.compact_failures < UINT32_MAX) ++app.compact_failures;
    if (app.chat_messages.size() > kHistoryAfterFailedCompaction) {
      app.chat_messages.erase(app.chat_messages.begin(),
                              app.chat_messages.end() - static_cast<std::ptrdiff_t>(kHistoryAfterFailedCompaction));
    }
    return;
  }
  const auto& done = std::get<CompactionDone>(result);
  app.compact_failures = 0;
  // The count is checked against the current size because the erase below would otherwise run past
  // the end.
  if (done.count < 2 || done.generation != app.compact_generation || done.count > app.chat_messages.size()) return;
  const std::string count = std::to_string(done.count);
  const std::string block = i18n::t_args_in(app.lang, "compact.summary_block", {count});
  Message summary{.role = "user",
                  .content = block + "\n" + std::string(text::trim(done.summary)) + "\n\n" +
                             std::string(i18n::t_in(app.lang, "compact.full_history_preserved"))};
  // The summary takes the place of the folded messages at the front: ten messages with a count of
  // 6 become five.
  app.chat_messages.erase(app.chat_messages.begin(), app.chat_messages.begin() + static_cast<std::ptrdiff_t>(done.count));
  app.chat_messages.insert(app.chat_messages.begin(), std::move(summary));
  save_current_chat(app);
  push_message(app, ChatRole::System, i18n::t_args_in(app.lang, "compact.compacted_notice", {count}));
}

std::optional<std::size_t> auto_compaction_fold(const App& app) {
  if (app.compacting || app.compact_failures >= app.compact_failure_cap) return std::nullopt;
  const auto& messages = app.chat_messages;
  std::size_t total = 0;
  for (const Message& message : messages) total += estimate(message);
  if (total < kAutoCompactThreshold) return std::nullopt;
  std::size_t keep = messages.size();
  if (messages.size() > kRecentKept) {
    keep = kRecentKept;
    std::size_t recent = 0;
    for (std::size_t i = messages.size() - kRecentKept; i < messages.size(); ++i) recent += estimate(messages[i]);
    // The newest four stay whatever their size; older ones join while the sum is within 1200. With
    // twenty messages of 200 each, four make 800, two more reach exactly 1200 and the next would
    // make 1400, so six stay and fourteen fold.
    for (std::size_t i = messages.size() - kRecentKept; i-- > 0;) {
      if (recent + estimate(messages[i]) > kRecentBudget) break;
      recent += estimate(messages[i]);
      ++keep;
    }
  }
  const std::size_t fold = messages.size() - keep;
  // Folding a single message into a summary would not shorten the list, and applying the result
  // refuses a count below 2 as well.
  if (fold < 2) return std::nullopt;
  return fold;
}

}  // namespace tolvar::tui
