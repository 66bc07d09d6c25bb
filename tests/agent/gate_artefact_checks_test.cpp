// The gate's document and evidence checks (1–13): section tables, the
// acceptance-criteria count, the execution plan, real source by lane, the
// audit logs, block events and the latest verification batch.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/phases/writers.hpp"
#include "agent/quality/gate_checks.hpp"
#include "gate_check_expect.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using state::Phase;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// The default lane. It contains the code phases, so the source check and the build check demand
// real results unless a test narrows the lane.
const std::vector<Phase> kAllPhases{Phase::Research, Phase::Docs,    Phase::DocsConfirm,
                                    Phase::Spec,     Phase::Frontend, Phase::PreviewConfirm,
                                    Phase::Backend,  Phase::Quality, Phase::Delivery};
const std::vector<Phase> kDocsOnly{Phase::Research, Phase::Docs, Phase::DocsConfirm};

// Tests write files with `doc` and `audit`, then ask for a check by name. Nothing is cached
// between calls: each `get` goes through `find` and `run` and judges the disk as it stands, so a
// test can overwrite a file or change `lane` and simply ask again.
class ArtefactChecks : public ::testing::Test {
 protected:
  TempDir dir;
  // Must stay below `dir`: members are initialised in declaration order, and this initialiser
  // reads `dir.path()`. HOME then points at the temporary directory, with the project one level
  // down in `proj`, so the machine's real home directory doesn't supply settings to the checks.
  ScopedEnv home{"HOME", dir.path().c_str()};
  std::vector<Phase> lane = kAllPhases;

  // The fixture doesn't create this directory. Tests that run the checks before writing any file
  // create it themselves.
  fs::path root() const { return dir.path() / "proj"; }
  // The `shop-` prefix has to match the slug that `run` passes in `GateInputs`; with a different
  // one the checks would report the document as missing.
  void doc(std::string_view kind, std::string_view text) const {
    write_file(root() / "output" / ("shop-" + std::string(kind) + ".md"), text);
  }
  void audit(std::string_view file, std::string_view text) const {
    write_file(root() / ".tolvar" / "audit" / file, text);
  }
  std::vector<QualityCheck> run() const { return artefact_evidence_checks(GateInputs{root(), "shop", "build a shop", lane}); }
  std::optional<QualityCheck> find(std::string_view name) const {
    const auto checks = run();
    const auto it = std::find_if(checks.begin(), checks.end(), [&](const QualityCheck& c) { return c.name == name; });
    if (it == checks.end()) return std::nullopt;
    return *it;
  }
  // Throws on an unknown name, so a misspelt or removed check fails the test with that name in the
  // message instead of reading an empty optional. The result is a copy, because the vector made by
  // `run` is gone by then.
  QualityCheck get(std::string_view name) const {
    auto check = find(name);
    if (!check) throw std::runtime_error("no check " + std::string(name));
    return *check;
  }
};

// Other tests here reach checks by position (`checks[2]`, `checks[6]`, `back()`), so the order
// pinned here is also what they rely on. A check inserted in the middle shifts those indices.
TEST_F(ArtefactChecks, EmptyWorkspaceGivesThirteenChecksInReportOrder) {
  fs::create_directories(root());
  const auto checks = run();
  std::vector<std::string> names;
  for (const auto& c : checks) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Research content", "Discovery section", "PRD content",
                                             "Acceptance criteria depth", "Architecture content", "UI/UX content",
                                             "Execution plan", "Real source code present", "API audit log",
                                             "Tool-call audit log", "Emoji block events",
                                             "Hardcoded color block events", "Build & test results"}));
  struct Meta {
    std::string category;
    std::string description;
    float weight;
  };
  const std::vector<Meta> meta{
      {"artifact", "QK-ART-001 — research has requirement + similar products + risks", 1.5F},
      {"quality", "Research brief includes Discovery questions (audience/tone/direction)", 1.5F},
      {"artifact", "QK-ART-002 — PRD has goal + scope + acceptance criteria", 2.0F},
      {"quality", "PRD has ≥8 testable acceptance criteria in Given/When/Then format", 2.0F},
      {"artifact", "QK-ART-002 — Architecture has API surface + data model", 2.0F},
      {"artifact", "QK-ART-002 — UIUX has color tokens + typography + icons + states", 2.0F},
      {"artifact", "QK-ART-003 — execution-plan.md present with real content", 1.5F},
      {"artifact", "Plan-bearing code phases must leave real source files on disk", 3.0F},
      {"evidence", "QK-EVID-001 — frontend-api-calls.jsonl present and non-empty", 1.0F},
      {"evidence", "QK-EVID-002 — tool-calls.jsonl present and non-empty", 1.0F},
      {"code_rule", "QK-CODE-001 — no emoji-as-icon attempted in this run", 2.0F},
      {"code_rule", "QK-CODE-002 — no hardcoded colors attempted in this run", 2.0F},
      {"evidence", "verify.jsonl — real build/lint/test outcomes", 2.0F},
  };
  // An ASSERT rather than an EXPECT, since the loop below indexes both vectors with the same
  // counter and must not run past the shorter one.
  ASSERT_EQ(checks.size(), meta.size());
  for (std::size_t i = 0; i < meta.size(); ++i) {
    EXPECT_EQ(checks[i].category, meta[i].category) << checks[i].name;
    EXPECT_EQ(checks[i].description, meta[i].description) << checks[i].name;
    // Exact float comparison is fine here: 1.0, 1.5, 2.0 and 3.0 all have exact binary forms. A
    // weight such as 0.1F would also need its literal written as a float.
    EXPECT_EQ(checks[i].weight, meta[i].weight) << checks[i].name;
  }
  for (const char* name : {"Research content", "PRD content", "Architecture content", "UI/UX content"})
    expect_result(checks[static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin())],
                  {"failed", 0, "File is empty or missing"});
  // An empty workspace isn't scored alike everywhere: missing documents fail with 0, the missing
  // Discovery section is a warning at 60, and zero acceptance criteria is a warning at 0.
  expect_result(checks[1], {"warning", 60, "Missing Discovery section — design direction may be inconsistent"});
  expect_result(checks[3], {"warning", 0, "0 acceptance criteria found (target: ≥8)"});
  expect_result(checks[6], {"failed", 0, "missing " + (root() / "output" / "shop-execution-plan.md").string()});
}

TEST_F(ArtefactChecks, SectionTablesCountMissingMarkers) {
  struct Case {
    std::string kind;
    std::string check;
    std::string text;
    Expect want;
  };
  // In these cases each missing marker costs 20 points, down to a floor of 30: one missing gives
  // 80, two give 60, and four give 30 rather than 20. One missing marker is a warning, two or more
  // a failure. The markers are loose: a single `a | b` line satisfies the route table, but a
  // ticked `- [x]` doesn't satisfy the PRD's checkbox marker, which wants an open `- [ ]`.
  const std::vector<Case> cases{
      // Markers are searched anywhere in the lower-cased text, headings or not.
      {"research", "Research content", "The requirement is clear. Similar products exist. Domain risk: low.",
       {"passed", 100, "All required sections present"}},
      {"research", "Research content", "## Requirement\nnothing else",
       {"failed", 60, "2 issue(s): Missing ## Similar products section; Missing ## Domain risks section"}},
      {"prd", "PRD content", "Our GOAL is this.\n## Scope\n- [ ] one\n", {"passed", 100, "All required sections present"}},
      {"prd", "PRD content", "## Goal\n## Scope\n- [x] ticked only\n",
       {"warning", 80, "1 issue(s): Missing acceptance criteria checkboxes"}},
      {"prd", "PRD content", "- [ ] item\n",
       {"failed", 60, "2 issue(s): Missing ## Goal section; Missing ## Scope section"}},
      {"architecture", "Architecture content", "## API\n## Data model\na | b\n",
       {"passed", 100, "All required sections present"}},
      {"architecture", "Architecture content", "## API surface\n## Data model\n",
       {"warning", 80, "1 issue(s): Missing API route table (no markdown table rows)"}},
      {"uiux", "UI/UX content", "plain words",
       {"failed", 30,
        "4 issue(s): Missing CSS color tokens; Missing typography tokens; Missing icon library declaration; Missing "
        "component states (hover/focus)"}},
      {"uiux", "UI/UX content", "--color-x; --font-y; Icons: lucide; hover",
       {"passed", 100, "All required sections present"}},
      // White space alone is not an empty document.
      {"uiux", "UI/UX content", "   \n",
       {"failed", 30,
        "4 issue(s): Missing CSS color tokens; Missing typography tokens; Missing icon library declaration; Missing "
        "component states (hover/focus)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // All cases share one workspace. A case overwrites the document of its own kind, and documents
    // left by other kinds don't matter because just the named check is read.
    doc(c.kind, c.text);
    expect_result(get(c.check), c.want);
  }
}

TEST_F(ArtefactChecks, DiscoveryNeedsOneOfThreeMarkers) {
  // Any one marker is enough, in either letter case. The counterexample after the loop contains
  // the word Discovery, but under a single `#`, so it shows that the bare word doesn't count.
  for (const char* text : {"## Discovery\n", "Our TARGET AUDIENCE is", "design direction: calm"}) {
    doc("research", text);
    expect_result(get("Discovery section"), {"passed", 100, "Discovery section found in research brief"});
  }
  doc("research", "# Discovery notes without the heading form\n");
  EXPECT_EQ(check_status_name(get("Discovery section").status), "warning");
}

TEST_F(ArtefactChecks, AcceptanceDepthCountsLowerCaseCheckboxLines) {
  auto lines = [](int n, std::string_view item) {
    std::string out;
    for (int i = 0; i < n; ++i) out += std::string(item) + "\n";
    return out;
  };
  struct Case {
    std::string prd;
    Expect want;
  };
  // The cases sit on the edges of the score bands: 8 criteria reach 100, 7 and 5 both get 70 and
  // still pass, and 4 falls to a warning at 40. Indented, ticked and even textless boxes count.
  // The last document has 9 + 3 + 2 = 14 lines that look like checkboxes, yet none counts:
  // upper-case X, a star bullet, and no space after the dash.
  const std::vector<Case> cases{
      {lines(8, "- [ ] Given a, when b, then c"), {"passed", 100, "8 acceptance criteria found (target: ≥8)"}},
      {lines(7, "  - [x] done"), {"passed", 70, "7 acceptance criteria found (target: ≥8)"}},
      {lines(5, "- [ ]"), {"passed", 70, "5 acceptance criteria found (target: ≥8)"}},
      {lines(4, "- [ ] item"), {"warning", 40, "4 acceptance criteria found (target: ≥8)"}},
      {lines(9, "- [X] upper") + lines(3, "* [ ] star") + lines(2, "-[ ] tight"),
       {"warning", 0, "0 acceptance criteria found (target: ≥8)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prd);
    doc("prd", c.prd);
    expect_result(get("Acceptance criteria depth"), c.want);
  }
}

TEST_F(ArtefactChecks, ExecutionPlanNeedsTenLinesAndALevelTwoHeading) {
  std::string body;
  // Nine steps, each followed by a blank line, plus the heading make 10 counted lines, which is
  // the minimum; the blank ones are left out of the count.
  for (int i = 0; i < 9; ++i) body += "step " + std::to_string(i) + "\n\n";
  doc("execution-plan", "  ## Plan\n" + body);
  expect_result(get("Execution plan"), {"passed", 100, "10 lines with structured sections"});
  // The line count is still 10, so the heading level alone turns the result: an indented `##` was
  // accepted above, `###` is not. The next case is the reverse, a proper heading with too few
  // lines.
  doc("execution-plan", "### Plan\n" + body);
  expect_result(get("Execution plan"), {"warning", 60, "10 lines, needs structured sections"});
  doc("execution-plan", "## Plan\nonly\n");
  expect_result(get("Execution plan"), {"warning", 60, "2 lines, needs structured sections"});
}

TEST_F(ArtefactChecks, DocumentPathsUseTheSanitizedSlug) {
  write_file(root() / "output" / "a_b_c-prd.md", "## Goal\n## Scope\n- [ ] x\n");
  // The slash becomes one underscore and the two dots together become one, so `a/b..c` gives
  // `a_b_c`. Unchanged, the slash would make the path point into a subdirectory of `output`. The
  // inputs are built by hand because `run` fixes the slug to `shop`.
  const auto checks = artefact_evidence_checks(GateInputs{root(), "a/b..c", "build a shop", lane});
  EXPECT_EQ(check_status_name(checks[2].status), "passed") << checks[2].details;
  EXPECT_EQ(checks[6].details, "missing " + (root() / "output" / "a_b_c-execution-plan.md").string());
}

TEST_F(ArtefactChecks, RealSourceDependsOnTheLane) {
  fs::create_directories(root());
  // Stored in the gate's English whatever the interface language (zh-CN here).
  const std::string none =
      "No real source files were produced — the plan includes frontend/backend work, but the workspace has no "
      ".ts/.tsx/.rs/.py/… source files on disk (looks like an empty run or a text-only reply).";
  expect_result(get("Real source code present"), {"failed", 0, none});
  lane = kDocsOnly;
  // The workspace is as empty as before; only the lane has changed, which turns the failure into a
  // pass.
  expect_result(get("Real source code present"),
                {"passed", 100, "Plan ships no code (docs/research/plan only) — source check N/A"});
  lane = {Phase::Backend};
  write_file(root() / "src" / "a.ts", "// comment only\n");
  // A file holding nothing but a comment isn't real source, although its extension matches. It
  // stays on disk for the next step, where three `.ts` files exist and just `b.ts` is counted.
  EXPECT_EQ(check_status_name(get("Real source code present").status), "failed");
  write_file(root() / "src" / "b.ts", "export const x = 1;\n");
  write_file(root() / "node_modules" / "c.ts", "export const y = 1;\n");
  expect_result(get("Real source code present"), {"passed", 100, "1 real source file(s) present"});
}

// What a lazy model leaves (design tokens, documents) and what tolvar writes
// itself (its outputs, its ops files) is no project code; a page alone is no
// backend; a code phase that ran degraded fails whatever stands on disk.
TEST_F(ArtefactChecks, RealSourceCountsOnlyTheProjectsOwnCode) {
  const std::string none =
      "No real source files were produced — the plan includes frontend/backend work, but the workspace has no "
      ".ts/.tsx/.rs/.py/… source files on disk (looks like an empty run or a text-only reply).";
  // These files are laid down in every case, including a page and a script that would count if
  // they stood elsewhere. The expected numbers therefore also prove they are ignored: the case
  // with a page, a server and a test wants 3, not 5.
  const std::vector<std::pair<std::string, std::string>> tolvar_wrote{
      {"Dockerfile", "FROM node:20\n"},
      {".github/workflows/ci.yml", "jobs:\n  test: {}\n"},
      {"release/scorecard-20260101.html", "<html><body><table><tr><td>GET /api/notes</td></tr></table></body></html>\n"},
      {"output/shop-architecture.md", "## API\n| GET | /api/notes |\n"},
      {".tolvar/cache/x.js", "export const x = 1;\n"},
  };
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
    bool static_frontend;
    Expect want;
  };
  const std::vector<Case> cases{
      {"design tokens only",
       {{"public/tokens/design-tokens.css", ":root { --color-primary: #0a7; }\n"},
        {"public/tokens/design-tokens.json", "{\"color\": \"#0a7\"}\n"},
        {"design-tokens.css", ":root { --space: 4px; }\n"}},
       false,
       {"failed", 0, none}},
      {"style sheets and documents only",
       {{"public/styles.scss", "body { margin: 0; }\n"}, {"README.md", "# Notes\n"}},
       false,
       {"failed", 0, none}},
      {"a page where the plan has a server",
       {{"public/index.html", "<!doctype html><main>Notes</main>\n"}},
       false,
       {"failed", 0, "1 page file(s) but no server or handler code — the plan includes backend work"}},
      {"a page for a static frontend",
       {{"public/index.html", "<!doctype html><main>Notes</main>\n"}},
       true,
       {"passed", 100, "1 real source file(s) present"}},
      {"a page, a server and a test",
       {{"public/index.html", "<!doctype html><main>Notes</main>\n"},
        {"server.js", "require('node:http').createServer(handle).listen(3000);\n"},
        {"test/notes.test.js", "test('lists', () => {});\n"}},
       false,
       {"passed", 100, "3 real source file(s) present"}},
      {"a degraded backend beside real code",
       {{"server.js", "require('node:http').createServer(handle).listen(3000);\n"},
        {"output/shop-backend-notes.md.DEGRADED",
         "DEGRADED FALLBACK — phase `backend` ran while the base was offline/empty.\n"}},
       false,
       {"failed", 0,
        "The backend phase ran without real work from the base (a .DEGRADED marker stands beside its output) — "
        "re-run it once the base answers"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's files. Otherwise a leftover `server.js` or `.DEGRADED` marker
    // would decide the result of a later case.
    fs::remove_all(root());
    for (const auto& [path, text] : tolvar_wrote) write_file(root() / path, text);
    for (const auto& [path, text] : c.files) write_file(root() / path, text);
    // Calls the checks directly, since `run` has no way to pass the static frontend flag.
    const auto checks = artefact_evidence_checks(GateInputs{root(), "shop", "build a notes app", lane, c.static_frontend});
    const auto it = std::find_if(checks.begin(), checks.end(),
                                 [](const QualityCheck& check) { return check.name == "Real source code present"; });
    // The iterator is dereferenced next, so the test has to stop here if the check wasn't found.
    ASSERT_NE(it, checks.end());
    expect_result(*it, c.want);
  }
}

TEST_F(ArtefactChecks, AuditLogsCountNonBlankRows) {
  const auto api = root() / ".tolvar" / "audit" / "frontend-api-calls.jsonl";
  const auto tools = root() / ".tolvar" / "audit" / "tool-calls.jsonl";
  fs::create_directories(root());
  expect_result(get("API audit log"), {"warning", 60, "no rows yet at " + api.string()});
  // The file now exists but holds just white space, including a carriage return and a tab. The
  // expected result is the same as for a missing log.
  audit("frontend-api-calls.jsonl", "\n  \r\n\t\n");
  expect_result(get("API audit log"), {"warning", 60, "no rows yet at " + api.string()});
  // Covers three line endings at once: a row closed by CRLF, an empty line, and a last row with no
  // newline, which still counts. The result is 2.
  audit("frontend-api-calls.jsonl", "{\"a\":1}\r\n\n{\"b\":2}");
  expect_result(get("API audit log"), {"passed", 100, "2 rows recorded in " + api.string()});
  // Rows are counted without being parsed: a plain `x` is one row. Block events, in contrast, need
  // valid JSON objects.
  audit("tool-calls.jsonl", "x\n");
  expect_result(get("Tool-call audit log"), {"passed", 100, "1 rows recorded in " + tools.string()});
}

TEST_F(ArtefactChecks, BlockEventsCountBlockedRowsOfTheirClause) {
  const std::string emoji = R"({"decision":"block","clause":"QK-CODE-001"})";
  // Has the keys in another order and an extra array, so that a match on raw text rather than on
  // parsed fields would miss it.
  const std::string color = R"({"clause":"QK-CODE-002","decision":"block","extra":[1,2]})";
  struct Case {
    std::string log;
    Expect emoji;
    Expect color;
  };
  // No event scores 100, one or two give a warning at 70, and three or more fail at 30. The
  // clauses are counted apart, so in the second case one emoji row and two color rows stay 1 and
  // 2. The clause must match in full: `QK-CODE-0011` begins with a counted clause and is still
  // ignored.
  const std::vector<Case> cases{
      {"", {"passed", 100, "0 block event(s) recorded in this run"}, {"passed", 100, "0 block event(s) recorded in this run"}},
      {emoji + "\n" + color + "\r\n" + color + "\n",
       {"warning", 70, "1 block event(s) recorded in this run"},
       {"warning", 70, "2 block event(s) recorded in this run"}},
      {emoji + "\n" + emoji + "\n" + emoji + "\n" + color + "\n" + color + "\n" + color + "\n" + color,
       {"failed", 30, "3 block event(s) recorded in this run"},
       {"failed", 30, "4 block event(s) recorded in this run"}},
      // Warn rows, other clauses, wrong types, broken and non-object lines count for nothing.
      {R"({"decision":"warn","clause":"QK-CODE-001"})"
       "\n"
       R"({"decision":"block","clause":"QK-CODE-003"})"
       "\n"
       R"({"decision":"block","clause":"QK-CODE-0011"})"
       "\n"
       R"({"decision":["block"],"clause":"QK-CODE-001"})"
       "\n"
       R"(["block","QK-CODE-001"])"
       "\n"
       R"({"decision":"block","clause":"QK-CODE-001")"
       "\nnot json\n",
       {"passed", 100, "0 block event(s) recorded in this run"},
       {"passed", 100, "0 block event(s) recorded in this run"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.log);
    audit("tool-calls.jsonl", c.log);
    expect_result(get("Emoji block events"), c.emoji);
    expect_result(get("Hardcoded color block events"), c.color);
  }
}

// The values are pasted in without JSON escaping, so `step` and `ts` must not contain quotes or
// backslashes. `exit_code` is 0 even in rows that failed, which means the outcome rests on
// `passed` and `skipped`. The closing newline lets callers build a log by joining rows.
std::string verify_row(std::string_view step, bool passed, bool skipped, std::string_view ts) {
  return "{\"command\":\"npm run x\",\"exit_code\":0,\"passed\":" + std::string(passed ? "true" : "false") +
         ",\"phase\":\"quality\",\"skipped\":" + (skipped ? "true" : "false") + ",\"step\":\"" + std::string(step) +
         "\",\"timestamp\":\"" + std::string(ts) + "\"}\n";
}

TEST_F(ArtefactChecks, BuildAndTestJudgesTheLatestBatchOnly) {
  const std::string old = "2026-01-01T00:00:00Z";
  const std::string now = "2026-01-02T00:00:00Z";
  struct Case {
    std::string name;
    std::string log;
    Expect want;
  };
  // A batch is the set of rows sharing the latest timestamp. The score is the percentage of steps
  // passed, rounded down: 2 of 3 gives 66. A failed `test` or `check` sets it to 0 and fails the
  // gate, while failures in lint, typecheck or format leave a warning. Skipped rows are left out
  // of both numbers whatever their `passed` value says, and a batch whose test step was skipped or
  // absent fails even when everything else passed.
  const std::vector<Case> cases{
      {"older failures do not count",
       verify_row("build", false, false, old) + verify_row("build", true, false, now) + verify_row("test", true, false, now),
       {"passed", 100, "2 of 2 steps passed"}},
      {"lint failure alone is a warning",
       verify_row("build", true, false, now) + verify_row("test", true, false, now) + verify_row("lint", false, false, now),
       {"warning", 66, "2 of 3 steps passed"}},
      {"failed test fails",
       verify_row("build", true, false, now) + verify_row("test", false, false, now),
       {"failed", 0, "1 of 2 steps passed"}},
      {"failed check fails", verify_row("check", false, false, now), {"failed", 0, "0 of 1 steps passed"}},
      // A skipped step proves nothing: no runner, no test script, nothing verified.
      {"all skipped", verify_row("build", false, true, now) + verify_row("test", true, true, now),
       {"failed", 0, "Not verified — no test step ran (skipped or missing); 0 of 0 other steps passed"}},
      {"a build without a test step", verify_row("install", true, false, now) + verify_row("build", true, false, now),
       {"failed", 0, "Not verified — no test step ran (skipped or missing); 2 of 2 other steps passed"}},
      {"score floor of 40",
       verify_row("lint", false, false, now) + verify_row("typecheck", false, false, now) +
           verify_row("format", false, false, now) + verify_row("build", true, false, now) +
           verify_row("test", true, false, now),
       {"warning", 40, "2 of 5 steps passed"}},
      // A type check whose tool was missing is named, never counted as passed.
      {"a step that did not run is named",
       verify_row("typecheck", true, true, now) + verify_row("build", true, false, now) +
           verify_row("test", true, false, now),
       {"passed", 100, "2 of 2 steps passed; not checked: typecheck"}},
      {"skipped failures are not counted",
       verify_row("build", false, true, now) + verify_row("test", true, false, now),
       {"passed", 100, "1 of 1 steps passed; not checked: build"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    audit("verify.jsonl", c.log);
    const auto checks = run();
    // Must hold before `back()` is used; it also confirms that the last check is still the build
    // result.
    ASSERT_EQ(checks.size(), 13U);
    const auto& check = checks.back();
    EXPECT_EQ(check.name, "Build & test results");
    EXPECT_EQ(check.category, "evidence");
    EXPECT_EQ(check.description, "verify.jsonl — real build/lint/test outcomes");
    EXPECT_EQ(check.weight, 2.0F);
    expect_result(check, c.want);
  }
}

TEST_F(ArtefactChecks, BuildAndTestSaysNotCheckedWithoutReadableRecords) {
  fs::create_directories(root());
  const Expect not_checked{"failed", 0, "Not checked — no build or test run was recorded in .tolvar/audit/verify.jsonl"};
  expect_result(get("Build & test results"), not_checked);
  // No row here is readable: a blank line, plain text, an array, a number for `step`, a string for
  // `passed`, and an object with `step` twice. The result has to equal that of a missing file. Had
  // any row been accepted, the details would speak of steps instead.
  audit("verify.jsonl", "\nnot json\n[1]\n{\"step\":1}\n{\"passed\":\"yes\"}\n{\"step\":\"a\",\"step\":\"b\"}\n");
  expect_result(get("Build & test results"), not_checked);
  // Missing keys read as empty or false; the rows are still readable.
  audit("verify.jsonl", "{\"step\":\"build\",\"passed\":true}\n{\"step\":\"test\",\"passed\":true}\n");
  // These rows carry no timestamp, so both read as the same empty one and fall into a single
  // batch, which gives 2 of 2.
  expect_result(get("Build & test results"), {"passed", 100, "2 of 2 steps passed"});
}

TEST_F(ArtefactChecks, BuildAndTestFollowsWhatTheLaneAndTheProjectAre) {
  fs::create_directories(root());
  // A lane that ships no code has nothing to build or test.
  lane = kDocsOnly;
  // The status is `n/a` with a score of 0, unlike the source check, which reports a pass at 100
  // for the same lane.
  expect_result(get("Build & test results"),
                {"n/a", 0, "Plan ships no code (docs/research/plan only) — nothing to build or test"});
  // A static page may have nothing to run: unproven, yet no hard stop.
  lane = kAllPhases;
  // The last value is the static frontend flag. The same missing record that fails with 0 in the
  // previous test becomes a warning at 60 here.
  const auto static_page = artefact_evidence_checks(GateInputs{root(), "shop", "build a shop", lane, true});
  expect_result(static_page.back(),
                {"warning", 60, "Not checked — no build or test run was recorded in .tolvar/audit/verify.jsonl"});
}

TEST_F(ArtefactChecks, OfflineTemplateProjectGivesExpectedStatuses) {
  // Root and slug must equal those used by `run`, or the checks would look for documents the
  // writers put elsewhere.
  const state::RunContext runner{root(), "shop", "build an online shop with user accounts and orders", ""};
  fs::create_directories(root());
  phases::WriterServices services;
  // The audit callback drops its arguments, so the writers leave no rows through it, in keeping
  // with the two audit log checks that are expected to warn at 60.
  services.audit = [](const fs::path&, std::string_view, const fs::path&, std::string_view, std::string_view) {};
  phases::scaffold_research(runner, std::nullopt, services);
  phases::scaffold_core_docs(runner, phases::CoreDrafts{}, services);
  phases::scaffold_execution_plan(runner, services);
  // The offline templates carry every required section of the research,
  // PRD and architecture; their UI/UX has no typography tokens, their PRD
  // three placeholder criteria and their plan nine lines; no code is written,
  // so nothing was built or tested either.
  const std::vector<std::pair<std::string, std::uint32_t>> want{
      {"passed", 100}, {"warning", 60}, {"passed", 100}, {"warning", 30}, {"passed", 100}, {"warning", 80}, {"warning", 60},
      {"failed", 0},   {"warning", 60}, {"warning", 60}, {"passed", 100}, {"passed", 100}, {"failed", 0}};
  // The expected pairs follow the report order. Three placeholder criteria give 30, in line with
  // the 40 that four criteria score in the depth test, and nine plan lines miss the minimum of ten
  // by one.
  const auto checks = run();
  ASSERT_EQ(checks.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(checks[i].name + ": " + checks[i].details);
    EXPECT_EQ(check_status_name(checks[i].status), want[i].first);
    EXPECT_EQ(checks[i].score, want[i].second);
  }
  // A score of 80 says just that one marker is missing; this line pins down which one. If the
  // template gains typography tokens, both this text and the sixth pair above have to change.
  EXPECT_EQ(checks[5].details, "1 issue(s): Missing typography tokens");
}

}  // namespace
}  // namespace tolvar::agent::quality
