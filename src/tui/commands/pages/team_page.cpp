/*
 * Composes the team overview and pushes it into the transcript as a single chat message. The fixed
 * list of roles comes first; the run section follows only when there are plan rows or review
 * verdicts. That section takes its seats from the roster and falls back to the raw verdicts when
 * the roster is empty, then adds hand-offs and deliverables. Deliverables are judged by what is on
 * disk at the moment of the call, not by anything the session remembers.
 */
#include "tui/commands/pages/team_page.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/text.hpp"
#include "tui/app/transcript.hpp"
#include "tui/commands/pages/page_readers.hpp"
#include "tui/commands/pages/page_text.hpp"
#include "tui/render/panels.hpp"

namespace tolvar::tui::pages {

namespace fs = std::filesystem;

namespace {

using render::RosterEntry;
using render::seat_label;
using render::SeatStatus;
using render::SeatVerdict;
using render::team_roster;

std::string_view status_key(SeatStatus status) {
  switch (status) {
    case SeatStatus::Idle: return "team.status.idle";
    case SeatStatus::Working: return "team.status.working";
    case SeatStatus::Reviewing: return "team.status.reviewing";
    case SeatStatus::Blocked: return "team.status.blocked";
    case SeatStatus::Done: return "team.status.done";
  }
  // Reached for a value the switch does not name, so that a key is returned on every path.
  return "team.status.idle";
}

std::string verdict_text(const PageText& page, i18n::Lang lang, bool accepts, std::size_t must_fix) {
  if (accepts) return std::string(page.text("plan.review.accept"));
  // A block counts at least one point to fix: 0 is shown as 1, and 3 stays 3. Otherwise a blocking
  // verdict could read as having nothing to fix.
  return i18n::t_args_in(lang, "plan.review.block", {std::to_string(std::max<std::size_t>(must_fix, 1))});
}

// The `error_code` overload reports a failed lookup as false instead of throwing, so an unreadable
// directory shows the deliverable as pending. Links are followed, and a dangling one counts as
// absent.
bool metadata_readable(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void deliverable_lines(PageText& page, const fs::path& root) {
  const fs::path contracts = root / ".tolvar" / "contracts";
  const fs::path audit = root / ".tolvar" / "audit";
  // Each row pairs a catalog key with whether the file was found. The first three match any
  // project slug through the suffix, while the contract row is satisfied by either the JSON or the
  // YAML form.
  const std::array<std::pair<std::string_view, bool>, 6> rows{{
      {"team.deliverable.prd", output_has_suffix(root, "-prd.md")},
      {"team.deliverable.architecture", output_has_suffix(root, "-architecture.md")},
      {"team.deliverable.uiux", output_has_suffix(root, "-uiux.md")},
      {"team.deliverable.contract", metadata_readable(contracts / "openapi.json") || metadata_readable(contracts / "openapi.yaml")},
      {"team.deliverable.runtime", metadata_readable(audit / "runtime-proof.json")},
      {"team.deliverable.deploy", metadata_readable(audit / "deploy-proof.json")},
  }};
  page.line("team.run.deliverables");
  for (const auto& [key, produced] : rows)
    page.append(fmt::format("  {} {}", page.text(produced ? "team.run.produced" : "team.run.pending"), page.text(key)));
}

}  // namespace

bool output_has_suffix(const fs::path& root, std::string_view suffix) {
  // A missing `output/` lists no entries and so gives false. Entries of any kind count:
  // "shop-prd.md" matches "-prd.md" whether it is a file or a directory.
  return std::ranges::any_of(list_entries(root / "output"), [&](const fs::path& entry) {
    const std::string name = entry.filename().native();
    return text::is_valid_utf8(name) && name.ends_with(suffix);
  });
}

void show_team_page(App& app) {
  PageText page(app.lang);
  page.line("team.title");
  // Each name completes a "team.roster." catalog key, so a role added here needs its text in the
  // catalog too. The order here is the order shown.
  for (const std::string_view role : {"pm", "architect", "designer", "frontend", "backend", "qa", "security", "devops",
                                      "coordinator"})
    page.append("  " + std::string(page.text("team.roster." + std::string(role))));
  if (app.plan_rows.empty() && app.review_verdicts.empty()) {
    page.blank();
    page.line("team.no_run");
  } else {
    page.blank();
    page.line("team.run.header");
    const std::vector<RosterEntry> roster = team_roster(app);
    for (const RosterEntry& entry : roster) {
      std::string line = fmt::format("  {} · {}", seat_label(app.lang, entry.seat), page.text(status_key(entry.status)));
      if (entry.verdict != SeatVerdict::None)
        line += " · " + verdict_text(page, app.lang, entry.verdict == SeatVerdict::Accepts, entry.must_fix);
      page.append(line);
    }
    // Verdicts can exist without any roster entry, and this keeps them visible. `not_reviewed` is
    // tested before `accepts`, so a seat that gave no review shows the reason and neither an
    // accept nor a block.
    if (roster.empty()) {
      for (const agent::events::CriticVerdict& review : app.review_verdicts)
        page.append(fmt::format(
            "  {} · {}", seat_label(app.lang, review.role),
            !review.not_reviewed
                ? verdict_text(page, app.lang, review.accepts, review.blocking.size())
                : i18n::t_args_in(app.lang, "plan.review.not_reviewed",
                                  {agent::state::not_reviewed_text(*review.not_reviewed, app.lang)})));
    }
    if (!app.handoffs.empty()) {
      page.line("team.handoff.header");
      for (const auto& [seat, destination] : app.handoffs)
        page.append("  " + i18n::t_args_in(app.lang, "team.handoff.entry", {seat_label(app.lang, seat), destination}));
    }
    deliverable_lines(page, app.project_root);
  }
  push_message(app, ChatRole::Tolvar, page.str());
}

}  // namespace tolvar::tui::pages
