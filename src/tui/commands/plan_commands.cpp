#include "tui/commands/plan_commands.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "agent/state/words.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/run_control.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/command_helpers.hpp"

namespace tolvar::tui {

namespace {

// What the running task is told, and how the user is answered.
struct Steering {
  std::string_view verb;
  std::string_view note;  // "{}" is the operand as typed
  std::string_view confirm_key;
  std::string_view arrow;  // the second argument of the move confirmation
  bool needs_step;
};

constexpr Steering kSteering[] = {
    {"skip", "Plan steering: SKIP step `{}` — do not perform it; proceed with the rest of the plan.",
     "plan.steer.skip", "", true},
    {"veto", "Plan steering: VETO step `{}` — remove it from the plan entirely and do not perform it.",
     "plan.steer.veto", "", true},
    {"up",
     "Plan steering: REORDER step `{}` EARLIER — do it before its current predecessors where dependencies allow.",
     "plan.steer.move", "↑", true},
    {"down",
     "Plan steering: REORDER step `{}` LATER — defer it after its current successors where dependencies allow.",
     "plan.steer.move", "↓", true},
    {"add", "Plan steering: ADD a new step — {}", "plan.steer.add", "", false},
};

std::string_view step_mark(std::string_view status) {
  if (status == "done") return "[x]";
  if (status == "active") return "[~]";
  if (status == "blocked") return "[!]";
  return "[ ]";
}

// The note is filled by plain replacement: the operand is the user's text
// and must not be read as a format of its own.
std::string fill(std::string_view pattern, std::string_view operand) {
  std::string out(pattern);
  if (const std::size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, operand);
  return out;
}

void steer(App& app, const Steering& steering, std::string_view operand) {
  if (steering.needs_step) {
    if (operand.empty()) {
      say(app, ChatRole::System, "plan.steer.usage");
      return;
    }
    const bool known = std::ranges::any_of(app.plan_rows, [&](const PlanRow& row) { return row.id == operand; });
    if (!known) {
      say(app, ChatRole::System, "plan.steer.unknown_step", {operand});
      return;
    }
  }
  app.queued_messages.push_back(fill(steering.note, operand));
  if (steering.arrow.empty()) {
    say(app, ChatRole::Tolvar, steering.confirm_key, {operand});
  } else {
    say(app, ChatRole::Tolvar, steering.confirm_key, {operand, steering.arrow});
  }
  if (!is_pipeline_active(app)) say(app, ChatRole::System, "plan.steer.queued");
}

}  // namespace

void show_plan(App& app) {
  if (app.plan_rows.empty() && app.review_verdicts.empty()) {
    say(app, ChatRole::System, "plan.none");
    say(app, ChatRole::System, "plan.steer.usage");
    return;
  }
  std::string out;
  if (!app.plan_rows.empty()) {
    const auto done = std::ranges::count_if(app.plan_rows, [](const PlanRow& row) { return row.status == "done"; });
    out += fmt::format("{} {}/{}\n", i18n::t_in(app.lang, "plan.panel.title"), done, app.plan_rows.size());
    for (const PlanRow& row : app.plan_rows)
      out += fmt::format("  {} {} · {}\n", step_mark(row.status), row.id, row.title);
  }
  if (!app.review_verdicts.empty()) {
    // A seat that did not review is neither accepting nor blocking.
    const auto accepting =
        std::ranges::count_if(app.review_verdicts, [](const auto& v) { return !v.not_reviewed && v.accepts; });
    const auto blocking =
        std::ranges::count_if(app.review_verdicts, [](const auto& v) { return !v.not_reviewed && !v.accepts; });
    out += i18n::t_args_in(app.lang, "plan.review.section", {std::to_string(accepting), std::to_string(blocking)});
    out += '\n';
    for (const auto& verdict : app.review_verdicts) {
      // A blocking verdict that names no finding still blocks once.
      if (verdict.not_reviewed) {
        const std::string why = agent::state::not_reviewed_text(*verdict.not_reviewed, app.lang);
        out += fmt::format("  [{}] {}\n", verdict.role, i18n::t_args_in(app.lang, "plan.review.not_reviewed", {why}));
        continue;
      }
      const std::string verdict_text =
          verdict.accepts ? std::string(i18n::t_in(app.lang, "plan.review.accept"))
                          : i18n::t_args_in(app.lang, "plan.review.block",
                                            {std::to_string(std::max<std::size_t>(verdict.blocking.size(), 1))});
      out += fmt::format("  [{}] {}\n", verdict.role, verdict_text);
      if (verdict.accepts) continue;
      for (const std::string& finding : verdict.blocking) {
        const std::string_view trimmed = text::trim(finding);
        if (!trimmed.empty()) out += fmt::format("    - {}\n", trimmed);
      }
    }
  }
  out += i18n::t_in(app.lang, "plan.steer.usage");
  push_message(app, ChatRole::Tolvar, std::move(out));
}

Action slash_plan(App& app, std::string_view args) {
  const Action done{Action::None{}};
  const std::string_view trimmed = text::trim(args);
  if (trimmed.empty()) {
    show_plan(app);
    return done;
  }
  // The sub-command ends at the first white-space character; the operand
  // is the rest, trimmed.
  const std::string_view word = agent::state::split_ws(trimmed).front();
  const std::string verb = text::to_lower_ascii(word);
  const std::string_view operand = text::trim(trimmed.substr(word.size()));

  if (verb == "show" || verb == "list" || verb == "status") {
    show_plan(app);
    return done;
  }
  if (verb == "fold" || verb == "toggle" || verb == "collapse") {
    app.plan_expanded = !app.plan_expanded;
    return done;
  }
  for (const Steering& steering : kSteering) {
    if (verb == steering.verb) {
      steer(app, steering, operand);
      return done;
    }
  }
  say(app, ChatRole::System, "plan.steer.usage");
  return done;
}

}  // namespace tolvar::tui
