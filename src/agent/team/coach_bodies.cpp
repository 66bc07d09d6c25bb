/*
 * Holds the Markdown body of each phase's brief as a constant template and turns it into text by
 * replacing named slots in braces. The renderers hand a template and its values to one shared
 * filler and return an owned string. Nothing here reads a file or keeps state between calls: what
 * varies comes in as arguments, apart from the shell section, which depends on the platform built
 * for. The bodies refer to one another through file names and headings, so a name changed in one
 * must also change in those that read it.
 */
#include "agent/team/coach_bodies.hpp"

#include <initializer_list>
#include <utility>

namespace tolvar::agent::team {

namespace {

using Slot = std::pair<std::string_view, std::string_view>;

// Fills the `{name}` slots of a body in one pass, so a requirement that
// happens to contain "{slug}" is copied as written, never expanded.
std::string fill(std::string_view body, std::initializer_list<Slot> slots) {
  // Example: "a {slug} b" with the slug "x" has its brace at 2, so `end` is 2 + 1 + 4 = 7, where
  // the closing brace stands. "a " and "x" are appended and the scan goes on from 8. No brace is
  // left, so the tail " b" completes "a x b".
  std::string out;
  // Only an estimate: 256 extra bytes leave room for short values, and a long requirement or
  // contract simply makes the string grow.
  out.reserve(body.size() + 256);
  std::size_t pos = 0;
  // Everything before `pos` has been dealt with and is in `out`. Each turn either leaves the loop
  // or moves `pos` past an opening brace, so the loop must end.
  while (pos < body.size()) {
    // Searching byte by byte is sound for the Chinese passages too: in UTF-8 the bytes of a
    // multi-byte character are 0x80 or above, so none of them can equal a brace.
    const std::size_t open = body.find('{', pos);
    if (open == std::string_view::npos) break;
    bool replaced = false;
    // The slots are tried in the order given and the first match wins. The closing brace must
    // follow the name directly, so a slot named `slug` does not match `{slugs}`.
    for (const auto& [name, value] : slots) {
      const std::size_t end = open + 1 + name.size();
      // The bounds test has to come first, as it keeps `body[end]` inside the view. A text ending
      // in "{slug" has `end` equal to its size and is rejected here before the closing brace is
      // looked for.
      if (end < body.size() && body.compare(open + 1, name.size(), name) == 0 && body[end] == '}') {
        // The value goes to the output and not back into the body, so its own braces are never
        // searched. An empty value leaves nothing in place of the slot, but a line break after the
        // slot stays.
        out.append(body.substr(pos, open - pos)).append(value);
        pos = end + 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      // Not a slot: the brace is copied and the scan resumes right behind it, not after the next
      // closing brace. A slot that follows a stray brace is therefore still found: "{{slug}" gives
      // "{" and the value. A misspelled slot name also ends up here and stays visible in the
      // brief.
      out.append(body.substr(pos, open + 1 - pos));
      pos = open + 1;
    }
  }
  // After the `break`, `pos` marks the tail that holds no more braces. When a slot ends the body,
  // `pos` equals its size, for which `substr` returns an empty view instead of throwing.
  out.append(body.substr(pos));
  return out;
}

// Slots: `slug`, `requirement`, `knowledge`. The delimiter `md` lets the text hold quotes and
// parentheses freely, and the text starts right behind the opening parenthesis so that the body
// has no blank first line. The brief is asked for as a reply, not as a file, yet the docs body
// reads it back as `output/{slug}-research.md`. The five design directions are listed again in the
// docs body, which binds its tokens to the one chosen here, so both lists must use the same names.
constexpr std::string_view kResearch = R"md(## MUST-DO (read first)

1. **Print the FULL research brief as your text reply.** Do NOT use Edit / Write tools to create the file — Tolvar captures your stdout.
2. **Include a `## Discovery` section** with Target audience, Visual tone, Design direction (pick ONE of 5), Brand constraints, Platform, Complexity.
3. **Include `## Design system recommendation`** with color/typography/spacing choices.
4. Every section listed below is REQUIRED. Do not skip any.

## Role

Senior product researcher + design strategist.

## Task

Produce a research brief that grounds PM / architect / UI work. This is the FOUNDATION — every later phase reads this document.

## Sections (in order, ALL required)

- `# Research — {slug}`
- `## Requirement` — echo verbatim.
- `## Discovery`:
  - **Target audience**: developers / consumers / enterprise / internal team
  - **Visual tone**: professional / playful / technical / editorial / bold
  - **Design direction**: ONE of Modern Minimal / Editorial Clean / Tech Utility / Soft Warm / Bold Geometric
  - **Brand constraints**: existing colors/fonts/logos, or "greenfield"
  - **Platform**: web / mobile / desktop / CLI companion
  - **Complexity**: simple (1-3) / medium (4-8) / complex (9+)
- `## Similar products` — 5 real products with design takeaways.
- `## Domain risks` — 5 risks with mitigation strategies.
- `## UI / UX must-haves` — 5 non-negotiable patterns.
- `## Design system recommendation` — palette direction, typography, spacing, signature detail.
- `## Open questions`

## Self-check before submitting

- [ ] Discovery section present with all 6 fields answered?
- [ ] One of the 5 design directions chosen?
- [ ] 5 similar products cited with design-specific (not feature-specific) takeaways?
- [ ] Content is in your text reply, NOT written to a file on disk?

## Input

### Requirement

{requirement}

### Local knowledge files available
{knowledge}
)md";

// Later bodies look up headings demanded here: spec and backend use `## Architecture & layering`,
// frontend uses `## Target platform & tech stack`. Rename one and the others point at nothing. The
// three documents come in one reply, with a `---` line as the separator between them. The spacing
// tokens are named by their multiple of the 4px base, so `--space-12` is 12 × 4 = 48px.
// `{contract}` comes last with no line break behind it, so an empty contract adds no blank line.
constexpr std::string_view kDocs = R"md(## MUST-DO (read first)

1. **Print ALL THREE documents as your text reply.** Do NOT use Edit/Write tools.
2. **Read `output/{slug}-research.md` FIRST** — especially the Discovery section and Design system recommendation. Bind your UIUX tokens to the direction chosen there.
3. **UIUX MUST include `@media (prefers-color-scheme: dark)` block** — dark mode is REQUIRED.
4. **Separate the three documents with `---` on its own line.**

## Role

Three domain experts in sequence:

1. **Senior Product Manager** — testable acceptance criteria, no ambiguity.
2. **Senior Software Architect** — consistent API surface, justified tech choices.
3. **Senior UI/UX Designer** — full design system (tokens + dark mode + components + states).

## Task

Produce the three core documents. Read the research brief FIRST, then build each doc on the previous one.

## Required outputs

### 1. PRD — `output/{slug}-prd.md`

- `# PRD — {slug}`
- `## Goal` — 2-4 sentences.
- `## Scope` — `in` and `out` bullets.
- `## User stories` — 3-7 stories, each "As a … I want … so that …".
- `## Acceptance criteria` — testable checkbox list, 5-10 items.
- `## Risks & open questions`

### 2. Architecture — `output/{slug}-architecture.md`

- `# Architecture — {slug}`
- `## System overview` — 1-3 paragraphs.
- `## Target platform & tech stack` — REQUIRED. 商业开发不只 web。明确写出目标平台:web、移动 App(iOS/Android/HarmonyOS)、桌面端、小程序,或多端并存;逐个平台写出技术栈与选型理由,说明哪些代码跨端共享、哪些遵循各平台自己的设计规范。后续所有客户端工作 MUST 按这里声明的平台来做,不得默认只做 web。
- `## Architecture & layering` — REQUIRED. Layers: interface → application → domain → infrastructure, dependencies flowing inward. Then the feature-module decomposition (package by feature). This section is binding — the backend phase MUST build exactly these modules and layers.
- `## API surface` — a Markdown table `| Method | Path | Auth | Purpose |` with at least 5 rows; every path starts with `/`; auth marked on every row.
- `## Data model` — entities, fields, relations, key constraints and indexes. Money is never a float; times carry a time zone.
- `## Tech-stack rationale` — one sentence per choice.
- `## Open trade-offs`

### 3. UI/UX — `output/{slug}-uiux.md`

**IMPORTANT**: check whether `knowledge/design-systems/` exists in this workspace. If it does, read the design system that matches the direction chosen in the research brief (e.g. if "Modern Minimal" → read `knowledge/design-systems/modern-minimal.md`) and use it as the BINDING CONTRACT — copy its CSS `:root` tokens verbatim. Otherwise create the tokens from scratch.

- `# UI/UX — {slug}`
- `## Visual direction` — pick ONE of five archetypes:
  - **Editorial Clean** — type-led, generous margins, restrained color. Best for: content, publishing, documentation.
  - **Modern Minimal** — crisp neutrals, one confident accent, quiet surfaces. Best for: SaaS, productivity, tools.
  - **Tech Utility** — dense, data-first, monospace accents. Best for: developer tools, dashboards, admin.
  - **Soft Warm** — rounded shapes, warm tints, friendly tone. Best for: consumer, education, lifestyle, community.
  - **Bold Geometric** — strong shapes, high contrast, big type. Best for: marketing, brand, launches, fintech.

  State your choice and one sentence why. Name 1-3 real reference products in the target's own domain, each lending ONE named move. Name THE ONE memorable thing. Add one AVOID line. Derive every token below deterministically from this direction — the frontend phase COPIES these tokens, it does not reinvent them.
- `## Color palette` — a `:root` block with a three-layer token architecture: primitive → semantic → component. Components use only semantic or component tokens; dark mode overrides the semantic layer. At minimum: `--color-bg`, `--color-surface`, `--color-text`, `--color-text-secondary`, `--color-primary`, `--color-primary-hover`, `--color-accent`, `--color-border`, `--color-error`, `--color-success`. Name text tokens by emphasis and surfaces by elevation; never pure black or pure white; tint the neutrals toward the brand hue; one scarce accent covering at most 3% of the viewport; no purple/pink gradients unless the domain demands it.
- `## Dark mode` — right after the palette, a complete `@media (prefers-color-scheme: dark)` block. This is NOT optional.
- `## Typography system` — at most 2 font families; a 7-step scale `--text-xs` through `--text-3xl` with a ratio ≥1.25 and a display size of 48-96px; negative letter-spacing (-0.01 to -0.04em) on display sizes; positive tracking (+0.05 to +0.12em) on uppercase eyebrows; display weight ≤600; one signature detail (a stylistic set, tabular figures…); never system-font-only.
- `## Spacing scale` — 4px base, at least 8 steps from `--space-1` (4px) to `--space-12` (48px).
- `## Icon library` — declare exactly ONE: Lucide / Heroicons / Tabler.
- `## Page hierarchy` — nested list with route paths.
- `## Component inventory` — every component with its states: default / hover / active / disabled / loading / error.
- `## Motion guidelines` — duration tokens fast ~120ms, base ~220ms, slow ~420ms; exit about three quarters of enter; ease-out `cubic-bezier(0.16,1,0.3,1)`; no bounce or elastic; animate transform and opacity only; one orchestrated page-load reveal; a required `@media (prefers-reduced-motion: reduce)` block.
- `## Anti-patterns` — 5 things this design avoids.
- `## Self-critique` — score 1-10 on Hierarchy clarity / Visual distinctiveness / Detail polish / Functional completeness / Innovation. If any ≤ 6, revise before submitting.
- `## Accessibility notes` — contrast ratios, focus rings, ARIA landmarks.

## Input

### Requirement

{requirement}

### Research brief

Read `output/{slug}-research.md` for context.

## Self-check before submitting

- [ ] All 3 documents in your text reply?
- [ ] `:root` block with 10+ semantic color tokens?
- [ ] `@media (prefers-color-scheme: dark)` block present?
- [ ] Typography system with a font stack and 5+ size levels?
- [ ] API surface table with ≥5 rows?
- [ ] ≥5 testable acceptance criteria?
- [ ] Content is in your text reply, NOT written to files on disk?
- [ ] Documents separated by `---` lines?

## After you finish

Run `tolvar continue` and approve the `docs_confirm` gate only after the user has reviewed.
{contract})md";

// Shared by both gates, which differ only in the sentence and the list of artifacts. The heading
// stands on the line right after `{artifacts}`, so the list has to bring its own final line break;
// together with the one in this template it makes the blank line between them. The instructions
// leave advancing to the user, who runs the command.
constexpr std::string_view kGate = R"md(## Role

Gate keeper.

## Task

{sentence}

### Artifacts under review

{artifacts}
## What to do now

1. Wait. Do NOT advance.
2. When the user is satisfied, they will run `tolvar continue` themselves.
3. If they request revisions, they will run `tolvar revise "<text>"`. In that case, re-execute the previous phase with the requested changes.
)md";

// These are the three paths the docs body names for its documents, so a file renamed there must be
// renamed here. With the slug "shop" the first line reads `output/shop-prd.md`.
constexpr std::string_view kDocsArtifacts = R"md(- `output/{slug}-prd.md`
- `output/{slug}-architecture.md`
- `output/{slug}-uiux.md`
)md";

// The notes file is the one the frontend body requires as its second output. The preview has no
// path, since it is the running app.
constexpr std::string_view kPreviewArtifacts = R"md(- `output/{slug}-frontend-notes.md`
- Live preview
)md";

// The slug doubles as the project folder in the sample commands: with "shop", the first line
// creates `shop` and the second enters it. `<change-id>` and `<description>` are left for the
// reader to fill in, because the filler only reacts to braces. The execution plan named here is
// what the frontend body opens first in its checklist, and the `FR-…` numbers in the task lines
// tie each task back to a requirement.
constexpr std::string_view kSpec = R"md(## Role

Senior engineering manager / tech lead.

## Task

Translate the approved PRD + Architecture + UIUX into a concrete execution plan that a dev team can follow sprint-by-sprint.

## Required outputs

### 1. Execution plan — `output/{slug}-execution-plan.md`

- `# Execution plan — {slug}`
- `## Goal recap` — 2-3 sentences.
- `## Module & layer plan` — restate the feature modules of the architecture's `## Architecture & layering` section and list each module's work by layer, in dependency order: domain → repository → application → interface → frontend feature folder. This is the binding skeleton the implementation phases build against.
- `## Tech stack setup` — the exact scaffold commands, e.g.:

  ```bash
  npx create-next-app@latest {slug} --typescript --tailwind
  cd {slug} && npm install ...
  ```

- `## Sprint breakdown` — 2-3 sprints. Each sprint: a one-sentence goal, numbered tasks (each under 4 hours) grouped by feature module and layer, and a deliverable.
- `## Coding standards` — layering and package-by-feature; file naming; one centralized typed API client (no raw `fetch` in components); server cache, app state and UI state kept apart; one uniform error envelope, with domain errors mapped to HTTP at the interface layer; a test pyramid.
- `## Definition of done`:
  - [ ] Every claimed functional requirement has its acceptance scenario passing — the PRD's EARS `WHEN … SHALL …` IS the test oracle.
  - [ ] UI matches the design tokens.
  - [ ] API matches the architecture table.
  - [ ] No TypeScript errors.
  - [ ] No lint warnings.
  - [ ] Tested on mobile + desktop.
- `## Risk register`

### 2. Task list — `.tolvar/changes/<change-id>/tasks.md`

Each task cites the functional requirements it satisfies, one line per task:

```markdown
- [ ] [Sprint N] <description> _(FR-001, FR-003)_ (est: Xh)
```

Every P0/P1 functional requirement MUST be covered by at least one task — do not silently drop a requirement.

## Input

{requirement}

Read all three approved docs before writing.
)md";

// The list `{api,components,hooks,types}` is ordinary text that happens to use braces. No slot
// matches it, so it comes out unchanged; even a slot named `api` would not, because a comma
// follows the name. The body reads the files that the docs and spec bodies ask for under the same
// names, and its notes file is what the preview gate lists for the user. As in the docs body,
// `{contract}` ends the text without a line break.
constexpr std::string_view kFrontend = R"md(## Role

Senior frontend engineer + visual craftsperson.

## Task

Implement a production-grade frontend that looks professionally designed — not like an AI template.

## Platform FIRST (按架构文档声明的目标平台来)

Read the `## Target platform & tech stack` section of `output/{slug}-architecture.md` and build the client for the platform declared there, with that platform's stack and design standard (web, mobile app, desktop, mini-program). Do NOT default to a web SPA if another platform was declared. The scaffold, build and run commands below assume web — adapt them to the declared platform.

## Structure FIRST (商业级客户端架构)

- Organise by feature: `features/<x>/{api,components,hooks,types}`; one feature reaches another only through that feature's public index.
- NO raw `fetch`/`axios` inside components — a typed API layer per feature, its paths matching the architecture, with loading / error / empty handling for every data view.
- Server data through a query cache, global client state in a store, UI state kept local.
- Keep logic out of the markup: hooks and services hold it, components render.
- 平台工程规范见 `knowledge/<platform>/01-standards/`:动手前先查阅目标平台对应的规范,按规范组织代码。

## Design quality contract

Before writing ANY component, read `output/{slug}-uiux.md` and lock these into your code:

1. **Typography first** — set the type scale from the UIUX tokens before touching layout.
2. **Whitespace as a feature** — spacing tokens, never cramped divs.
3. **Color from tokens only** — every color, background, border color and shadow is bound to a CSS variable. Zero hardcoded hex/rgb/hsl.
4. **Real content** — realistic copy and data, never "Lorem ipsum" or "Example".
5. **Component states** — hover, active, focus and disabled on every interactive element.
6. **Dark mode** — when the UIUX defines dark tokens, wire them through `prefers-color-scheme`.
7. **Responsive** — at least 2 breakpoints: mobile 360px and desktop 1024px.
8. **Motion** — durations and easing from the UIUX transition tokens only.

## Hard rules (will be audited)

- Icons from the declared library only. Zero emoji as icons.
- Every `fetch` URL MUST appear in `output/{slug}-architecture.md`.
- Run `npm run build` (or the declared stack's own build check) — zero errors before submitting.
- Take a screenshot of the running app for the preview gate.

## Anti-patterns to avoid (P0 cardinal sins)

- Purple/pink gradient hero sections.
- Lorem ipsum / filler text.
- "Welcome to App" generic headings.
- Invented metrics without a source.
- Emoji as functional icons.
- Cards with identical placeholder text repeated 3x.
- An "AI chatbot" shell when the product is not a chatbot.
- More than 2 accent-colored elements per viewport.
- 3+ sections with identical layout.

Read `knowledge/design-systems/00-craft-rules.md` if it exists for the full P0/P1/P2 checklist, and check `knowledge/seed-templates/` for a matching page type (saas-landing, dashboard, blog-content).

## Required output

1. **Code** — actual runnable frontend files in project directory. NOT just a notes file. Follow the file structure of the architecture document.
2. **Notes** — `output/{slug}-frontend-notes.md` with the sections:
   - `## Files created`
   - `## Architecture compliance`
   - `## Design compliance`
   - `## Test instructions`
   - `## Known gaps`

## Implementation checklist (follow in order)

1. Read `output/{slug}-execution-plan.md` (Sprint 1).
2. Scaffold the project if it is missing.
3. Copy the design tokens into a CSS/theme file.
4. Build the shared components first (Button, Input, Card, Layout).
5. Build the pages following the UIUX page hierarchy.
6. Wire the API client to the architecture's API surface.
7. Add loading, error and empty states.
8. Test responsive layouts.
9. Test dark mode.
10. Build and fix all errors.
11. Write `output/{slug}-frontend-notes.md` with the compliance audit.

## Input

### Requirement

{requirement}

Read these in order:

1. `output/{slug}-uiux.md` — your PRIMARY visual guide.
2. `output/{slug}-architecture.md` — API surface and stack.
3. `output/{slug}-prd.md` — acceptance criteria and user stories.
4. `knowledge/design-systems/*.md` — the matching design system, when the UIUX names a direction.

## After you finish

Run the app, take a screenshot, ask the user to review. They will approve via `tolvar continue`.
{contract})md";

// Slots: `slug` and `requirement`. There is no design contract here, and the UI/UX document is not
// among the inputs: the architecture document supplies the modules, layers, endpoints and data
// model, and the PRD supplies the criteria to test against. The status codes are fixed in the
// text, 422 for malformed input, 401 for unauthorized and 403 for forbidden access, so handlers
// and tests written from it agree.
constexpr std::string_view kBackend = R"md(## Role

Senior backend engineer.

## Task

Implement the complete backend: API routes, database schema, authentication, validation, error handling, and tests.

## Implementation requirements

### Structure FIRST (商业级分层，先定骨架再写实现)

- Build exactly the feature modules and layers of the `## Architecture & layering` section in `output/{slug}-architecture.md`.
- Controller = parse→authorize→call service→map response ONLY (no business logic, no direct DB/SQL/ORM).
- Services are stateless: one method = one use case = one transaction boundary; DTOs in and out, never ORM entities.
- Domain entities hold their own invariants.
- Repositories only persist.
- Dependencies flow inward.

### 查阅工程标准库（重要）

动手前按涉及的方面查阅 `knowledge/backend/01-standards/` 下的工程标准:auth、payment、file-upload、background-jobs、email、search、realtime、analytics、llm-application、data-modeling、secure-coding、config-and-observability、microservices、backend-framework-idioms。实现必须符合对应标准,不要凭记忆另起一套。

### API routes

- Every endpoint of the API surface table in `output/{slug}-architecture.md`, following its error convention.
- Input validation: reject malformed requests with 422.
- Rate limiting on the auth endpoints.

### Database

- Migrations for the data model.
- The indexes the data model lists.
- Realistic seed data.

### Authentication

- The method the architecture specifies.
- Routes protected according to the permission matrix.
- Token refresh or session management.

### Error handling

- One error format across the API.
- Errors logged with request ID, user ID and timestamp.
- Internal errors never exposed to clients.

### Testing

- Unit tests for the business logic.
- An integration test for every endpoint.
- Happy and error paths: unauthorized access returns 401, forbidden returns 403.

## Required output

1. **Code** — the backend in the project directory.
2. **Notes** — `output/{slug}-backend-notes.md` with the sections:
   - `## API compliance`
   - `## Database`
   - `## Auth`
   - `## Tests`
   - `## Environment variables`
   - `## How to run`

## Input

{requirement}

Read `output/{slug}-architecture.md` (API surface + data model + auth design) and `output/{slug}-prd.md` (acceptance criteria to test against).
)md";

// The quality body is cut into three pieces because the middle one is optional. This piece and the
// next end with a blank line, so the heading that follows is set off whether or not the middle
// piece is there.
constexpr std::string_view kQualityHead = R"md(## Role

Quality lead + design critic.

## Dependencies before tests (do this FIRST)

{deps}

)md";

// Heading and text form one piece so that they are left out together; a build without the
// directive gets no heading with nothing below it.
constexpr std::string_view kQualityWindows = R"md(## Windows shell invocation (environment gate — never blind-retry)

{windows}

)md";

// Each dimension has its own minimum, and a good average does not make up for a miss: scores of 9,
// 9, 9, 7 and 9 average 8.6 but still send the work back, since Function needs 8. The scores are
// appended to the Markdown report of the automated gate, so both parts of the check end up in one
// file.
constexpr std::string_view kQualityTask = R"md(## Task

Two-part quality check:

### Part 1 — Automated gate

Tolvar runs the quality gate automatically. Review `output/{slug}-quality-gate.md` and `output/{slug}-quality-gate.json`. Fix anything flagged `failed` or `warning`.

### Part 2 — Visual design critique (5 dimensions)

Open the running frontend and score it 1-10 on each dimension:

| Dimension | What to evaluate | Minimum |
|---|---|---|
| **Hierarchy** | Can a new user find the primary action in < 2 seconds? | 7 |
| **Distinctiveness** | Does it look like a custom design, not a template? | 7 |
| **Detail** | Hover states, focus rings, loading skeletons, empty states — all present? | 7 |
| **Function** | Every button works, every link navigates, every form validates? | 8 |
| **Polish** | Spacing consistent, type scale respected, dark mode works? | 7 |

If ANY dimension < minimum, go back to the frontend phase and fix it. Append your scores to `output/{slug}-quality-gate.md`.

## Required output

No new artifact — the gate report + your 5-dimension scores. Make sure `quality_gate_passed: true` and all 5 dimensions ≥ minimum before delivery.
)md";

// Speaks of the mapping and the archive as already produced when the quality phase was continued,
// so it asks for inspection and hand-over only. `<ts>` stays as text, while the `*` in the `unzip`
// command lets the shell match whatever stands there: the slug "shop" gives
// `release/proof-pack-shop-*.zip`.
constexpr std::string_view kDelivery = R"md(## Role

Release engineer.

## Task

`tolvar continue` from the quality phase already:

- Wrote `output/{slug}-compliance-mapping.json` (SOC 2 / ISO 27001 / EU AI Act).
- Bundled `release/proof-pack-{slug}-<ts>.zip` containing every artifact and audit log.

## What to do now

1. Inspect the proof pack: `unzip -l release/proof-pack-{slug}-*.zip`.
2. Hand the proof pack to the reviewer / compliance officer.
3. Run `tolvar report` later if you need to regenerate the compliance mapping.
)md";

// Adjacent literals are joined with nothing between them, so a piece that ends in mid-sentence
// needs its own trailing space, and a line ends only where `\n` is written. The last piece has no
// line break because the template supplies the ones behind `{deps}`.
constexpr std::string_view kDepsBeforeTests =
    "DEPENDENCIES BEFORE TESTS (do this in ONE pass — don't waste a round): before you run tests OR lint, make sure "
    "the project's dependencies are installed, INCLUDING the dev/test extras, THEN run the tests. A `No module named "
    "pytest` / `ModuleNotFoundError` / `pytest: command not found` / `ruff: not found` is a dependency step you "
    "skipped — NOT a test failure — so install/sync first, don't blindly retry the same command. Per ecosystem:\n"
    "- uv: `uv sync --extra dev` (or `uv sync --all-extras`, or `--group dev`). The DEFAULT `uv sync` OMITS the "
    "dev/test extras, so `uv run pytest` / `uv run ruff` won't find the tools until you sync them — this is the usual "
    "trap.\n"
    "- pip: `pip install -e '.[dev]'` or `pip install -r requirements-dev.txt`.\n"
    "- poetry: `poetry install --with dev`.  pdm: `pdm install -G dev`.\n"
    "- npm / pnpm / yarn: `npm ci` (installs devDependencies too), then run the tests.";

#ifdef _WIN32
// Defined under the same condition as its use in `windows_shell_directive`. The two conditions
// must stay alike: a wider one there would name a constant that does not exist, and a wider one
// here would leave the constant unused.
constexpr std::string_view kWindowsShell =
    "WINDOWS SHELL INVOCATION (node tooling): on Windows, run node-ecosystem CLIs (npm / npx / pnpm / yarn / "
    "node-gyp) through cmd — `cmd /c npm install`, `cmd /c npx <tool>` — or call the `.cmd` shim directly "
    "(`npm.cmd`, `npx.cmd`). NEVER through `powershell.exe -Command 'npm ...'`: PowerShell resolves the `npm.ps1` "
    "shim, which the default execution policy blocks — \"cannot be loaded because running scripts is disabled on "
    "this system\" (about_Execution_Policies, PSSecurityException) / 「无法加载文件 …npm.ps1,因为在此系统上禁止运行脚本」. "
    "That error is an ENVIRONMENT GATE, not a flaky failure: retrying the identical command can NEVER succeed — when "
    "you see it, CHANGE the invocation to the cmd form and move on. A one-off `powershell -ExecutionPolicy Bypass "
    "-File ...` is a last-resort fallback only; do NOT change the user's machine execution policy (it is their "
    "security setting).";
#endif

}  // namespace

// The values are only viewed during the call and copied into the result, so temporaries are fine
// as arguments. An empty knowledge section leaves its heading in the brief with nothing listed
// below.
std::string render_research(std::string_view slug, std::string_view requirement, std::string_view knowledge_section) {
  return fill(kResearch, {{"slug", slug}, {"requirement", requirement}, {"knowledge", knowledge_section}});
}

// The names in this list must match the braces in the template. Nothing reports a pair that is
// left out; the brief would simply show `{contract}` as text.
std::string render_docs(std::string_view slug, std::string_view requirement, std::string_view design_contract) {
  return fill(kDocs, {{"slug", slug}, {"requirement", requirement}, {"contract", design_contract}});
}

// Whatever is not `DocsConfirm` gets the preview wording. That holds because `render_body` passes
// only the two confirm phases; a third gate would need a branch of its own.
std::string render_gate(state::Phase gate, std::string_view slug) {
  const bool docs = gate == state::Phase::DocsConfirm;
  // The list is filled before it goes into the gate body, since the filler never looks inside
  // inserted values; otherwise `{slug}` would reach the reader. The named string also keeps the
  // text alive while the second call views it.
  const std::string artifacts = fill(docs ? kDocsArtifacts : kPreviewArtifacts, {{"slug", slug}});
  const std::string_view sentence = docs ? "Wait for the user to review the three core documents."
                                         : "Wait for the user to verify the frontend preview against the UI/UX spec.";
  return fill(kGate, {{"sentence", sentence}, {"artifacts", artifacts}});
}

// Takes no design contract: the body sends the reader to the three approved documents instead.
std::string render_spec(std::string_view slug, std::string_view requirement) {
  return fill(kSpec, {{"slug", slug}, {"requirement", requirement}});
}

// The contract passed in is rendered for the frontend phase, separately from the one the docs body
// gets.
std::string render_frontend(std::string_view slug, std::string_view requirement, std::string_view design_contract) {
  return fill(kFrontend, {{"slug", slug}, {"requirement", requirement}, {"contract", design_contract}});
}

std::string render_backend(std::string_view slug, std::string_view requirement) {
  return fill(kBackend, {{"slug", slug}, {"requirement", requirement}});
}

// The pieces are filled one by one and then joined, so a brace in a directive's text is never
// searched when the task part gets its slug.
std::string render_quality(std::string_view slug) {
  std::string body = fill(kQualityHead, {{"deps", deps_before_tests_directive()}});
  // An empty view means that this platform needs no advice, and the section is then skipped whole.
  if (const std::string_view windows = windows_shell_directive(); !windows.empty())
    body += fill(kQualityWindows, {{"windows", windows}});
  body += fill(kQualityTask, {{"slug", slug}});
  return body;
}

std::string render_delivery(std::string_view slug) { return fill(kDelivery, {{"slug", slug}}); }

// The view refers to a constant with static storage, so a caller may keep it without copying. The
// quality body takes its text from here as well, which keeps the wording in one place.
std::string_view deps_before_tests_directive() { return kDepsBeforeTests; }

// The choice is made when the code is compiled, by the target platform. `_WIN32` is defined for
// 64-bit Windows targets too.
std::string_view windows_shell_directive() {
#ifdef _WIN32
  return kWindowsShell;
#else
  // Empty rather than a placeholder sentence, because `render_quality` tests for exactly that.
  return {};
#endif
}

}  // namespace tolvar::agent::team
