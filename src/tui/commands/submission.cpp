/*
 * Routes one submitted line by the state of the App, where the first match wins: a repeat of a
 * failed prompt, a turn in flight, an open gate, a live run, and last a plain chat turn. Queues,
 * gate state and transcript are changed on the App here, while the returned Action tells the loop
 * what to start. Clarify answers are kept in a file under the project's `output` directory, and
 * that file is read back when the gate is approved.
 */
#include "tui/commands/submission.hpp"

#include <fstream>
#include <system_error>
#include <utility>

#include "core/atomic_write.hpp"
#include "core/regular_file.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/chat_record.hpp"
#include "tui/app/gate_cards.hpp"
#include "tui/app/status_line.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/slash_dispatch.hpp"

namespace tolvar::tui {

namespace {

namespace fs = std::filesystem;

// Only the single letter counts: " C " approves, while "continue" is a revision at a confirm gate
// and an answer at the clarify gate.
bool is_approval(std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  return trimmed == "c" || trimmed == "C";
}

void record_user_turn(App& app, std::string_view line) {
  const std::string_view trimmed = text::trim(line);
  if (trimmed.empty()) return;
  record_chat_message(app, "user", std::string(trimmed));
  save_current_chat(app);
}

// Appends one answer to the run's clarification answers, a line feed apart.
void append_clarify_answer(const App& app, std::string_view answer) {
  // has_clarify_answers builds the same path; the two must stay alike, or saved answers would not
  // be found.
  const std::string slug = app.slug.empty() ? std::string() : sanitize_slug(app.slug);
  const fs::path path = app.project_root / "output" / (slug + "-clarify-answers.md");
  fs::create_directories(path.parent_path());
  std::string content;
  {
    std::ifstream in(path, std::ios::binary);
    if (in) content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The separator goes before an answer, not after it: "a" and then "b" leave "a\nb". A blank file
  // gets none.
  if (!text::trim(content).empty()) content += '\n';
  content += answer;
  write_atomic(path, content);
}

// `gate` is a copy, so it can still go into the action once the App's gate is cleared. Without the
// clearing, the next line would be taken as an answer to the same gate.
Action approve(App& app, UiGate gate) {
  app.active_gate = UiGate::None;
  app.gate_choice.reset();
  return Action{Action::Continue{gate}};
}

Action answer_confirm_gate(App& app, std::string line) {
  const UiGate gate = app.active_gate;
  const std::string_view name = gate_wire_name(gate);
  if (is_approval(line)) {
    const std::string_view confirmed = gate == UiGate::DocsConfirm ? "gate.confirmed_docs" : "gate.confirmed_preview";
    push_message(app, ChatRole::Tolvar, "[ok] " + std::string(i18n::t_in(app.lang, confirmed)));
    maybe_suggest_auto_trust(app, name);
    return approve(app, gate);
  }
  // A revision does not clear active_gate here, unlike an approval.
  note_gate_revision(app, name);
  // The message needs the text, so it is built before the line is moved into the action.
  push_message(app, ChatRole::Tolvar, i18n::t_args_in(app.lang, "gate.revision_received", {line}));
  return Action{Action::Revise{std::move(line)}};
}

// Whether anything was typed at this clarify gate yet.
bool has_clarify_answers(const App& app) {
  const std::string slug = app.slug.empty() ? std::string() : sanitize_slug(app.slug);
  const auto text = files::read_regular_text(app.project_root / "output" / (slug + "-clarify-answers.md"));
  return text && !text::trim(*text).empty();
}

// Does not close the gate on an answer, so several lines can be added one by one until "c"
// approves.
Action answer_clarify(App& app, const std::string& line) {
  if (is_approval(line)) {
    // Only answers that exist are called saved.
    say(app, ChatRole::Tolvar, has_clarify_answers(app) ? "gate.clarify_saved" : "gate.clarify_continuing");
    return approve(app, UiGate::Clarify);
  }
  try {
    append_clarify_answer(app, line);
    // Without questions a line is not an answer: it extends the requirement.
    say(app, ChatRole::Tolvar,
        clarify_has_questions(app.project_root, app.slug) ? "gate.clarify_recorded" : "gate.clarify_added");
  } catch (const std::exception& error) {
    // Reached when creating the directory fails as well as when writing does.
    push_message(app, ChatRole::System, i18n::t_args_in(app.lang, "gate.clarify_write_failed", {error.what()}));
  }
  return Action{Action::None{}};
}

}  // namespace

Action submit_line(App& app, std::string line, Instant now) {
  // The same line again right after its turn failed is dropped once: it is
  // already queued for the retry.
  const std::optional<std::string> failed = std::exchange(app.retry_prompt, std::nullopt);
  if (failed && !app.agentic_in_flight && app.active_gate == UiGate::None && text::trim(line) == *failed) {
    say(app, ChatRole::System, "chat.queued_duplicate_skipped");
    pipeline_status_line(app, now);
    return Action{Action::None{}};
  }
  push_message(app, ChatRole::You, line);

  // Checked before the gates: while a turn is in flight, even a "c" is queued as chat and approves
  // nothing.
  if (app.agentic_in_flight) {
    app.chat_queue.push_back(std::move(line));
    say(app, ChatRole::System, "chat.queued");
    pipeline_status_line(app, now);
    return Action{Action::None{}};
  }
  switch (app.active_gate) {
    case UiGate::None: break;
    case UiGate::Clarify: return answer_clarify(app, line);
    case UiGate::DocsConfirm:
    case UiGate::PreviewConfirm: return answer_confirm_gate(app, std::move(line));
  }
  // A run that was delivered or aborted no longer takes lines, even if run_live is still set.
  if (app.run_live && !app.delivered && !app.aborted) {
    app.queued_messages.push_back(std::move(line));
    say(app, ChatRole::System, "run.queued");
    return Action{Action::None{}};
  }
  // Must come before the move below. A blank line is not recorded, and the action carries the text
  // untrimmed.
  record_user_turn(app, line);
  pipeline_status_line(app, now);
  return Action{Action::Chat{std::move(line)}};
}

}  // namespace tolvar::tui
