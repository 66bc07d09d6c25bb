/*
 * Applies the agent's planning and review events to App and reports them in the transcript. A
 * posted plan replaces the rows and resets the view, handoffs and review round; later step events
 * change single rows or append unknown ones. Both refresh the progress of the newest running task.
 * Critic verdicts gather in a round that stays open until the next plan or step event, and the
 * first verdict after that starts a new collection.
 */
#include "tui/app/plan_events.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/blank_text.hpp"
#include "tui/app/status_line.hpp"
#include "tui/app/transcript.hpp"

namespace tolvar::tui {

namespace {

// The dot takes two bytes in UTF-8, so the length is taken from size() and not counted by eye.
constexpr std::string_view kStepSeparator = " · ";

// An unknown class is shown as chat, and an unknown depth below as fast, so a new value still gets
// a text.
std::string_view intent_key(std::string_view intent_class) {
  if (intent_class == "quick_edit") return "intent.quick_edit";
  if (intent_class == "explain") return "intent.explain";
  if (intent_class == "build") return "intent.build";
  if (intent_class == "debug") return "intent.debug";
  return "intent.chat";
}

std::string_view depth_key(std::string_view depth) {
  if (depth == "standard") return "intent.depth.standard";
  if (depth == "deep") return "intent.depth.deep";
  return "intent.depth.fast";
}

// "s1 · Build UI" gives id "s1" and title "Build UI"; only the first separator splits. Without a
// separator, or with nothing before it, the id is made from the zero-based index, "s0" for the
// first step, and the whole line becomes the title.
PlanRow row_from_step_line(std::string_view line, std::size_t index) {
  PlanRow row;
  const std::size_t separator = line.find(kStepSeparator);
  const std::string_view id = separator == std::string_view::npos ? std::string_view{} : text::trim(line.substr(0, separator));
  if (!id.empty()) {
    row.id = std::string(id);
    row.title = std::string(text::trim(line.substr(separator + kStepSeparator.size())));
  } else {
    row.id = "s" + std::to_string(index);
    row.title = std::string(text::trim(line));
  }
  row.seat = seat_from_title(line);
  return row;
}

// The newest running task shows how far the plan has come.
void update_step_progress(App& app) {
  const auto done = static_cast<std::uint64_t>(
      std::count_if(app.plan_rows.begin(), app.plan_rows.end(), [](const PlanRow& row) { return row.status == "done"; }));
  // Searched from the back, so only the newest running task is updated; without one nothing
  // happens.
  for (auto it = app.tasks.tasks.rbegin(); it != app.tasks.tasks.rend(); ++it) {
    if (it->status != TaskStatus::Running) continue;
    it->done = done;
    it->total = app.plan_rows.size();
    return;
  }
}

void record_handoff(App& app, std::string seat, std::string title) {
  app.handoffs.emplace_back(std::move(seat), std::move(title));
  // Drops the oldest entries from the front, so the list keeps the latest kMaxHandoffs.
  if (app.handoffs.size() > kMaxHandoffs) {
    app.handoffs.erase(app.handoffs.begin(),
                       app.handoffs.begin() + static_cast<std::ptrdiff_t>(app.handoffs.size() - kMaxHandoffs));
  }
}

// A missing review takes precedence over `accepts`. A block without any findings still counts as
// 1.
std::string critic_note(const App& app, const agent::events::CriticVerdict& verdict) {
  if (verdict.not_reviewed)
    return i18n::t_args_in(app.lang, "plan.review.note.not_reviewed",
                           {verdict.role, agent::state::not_reviewed_text(*verdict.not_reviewed, app.lang)});
  if (verdict.accepts) return i18n::t_args_in(app.lang, "plan.review.note.accept", {verdict.role});
  const std::string count = std::to_string(std::max<std::size_t>(verdict.blocking.size(), 1));
  std::string note = i18n::t_args_in(app.lang, "plan.review.note.block", {verdict.role, count});
  // Remediations belong to findings by index, so a blank finding is skipped together with its fix
  // but still counts in the number above. A finding without a matching fix is listed alone.
  for (std::size_t i = 0; i < verdict.blocking.size(); ++i) {
    const std::string_view finding = text::trim(verdict.blocking[i]);
    if (finding.empty()) continue;
    note += "\n  - ";
    note += finding;
    if (i < verdict.remediation.size() && !is_blank(verdict.remediation[i])) {
      note += "\n    ";
      note += i18n::t_args_in(app.lang, "plan.review.fix", {text::trim(verdict.remediation[i])});
    }
  }
  return note;
}

}  // namespace

void on_intent_decided(App& app, agent::events::IntentDecided event) {
  app.last_intent_class = event.intent_class;
  const std::string_view depth = i18n::t_in(app.lang, depth_key(event.depth));
  std::string text = i18n::t_args_in(app.lang, intent_key(event.intent_class), {depth});
  // A budget of 0 is left out of the message instead of being shown as zero.
  if (event.budget != 0) text += i18n::t_args_in(app.lang, "intent.budget", {std::to_string(event.budget)});
  if (!event.team.empty()) {
    std::string team;
    for (const std::string& seat : event.team) team += (team.empty() ? "" : ", ") + seat;
    text += i18n::t_args_in(app.lang, "intent.team", {team});
  }
  if (const std::string_view reason = text::trim(event.reason); !reason.empty()) {
    text += '\n';
    text += reason;
  }
  push_message(app, ChatRole::Tolvar, std::move(text));
}

void on_plan_posted(App& app, agent::events::PlanPosted event, std::uint64_t now_unix, Instant now) {
  std::vector<PlanRow> rows;
  rows.reserve(event.steps.size());
  for (std::size_t i = 0; i < event.steps.size(); ++i) {
    PlanRow row = row_from_step_line(event.steps[i], i);
    // The status list may be shorter than the steps: three steps with statuses {"done"} give done,
    // pending, pending.
    row.status = i < event.statuses.size() ? event.statuses[i] : "pending";
    rows.push_back(std::move(row));
  }
  app.plan_rows = std::move(rows);
  app.plan_expanded = false;
  app.plan_collapsed = false;
  app.plan_collapse_set = false;
  app.review_round_open = false;
  app.handoffs.clear();
  track_task(app, app.requirement, now_unix, now);
  // Needs the new rows in place, and runs after track_task so that it sees the task list that call
  // leaves behind.
  update_step_progress(app);
  if (event.total != 0) {
    push_message(app, ChatRole::Tolvar, i18n::t_args_in(app.lang, "plan.posted", {std::to_string(event.total)}));
  }
}

void on_plan_step_status(App& app, agent::events::PlanStepStatus event) {
  app.review_round_open = false;
  const auto row = std::find_if(app.plan_rows.begin(), app.plan_rows.end(),
                                [&](const PlanRow& candidate) { return candidate.id == event.id; });
  if (row != app.plan_rows.end()) {
    // Taken before the status is overwritten. Only the change to "done" is a handoff, so a
    // repeated "done" event records nothing.
    const bool handoff = event.status == "done" && row->status != "done";
    row->status = event.status;
    // A blank title keeps the old one. The update precedes the handoff, which therefore carries
    // the new title.
    if (!is_blank(event.title)) row->title = event.title;
    if (handoff) record_handoff(app, row->seat, row->title);
  } else {
    PlanRow added;
    // Reads event.id as the fallback title, so it must stay ahead of the move of the id below.
    added.title = is_blank(event.title) ? event.id : event.title;
    added.seat = seat_from_title(event.title);
    added.id = std::move(event.id);
    added.status = event.status;
    if (added.status == "done") record_handoff(app, added.seat, added.title);
    app.plan_rows.push_back(std::move(added));
  }
  update_step_progress(app);
}

void on_critic_verdict(App& app, agent::events::CriticVerdict event) {
  // Verdicts of a finished round stay stored until the next round's first verdict clears them
  // here.
  if (!app.review_round_open) {
    app.review_verdicts.clear();
    app.review_round_open = true;
  }
  // Must precede the code below, which moves the event into the list.
  push_message(app, ChatRole::System, critic_note(app, event));
  const auto same_role = std::find_if(app.review_verdicts.begin(), app.review_verdicts.end(),
                                      [&](const agent::events::CriticVerdict& stored) { return stored.role == event.role; });
  // Keeps one verdict per role and round: a second one from the same role replaces the first,
  // though both notes remain in the transcript.
  if (same_role != app.review_verdicts.end()) {
    *same_role = std::move(event);
  } else {
    app.review_verdicts.push_back(std::move(event));
  }
}

}  // namespace tolvar::tui
