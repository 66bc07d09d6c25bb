#include "tui/commands/run_commands.hpp"

#include <algorithm>
#include <string>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/gate_cards.hpp"
#include "tui/app/run_control.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/commands/pages/design_systems.hpp"

namespace tolvar::tui {

namespace {

namespace st = agent::state;

bool is_slug_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A first word before an ASCII space that is made of letters, digits, "-"
// and "_", holds a "-" or "_" and is followed by more text names the slug.
// Anything else is part of the requirement; it is never an error.
struct SlugAndRequirement {
  std::optional<std::string_view> slug;
  std::string_view requirement;
};

SlugAndRequirement split_slug(std::string_view args) {
  const std::size_t space = args.find(' ');
  if (space == std::string_view::npos) return {std::nullopt, args};
  const std::string_view first = args.substr(0, space);
  const std::string_view rest = text::trim(args.substr(space + 1));
  if (first.empty() || rest.empty() || !std::ranges::all_of(first, is_slug_char) ||
      first.find_first_of("-_") == std::string_view::npos) {
    return {std::nullopt, args};
  }
  return {first, rest};
}

std::string_view gate_line_key(st::TrustMode tier) {
  switch (tier) {
    case st::TrustMode::Plan: return "run.gate_line.plan";
    case st::TrustMode::Auto: return "run.gate_line.auto";
    case st::TrustMode::Guarded: break;
  }
  return "run.gate_line.guarded";
}

// A previous run still shown in this UI gives way to the new one.
void clear_finished_run(App& app, Instant now) {
  if (app.run_live || app.delivered || app.aborted) reset_run_state(app, now);
}

}  // namespace

bool run_slot_taken(const App& app) {
  if (is_busy(app)) return true;
  return std::ranges::any_of(app.tasks.tasks, [](const Task& task) { return task.status == TaskStatus::Running; });
}

void push_preflight_plan(App& app, std::string_view requirement) {
  const std::string gate_line(i18n::t_in(app.lang, gate_line_key(effective_trust_tier(app))));
  const std::string worker = app.worker_label.empty() ? std::string("offline") : app.worker_label;
  say(app, ChatRole::Tolvar, "run.preflight_plan",
      {requirement, worker, app.user_config.design_system.value_or("auto"), app.user_config.seed_template.value_or("auto"),
       gate_line});
}

Action slash_run(App& app, std::string_view args, Instant now) {
  if (run_slot_taken(app)) {
    say(app, ChatRole::System, "run.already_active");
    return none();
  }
  if (args.empty()) {
    say(app, ChatRole::System, "run.usage");
    return none();
  }
  const SlugAndRequirement parts = split_slug(args);
  if (parts.slug) app.slug = std::string(*parts.slug);
  clear_finished_run(app, now);
  pages::suggest_design_system(app);
  push_preflight_plan(app, parts.requirement);
  return Action{Action::Submit{std::string(parts.requirement)}};
}

Action slash_goal(App& app, std::string_view args, Instant now) {
  if (run_slot_taken(app)) {
    say(app, ChatRole::System, "run.already_active");
    return none();
  }
  const std::string_view objective = text::trim(args);
  if (objective.empty()) {
    say(app, ChatRole::System, "goal.usage");
    return none();
  }
  clear_finished_run(app, now);
  pages::suggest_design_system(app);
  say(app, ChatRole::Tolvar, "goal.starting", {objective});
  push_preflight_plan(app, objective);
  return Action{Action::SubmitMarked{std::string(objective)}};
}

Action slash_quick(App& app, std::string_view args, Instant now) {
  if (run_slot_taken(app)) {
    say(app, ChatRole::System, "run.already_active");
    return none();
  }
  const std::string_view task = text::trim(args);
  if (task.empty()) {
    say(app, ChatRole::System, "quick.usage");
    return none();
  }
  clear_finished_run(app, now);
  say(app, ChatRole::Tolvar, "quick.starting", {task});
  return Action{Action::RunText{std::string(task)}};
}

}  // namespace tolvar::tui
