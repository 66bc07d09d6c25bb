// The structural checks of the PRD, architecture and UI/UX documents.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/pipeline/doc_lint.hpp"

namespace tolvar::agent::pipeline {
namespace {

using Issues = std::vector<std::string>;

// Replaces every occurrence and resumes after the inserted text, so a replacement may contain the
// search text: "## API surface" can become "## API surface for clients" without looping. The
// search text must not be empty, since an empty one matches at every position and the loop would
// not end. If nothing matches, the text comes back unchanged without a warning, so cases must
// quote the documents exactly.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Adds no line break of its own, so the line has to bring one. Zero times gives an empty string,
// which the cases without ticked boxes use.
std::string repeat(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

// ---- PRD ------------------------------------------------------------------

// A PRD written after the docs phase's own template.
struct Prd {
  // Each section is a separate string so that a test can swap one and leave the rest valid.
  // Sections followed by another end in a blank line, which keeps the next heading at the start of
  // a line.
  std::string goal = "## Goal\nA shared board so small teams see who does what.\n\n";
  std::string users = "## Target users\n- Team lead planning the week\n\n";
  std::string scope = "## Scope\n### In scope\n- Boards\n### Out of scope\n- Billing\n\n";
  // The linter counts four items here: the header row and the three FR rows. The separator row has
  // no blank after its first bar and is not counted.
  std::string functional =
      "## Functional requirements\n"
      "| ID | Feature | Requirement (EARS) | Priority |\n"
      "|---|---|---|---|\n"
      "| FR-001 | Boards | The system SHALL list boards | P0 |\n"
      "| FR-002 | Cards | WHEN a card moves, the system SHALL save it | P0 |\n"
      "| FR-003 | Login | IF the password is wrong, THEN the system SHALL refuse | P1 |\n\n";
  std::string nonfunctional = "## Non-functional requirements\n- Performance: FCP under 2 s\n\n";
  // Five open boxes against four counted items, well above the half that the density check asks
  // for.
  std::string acceptance = "## Acceptance criteria\n" +
                           repeat("- [ ] **FR-001** — Given a board, When I open it, Then I see cards\n", 5) + "\n";
  std::string success = "## Success metrics\n- weekly teams: 0 → 50\n";

  // The order matters: goal, scope and acceptance criteria have to appear in this sequence, or the
  // ordering check reports the one that comes late.
  std::string text() const { return goal + users + scope + functional + nonfunctional + acceptance + success; }
};

// Uses plain bullets and no table, so no header row is added to the count and the linter sees
// exactly the number of items asked for.
std::string functional_with(int items) {
  return "## Functional requirements\n" + repeat("- a feature of the board\n", items) + "\n";
}

// The baseline for the tests below that edit a Prd: because the untouched template raises nothing,
// any issue they see comes from their own edit.
TEST(DocsLintPrd, TemplatePrdPasses) { EXPECT_EQ(review_prd(Prd{}.text()), Issues{}); }

TEST(DocsLintPrd, OrderingAndHeadingCases) {
  struct Case {
    const char* name;
    std::string text;
    Issues expected;
  };
  Prd scope_first;
  const std::string scope = scope_first.scope;
  // Emptied so that the section is moved and not duplicated; the next statement puts the saved
  // copy in front of the goal text.
  scope_first.scope.clear();
  scope_first.goal = scope + scope_first.goal;

  Prd no_goal;
  no_goal.goal = "Intro text only.\n\n";

  Prd capitals;
  capitals.goal = "## GOAL\nWhy we build it.\n\n";
  // A second heading in capitals shows that letter case is ignored for more than the goal heading.
  capitals.acceptance = replaced(capitals.acceptance, "## Acceptance criteria", "## ACCEPTANCE CRITERIA");

  Prd plural;
  // "## Goals" is accepted because the heading only has to begin with "## goal".
  plural.goal = "## Goals\nWhy we build it.\n\n";

  Prd empty_goal;
  // Blank lines and a sub-heading do not count as content, so the section is reported as empty and
  // not as missing.
  empty_goal.goal = "## Goal\n\n### Details\n\n";

  // The expected messages quote the headings in lower case, whatever the document's own spelling.
  // A section out of order gives one issue, against the section that comes too late.
  const std::vector<Case> cases = {
      {"scope before goal", scope_first.text(),
       {"Section '## scope' is out of order (should come after previous sections)"}},
      {"no goal heading", no_goal.text(), {"Missing ## goal"}},
      {"capital headings", capitals.text(), {}},
      {"plural goal heading", plural.text(), {}},
      {"goal with only a sub-heading", empty_goal.text(), {"Section '## goal' is present but empty"}},
  };
  for (const auto& c : cases) EXPECT_EQ(review_prd(c.text), c.expected) << c.name;
}

// A table row counts when a blank follows its first bar. "| --- | --- |" therefore counts, and
// with the header row makes 2, enough to pass with no feature listed. "|---|---|" does not, which
// leaves 1.
TEST(DocsLintPrd, SeparatorRowsCountOnlyWithBlanks) {
  Prd with_blanks;
  with_blanks.functional = "## Functional requirements\n| ID | Feature |\n| --- | --- |\n\n";
  EXPECT_EQ(review_prd(with_blanks.text()), Issues{});

  Prd without_blanks;
  without_blanks.functional = "## Functional requirements\n| ID | Feature |\n|---|---|\n\n";
  EXPECT_EQ(review_prd(without_blanks.text()),
            Issues{"Functional requirements section present but only has 1 item(s) (need ≥2 features)"});

  // A level-three heading does not end the section; the next "## " does.
  Prd split;
  // "## Feature list" also opens the functional section. The bullets on either side of "### More"
  // add up to 2.
  split.functional = "## Feature list\n- boards\n### More\n- cards\n\n";
  EXPECT_EQ(review_prd(split.text()), Issues{});
  Prd cut;
  // The same two bullets, but "- cards" now stands after the next level-two heading. Only "-
  // boards" is counted, and the bullets of the non-functional section do not help.
  cut.functional = "## Feature list\n- boards\n\n";
  cut.nonfunctional = "## Non-functional requirements\n- Performance: fast\n- cards\n\n";
  EXPECT_EQ(review_prd(cut.text()),
            Issues{"Functional requirements section present but only has 1 item(s) (need ≥2 features)"});
}

// Two checks depend on the number of open boxes. A single box gives only the "Only 1" issue, even
// with 8 items, so the two messages do not pile up. From two boxes on, the count is held against
// half the items: with 8 items, 3 is below 4 and looks thin, while 4 passes.
TEST(DocsLintPrd, AcceptanceCountAndDensity) {
  const std::string thin =
      "Acceptance criteria (3) look thin relative to 8 functional items — each major feature should have ≥1 AC";
  struct Case {
    int items;
    int open_boxes;
    // Written as "- [x]" lines. Six of them beside one open box still leave a count of 1.
    int ticked_boxes;
    Issues expected;
  };
  const std::vector<Case> cases = {
      {8, 3, 0, {thin}},
      {8, 4, 0, {}},
      {9, 4, 0, {}},  // integer half of 9 is 4
      {8, 1, 0, {"Only 1 acceptance criteria"}},
      {2, 1, 0, {"Only 1 acceptance criteria"}},
      {8, 1, 6, {"Only 1 acceptance criteria"}},  // ticked boxes are not criteria
      {3, 2, 0, {}},                              // below four items density is not judged
  };
  for (const auto& c : cases) {
    // A fresh template in each pass keeps one case's sections out of the next.
    Prd prd;
    prd.functional = functional_with(c.items);
    prd.acceptance = "## Acceptance criteria\n" + repeat("- [ ] Given a, When b, Then c\n", c.open_boxes) +
                     repeat("- [x] Given a, When b, Then c\n", c.ticked_boxes) + "\n";
    EXPECT_EQ(review_prd(prd.text()), c.expected) << c.items << " items, " << c.open_boxes << " boxes";
  }
}

// Two words without a heading settle two checks: "performance" stands for the non-functional
// requirements and "metrics" for the success metrics. Heading issues come first, in document
// order, and the others follow. A missing functional section is reported once, with no item count
// beside it.
TEST(DocsLintPrd, WordsAnywhereSatisfyTheNonHeadingChecks) {
  EXPECT_EQ(review_prd("performance metrics"),
            (Issues{"Missing ## goal", "Missing ## scope", "Missing ## acceptance criteria",
                    "Missing target users / personas", "Missing functional requirements",
                    "Only 0 acceptance criteria"}));

  // The headings are renamed and the bodies reworded as well, because a telling word left anywhere
  // in the text would satisfy these checks.
  Prd bare;
  bare.users = "## Who\nNobody in particular.\n\n";
  bare.nonfunctional.clear();
  bare.success = "## Outcome\nIt ships.\n";
  EXPECT_EQ(review_prd(bare.text()), (Issues{"Missing target users / personas", "Missing non-functional requirements",
                                             "Missing success metrics"}));
}

// ---- architecture ---------------------------------------------------------

const std::string kArchitecture =
    "# Architecture — board\n"
    "## System overview\nA single-page app calls a REST API.\n"
    "## API surface\n"
    "| Method | Path | Request | Response | Auth | Description |\n"
    "|---|---|---|---|---|---|\n"
    "| GET | /api/boards | - | Board[] | user | list boards |\n"
    "| POST | /api/boards | {name} | Board | user | create a board |\n"
    "## API error convention\nEvery failure returns an error envelope.\n"
    "## Data model\n"
    "| Field | Type | Required | Default | Description |\n"
    "| id | uuid | yes | - | key |\n"
    "| name | string | yes | - | title |\n"
    "## Authentication & authorization\nBearer tokens.\n"
    "## Tech-stack\nReact and Node.\n"
    "## Project structure\nOne folder per app.\n";

// The digit in a case name is the rule's place in the order of issues that the empty document
// gets. Each case edits the complete document so that at most one rule fires, which often means
// removing the same word in several places.
TEST(DocsLintArchitecture, EachRuleFiresAlone) {
  struct Case {
    const char* name;
    std::string text;
    Issues expected;
  };
  // Only the heading changes and the field table stays. Two cases start from this text: one takes
  // away the uuid type, the other brings in the word "Schema" and spoils the second typed row.
  const std::string no_data_words = replaced(kArchitecture, "## Data model", "## Entities");
  // The complete document sits on the lower limit of both tables: two endpoint rows and two typed
  // fields (uuid and string) pass, one of either fails. The first failing case also renames "##
  // API error", since another heading that starts with "## API" would satisfy the rule. The case
  // without auth changes the table column and "Bearer" along with the heading. The fence case
  // wraps everything from the GET row to the end, and the rows still count.
  const std::vector<Case> cases = {
      {"complete document", kArchitecture, {}},
      {"1: no API heading",
       replaced(replaced(kArchitecture, "## API surface", "## Endpoints"), "## API error", "## Failure"),
       {"Missing API surface section"}},
      {"1: API heading with only a sub-heading",
       replaced(kArchitecture, "## API surface\n", "## API\n### Endpoints\n\n## Endpoint table\n"),
       {"Section '## api' is present but empty"}},
      {"1: words after the API heading are content",
       replaced(kArchitecture, "## API surface\n", "## API surface for clients\n## Endpoint table\n"),
       {}},
      {"1: APIs heading matches", replaced(kArchitecture, "## API surface", "## APIs"), {}},
      {"2: one endpoint row",
       replaced(kArchitecture, "| POST | /api/boards | {name} | Board | user | create a board |\n", ""),
       {"API table has 1 rows (need at least a few endpoints)"}},
      {"2: rows inside a code fence count",
       replaced(kArchitecture, "| GET | /api/boards", "```\n| GET | /api/boards") + "```\n",
       {}},
      {"3: no data model words", replaced(no_data_words, "| id | uuid", "| id | key"),
       {"Missing data model with field types"}},
      {"3: capital UUID is not a typed row", replaced(kArchitecture, "| id | uuid", "| id | UUID"),
       {"Data model section present but has only 1 typed field rows (need a field-type table)"}},
      {"3: schema alone asks for typed rows",
       replaced(replaced(no_data_words, "## Entities", "## Schema"), "| name | string", "| name | varchar"),
       {"Data model section present but has only 1 typed field rows (need a field-type table)"}},
      {"4: no auth",
       replaced(replaced(replaced(kArchitecture, "## Authentication & authorization", "## Access"), "| Auth |", "| Who |"),
                "Bearer tokens.", "Tokens."),
       {"Missing authentication/authorization section"}},
      {"5: no tech stack", replaced(kArchitecture, "## Tech-stack\nReact and Node.", "## Tools\nReact and Node."),
       {"Missing tech-stack rationale"}},
      {"6: no error convention",
       replaced(kArchitecture, "## API error convention\nEvery failure returns an error envelope.",
                "## API failures\nEvery failure returns an envelope."),
       {"Missing API error convention"}},
      {"7: no project structure", replaced(kArchitecture, "## Project structure\nOne folder", "## Code\nOne folder"),
       {"Missing project structure"}},
  };
  // The full issue list is compared, so a case also fails when its edit sets off a second rule.
  for (const auto& c : cases) EXPECT_EQ(lint_architecture_doc(c.text), c.expected) << c.name;
}

// The rules do not stop at the first failure: the missing API section and the count of 0 rows are
// both reported. The data model differs, as its typed rows are counted only when the model is
// mentioned, so it gives a single issue.
TEST(DocsLintArchitecture, EmptyDocumentGetsEveryIssueInOrder) {
  EXPECT_EQ(lint_architecture_doc(""),
            (Issues{"Missing API surface section", "API table has 0 rows (need at least a few endpoints)",
                    "Missing data model with field types", "Missing authentication/authorization section",
                    "Missing tech-stack rationale", "Missing API error convention", "Missing project structure"}));
}

// ---- UI/UX ----------------------------------------------------------------

// Passes every rule except the token count, and holds no "--" at all.
const std::string kUiuxBody =
    "# UI/UX — board\n"
    "## Visual direction\nEditorial-clean.\n"
    "## Night theme\nSupported through prefers-color-scheme.\n"
    "## Typography\nfont-family: Fraunces; sizes text-sm and text-lg.\n"
    "## Spacing\nAn 8px grid.\n"
    "## Icons\nLucide only.\n"
    "## States\nhover, focus and disabled.\n"
    "## Motion\nShort transitions.\n"
    "## Anti-patterns\nAvoid glass cards.\n";

// Each name holds one "--", so the linter's count equals the argument: tokens(2) writes "--c0 --c1
// " below the palette heading. This relies on the body having no "--" of its own.
std::string tokens(int count) {
  std::string out = "## Color palette\n";
  for (int i = 0; i < count; ++i) out += "--c" + std::to_string(i) + " ";
  return out + "\n";
}

// Eight is the smallest count that passes. The linter counts pairs of dashes and not token names,
// so other dashes in a document raise the total.
TEST(DocsLintUiux, TokenCountBoundary) {
  EXPECT_EQ(review_uiux(kUiuxBody + tokens(8)), Issues{});
  EXPECT_EQ(review_uiux(kUiuxBody + tokens(7)),
            Issues{"Only 7 design tokens — define a full semantic palette "
                   "(primary/surface/foreground/muted/border/accent/destructive + on-* pairs)"});
  // A rule of three dashes holds one "--", four dashes two.
  EXPECT_EQ(review_uiux(kUiuxBody + tokens(7) + "---\n"), Issues{});
  // Six tokens plus the two pairs in "----" reach 8.
  EXPECT_EQ(review_uiux(kUiuxBody + tokens(6) + "----\n"), Issues{});
}

TEST(DocsLintUiux, RuleCases) {
  // Exactly at the token limit, so an edit that removed a "--" would bring in a second issue.
  // Edits that add dashes do no harm.
  const std::string good = kUiuxBody + tokens(8);
  const std::string purple_issue =
      "Design contract specifies a purple gradient — that's an AI-slop tell; commit to a distinctive palette instead";
  // Expected when fewer than two different scale entries are found. "text-sm" written four times
  // is one entry; "--font-size-sm" with "--font-size-lg" makes two and passes.
  const std::string typography_issue =
      "Typography system incomplete — declare 1-2 distinctive font families + a modular type scale (--text-xs … "
      "--text-3xl)";
  struct Case {
    const char* name;
    std::string text;
    Issues expected;
  };
  // The rules look for words anywhere in the text, even inside longer ones: "errors" counts as
  // error and "Release" supplies "ease" for motion. "default" does not count as a state, so
  // "default and hover" falls short. The purple rule needs both a purple and a gradient but not
  // side by side: "Avoid purple." in the anti-patterns and a neutral gradient in another line fire
  // it, while #7c3aed alone does not.
  const std::vector<Case> cases = {
      {"direction only in Chinese（视觉方向）", replaced(good, "## Visual direction\nEditorial-clean.", "## 视觉方向\n编辑风。"),
       {}},
      {"direction only in Chinese（设计系统）", replaced(good, "## Visual direction\nEditorial-clean.", "## 设计系统\n编辑风。"),
       {}},
      {"no direction", replaced(good, "## Visual direction\nEditorial-clean.", "## Look\nClean."),
       {"No committed visual direction — declare `## Visual direction` (the design archetype + WHY it fits this "
        "product)"}},
      {"capital Dark Mode", replaced(good, "Supported through prefers-color-scheme.", "Dark Mode ready."), {}},
      {"no dark mode", replaced(good, "## Night theme\nSupported through prefers-color-scheme.", "## Night\nLater."),
       {"Missing dark mode (`@media (prefers-color-scheme: dark)`) — required"}},
      {"one type-scale entry however often",
       replaced(good, "sizes text-sm and text-lg.", "sizes text-sm, text-sm, text-sm, text-sm."), {typography_issue}},
      {"a scale of --font-size tokens",
       replaced(good, "sizes text-sm and text-lg.", "--font-size-sm: 0.875rem; --font-size-lg: 1.25rem;"), {}},
      {"one --font-size token however often",
       replaced(good, "sizes text-sm and text-lg.", "--font-size-base: 1rem; --font-size-base: 1rem;"),
       {typography_issue}},
      {"--font custom property stands for font-family",
       replaced(good, "font-family: Fraunces;", "--font-display: Fraunces;"), {}},
      {"no spacing", replaced(good, "## Spacing\nAn 8px grid.", "## Rhythm\nA grid."),
       {"Missing spacing scale (4px/8px base grid)"}},
      {"Feather alone names a library", replaced(good, "Lucide only.", "Feather only."), {}},
      {"no icon library", replaced(good, "Lucide only.", "Emoji only."),
       {"No icon library named — declare exactly one (Lucide / Heroicons / Tabler / Phosphor); never emoji as icons"}},
      {"focus-visible and errors count", replaced(good, "hover, focus and disabled.", "hover, focus-visible, errors."),
       {}},
      {"default is not a state", replaced(good, "hover, focus and disabled.", "default and hover."),
       {"Component states under-specified — cover default/hover/focus/active/disabled/loading/error"}},
      {"ease inside release counts as motion", replaced(good, "## Motion\nShort transitions.", "## Release\nSoon."), {}},
      {"no motion", replaced(good, "## Motion\nShort transitions.", "## Speed\nQuick."),
       {"Missing motion guidance (durations + easing + reduced-motion)"}},
      {"no anti-patterns", replaced(good, "## Anti-patterns\nAvoid glass cards.", "## Notes\nGlass cards are out."),
       {"Missing anti-patterns section — list what NOT to do"}},
      {"purple colour without a gradient", good + "Accent #7c3aed.\n", {}},
      {"purple in anti-patterns and a gradient elsewhere",
       replaced(good, "Avoid glass cards.", "Avoid purple.") + "Hero: linear-gradient(var(--c1), var(--c2)).\n",
       {purple_issue}},
      {"gradient without purple", good + "Hero: linear-gradient(var(--c1), var(--c2)).\n", {}},
  };
  // Printing the name is what identifies a failing row, since all the cases share this one
  // assertion.
  for (const auto& c : cases) EXPECT_EQ(review_uiux(c.text), c.expected) << c.name;
}

}  // namespace
}  // namespace tolvar::agent::pipeline
