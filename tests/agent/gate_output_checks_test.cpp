// The gate's output, design and API-surface checks (14–18): template filler
// in the documents, design tells and fonts in UI code, frontend calls to API
// paths the architecture lacks, and PRD routes without an architecture
// counterpart.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "agent/phases/writers.hpp"
#include "agent/quality/gate_checks.hpp"
#include "agent/quality/gate_details.hpp"
#include "gate_check_expect.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using state::Phase;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// Gives each test its own temporary project and judges it through output_surface_checks. The doc
// and source helpers write files below root(), and run() reads that tree again on each call, so a
// test can add a file and look at the same check again. Files from earlier steps stay in place and
// count in later ones.
class OutputChecks : public ::testing::Test {
 protected:
  // Must stay declared above home: members are initialised in declaration order, and home's
  // initialiser reads dir.path().
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().c_str()};

  // Creates the project directory up front, so a test that writes nothing still hands the checks a
  // root that exists.
  OutputChecks() { fs::create_directories(root()); }
  fs::path root() const { return dir.path() / "proj"; }
  void doc(std::string_view name, std::string_view text) const { write_file(root() / "output" / name, text); }
  void source(std::string_view rel, std::string_view text) const { write_file(root() / rel, text); }
  // Builds fresh inputs on each call and keeps no result in the fixture, so what a test sees
  // reflects the files on disk at that moment.
  std::vector<QualityCheck> run() const {
    return output_surface_checks(GateInputs{root(), "shop", "build a shop", {Phase::Frontend, Phase::Backend}});
  }
  // Runs the whole set of checks and returns one by value, because the vector it came from is gone
  // once the loop ends. A name that matches nothing throws with that name in the message, so a
  // renamed check fails loudly instead of yielding a default result.
  QualityCheck get(std::string_view name) const {
    for (auto& check : run())
      if (check.name == name) return check;
    throw std::runtime_error("no check " + std::string(name));
  }
};

// Pins the order as well as the content, since results are compared by index. With nothing to
// read, the first three checks pass at 100, while the two that need an architecture document warn
// at 70 and 50.
TEST_F(OutputChecks, EmptyWorkspaceGivesFiveChecksInReportOrder) {
  const auto checks = run();
  struct Meta {
    std::string name, category, description;
    float weight;
    Expect result;
  };
  const std::vector<Meta> meta{
      {"Anti-AI-slop check", "quality", "Anti-AI-slop — no AI-template visual patterns in output", 1.5F,
       {"passed", 100, "No AI template patterns detected in output artifacts"}},
      {"Design quality (code)", "quality",
       "No AI-slop design tells in generated UI source (palette/fonts/motion/copy)", 1.5F,
       {"passed", 100, "no UI source files to scan (offline / docs-only run)"}},
      {"Typography contract conformance", "code-rule", "Code font-family values trace to the UIUX typography contract",
       1.0F, {"passed", 100, "no UIUX contract to check"}},
      {"API URL consistency", "code-rule", "QK-CODE-003 — frontend fetch URLs match architecture API surface", 2.0F,
       {"warning", 70, "No API paths found in architecture doc — cannot verify consistency"}},
      {"PRD↔Architecture alignment", "quality", "PRD page routes have corresponding API endpoints in Architecture",
       1.5F, {"warning", 50, "Cannot cross-validate — one or both documents empty"}},
  };
  // An ASSERT rather than an EXPECT, because the loop below indexes checks by the size of meta and
  // would run past the end of a shorter vector.
  ASSERT_EQ(checks.size(), meta.size());
  for (std::size_t i = 0; i < meta.size(); ++i) {
    EXPECT_EQ(checks[i].name, meta[i].name);
    EXPECT_EQ(checks[i].category, meta[i].category);
    EXPECT_EQ(checks[i].description, meta[i].description);
    // Exact float comparison works here: 1.0, 1.5 and 2.0 all have exact binary representations.
    EXPECT_EQ(checks[i].weight, meta[i].weight);
    expect_result(checks[i], meta[i].result);
  }
}

TEST_F(OutputChecks, AntiSlopCountsFilesWithUnnegatedFiller) {
  const Expect clean{"passed", 100, "No AI template patterns detected in output artifacts"};
  // n is a number of files, not of matching lines, and the score is 60 for one file as well as for
  // two.
  auto flagged = [](int n) {
    return Expect{"warning", 60,
                  std::to_string(n) + " AI-slop pattern(s) detected (Lorem ipsum, generic headings, purple gradients)"};
  };
  // Both phrases are filler, but each line carries a negation ("Do not", "Avoid"), so guidance
  // that forbids filler is not counted as filler.
  doc("shop-uiux.md", "Do not use Lorem Ipsum anywhere.\nAvoid 'welcome to' # headings\n");
  expect_result(get("Anti-AI-slop check"), clean);
  doc("shop-prd.md", "# Welcome to Shop\nLorem ipsum dolor sit amet\n");  // two slop lines, one file
  expect_result(get("Anti-AI-slop check"), flagged(1));
  // The one file of this group that adds to the count: a document needs no "shop-" prefix to be
  // read. With shop-prd.md that makes 2, and the other four files written here add nothing.
  doc("notes.md", "Consectetur, dolor sit amet.\n");
  doc("shop-quality-gate.md", "lorem ipsum\n");  // the gate's own report is never judged
  doc("filler.txt", "lorem ipsum\n");            // only .md files
  doc(".md", "lorem ipsum\n");                   // a name that is only the extension
  write_file(root() / "output" / "sub" / "deep.md", "lorem ipsum\n");  // top level only
  expect_result(get("Anti-AI-slop check"), flagged(2));
}

// Walks the score down as tells are added: a hard one costs 15 points and a soft one 5. Two soft
// give 100 - 10 = 90 and still pass; one hard with two soft gives 100 - 15 - 10 = 75 and warns.
TEST_F(OutputChecks, DesignQualityScoresHardAndSoftTells) {
  const std::string hard = ".btn { color: #6366f1; }\n";
  const std::string soft_name = "export const owner = \"Jane Doe\";\n";
  const std::string soft_bounce = ".a { transition: all 1s cubic-bezier(0.68, -0.55, 0.27, 1.55); }\n";
  source("src/clean.css", ".x { color: var(--brand); }\n");
  expect_result(get("Design quality (code)"), {"passed", 100, "1 UI file(s) scanned — no AI-slop design tells"});

  source("src/b.tsx", soft_name);
  source("src/c.css", soft_bounce);
  expect_result(get("Design quality (code)"),
                {"passed", 90,
                 "0 hard + 2 soft design tell(s): b.tsx: [placeholder-name] Placeholder identity \"jane doe\" · c.css: "
                 "[bounce-easing] Bounce/elastic easing (overshooting cubic-bezier) reads as toy-like"});

  // Written last but quoted first, so the order of findings in the details does not follow the
  // order in which the files were created.
  source("src/a.css", hard);
  expect_result(get("Design quality (code)"),
                {"warning", 75,
                 "1 hard + 2 soft design tell(s): a.css: [ai-purple] AI-slop indigo/purple `#6366f1` · b.tsx: "
                 "[placeholder-name] Placeholder identity \"jane doe\" · c.css: [bounce-easing] Bounce/elastic easing "
                 "(overshooting cubic-bezier) reads as toy-like"});

  // Repeats the name already used in b.tsx. The same tell in a second file is charged again,
  // giving 100 - 15 - 3 × 5 = 70, and shows that .vue files are scanned too.
  source("src/d.vue", soft_name);
  const auto three_soft_one_hard = get("Design quality (code)");
  EXPECT_EQ(check_status_name(three_soft_one_hard.status), "warning");
  EXPECT_EQ(three_soft_one_hard.score, 70U);
}

// The notes are stored in English, as the lint writes them; a reader sees
// each one's head in the reader's language, the file and rule kept.
TEST_F(OutputChecks, DesignTellsAreShownInTheReadersLanguage) {
  source("src/a.css", ".btn { color: #6366f1; }\n");
  source("src/b.tsx", "export const owner = \"Jane Doe\";\n");
  source("src/c.css", ".a { transition: all 1s cubic-bezier(0.68, -0.55, 0.27, 1.55); }\n");
  // Taken once, before any language is set in the loop, so each case translates the same stored
  // text. The English case expects that text back unchanged.
  const std::string stored = get("Design quality (code)").details;
  const std::pair<i18n::Lang, std::string> cases[] = {
      {i18n::Lang::ZhCn,
       "1 处硬性 + 2 处软性设计痕迹：a.css: [ai-purple] AI 套路的靛蓝/紫色 `#6366f1` · b.tsx: [placeholder-name] "
       "占位身份 \"jane doe\" · c.css: [bounce-easing] 弹跳/弹性缓动（过冲的 cubic-bezier）显得像玩具"},
      {i18n::Lang::ZhTw,
       "1 處硬性 + 2 處軟性設計痕跡：a.css: [ai-purple] AI 套路的靛藍/紫色 `#6366f1` · b.tsx: [placeholder-name] "
       "佔位身分 \"jane doe\" · c.css: [bounce-easing] 彈跳/彈性緩動（過衝的 cubic-bezier）顯得像玩具"},
      {i18n::Lang::En, stored},
  };
  for (const auto& [lang, shown] : cases) {
    // Lives for one iteration, so each language applies to its own comparison alone.
    const test_support::ScopedLang scoped{lang};
    EXPECT_EQ(shown_gate_detail(stored), shown) << i18n::code(lang);
  }
}

// Six files with one hard tell each push the deduction past the floor, next to decoys that hold
// the same colour in places the walk must skip.
TEST_F(OutputChecks, DesignQualityFloorAndWalkBounds) {
  for (int i = 0; i < 6; ++i) source("web/p" + std::to_string(i) + ".css", ".b { color: #7c3aed; }\n");
  // Never entered: dependencies, build output, hidden and knowledge directories; wrong-case extensions.
  for (const char* rel : {"node_modules/x.css", "dist/x.css", ".cache/x.css", "knowledge/x.css", "web/Up.CSS"})
    source(rel, ".b { color: #7c3aed; }\n");
  const auto check = get("Design quality (code)");
  EXPECT_EQ(check_status_name(check.status), "warning");
  EXPECT_EQ(check.score, 40U);  // 6 × 15 = 90 points, floored at 40
  // This prefix is what proves the decoys were skipped: the score is already at its floor, so
  // extra hard tells would not move it. Each quoted finding carries one rule tag in square
  // brackets, which is why counting '[' below counts the quoted findings.
  EXPECT_TRUE(check.details.starts_with("6 hard + 0 soft design tell(s): ")) << check.details;
  // Only the first five findings are quoted.
  EXPECT_EQ(std::count(check.details.begin(), check.details.end(), '['), 5);
}

TEST_F(OutputChecks, DesignQualityReadsAtMost400Files) {
  // Starting at 1000 keeps all the numbers four digits long, so byte order equals numeric order,
  // and "zz" sorts after every "f" name.
  for (int i = 0; i < 401; ++i) source("ui/f" + std::to_string(1000 + i) + ".css", ".a { margin: 0; }\n");
  source("ui/zz.css", ".b { color: #7c3aed; }\n");  // 402nd in byte order: listed but not read
  // The message counts the files listed, 402, not the 400 read. The score shows the limit: had
  // zz.css been read, its hard tell would have brought the result down to 85.
  expect_result(get("Design quality (code)"), {"passed", 100, "402 UI file(s) scanned — no AI-slop design tells"});
}

// Goes through the reasons to skip in turn: a blank contract, a contract without fonts, then no UI
// source. Each passes at 100 with its own message, so the details tell which one applied.
TEST_F(OutputChecks, TypographyComparesCodeFontsWithTheContract) {
  const std::string check = "Typography contract conformance";
  doc("shop-uiux.md", "  \n\t\n");
  expect_result(get(check), {"passed", 100, "no UIUX contract to check"});
  doc("shop-uiux.md", "# UI/UX\nColours only.\n");
  expect_result(get(check), {"passed", 100, "UIUX contract declares no fonts (skipped)"});
  doc("shop-uiux.md", ":root { --font-display: \"Poppins\", sans-serif; }\n");
  expect_result(get(check), {"passed", 100, "no UI source fonts to check (offline / docs-only)"});
  // The contract does not name system-ui or Roboto, yet listing them behind the declared Poppins
  // is not reported.
  source("src/a.css", "body { font-family: Poppins, system-ui, Roboto, sans-serif; }\n");
  expect_result(get(check), {"passed", 100, "all code fonts trace to the UIUX typography contract"});
  // The quoted and the bare spelling are reported as a single lower-case "inter", so this costs 20
  // points once, not twice.
  source("src/b.css", "h1 { font-family: 'Inter', serif; }\nh2 { font-family: Inter; }\n");
  expect_result(get(check),
                {"warning", 80,
                 "fonts used in code but NOT declared in the UIUX contract: inter (use the locked typography or add it "
                 "to the contract)"});
  // Adds three undeclared fonts to the Inter still present in b.css. Four at 20 points each would
  // leave 20, so the floor of 40 applies.
  source("src/c.css", "p { font-family: Lato; } q { font-family: Lora; } s { font-family: Mulish; }\n");
  const auto floored = get(check);
  EXPECT_EQ(floored.score, 40U);
  EXPECT_NE(floored.details.find("inter, lato, lora, mulish"), std::string::npos) << floored.details;
}

// The frontend's calls are judged against the architecture's API: a call to
// a path it lacks fails, a route the page never calls does not (it serves
// the API's other clients), and a tree whose frontend calls nothing has
// nothing to judge.
TEST_F(OutputChecks, ApiUrlConsistencyJudgesTheFrontendsCallsAgainstTheArchitecture) {
  const std::string check = "API URL consistency";
  // Three rows but two distinct paths, as /api/users appears twice; hence "2 listed" in the
  // messages below.
  doc("shop-architecture.md",
      "## API\n| Method | Path | Notes |\n|---|---|---|\n| GET | `/api/users` | list |\n| POST | /api/orders/{id} | "
      "make |\n| GET | `/api/users` | again |\n");
  expect_result(get(check), {"warning", 70, "No frontend call to the API found"});
  source("src/list.ts", "export const list = () => fetch('/api/users');\n");
  expect_result(get(check), {"passed", 100, "All 1 API path(s) the frontend calls are in the architecture (2 listed)"});
  // A parameter of the call matches the architecture's {id}; the query is cut.
  source("src/api.ts", "export const make = (id) => fetch(`/api/orders/${id}?x=1`, { method: 'POST' });\n");
  expect_result(get(check), {"passed", 100, "All 2 API path(s) the frontend calls are in the architecture (2 listed)"});
  // One missing path out of three costs 15 points, and the status is failed even though the score
  // is still 85.
  source("src/todo.ts", "export const todos = () => fetch('/api/todos');\n");
  expect_result(get(check),
                {"failed", 85, "1/3 API path(s) the frontend calls are not in the architecture: /api/todos"});
}

// No source file exists here, so the calls come from the audit log alone. Seven missing paths at
// 15 points each exceed 100, and the score stops at 30.
TEST_F(OutputChecks, ApiUrlConsistencyReadsTheCallLogAndFloorsAtThirty) {
  doc("shop-architecture.md", "| Path |\n|---|\n| /api/r0 |\n");
  std::string log;
  for (int i = 1; i < 8; ++i)
    log += R"({"ts":1,"ts_ms":1000,"tool":"Write","file":"src/p.ts","urls":["/api/r)" + std::to_string(i) + R"(?page=2"]})" "\n";
  // /api/r0 is the one call the architecture has. The absolute URL to another host is left out of
  // the total, which makes it 8 and not 9.
  log += R"({"ts":1,"ts_ms":1000,"tool":"Write","file":"src/q.ts","urls":["/api/r0","https://example.com/x"]})" "\n";
  write_file(root() / ".tolvar/audit/frontend-api-calls.jsonl", log);
  expect_result(get("API URL consistency"),
                {"failed", 30, "7/8 API path(s) the frontend calls are not in the architecture: /api/r1, /api/r2, "
                               "/api/r3, /api/r4, /api/r5"});
}

TEST_F(OutputChecks, AlignmentMatchesFirstRouteSegmentInArchitecture) {
  const std::string check = "PRD↔Architecture alignment";
  doc("shop-architecture.md", "## API\n| GET | /api/products |\n| GET | /api/cart |\n");
  // None of these lines yields a route to validate: neither the bare root, nor the path with a
  // parameter, nor the one-letter path. /users therefore does not count as a miss although the
  // architecture lacks it.
  doc("shop-prd.md", "## Pages\n/ (Home)\n/users/:id detail\n/a\n");
  expect_result(get(check), {"passed", 100, "No routes to cross-validate (PRD may lack IA section)"});
  doc("shop-prd.md",
      "## Pages\n"
      "├── /products  Product list\n"
      "│   └── /products/new  Create\n"
      "└── /cart\n"
      "/Settings page\n"
      "/profile page\n"
      "/orders Home tab\n");
  // products, products, cart match; Settings (as written, upper case) and profile do not; the Home line is skipped.
  expect_result(get(check),
                {"warning", 60, "PRD→Architecture alignment: 3/5 page routes have matching API endpoints (60%)"});
  // Plain paths are enough, without a table. Adding profile lifts the result to 4/5, and the score
  // is that percentage: 80 passes where 60 warned. /Settings remains the one miss.
  doc("shop-architecture.md", "## API\n/api/products /api/cart /api/profile\n");
  expect_result(get(check),
                {"passed", 80, "PRD→Architecture alignment: 4/5 page routes have matching API endpoints (80%)"});
}

TEST_F(OutputChecks, OfflineTemplateProjectGivesExpectedStatuses) {
  const state::RunContext runner{root(), "shop", "build an online shop with user accounts and orders", ""};
  phases::WriterServices services;
  // Gives the writers an audit callback that records nothing, as this test judges the documents
  // they write and not their audit trail.
  services.audit = [](const fs::path&, std::string_view, const fs::path&, std::string_view, std::string_view) {};
  phases::scaffold_research(runner, std::nullopt, services);
  phases::scaffold_core_docs(runner, phases::CoreDrafts{}, services);
  phases::scaffold_execution_plan(runner, services);
  phases::scaffold_frontend_notes(runner, team::TaskKind::Greenfield, services);
  // Filler-free documents and no UI code; no frontend calls the template's
  // API paths, and of its page routes only /auth/login has an architecture
  // counterpart.
  const auto checks = run();
  ASSERT_EQ(checks.size(), 5U);
  // Expected results by position, in the order the empty-workspace test pins. The last score is a
  // percentage of matched routes, and 33 fits one match out of three.
  const std::vector<std::pair<std::string, std::uint32_t>> want{
      {"passed", 100}, {"passed", 100}, {"passed", 100}, {"warning", 70}, {"warning", 33}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Puts the check's name and details into any failure message, since a bare status or score
    // would not show which document caused it.
    SCOPED_TRACE(checks[i].name + ": " + checks[i].details);
    EXPECT_EQ(check_status_name(checks[i].status), want[i].first);
    EXPECT_EQ(checks[i].score, want[i].second);
  }
}

}  // namespace
}  // namespace tolvar::agent::quality
