/*
 * Builds the styled lines of the plan panel from the App's state, which it reads and does not
 * change. plan_panel_lines picks what to show: a gate card on its own, or the plan, roster and
 * review sections, appended in turn to one shared list of lines. team_roster folds the plan's
 * steps, and then the reviews, into one entry per seat, and the drawing helpers turn that data
 * into spans. Wording comes from the i18n catalogue by key, colours from a Role looked up in the
 * Theme.
 */
#include "tui/render/panels.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "agent/plan/brain_plan.hpp"
#include "agent/plan/plan.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/render/one_line.hpp"
#include "tui/render/theme_style.hpp"

namespace tolvar::tui::render {

namespace {

using agent::plan::Seat;
using toolkit::Line;
using toolkit::Span;
using toolkit::Style;

// Limits passed to clip_one_line, one for each kind of text that comes from a gate, a plan or a
// review.
constexpr std::size_t kOptionChars = 56;
constexpr std::size_t kTitleChars = 56;
constexpr std::size_t kSeatChars = 24;
constexpr std::size_t kFindingChars = 44;
constexpr std::size_t kFixChars = 56;

// Returns an owned string, so callers can join it to literals with "+".
std::string text_in(i18n::Lang lang, std::string_view key) { return std::string(i18n::t_in(lang, key)); }

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a Seat is added. The return after the switch covers a value that no case names.
std::string_view seat_label_key(Seat seat) {
  switch (seat) {
    case Seat::ProductManager:
      return "team.seat.pm";
    case Seat::Architect:
      return "team.seat.architect";
    case Seat::UiuxDesigner:
      return "team.seat.designer";
    case Seat::FrontendEngineer:
      return "team.seat.frontend";
    case Seat::BackendEngineer:
      return "team.seat.backend";
    case Seat::QaEngineer:
      return "team.seat.qa";
    case Seat::SecurityEngineer:
      return "team.seat.security";
    case Seat::DevopsEngineer:
      return "team.seat.devops";
  }
  return "team.seat.pm";
}

struct StatusLook {
  std::string_view glyph;
  Role role;
  std::string_view key;
};

// Working and Reviewing share a glyph and differ in colour and wording, so under a mono theme only
// the words tell them apart.
StatusLook status_look(SeatStatus status) {
  switch (status) {
    case SeatStatus::Idle:
      return {"[ ]", Role::Muted, "team.status.idle"};
    case SeatStatus::Working:
      return {"[~]", Role::Warning, "team.status.working"};
    case SeatStatus::Reviewing:
      return {"[~]", Role::Purple, "team.status.reviewing"};
    case SeatStatus::Blocked:
      return {"[!]", Role::Error, "team.status.blocked"};
    case SeatStatus::Done:
      return {"[✓]", Role::Success, "team.status.done"};
  }
  return {"[ ]", Role::Muted, "team.status.idle"};
}

// Which status outweighs which when a seat has several steps.
int rank(SeatStatus status) {
  // Done ranks lowest so that a seat counts as done only when all its steps are: a done step (0)
  // and an idle one (1) give Idle, and a blocked step (3) outweighs both. Working and Reviewing
  // may tie because step_contribution chooses between them by seat, so one seat does not get both.
  switch (status) {
    case SeatStatus::Done:
      return 0;
    case SeatStatus::Idle:
      return 1;
    case SeatStatus::Working:
    case SeatStatus::Reviewing:
      return 2;
    case SeatStatus::Blocked:
      return 3;
  }
  return 1;
}

// What one step says of its seat: builders work on an active step, the
// other seats review it.
SeatStatus step_contribution(const PlanRow& step) {
  if (step.status == "done") return SeatStatus::Done;
  if (step.status == "blocked") return SeatStatus::Blocked;
  // Any other status string, an unknown one included, counts as not started.
  if (step.status != "active") return SeatStatus::Idle;
  const std::optional<Seat> seat = agent::plan::parse_seat(step.seat);
  // A seat that parse_seat does not recognise is no builder, so its active step shows as
  // Reviewing.
  const bool builds =
      seat && (*seat == Seat::FrontendEngineer || *seat == Seat::BackendEngineer || *seat == Seat::DevopsEngineer);
  return builds ? SeatStatus::Working : SeatStatus::Reviewing;
}

// A blocking verdict always names at least one thing to fix.
std::uint64_t must_fix_shown(std::size_t findings) { return std::max<std::uint64_t>(findings, 1); }

// Needs at least one option: with none, size() - 1 would wrap to a huge index. plan_panel_lines
// checks this before it calls.
std::vector<Line> gate_card(const App& app, const agent::state::GateChoice& choice, const Theme& theme) {
  std::vector<Line> lines;
  lines.emplace_back(Span(" " + text_in(app.lang, choice.question), bold(theme, Role::Warning)));
  // A cursor past the end is held at the last option for drawing only: cursor 5 with 3 options
  // highlights index 2, shown as number 3. The cursor in the App keeps its value.
  const std::size_t selected = std::min(app.gate_choice_cursor, choice.options.size() - 1);
  for (std::size_t i = 0; i < choice.options.size(); ++i) {
    const bool is_selected = i == selected;
    const std::string number = std::string("  ") + (is_selected ? "▸" : " ") + " " + std::to_string(i + 1) + ". ";
    const std::string label = clip_one_line(i18n::t_in(app.lang, choice.options[i].label), kOptionChars);
    lines.emplace_back(std::vector<Span>{
        Span(number, colour(theme, is_selected ? Role::AccentBright : Role::Muted)),
        Span(label, is_selected ? bold(theme, Role::AccentBright) : colour(theme, Role::Text)),
    });
  }
  lines.emplace_back(Span("  " + text_in(app.lang, "gate.choice.hint"), colour(theme, Role::Muted)));
  return lines;
}

struct StepLook {
  std::string_view glyph;
  Role glyph_role;
  Style title;
};

// Works on the plan's raw status string, so an unknown one gets the look of a step not yet
// started. The glyphs match those of status_look, so a step and its seat read alike.
StepLook step_look(std::string_view status, const Theme& theme) {
  if (status == "done") return {"[✓]", Role::Success, colour(theme, Role::Muted)};
  if (status == "active") return {"[~]", Role::Warning, bold(theme, Role::Text)};
  if (status == "blocked") return {"[!]", Role::Error, colour(theme, Role::Text)};
  return {"[ ]", Role::Muted, colour(theme, Role::Text)};
}

// Called only when there are steps, so the count in the header does not read 0/0.
void append_plan_section(const App& app, const Theme& theme, std::vector<Line>& lines) {
  const std::vector<PlanRow>& steps = app.plan_rows;
  const std::size_t total = steps.size();
  const auto done = static_cast<std::size_t>(
      std::count_if(steps.begin(), steps.end(), [](const PlanRow& step) { return step.status == "done"; }));
  std::string active_label;
  // Only the first active step is named, counted from 1: with 5 steps and the third active, j is 2
  // and the arguments are "3" and "5". With no active step the label stays empty and the header
  // ends after the count.
  for (std::size_t j = 0; j < total; ++j) {
    if (steps[j].status != "active") continue;
    active_label =
        " · " + i18n::t_args_in(app.lang, "plan.panel.active_step", {std::to_string(j + 1), std::to_string(total)});
    break;
  }
  // Collapsed, the plan is this single row; the active step stays visible in it.
  if (app.plan_collapsed) {
    lines.emplace_back(Span(
        i18n::t_args_in(app.lang, "plan.panel.collapsed", {std::to_string(done), std::to_string(total)}) + active_label,
        colour(theme, Role::Muted)));
    return;
  }
  lines.emplace_back(Span(" " + text_in(app.lang, "plan.panel.title") + " " + std::to_string(done) + "/" +
                              std::to_string(total) + active_label,
                          bold(theme, Role::AccentBright)));
  for (const PlanRow& step : steps) {
    const StepLook look = step_look(step.status, theme);
    lines.emplace_back(std::vector<Span>{
        Span("  " + std::string(look.glyph) + " ", colour(theme, look.glyph_role)),
        Span(clip_one_line(step.title, kTitleChars), look.title),
    });
  }
}

void append_roster_section(const App& app, const Theme& theme, const std::vector<RosterEntry>& roster,
                           std::vector<Line>& lines) {
  lines.emplace_back(Span(" " + text_in(app.lang, "team.roster.panel.title"), bold(theme, Role::AccentBright)));
  for (const RosterEntry& entry : roster) {
    const StatusLook look = status_look(entry.status);
    std::vector<Span> spans{
        Span("  " + std::string(look.glyph) + " ", colour(theme, look.role)),
        Span(clip_one_line(seat_label(app.lang, entry.seat), kSeatChars), bold(theme, Role::Text)),
        Span(" · " + text_in(app.lang, look.key), colour(theme, look.role)),
    };
    // SeatVerdict::None adds no span, so a seat without a matching review shows its status alone.
    if (entry.verdict == SeatVerdict::Accepts) {
      spans.emplace_back(" · " + text_in(app.lang, "plan.review.accept"), colour(theme, Role::Success));
    } else if (entry.verdict == SeatVerdict::Blocks) {
      // The same floor of 1 as in must_fix_shown, so a blocking review that lists no findings
      // gives the same count here and in the review section.
      spans.emplace_back(" · " + i18n::t_args_in(app.lang, "plan.review.block",
                                                 {std::to_string(std::max<std::uint64_t>(entry.must_fix, 1))}),
                         colour(theme, Role::Error));
    }
    lines.emplace_back(std::move(spans));
  }
}

void append_review_section(const App& app, const Theme& theme, std::vector<Line>& lines) {
  const auto& reviews = app.review_verdicts;
  // A seat that did not review is neither accepting nor blocking.
  const auto accepting = static_cast<std::size_t>(std::count_if(
      reviews.begin(), reviews.end(), [](const auto& review) { return !review.not_reviewed && review.accepts; }));
  const auto blocking = static_cast<std::size_t>(std::count_if(
      reviews.begin(), reviews.end(), [](const auto& review) { return !review.not_reviewed && !review.accepts; }));
  if (app.plan_collapse_set) {
    lines.emplace_back(
        Span(i18n::t_args_in(app.lang, "plan.review.collapsed", {std::to_string(accepting), std::to_string(blocking)}),
             colour(theme, Role::Muted)));
    return;
  }
  lines.emplace_back(Span(" " + text_in(app.lang, "plan.review.title"), bold(theme, Role::Purple)));
  for (const agent::events::CriticVerdict& review : reviews) {
    // The reason takes the place of a verdict; the continue keeps the accepts, blocking and
    // advisory fields of such a review from being drawn as one.
    if (review.not_reviewed) {
      const std::string why = agent::state::not_reviewed_text(*review.not_reviewed, app.lang);
      lines.emplace_back(std::vector<Span>{
          Span("  – ", colour(theme, Role::Muted)),
          Span("[" + review.role + "] ", colour(theme, Role::Purple)),
          Span(i18n::t_args_in(app.lang, "plan.review.not_reviewed", {why}), colour(theme, Role::Muted)),
      });
      continue;
    }
    std::string verdict = review.accepts ? text_in(app.lang, "plan.review.accept")
                                         : i18n::t_args_in(app.lang, "plan.review.block",
                                                           {std::to_string(must_fix_shown(review.blocking.size()))});
    // One finding at most is quoted, and an advisory one only when nothing blocks. With three
    // blocking findings the row gives the count 3 and the text of the first.
    if (!review.blocking.empty()) {
      verdict += ": " + clip_one_line(review.blocking.front(), kFindingChars);
    } else if (!review.advisory.empty()) {
      verdict += ": " + clip_one_line(review.advisory.front(), kFindingChars);
    }
    lines.emplace_back(std::vector<Span>{
        review.accepts ? Span("  ✓ ", colour(theme, Role::Success)) : Span("  ✗ ", colour(theme, Role::Error)),
        Span("[" + review.role + "] ", colour(theme, Role::Purple)),
        Span(std::move(verdict), colour(theme, Role::Text)),
    });
    // A fix is shown only under a blocking verdict. Only the first entry is looked at, and if it
    // is blank after trimming no row is added.
    if (review.accepts || review.remediation.empty()) continue;
    const std::string_view fix = text::trim(review.remediation.front());
    if (fix.empty()) continue;
    lines.emplace_back(Span("      " + i18n::t_args_in(app.lang, "plan.review.fix", {clip_one_line(fix, kFixChars)}),
                            colour(theme, Role::Muted)));
  }
  // Added once below all reviews, however many seats block.
  if (blocking > 0) {
    lines.emplace_back(Span("  " + text_in(app.lang, "plan.review.next_step"), colour(theme, Role::Warning)));
  }
}

}  // namespace

std::vector<Line> plan_panel_lines(const App& app, const Theme& theme) {
  // The card replaces the whole panel. Once the user types, the input is no longer empty and the
  // usual sections come back although the gate still waits.
  if (app.input.empty() && app.gate_choice && !app.gate_choice->options.empty()) {
    return gate_card(app, *app.gate_choice, theme);
  }
  std::vector<Line> lines;
  if (app.plan_rows.empty() && app.review_verdicts.empty()) return lines;
  if (!app.plan_rows.empty()) append_plan_section(app, theme, lines);
  // Can be empty although there are steps, since a step without a seat adds no entry. With reviews
  // but no steps it is empty too, because reviews do not create entries.
  const std::vector<RosterEntry> roster = team_roster(app);
  if (!roster.empty()) append_roster_section(app, theme, roster, lines);
  if (!app.review_verdicts.empty()) append_review_section(app, theme, lines);
  return lines;
}

std::vector<RosterEntry> team_roster(const App& app) {
  std::vector<RosterEntry> roster;
  for (const PlanRow& step : app.plan_rows) {
    if (step.seat.empty()) continue;
    const SeatStatus status = step_contribution(step);
    const auto known =
        std::find_if(roster.begin(), roster.end(), [&](const RosterEntry& entry) { return entry.seat == step.seat; });
    // The first step of a seat fixes its place in the roster; later ones can only raise its status
    // by rank. Steps that are done, active and done again leave the seat at the status of the
    // active one.
    if (known == roster.end()) {
      roster.push_back(RosterEntry{.seat = step.seat, .status = status});
    } else if (rank(status) > rank(known->status)) {
      known->status = status;
    }
  }
  for (const agent::events::CriticVerdict& review : app.review_verdicts) {
    const std::optional<Seat> seat = agent::plan::parse_seat(review.role);
    // A recognised role is compared by its seat_id, any other as the review wrote it.
    const std::string id = seat ? std::string(agent::plan::seat_id(*seat)) : review.role;
    const auto entry =
        std::find_if(roster.begin(), roster.end(), [&](const RosterEntry& candidate) { return candidate.seat == id; });
    // A review of a seat that the plan does not name is left out here and appears only in the
    // review section.
    if (entry == roster.end()) continue;
    entry->verdict = review.accepts ? SeatVerdict::Accepts : SeatVerdict::Blocks;
    // When two reviews match the same seat, the later one replaces both the verdict and the count.
    entry->must_fix = review.blocking.size();
  }
  return roster;
}

std::string seat_label(i18n::Lang lang, std::string_view seat) {
  const std::optional<Seat> known = agent::plan::parse_seat(seat);
  if (!known) return std::string(seat);
  return text_in(lang, seat_label_key(*known));
}

}  // namespace tolvar::tui::render
