/*
 * Pins the prompt text that phase_directive builds from a run context, a phase, a first-turn flag
 * and a task kind. The kinds fall into two variants: full directives open with a professional
 * role, except on the first research turn, and are empty at the gates, while lean ones open with a
 * short role line and have a text even there. Exact string comparisons fix the wording, and sweeps
 * over kinds and phases then check what the flag and the kind may change, using one directive as
 * the reference for another. Each test builds its contexts through demo_run, so no state passes
 * between tests.
 */
#include "agent/continuous/directives.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::continuous {
namespace {

using state::Phase;
using team::TaskKind;

// Closing paragraph of the directives spelled out in this suite. Some tests write it inside their
// own literal and others append this constant, so new wording has to be entered in both places. It
// starts without a line break; the text in front must supply the blank line.
constexpr std::string_view kAutonomy =
    "Work autonomously: use your tools to do this NOW, write all files directly to disk, and do NOT ask me whether "
    "to continue — just produce the deliverable. When done, end your turn.";

// Returns a fresh context on each call, so a test can change its copy without affecting another.
// The default requirement appears word for word in the lean expectations, whereas the full texts
// after research name only the slug.
state::RunContext demo_run(std::string requirement = "Add CSV export to the reports page") {
  state::RunContext run;
  // The last path component differs from the slug, so a directive that took the directory name
  // despite a configured slug would contain `ignored-dir` and fail the exact comparisons.
  run.project_root = "/srv/projects/ignored-dir";
  run.slug = "demo-app";
  run.requirement = std::move(requirement);
  return run;
}

// Kinds that must all yield the same full text. A new kind is covered by the sweeps only once it
// is listed here or in the lean array below.
constexpr std::array kFullKinds{TaskKind::Greenfield, TaskKind::FrontendOnly, TaskKind::BackendOnly,
                                TaskKind::DocsOnly};
// Kinds that skip research and the three documents. Their texts differ from each other only in the
// Quality phase, where Bugfix and Refactor add a check of their own.
constexpr std::array kLeanKinds{TaskKind::Bugfix, TaskKind::Refactor, TaskKind::Light};

// ---- full variant ----

TEST(FullDirectives, DocsNamesTheThreeFilesUnderTheProductManagerArchitectDesignerHat) {
  // Docs is the one phase that names three roles at once. The slug must be filled in at four
  // places: the task line and the three output paths. The raw literal ends only at its `)~"`
  // delimiter, so quotes, backticks and parentheses stand for themselves, and its lines must stay
  // at column zero because indentation would become part of the expected text.
  EXPECT_EQ(phase_directive(demo_run(), Phase::Docs, false, TaskKind::Greenfield),
            R"~(You are now wearing three senior hats in turn — product manager (the PRD), software architect (the architecture + binding API contract), and UI/UX designer (the design system: tokens, typography, icon library, anti-template discipline). Author each document from THAT seat's professional standard.

Now produce ALL THREE core documents for `demo-app`, writing each file directly:
- `output/demo-app-prd.md` (product requirements)
- `output/demo-app-architecture.md` (architecture + API surface table)
- `output/demo-app-uiux.md` (design system: tokens, typography, icon library)
Use the research you just produced. Follow the Tolvar rules you were given (no emoji icons, design-token colors only, frontend fetch paths must match the architecture API table).

Work autonomously: use your tools to do this NOW, write all files directly to disk, and do NOT ask me whether to continue — just produce the deliverable. When done, end your turn.)~");
}

// Quality has one paragraph group more than the other full phases. The order is role, task,
// dependencies, autonomy, each separated by one blank line, so the install advice is read before
// the closing order to start work.
TEST(FullDirectives, QualityCarriesTheDependenciesBlockBetweenTaskAndAutonomy) {
  EXPECT_EQ(phase_directive(demo_run(), Phase::Quality, false, TaskKind::BackendOnly),
            R"~(You are now working as a senior QA + security engineer. Your remit: run the project's REAL build / test / lint, fix what fails, and do a genuine security pass (secrets, input validation, safe error handling) — sign off only on what actually passes.

Now run QUALITY for `demo-app`: run the project's real build + test + lint, fix what fails, and do a security pass (no hardcoded secrets, input validation, safe error handling). Summarize results.

DEPENDENCIES BEFORE TESTS (do this in ONE pass — don't waste a round): before you run tests OR lint, make sure the project's dependencies are installed, INCLUDING the dev/test extras, THEN run the tests. A `No module named pytest` / `ModuleNotFoundError` / `pytest: command not found` / `ruff: not found` is a dependency step you skipped — NOT a test failure — so install/sync first, don't blindly retry the same command. Per ecosystem:
- uv: `uv sync --extra dev` (or `uv sync --all-extras`, or `--group dev`). The DEFAULT `uv sync` OMITS the dev/test extras, so `uv run pytest` / `uv run ruff` won't find the tools until you sync them — this is the usual trap.
- pip: `pip install -e '.[dev]'` or `pip install -r requirements-dev.txt`.
- poetry: `poetry install --with dev`.  pdm: `pdm install -G dev`.
- npm / pnpm / yarn: `npm ci` (installs devDependencies too), then run the tests.

Work autonomously: use your tools to do this NOW, write all files directly to disk, and do NOT ask me whether to continue — just produce the deliverable. When done, end your turn.)~");
}

// Covers the four full phases that consist of just a role, a task and the autonomy paragraph.
// Research, Docs and Quality have a different shape and are compared in tests of their own.
TEST(FullDirectives, ImplementationAndReleasePhasesWearTheirSeatHats) {
  struct Case {
    Phase phase;
    // Everything before the autonomy paragraph. Each value must end in an empty line, since the
    // comparison appends kAutonomy directly.
    std::string expected;
  };
  // The slug is the only run value in these texts. Frontend and Backend also carry it in the path
  // of their notes file, while Spec and Delivery use it once, in the task line.
  const std::vector<Case> cases{
      {Phase::Spec,
       R"~(You are now working as a senior architect / tech lead. Your remit: translate the three approved documents into an executable implementation spec and a task breakdown — concrete, sequenced, and traceable back to the PRD's requirement ids so coverage maps 1:1.

The user has APPROVED the three documents. Now translate them into an implementation spec + a task breakdown for `demo-app` (write the spec/tasks files). Cite the PRD's `FR-` ids so coverage maps 1:1.

)~"},
      {Phase::Frontend,
       R"~(You are now working as a senior frontend engineer. Your remit: implement the UI from the approved design system — a single source of truth for design tokens, the declared icon library only, every component state present, and every data call wired to the architecture's API contract.

Now IMPLEMENT THE FRONTEND for `demo-app` as REAL code files (components, pages, API client, design-token styles) from the UIUX + architecture docs you wrote. Icons from the declared library only — never emoji. Wire every fetch URL to an architecture API path. Run the build and fix errors. Write `output/demo-app-frontend-notes.md` with the preview URL + run command.

)~"},
      {Phase::Backend,
       R"~(You are now working as a senior backend engineer. Your remit: implement the server in clean layers, with every endpoint matching the architecture's API table, inputs validated, a consistent error envelope, and tests that exercise each route.

Now IMPLEMENT THE BACKEND for `demo-app` as REAL code files (routes, models, middleware, tests) matching the architecture API surface. Validate inputs, use the standard error envelope, write + run tests. Write `output/demo-app-backend-notes.md`.

)~"},
      {Phase::Delivery,
       R"~(You are now working as a senior DevOps / release engineer. Your remit: verify the production build, capture the runtime evidence, and write the exact deployment recipe so this can ship — without mutating any remote system.

Now produce the DELIVERY recipe for `demo-app`: verify the production build for frontend + backend, and write exact deployment instructions. Do NOT deploy to any remote system — only verify locally and write the recipe.

)~"},
  };
  // The explicit std::string conversion is needed because std::string has no operator+ for a
  // string_view up to C++23. The phase name is streamed so that a failure inside the loop tells
  // which case broke.
  for (const Case& c : cases)
    EXPECT_EQ(phase_directive(demo_run(), c.phase, false, TaskKind::Greenfield), c.expected + std::string(kAutonomy))
        << state::phase_name(c.phase);
}

// At a gate the whole directive is empty: no role and not even the autonomy paragraph. The lean
// variant behaves differently and returns its general task text for the same two phases.
TEST(FullDirectives, GatesAreEmptyForEveryFullClass) {
  // Four kinds, two gates and both flag values give 16 comparisons; the message names all three
  // inputs because the empty string alone would not identify the failing one.
  for (TaskKind kind : kFullKinds)
    for (Phase gate : {Phase::DocsConfirm, Phase::PreviewConfirm})
      for (bool first : {true, false})
        EXPECT_EQ(phase_directive(demo_run(), gate, first, kind), "")
            << state::phase_name(gate) << " kind " << team::task_kind_name(kind) << " first " << first;
}

// Compares directives with each other instead of with literals, so it holds for phases whose
// wording is pinned elsewhere and keeps working when that wording changes.
TEST(FullDirectives, OnlyTheResearchTurnDependsOnFirstAndTheClassNeverChangesTheText) {
  for (Phase phase : state::kAllPhases) {
    // Greenfield on a later turn serves as the reference for its phase. For example, the Docs text
    // of BackendOnly must equal the Docs text of Greenfield, although the kind's name suggests
    // less work.
    const std::string reference = phase_directive(demo_run(), phase, false, TaskKind::Greenfield);
    for (TaskKind kind : kFullKinds) {
      EXPECT_EQ(phase_directive(demo_run(), phase, false, kind), reference) << state::phase_name(phase);
      // Research is left out of the first-turn comparison because its first turn sends the
      // complete pipeline brief, while later turns send a short text with a role.
      if (phase != Phase::Research) {
        EXPECT_EQ(phase_directive(demo_run(), phase, true, kind), reference) << state::phase_name(phase);
      }
    }
  }
  // Proves that the exception made in the loop is real. Without this check, a first research turn
  // that had lost its long brief would still pass the sweep.
  EXPECT_NE(phase_directive(demo_run(), Phase::Research, true, TaskKind::Greenfield),
            phase_directive(demo_run(), Phase::Research, false, TaskKind::Greenfield));
}

// The first research turn must stand on its own: it brings the pipeline rules, the research method
// and the list of required sections, and puts a `Role:` line after the rules where other full
// texts open with the role.
TEST(ResearchDirective, FirstTurnSendsTheWholePipelineBriefWithoutAHat) {
  // A requirement other than the default shows that the caller's text is what lands under its
  // heading. The knowledge section is empty here but keeps its heading, which leaves three blank
  // lines before the final request; an editor that squeezes blank lines would break the
  // comparison. The slug appears once, in the `# Research` heading.
  EXPECT_EQ(phase_directive(demo_run("Build a recipe-sharing site"), Phase::Research, true, TaskKind::Greenfield),
            R"~(You are working inside a Tolvar pipeline.
KEY PRINCIPLE: Scale your output to the project's actual complexity. A simple todo app needs a short PRD; an e-commerce platform needs a detailed one. Don't pad with filler, don't omit real requirements. Match the depth to the problem.

Non-negotiable rules:
- ABSOLUTE PROHIBITION on emoji as UI icons. Never use emoji characters such as rocket, search, or checkmark symbols for any functional icon, button, status indicator, or list marker — anywhere in code, JSX text, string literals, or comments. Every icon MUST come from a free, open-source icon library: Lucide (lucide.dev), Heroicons (heroicons.com), or Tabler Icons (tabler.io). Install it, import by name, and use the component. This is non-negotiable and is enforced by the governance hook (QK-CODE-001) — emoji in source files will be BLOCKED.
- Use design tokens (CSS vars / theme keys). NEVER hardcoded colors.
- Frontend fetch URLs MUST match architecture API paths.
- Output structured markdown sections as requested.

Role: senior product researcher + design strategist.

## Research method — do this BEFORE writing the brief
If you have a web search / fetch tool:
1. SEARCH WIDE first — query the product category, top competitors, current design trends, and real user complaints (reviews, forums). Run several queries; refine each based on the previous results.
2. READ the most authoritative hits — open competitor sites, comparison articles, design-system docs, real review threads. Prefer primary / authoritative sources over SEO content farms.
3. THINK between searches — after each result decide what is still unknown and search for THAT; never stop at the first page.
4. CITE concrete findings — name REAL products, prices, review quotes, and design patterns you actually saw. NEVER invent competitors or stats.
If NO web tool is available (e.g. a headless API base with no search), put a `> Note: no live web access — based on local knowledge + domain reasoning` line at the top, lean on the Local knowledge below, and mark every competitor / statistic as an assumption to verify. Do NOT fabricate specifics as if you had researched them.

Required sections (ALL mandatory):
- # Research — demo-app
- ## Requirement (echo verbatim)
- ## Discovery — answer ALL:
- Target audience (who, context, technical level)
- Visual tone (professional/playful/technical/editorial/bold)
- Design direction (ONE of: Modern Minimal / Editorial Clean / Tech Utility / Soft Warm / Bold Geometric)
- Brand constraints (existing colors/fonts/logos, or 'greenfield')
- Platform + devices
- Complexity (screens count, user roles)
- ## Market positioning — where this product sits vs competitors, what unique angle to take
- ## Competitive analysis — markdown table:
`| Feature | Our product | Competitor A | Competitor B | Competitor C |`
At least 8 feature rows. Use yes/no/partial for each cell.
- ## Similar products — 5 REAL products with:
- What they do well (design + UX specific)
- What they do poorly (opportunity for us)
- Key differentiator we should learn from
- ## Domain risks — 5 risks, each with:
- Description
- Probability (high/medium/low)
- Impact (high/medium/low)
- Mitigation strategy
- ## UI/UX must-haves — 5 non-negotiable patterns with:
- Pattern name
- Why it's non-negotiable in this domain
- Implementation hint for the developer
- ## Design system recommendation
- Color palette direction + reasoning
- Typography approach + reasoning
- Spacing philosophy
- Key interaction patterns (drag-drop? infinite-scroll? modals?)
- One 'signature detail' that differentiates from competitors
- ## Open questions — unresolved items that need user input

## Requirement

Build a recipe-sharing site

## Local knowledge



Write the complete research brief.

Work autonomously: use your tools to do this NOW, write all files directly to disk, and do NOT ask me whether to continue — just produce the deliverable. When done, end your turn.)~");
}

// From the requirement heading to the end, this text equals that of the first turn. What changes
// is the opening: the rules, method and section list give way to the role and a single task
// sentence, and the slug no longer occurs.
TEST(ResearchDirective, LaterTurnOpensWithTheProductManagerHat) {
  EXPECT_EQ(phase_directive(demo_run("Build a recipe-sharing site"), Phase::Research, false, TaskKind::DocsOnly),
            R"~(You are now working as a senior product manager. Your remit: turn the raw requirement into a clear product definition — who it's for, the core jobs to be done, the competitive landscape, and the non-negotiable patterns the build must honor. Think from the user's and the market's point of view first.

Now do the research phase.

## Requirement

Build a recipe-sharing site

## Local knowledge



Write the complete research brief.

Work autonomously: use your tools to do this NOW, write all files directly to disk, and do NOT ask me whether to continue — just produce the deliverable. When done, end your turn.)~");
}

// With an empty slug the name falls back to the last component of the project root, so
// `/srv/projects/shop` gives `shop` and the file `output/shop-prd.md`.
TEST(FullDirectives, SlugComesFromTheProjectDirectoryWhenNoneIsConfigured) {
  state::RunContext run = demo_run();
  run.slug.clear();
  run.project_root = "/srv/projects/shop";
  const std::string docs = phase_directive(run, Phase::Docs, false, TaskKind::Greenfield);
  // Searches for the part that holds the slug rather than comparing the whole text, whose wording
  // the Docs test already fixes. The adjacent literals form one string with real line breaks, so
  // the three paths must also come in this order. On failure the full directive is printed.
  EXPECT_NE(docs.find("for `shop`, writing each file directly:\n- `output/shop-prd.md` (product requirements)\n"
                      "- `output/shop-architecture.md` (architecture + API surface table)\n"
                      "- `output/shop-uiux.md` (design system"),
            std::string::npos)
      << docs;
}

// ---- lean fast-track ----

TEST(LeanDirectives, SpecOfAFreshRunOpensWithThePreamble) {
  // The requirement contains `{slug}` as ordinary text and must come through unchanged. If
  // placeholders were filled in again after the requirement had been inserted, the task would read
  // `Fix the crash when demo-app is empty`. With the first-turn flag set, the preamble comes
  // before the role line, separated by a blank line.
  EXPECT_EQ(phase_directive(demo_run("Fix the crash when {slug} is empty"), Phase::Spec, true, TaskKind::Bugfix),
            R"~(You are a senior engineer on a Tolvar lean fast-track — a small, well-scoped task with NO research phase and NO PRD/architecture/UI-UX documents. Hard rules still apply: never use emoji as icons (import from a declared icon library — Lucide / Heroicons / Tabler), use design-token colors only (never hardcoded hex), and keep the implementation strictly proportional to this small scope — do NOT scaffold a large multi-module app for a small task.

Working as a senior engineer, plan this small change directly.

Task for `demo-app`:
Fix the crash when {slug} is empty

Write a SHORT, lean implementation plan for exactly this task — the concrete files to create/change and the steps, nothing more. No formal PRD/architecture; this is a small scoped change. Keep it to a few bullet points, then proceed.

Work autonomously: use your tools to do this NOW, write all files directly to disk, and do NOT ask me whether to continue — just produce the deliverable. When done, end your turn.)~");
}

// Without the first-turn flag the preamble is gone and the text begins at the role line. The
// wording after `Working as a senior engineer,` depends on the phase: plan, implement, or
// implement the server-side part.
TEST(LeanDirectives, LaterTurnsStartWithTheRoleLine) {
  // The Spec text names both slug and requirement. The literal ends in a blank line, and the
  // autonomy paragraph must be a std::string here, since a character literal can't be added to a
  // string_view.
  EXPECT_EQ(phase_directive(demo_run(), Phase::Spec, false, TaskKind::Light),
            R"~(Working as a senior engineer, plan this small change directly.

Task for `demo-app`:
Add CSV export to the reports page

Write a SHORT, lean implementation plan for exactly this task — the concrete files to create/change and the steps, nothing more. No formal PRD/architecture; this is a small scoped change. Keep it to a few bullet points, then proceed.

)~" + std::string(kAutonomy));
  // Frontend and Backend quote the requirement but not the slug, so the requirement is the only
  // value from the run in them.
  EXPECT_EQ(phase_directive(demo_run(), Phase::Frontend, false, TaskKind::Light),
            R"~(Working as a senior engineer, implement this directly.

Now IMPLEMENT this task as REAL code files, directly:
Add CSV export to the reports page

Write the actual source (HTML/CSS/JS or the project's framework), build working features end to end, and run the build/dev server to confirm it works. Icons from a declared library only — never emoji; colors via design tokens. Keep it proportional to this small scope — do NOT scaffold a large multi-module app.

)~" + std::string(kAutonomy));
  // A lean task reaches this phase even when it has no server part, which is why the text allows
  // an answer of one line and no backend changes.
  EXPECT_EQ(phase_directive(demo_run(), Phase::Backend, false, TaskKind::Refactor),
            R"~(Working as a senior engineer, implement the server-side part directly.

Now implement any backend/server logic this task needs as REAL code files, directly:
Add CSV export to the reports page

Validate inputs and handle errors. If this task is purely frontend / a static page and needs no backend, say so in one line and make no backend changes. Keep it proportional to the small scope.

)~" + std::string(kAutonomy));
}

// Among the lean phases, this is the one whose text depends on the kind. The check for the kind
// sits between `fix what fails` and the security pass; everything around it is shared.
TEST(LeanDirectives, QualityCarriesTheCheckOfItsClassAndTheDependenciesBlock) {
  // The same block that the full Quality directive carries, word for word. It is repeated as a
  // literal, so a change to the block must be made in both tests. It has no line break at either
  // end; the comparison adds them.
  constexpr std::string_view kDeps =
      R"~(DEPENDENCIES BEFORE TESTS (do this in ONE pass — don't waste a round): before you run tests OR lint, make sure the project's dependencies are installed, INCLUDING the dev/test extras, THEN run the tests. A `No module named pytest` / `ModuleNotFoundError` / `pytest: command not found` / `ruff: not found` is a dependency step you skipped — NOT a test failure — so install/sync first, don't blindly retry the same command. Per ecosystem:
- uv: `uv sync --extra dev` (or `uv sync --all-extras`, or `--group dev`). The DEFAULT `uv sync` OMITS the dev/test extras, so `uv run pytest` / `uv run ruff` won't find the tools until you sync them — this is the usual trap.
- pip: `pip install -e '.[dev]'` or `pip install -r requirements-dev.txt`.
- poetry: `poetry install --with dev`.  pdm: `pdm install -G dev`.
- npm / pnpm / yarn: `npm ci` (installs devDependencies too), then run the tests.)~";
  struct Case {
    TaskKind kind;
    // Role line and task paragraph up to the end of the summary sentence, without a trailing line
    // break.
    std::string head;
  };
  // Bugfix must reproduce the original failure, Refactor must show unchanged behavior, and Light
  // has no extra check. For Light exactly one space may remain between the two neighboring
  // sentences, so an empty check must not leave a second one behind.
  const std::vector<Case> cases{
      {TaskKind::Bugfix,
       "Working as a senior engineer, verify this change directly.\n\nNow VERIFY `demo-app`: run the project's real "
       "build + test + lint and fix what fails. Confirm the bug is actually fixed (reproduce the original failure "
       "path and verify it no longer happens). Do a quick security pass (no hardcoded secrets, inputs validated). "
       "Summarize results in a few lines."},
      {TaskKind::Refactor,
       "Working as a senior engineer, verify this change directly.\n\nNow VERIFY `demo-app`: run the project's real "
       "build + test + lint and fix what fails. Confirm behavior is UNCHANGED by the refactor (the existing tests "
       "still pass). Do a quick security pass (no hardcoded secrets, inputs validated). Summarize results in a few "
       "lines."},
      {TaskKind::Light,
       "Working as a senior engineer, verify this change directly.\n\nNow VERIFY `demo-app`: run the project's real "
       "build + test + lint and fix what fails. Do a quick security pass (no hardcoded secrets, inputs validated). "
       "Summarize results in a few lines."},
  };
  // Joins three paragraphs with a blank line between them: head, dependencies, autonomy. This is
  // the same order as in the full variant.
  for (const Case& c : cases)
    EXPECT_EQ(phase_directive(demo_run(), Phase::Quality, false, c.kind),
              c.head + "\n\n" + std::string(kDeps) + "\n\n" + std::string(kAutonomy))
        << team::task_kind_name(c.kind);
}

TEST(LeanDirectives, PhasesWithoutATextOfTheirOwnGiveTheTaskTextGatesIncluded) {
  // General text for lean phases that have no wording of their own. It resembles the Spec text but
  // says `implement this directly` and has no planning paragraph between the requirement and the
  // closing one.
  const std::string expected = R"~(Working as a senior engineer, implement this directly.

Task for `demo-app`:
Add CSV export to the reports page

Work autonomously: use your tools to do this NOW, write all files directly to disk, and do NOT ask me whether to continue — just produce the deliverable. When done, end your turn.)~";
  // Three kinds times five phases give 15 comparisons against one string. The gates are in the
  // list because a lean directive is not empty there, unlike a full one.
  for (TaskKind kind : kLeanKinds)
    for (Phase phase : {Phase::Research, Phase::Docs, Phase::DocsConfirm, Phase::PreviewConfirm, Phase::Delivery})
      EXPECT_EQ(phase_directive(demo_run(), phase, false, kind), expected)
          << state::phase_name(phase) << " kind " << team::task_kind_name(kind);
}

// Checks the effect of the first-turn flag for the whole lean variant: it puts the preamble in
// front and changes nothing after it.
TEST(LeanDirectives, ThePreambleLeadsOnlyTheFirstDirective) {
  // Ends in the blank line that separates the preamble from the role line, so it can be placed
  // directly before a later-turn text.
  const std::string preamble_and_break =
      "You are a senior engineer on a Tolvar lean fast-track — a small, well-scoped task with NO research phase and "
      "NO PRD/architecture/UI-UX documents. Hard rules still apply: never use emoji as icons (import from a declared "
      "icon library — Lucide / Heroicons / Tabler), use design-token colors only (never hardcoded hex), and keep the "
      "implementation strictly proportional to this small scope — do NOT scaffold a large multi-module app for a "
      "small task.\n\n";
  for (TaskKind kind : kLeanKinds)
    for (Phase phase : state::kAllPhases) {
      const std::string later = phase_directive(demo_run(), phase, false, kind);
      // Needed besides the equality below. If both turns carried a preamble, the first could still
      // equal preamble plus later text; this line makes sure the later one starts at the role.
      EXPECT_TRUE(later.starts_with("Working as a senior engineer, ")) << state::phase_name(phase);
      EXPECT_EQ(phase_directive(demo_run(), phase, true, kind), preamble_and_break + later)
          << state::phase_name(phase) << " kind " << team::task_kind_name(kind);
    }
}

}  // namespace
}  // namespace tolvar::agent::continuous
