/*
 * Builds the prompt text for one phase turn by joining fixed fragments with the run's slug and
 * requirement. phase_directive resolves the slug, then picks a builder by task kind: the lean one
 * has text for any phase, while the full one returns an empty string for a phase without a task.
 * Both builders put a role first, the task next and the same closing instruction last. No state is
 * kept between calls, so the caller has to say whether this is the first turn.
 */
#include "agent/continuous/directives.hpp"

#include <string_view>

#include "agent/phases/personas.hpp"
#include "agent/quality/slug.hpp"
#include "agent/team/coach_bodies.hpp"
#include "agent/team/seat_labels.hpp"

namespace tolvar::agent::continuous {
namespace {

using state::Phase;
using team::TaskKind;

// Closes each non-empty directive in both variants. A phase gets a single turn, so a base that
// stopped to ask whether to go on would end that turn with its work undone.
constexpr std::string_view kAutonomy =
    "Work autonomously: use your tools to do this NOW, write all files directly to disk, and do NOT ask me whether "
    "to continue — just produce the deliverable. When done, end your turn.";

// Goes out only with the first lean turn. The lean Frontend text repeats the icon, color and scope
// rules, so a run that starts at that phase, and therefore never gets this preamble, still carries
// them.
constexpr std::string_view kLeanPreamble =
    "You are a senior engineer on a Tolvar lean fast-track — a small, well-scoped task with NO research phase and "
    "NO PRD/architecture/UI-UX documents. Hard rules still apply: never use emoji as icons (import from a declared "
    "icon library — Lucide / Heroicons / Tabler), use design-token colors only (never hardcoded hex), and keep the "
    "implementation strictly proportional to this small scope — do NOT scaffold a large multi-module app for a "
    "small task.";

// This sentence and the refactor one end in a space because lean_directive puts them straight
// before "Do a quick security pass"; without it the two sentences would run together.
constexpr std::string_view kBugfixCheck =
    "Confirm the bug is actually fixed (reproduce the original failure path and verify it no longer happens). ";
constexpr std::string_view kRefactorCheck =
    "Confirm behavior is UNCHANGED by the refactor (the existing tests still pass). ";

// The docs turn spans three seats, so it has a hat of its own; every other
// phase wears the remit of the seat it stands for.
constexpr std::string_view kDocsHat =
    "You are now wearing three senior hats in turn — product manager (the PRD), software architect (the "
    "architecture + binding API contract), and UI/UX designer (the design system: tokens, typography, icon library, "
    "anti-template discipline). Author each document from THAT seat's professional standard.";

// A kind that is not listed here takes the full variant, so a new small-scope kind has to be added
// to this test to get the lean texts.
bool is_lean(TaskKind kind) {
  return kind == TaskKind::Bugfix || kind == TaskKind::Refactor || kind == TaskKind::Light;
}

// ---- lean fast-track ----

std::string_view lean_role_line(Phase phase) {
  // Frontend has no case of its own and shares the general wording of the default with the
  // remaining phases.
  switch (phase) {
    case Phase::Spec:
      return "Working as a senior engineer, plan this small change directly.";
    case Phase::Backend:
      return "Working as a senior engineer, implement the server-side part directly.";
    case Phase::Quality:
      return "Working as a senior engineer, verify this change directly.";
    default:
      return "Working as a senior engineer, implement this directly.";
  }
}

// Each part ends with a blank line, so the caller can append the task text directly. With `first`
// false the result is the role line alone.
std::string lean_header(Phase phase, bool first) {
  std::string header;
  if (first) {
    header += kLeanPreamble;
    header += "\n\n";
  }
  header += lean_role_line(phase);
  header += "\n\n";
  return header;
}

// What the verification turn must confirm beyond a green build for this class.
std::string_view lean_check(TaskKind kind) {
  // Light has no extra condition and gets an empty view; appending that leaves the verification
  // text as it is.
  if (kind == TaskKind::Bugfix) return kBugfixCheck;
  if (kind == TaskKind::Refactor) return kRefactorCheck;
  return {};
}

// Joins header, task and closing instruction. Unlike full_directive it never returns an empty
// string, since the default case still states the task. The requirement is inserted word for word,
// except in the Quality text, which names only the slug.
std::string lean_directive(const std::string& slug, std::string_view requirement, Phase phase, bool first,
                           TaskKind kind) {
  std::string out = lean_header(phase, first);
  switch (phase) {
    case Phase::Spec:
      out += "Task for `" + slug + "`:\n";
      out += requirement;
      out +=
          "\n\nWrite a SHORT, lean implementation plan for exactly this task — the concrete files to create/change "
          "and the steps, nothing more. No formal PRD/architecture; this is a small scoped change. Keep it to a few "
          "bullet points, then proceed.";
      break;
    case Phase::Frontend:
      out += "Now IMPLEMENT this task as REAL code files, directly:\n";
      out += requirement;
      out +=
          "\n\nWrite the actual source (HTML/CSS/JS or the project's framework), build working features end to end, "
          "and run the build/dev server to confirm it works. Icons from a declared library only — never emoji; "
          "colors via design tokens. Keep it proportional to this small scope — do NOT scaffold a large "
          "multi-module app.";
      break;
    case Phase::Backend:
      out += "Now implement any backend/server logic this task needs as REAL code files, directly:\n";
      out += requirement;
      out +=
          "\n\nValidate inputs and handle errors. If this task is purely frontend / a static page and needs no "
          "backend, say so in one line and make no backend changes. Keep it proportional to the small scope.";
      break;
    // For slug `fix-login`, kind Bugfix and `first` false, the turn reads: the "verify this change
    // directly" role line, "Now VERIFY `fix-login`" with build, test and lint, the sentence on
    // reproducing the failure path, the security pass, the team's directive on dependencies, then
    // the closing instruction.
    case Phase::Quality:
      out += "Now VERIFY `" + slug + "`: run the project's real build + test + lint and fix what fails. ";
      out += lean_check(kind);
      out += "Do a quick security pass (no hardcoded secrets, inputs validated). Summarize results in a few lines.";
      out += "\n\n";
      out += team::deps_before_tests_directive();
      break;
    // Phases without lean wording, such as Research, Docs or Delivery, get the bare slug and
    // requirement.
    default:
      out += "Task for `" + slug + "`:\n";
      out += requirement;
      break;
  }
  out += "\n\n";
  out += kAutonomy;
  return out;
}

// ---- full variant ----

// The senior role a phase's turn takes; empty for the gates.
std::string role_hat(Phase phase) {
  switch (phase) {
    case Phase::Research:
      return team::seat_remit("product-manager");
    case Phase::Docs:
      return std::string(kDocsHat);
    case Phase::Spec:
      return team::seat_remit("architect");
    case Phase::Frontend:
      return team::seat_remit("frontend-engineer");
    case Phase::Backend:
      return team::seat_remit("backend-engineer");
    case Phase::Quality:
      return team::seat_remit("qa-engineer");
    case Phase::Delivery:
      return team::seat_remit("devops-engineer");
    default:
      return {};
  }
}

// The blank line is added only when there is a hat, so a phase without one contributes nothing
// instead of an empty gap at the top.
std::string role_block(Phase phase) {
  std::string hat = role_hat(phase);
  if (!hat.empty()) hat += "\n\n";
  return hat;
}

// Returns the task alone; full_directive adds the role and the closing instruction. Only Research
// uses `requirement` and `first`: the later texts refer to the slug, the `output/` files and what
// earlier turns wrote. An empty result signals that the phase has no turn text.
std::string full_task(const std::string& slug, std::string_view requirement, Phase phase, bool first) {
  switch (phase) {
    case Phase::Research: {
      // The session's research turn reads exactly like the pipeline's research call.
      const phases::PromptPair brief = phases::research_prompt(slug, requirement, "");
      // A turn is sent as one text, so the system and user halves are joined here. When Research
      // is not the first turn, the system half is left out and full_directive puts the product
      // manager's remit in front instead.
      if (first) return brief.system + "\n\n" + brief.user;
      return "Now do the research phase.\n\n" + brief.user;
    }
    // These three paths must stay in step with missing_deliverables, which looks for the same
    // names. For slug `shop` both sides mean `output/shop-prd.md`, `output/shop-architecture.md`
    // and `output/shop-uiux.md`; renaming a file on one side only would fail the docs phase even
    // after the base had written everything.
    case Phase::Docs:
      return "Now produce ALL THREE core documents for `" + slug + "`, writing each file directly:\n- `output/" +
             slug + "-prd.md` (product requirements)\n- `output/" + slug +
             "-architecture.md` (architecture + API surface table)\n- `output/" + slug +
             "-uiux.md` (design system: tokens, typography, icon library)\nUse the research you just produced. "
             "Follow the Tolvar rules you were given (no emoji icons, design-token colors only, frontend fetch paths "
             "must match the architecture API table).";
    case Phase::Spec:
      return "The user has APPROVED the three documents. Now translate them into an implementation spec + a task "
             "breakdown for `" +
             slug + "` (write the spec/tasks files). Cite the PRD's `FR-` ids so coverage maps 1:1.";
    case Phase::Frontend:
      return "Now IMPLEMENT THE FRONTEND for `" + slug +
             "` as REAL code files (components, pages, API client, design-token styles) from the UIUX + "
             "architecture docs you wrote. Icons from the declared library only — never emoji. Wire every fetch URL "
             "to an architecture API path. Run the build and fix errors. Write `output/" +
             slug + "-frontend-notes.md` with the preview URL + run command.";
    case Phase::Backend:
      return "Now IMPLEMENT THE BACKEND for `" + slug +
             "` as REAL code files (routes, models, middleware, tests) matching the architecture API surface. "
             "Validate inputs, use the standard error envelope, write + run tests. Write `output/" +
             slug + "-backend-notes.md`.";
    case Phase::Quality:
      return "Now run QUALITY for `" + slug +
             "`: run the project's real build + test + lint, fix what fails, and do a security pass (no hardcoded "
             "secrets, input validation, safe error handling). Summarize results.\n\n" +
             std::string(team::deps_before_tests_directive());
    case Phase::Delivery:
      return "Now produce the DELIVERY recipe for `" + slug +
             "`: verify the production build for frontend + backend, and write exact deployment instructions. Do "
             "NOT deploy to any remote system — only verify locally and write the recipe.";
    default:
      return {};
  }
}

std::string full_directive(const std::string& slug, std::string_view requirement, Phase phase, bool first) {
  std::string task = full_task(slug, requirement, phase, first);
  // Leaving before the role and closing text are added keeps a phase without a task truly empty;
  // otherwise its directive would be a bare order to work autonomously.
  if (task.empty()) return {};
  // The first research turn carries the whole research brief, which casts its own role.
  std::string out = phase == Phase::Research && first ? std::string() : role_block(phase);
  out += task;
  out += "\n\n";
  out += kAutonomy;
  return out;
}

}  // namespace

// The slug is resolved once, so all file names within a directive agree. The disk checks in
// phase_progress.cpp resolve it through the same function, which ties the names given to the base
// to those looked for afterwards. `kind` reaches only the lean builder.
std::string phase_directive(const state::RunContext& run, state::Phase phase, bool first, team::TaskKind kind) {
  const std::string slug = quality::resolve_slug(run);
  if (is_lean(kind)) return lean_directive(slug, run.requirement, phase, first, kind);
  return full_directive(slug, run.requirement, phase, first);
}

}  // namespace tolvar::agent::continuous
