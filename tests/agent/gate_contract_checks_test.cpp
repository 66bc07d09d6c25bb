// The gate's design-system, contract and compliance checks, on small
// projects written by each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/quality/gate_checks.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::quality {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Runs the gate's check functions against files laid down in a temporary directory and compares
// the status, score and exact detail text of the named result. The fixture builds the inputs anew
// on each call, so a test can change a file or the requirement and ask again to see the effect.
// Table-driven tests reuse one directory for all their cases, so each case has to replace or
// remove what the case before it left. The secret tests share this line as the content that must
// be reported wherever the scan reads it.
constexpr const char* kLeakingSource = "const apiKey = \"Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3\";\n";

// GoogleTest constructs a new fixture object for each test, so no test sees files or a requirement
// left by another. Within one test both persist until they are changed.
class GateContractChecks : public ::testing::Test {
 protected:
  TempDir dir;
  std::string requirement;  // implies no endpoints unless a test sets it

  // The name "shop" has to agree with the `output/shop-*.md` files the tests write. Change one
  // without the other and the documents are no longer found.
  GateInputs inputs() const { return GateInputs{dir.path(), "shop", requirement, {}}; }
  void write(const std::string& relative, const std::string& text) const { write_file(dir.path() / relative, text); }
  void architecture(const std::string& text) const { write("output/shop-architecture.md", text); }

  // Runs the whole list of design and contract checks again for one name. A test that needs
  // several results from the same project state can call `design_contract_checks` once and use
  // `find` on the result instead.
  QualityCheck design(const std::string& name) const { return find(design_contract_checks(inputs()), name); }
  // Returns nullopt for a missing row so that a test can assert its absence, which `find` would
  // report as a failure. Callers that dereference the result directly rely on the row being there.
  std::optional<QualityCheck> compliance(const std::string& name) const {
    for (auto& check : compliance_checks(inputs()))
      if (check.name == name) return check;
    return std::nullopt;
  }
  static QualityCheck find(const std::vector<QualityCheck>& checks, const std::string& name) {
    for (const auto& check : checks)
      if (check.name == name) return check;
    // The failure is recorded without stopping the test, because GoogleTest's fatal assertions
    // need a function returning void. The default-constructed check returned next will usually
    // make the caller's comparisons fail too, so read this message first.
    ADD_FAILURE() << "no check named " << name;
    return {};
  }
};

// The status and score messages carry the details as well, so a mismatch shows what the check
// found and not just the wrong value.
void expect_fields(const QualityCheck& check, const std::string& status, std::uint32_t score,
                   const std::string& details) {
  EXPECT_EQ(check_status_name(check.status), status) << check.name << ": " << check.details;
  EXPECT_EQ(check.score, score) << check.name << ": " << check.details;
  EXPECT_EQ(check.details, details) << check.name;
}

// Pins the report order by position. The project has no files and an empty requirement, which
// shows that all nine rows are reported even when there is nothing to judge.
TEST_F(GateContractChecks, ReportOrderCategoriesAndWeights) {
  struct Row {
    std::string name, category;
    float weight;
  };
  const std::vector<Row> expected = {
      {"Dark mode support", "quality", 1.0F},         {"Design system completeness", "quality", 2.0F},
      {"OpenAPI contract", "contract", 2.0F},         {"Frontend↔contract conformance", "contract", 2.0F},
      {"PRD routes↔contract coverage", "contract", 1.5F}, {"Input validation coverage", "contract", 1.5F},
      {"Auth coverage", "contract", 2.0F},            {"Pagination strategy", "contract", 1.0F},
      {"Error handling convention", "contract", 1.0F},
  };
  const auto checks = design_contract_checks(inputs());
  // Has to stop the test on a mismatch, since the loop below indexes `checks` by the positions of
  // `expected`.
  ASSERT_EQ(checks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(checks[i].name, expected[i].name);
    EXPECT_EQ(checks[i].category, expected[i].category) << expected[i].name;
    // Exact float comparison works here because 1.0, 1.5 and 2.0 have exact binary forms. A weight
    // such as 0.1 would need the F suffix on both sides to compare equal.
    EXPECT_EQ(checks[i].weight, expected[i].weight) << expected[i].name;
  }
  EXPECT_EQ(checks[2].description, "QK-CODE-003 — typed API contract derived from architecture");
}

TEST_F(GateContractChecks, DarkModeSupport) {
  struct Case {
    std::optional<std::string> uiux;  // none: no document
    std::string status;
    std::uint32_t score;
  };
  // Three tiers: a missing or empty document scores 50, text without a match 70, a match 100.
  // `@media` alone is not enough, as the print case shows, and "darkness" shows that "dark" does
  // not match as the start of a longer word.
  const std::vector<Case> cases = {
      {std::nullopt, "warning", 50},
      {"", "warning", 50},
      {"## Dark Mode\nInverted palette.\n", "passed", 100},
      {"@media (min-width: 600px) {}\n\n## Themes\nA dark theme.\n", "passed", 100},  // apart, still both
      {"Use PREFERS-COLOR-SCHEME queries.\n", "passed", 100},
      {"a dark-mode toggle\n", "passed", 100},
      {"@media print {}\n", "warning", 70},
      {"darkness falls\n", "warning", 70},
      {"## Colors\n--color-primary: #000\n", "warning", 70},
  };
  for (const auto& c : cases) {
    // The cases share one file, so a case without a document must delete what an earlier one
    // wrote. On the first pass nothing exists yet, and `fs::remove` then returns false without
    // throwing.
    if (c.uiux) write("output/shop-uiux.md", *c.uiux);
    else fs::remove(dir.path() / "output/shop-uiux.md");
    const auto check = design("Dark mode support");
    EXPECT_EQ(check_status_name(check.status), c.status) << c.uiux.value_or("<missing>");
    EXPECT_EQ(check.score, c.score) << c.uiux.value_or("<missing>");
  }
  // The loop compares only status and score. These two calls pin the detail texts, and the first
  // shows that an empty file is worded as a document not yet created.
  write("output/shop-uiux.md", "");
  expect_fields(design("Dark mode support"), "warning", 50, "UIUX document not yet created");
  write("output/shop-uiux.md", "plain\n");
  expect_fields(design("Dark mode support"), "warning", 70,
                "No dark mode / prefers-color-scheme tokens found — consider adding for accessibility");
}

// A UI/UX text of exactly `length` bytes holding the first `words` section
// words, `dashes` lines "--x" and filler that matches nothing.
std::string uiux_text(std::size_t words, std::size_t dashes, std::size_t length, const std::string& dash = "--x\n") {
  // `words` indexes this list without a bounds check, so it must not exceed seven.
  static const std::vector<std::string> kWords = {"color",     "typography",    "spacing", "icon",
                                                  "component", "accessibility", "dark"};
  std::string text;
  for (std::size_t i = 0; i < words; ++i) text += kWords[i] + "\n";
  for (std::size_t i = 0; i < dashes; ++i) text += dash;
  // Filler can only lengthen the text, so `length` is exact only when the words and dash lines fit
  // within it. All seven words take 59 bytes with their newlines, and fifty default dash lines add
  // 200, well below the 2001 asked for in that case.
  if (text.size() < length) text += std::string(length - text.size(), 'z');
  return text;
}

TEST_F(GateContractChecks, DesignSystemCompletenessScoresWordsCustomPropertiesAndLength) {
  struct Case {
    std::string text;
    std::string status;
    std::uint32_t score;
  };
  // Each section word is worth 10. Ten `--` add 10 and twenty add 15; more than 500 bytes add 5
  // and more than 2000 add 10. The cases sit on both sides of these steps: 500 bytes earn nothing
  // and 501 earn 5. Hyphen pairs are counted without overlap, so five lines of `----` hold ten
  // pairs and lift 50 to 60, while nine lines of `---` hold nine and stay at 50.
  const std::vector<Case> cases = {
      {uiux_text(7, 25, 1500), "passed", 90},              // 70 + 15 + 5
      {uiux_text(7, 9, 500), "warning", 70},               // below every bonus
      {uiux_text(7, 10, 501), "passed", 85},               // 70 + 10 + 5
      {uiux_text(7, 19, 2000), "passed", 85},              // 70 + 10 + 5
      {uiux_text(7, 20, 2001), "passed", 95},              // 70 + 15 + 10
      {uiux_text(7, 49, 2000), "passed", 90},              // 70 + 15 + 5
      {uiux_text(7, 50, 2001), "passed", 100},             // capped at 100
      {uiux_text(5, 0, 100), "warning", 50},
      {uiux_text(4, 0, 100), "failed", 40},
      {uiux_text(5, 5, 100, "----\n"), "warning", 60},     // four hyphens count twice
      {uiux_text(5, 10, 100, "---\n"), "warning", 60},     // three hyphens count once
      {uiux_text(5, 9, 100, "---\n"), "warning", 50},
      {"COLOR Typography\n", "failed", 20},                // lower-cased first
  };
  for (const auto& c : cases) {
    write("output/shop-uiux.md", c.text);
    const auto check = design("Design system completeness");
    // Only the first 120 bytes are printed, since the filler can make a text about 2000 bytes
    // long.
    EXPECT_EQ(check_status_name(check.status), c.status) << c.text.substr(0, 120);
    EXPECT_EQ(check.score, c.score) << c.text.substr(0, 120);
    EXPECT_EQ(check.details, "UIUX document completeness: " + std::to_string(c.score) + "/100");
  }
  write("output/shop-uiux.md", "");
  expect_fields(design("Design system completeness"), "failed", 0, "UIUX document completeness: 0/100");
}

// With no API table and an empty requirement there is no source for endpoints. Only the contract
// row warns about that; the rows that judge endpoints pass because they have nothing to count, so
// a pass there does not prove that a contract exists.
TEST_F(GateContractChecks, NoContractAtAll) {
  architecture("# Architecture\nA static page.\n");
  const auto checks = design_contract_checks(inputs());
  expect_fields(find(checks, "OpenAPI contract"), "warning", 50,
                "No API contract derived — architecture may lack an API table");
  expect_fields(find(checks, "Input validation coverage"), "passed", 100, "No mutation endpoints");
  expect_fields(find(checks, "Auth coverage"), "passed", 100, "No protected mutation endpoints in contract");
  expect_fields(find(checks, "Pagination strategy"), "passed", 100, "No list endpoints");
  expect_fields(find(checks, "Frontend↔contract conformance"), "passed", 100, "All frontend calls match the contract");
}

// No architecture is written, so the endpoints can come only from the requirement. Their number is
// left open, and the test asks just that it is not zero.
TEST_F(GateContractChecks, RequirementAloneYieldsAContract) {
  requirement = "Build an online shop where users place orders for products";
  const auto check = design("OpenAPI contract");
  EXPECT_EQ(check_status_name(check.status), "passed");
  EXPECT_EQ(check.score, 100u);
  EXPECT_TRUE(check.details.ends_with(" endpoints in contract")) << check.details;
  // `rfind` with position 0 matches only at the very start, so "10 endpoints in contract" is still
  // accepted although it contains "0 endpoints".
  EXPECT_NE(check.details.rfind("0 endpoints", 0), 0u);
}

// An architecture API table; each row is "| METHOD | path | request | auth |".
std::string api_table(const std::vector<std::string>& rows) {
  // The header always has an Auth column, and rows are appended as given, so each must supply all
  // four cells. A test for a table without that column has to write its own text.
  std::string text = "# Architecture\n\n## API\n\n| Method | Path | Request | Auth |\n|---|---|---|---|\n";
  for (const auto& row : rows) text += row + "\n";
  return text;
}

TEST_F(GateContractChecks, InputValidationCoverage) {
  struct Case {
    std::vector<std::string> rows;
    std::string status;
    std::uint32_t score;
    std::string details;
  };
  // POST, PUT and PATCH are counted, GET and DELETE are not. The score is a percentage cut to a
  // whole number: two of three gives 66. Status does not follow from the score alone, since 0/1 is
  // a warning and 0/3 a failure though both score 0.
  const std::vector<Case> cases = {
      {{"| POST | /api/orders |  | Bearer |"}, "warning", 0, "0/1 mutation endpoints have request schemas"},
      {{"| POST | /api/a |  | Bearer |", "| PUT | /api/b |  | Bearer |", "| PATCH | /api/c |  | Bearer |"},
       "failed", 0, "0/3 mutation endpoints have request schemas"},
      {{"| POST | /api/a | {\"x\":\"text\"} | Bearer |", "| PUT | /api/b |  | Bearer |",
        "| PATCH | /api/c | {\"y\":\"text\"} | Bearer |"},
       "warning", 66, "2/3 mutation endpoints have request schemas"},
      {{"| POST | /api/a | {\"x\":\"text\"} | Bearer |", "| DELETE | /api/b/:id |  | Bearer |",
        "| GET | /api/c |  | Bearer |"},
       "passed", 100, "1/1 mutation endpoints have request schemas"},
      {{"| DELETE | /api/b/:id |  | Bearer |"}, "passed", 100, "No mutation endpoints"},
  };
  for (const auto& c : cases) {
    architecture(api_table(c.rows));
    expect_fields(design("Input validation coverage"), c.status, c.score, c.details);
  }
}

TEST_F(GateContractChecks, AuthCoverage) {
  struct Case {
    std::vector<std::string> rows;
    std::string status;
    std::uint32_t score;
    std::string details;
  };
  // Unlike input validation, DELETE counts here, while GET, login, webhook and health routes are
  // left out, the last whatever its case. In the first case login drops out, leaving four routes
  // of which three have auth, hence 75. In the third, the Bearer on the GET route shows that the
  // table does use auth, so the five open routes count as missing instead of as a choice to
  // confirm; the details name only four of them.
  const std::vector<Case> cases = {
      {{"| POST | /api/a | x | Bearer |", "| PUT | /api/b/:id | x | Bearer |", "| DELETE | /api/c/:id | x | Bearer |",
        "| PATCH | /api/d/:id | x |  |", "| POST | /api/auth/login | x |  |"},
       "warning", 75, "1/4 protected endpoints missing auth: patch /api/d/:id"},
      {{"| POST | /api/a | x | Bearer |", "| PUT | /api/b/:id | x | Bearer |", "| DELETE | /api/c/:id | x |  |",
        "| PATCH | /api/d/:id | x |  |"},
       "failed", 50, "2/4 protected endpoints missing auth: delete /api/c/:id, patch /api/d/:id"},
      {{"| GET | /api/me | | Bearer |", "| POST | /api/a | x |  |", "| POST | /api/b | x |  |",
        "| POST | /api/c | x |  |", "| POST | /api/d | x |  |", "| POST | /api/e | x |  |"},
       "failed", 0, "5/5 protected endpoints missing auth: post /api/a, post /api/b, post /api/c, post /api/d"},
      // The table has its Auth column: every route left open is a choice to confirm, not a column to add.
      {{"| POST | /api/a | x |  |", "| DELETE | /api/b/:id | x | none |"}, "warning", 70,
       "2 state-changing endpoint(s) and the architecture table's auth column marks every one of them open — "
       "confirm they are meant to be public, or name the scheme (Bearer/Session/…) for those that need it"},
      {{"| POST | /api/a | x | Session |", "| DELETE | /api/b/:id | x | Bearer |"}, "passed", 100,
       "2 protected endpoint(s) all declare auth"},
      {{"| POST | /api/auth/login | x |  |", "| POST | /api/webhooks/stripe | x |  |", "| GET | /api/a | | |",
        "| POST | /api/Health | x |  |"},
       "passed", 100, "No protected mutation endpoints in contract"},
  };
  for (const auto& c : cases) {
    architecture(api_table(c.rows));
    expect_fields(design("Auth coverage"), c.status, c.score, c.details);
  }

  // Only a table without the column is asked for one.
  architecture("# Architecture\n\n## API\n\n| Method | Path | Request |\n|---|---|---|\n| POST | /api/a | x |\n"
               "| DELETE | /api/b/:id | x |\n");
  // Status and score equal those of the table whose Auth column leaves every route open, so only
  // the detail text tells the two situations apart.
  expect_fields(design("Auth coverage"), "warning", 70,
                "2 state-changing endpoint(s) but the architecture table declares no auth scheme — add an `Auth` "
                "column (Bearer/Session/…) so coverage can be verified");
}

TEST_F(GateContractChecks, PaginationStrategy) {
  const std::string lists = api_table({"| GET | /api/users/{id} | | |", "| GET | /api/orders | | |",
                                       "| GET | /api/orders/:id | | |", "| POST | /api/orders | x | |"});
  struct Case {
    std::string prose;
    std::string status;
    std::uint32_t score;
    std::string details;
  };
  // `limit` counts only together with `offset`, in any case and as whole words: "limits" with
  // "offsets" fails, and so does `limit` beside `page`. The wide space U+3000 is accepted between
  // "Cursor" and "based", and a Chinese sentence about paging is recognised too.
  const std::vector<Case> cases = {
      {"Fetch with ?page=1&limit=20 everywhere.\n", "warning", 60, "2 list endpoints — no pagination strategy"},
      {"Lists take a LIMIT and an offset.\n", "passed", 100, "Pagination documented for 2 list endpoints"},
      {"Cursor\u3000based paging.\n", "passed", 100, "Pagination documented for 2 list endpoints"},
      {"列表接口统一分页。\n", "passed", 100, "Pagination documented for 2 list endpoints"},
      {"## Pagination\n", "passed", 100, "Pagination documented for 2 list endpoints"},
      {"limits apply; offsets too.\n", "warning", 60, "2 list endpoints — no pagination strategy"},
  };
  for (const auto& c : cases) {
    // The blank line ends the Markdown table, so the prose is not read as another row and the
    // endpoint count stays at two in each case.
    architecture(lists + "\n" + c.prose);
    expect_fields(design("Pagination strategy"), c.status, c.score, c.details);
  }
}

TEST_F(GateContractChecks, ErrorHandlingConvention) {
  struct Case {
    std::string text;
    std::string status;
  };
  // Three things must occur together: "error", "response" and a status code. Each warning case
  // drops exactly one of them, so loosening any single condition makes one case fail.
  const std::vector<Case> cases = {
      {"## Errors\nError responses: 400, 404, 500.\n", "passed"},
      {"ERROR RESPONSE codes: 404\n", "passed"},
      {"Error 500 means the server failed.\n", "warning"},      // no "response"
      {"Error response bodies carry a code.\n", "warning"},     // no status code
      {"Response 400 when invalid.\n", "warning"},              // no "error"
  };
  for (const auto& c : cases) {
    architecture(c.text);
    const auto check = design("Error handling convention");
    EXPECT_EQ(check_status_name(check.status), c.status) << c.text;
    EXPECT_EQ(check.details, c.status == "passed" ? "Error code table found"
                                                  : "No HTTP error convention — add 400/404/500 response table");
  }
}

TEST_F(GateContractChecks, FrontendCallsAgainstTheContract) {
  architecture(api_table({"| GET | /api/users | | |", "| POST | /api/users | x | |"}));
  // The first call matches the contract and the other four do not. A `fetch` without options is a
  // GET, so it is the GET row that covers `/api/users`.
  write("src/api.ts",
        "export async function load() {\n"
        "  await fetch('/api/users');\n"
        "  await fetch('/api/orders');\n"
        "  await fetch('/api/carts');\n"
        "  await fetch('/api/invoices');\n"
        "  await fetch('/api/refunds');\n"
        "}\n");
  const auto check = design("Frontend↔contract conformance");
  EXPECT_EQ(check_status_name(check.status), "warning");
  // The adopted-repository test expects the same 60 for a single violation, so this score marks
  // that violations exist and does not reflect how many.
  EXPECT_EQ(check.score, 60u);
  ASSERT_TRUE(check.details.starts_with("4 violation(s): ")) << check.details;
  EXPECT_NE(check.details.find("/api/orders"), std::string::npos) << check.details;
  // Depends on the messages following the order of the calls: `/api/refunds` is the fourth
  // violation. Moving its line up in the source text above would break this expectation.
  EXPECT_EQ(check.details.find("/api/refunds"), std::string::npos) << "only the first three messages";
}

TEST_F(GateContractChecks, PrdRoutesAgainstTheContract) {
  architecture(api_table({"| GET | /api/users | | |"}));
  // PRD routes are written without the `/api` prefix, and `/users` still counts as covered by
  // `/api/users`. That leaves `/invoices` and `/reports` as the two uncovered routes.
  write("output/shop-prd.md", "# PRD\n\n/users  User list\n/invoices  Invoices\n/reports  Reports\n");
  expect_fields(design("PRD routes↔contract coverage"), "warning", 70, "2 uncovered route(s)");
  write("output/shop-prd.md", "# PRD\n\n/users  User list\n");
  expect_fields(design("PRD routes↔contract coverage"), "passed", 100, "PRD routes covered by contract");
}

// An adopted repository is judged against the routes its backend serves,
// stored by the adoption, never against endpoints guessed from the
// requirement.
TEST_F(GateContractChecks, AnAdoptedRepositoryIsJudgedAgainstItsServedRoutes) {
  // Stays in place to the end of the test. Its presence is what makes the last step, where the
  // contract is gone, still count as an adopted repository, so the requirement is not used to fill
  // the gap.
  write(".tolvar/adopt.json", "{}");
  // Four operations, of which the PUT and the PATCH change state. Those two are the "2" in the
  // auth and input validation details below.
  write(".tolvar/contracts/openapi.json", R"({"openapi": "3.1.0", "paths": {
    "/api/health": {"get": {"operationId": "getApiHealth"}},
    "/api/orders/{id}": {"get": {"operationId": "getApiOrdersId"}},
    "/api/cart/{itemId}": {"put": {"operationId": "putApiCartItemId"}},
    "/api/users/{id}": {"patch": {"operationId": "patchApiUsersId"}}}})");
  // Covers both ways a call can fill a path parameter: the literal `/api/orders/1` and the
  // template `${id}` must each match an `{id}` route. Only the wishlist call has no counterpart.
  write("web/src/api.js",
        "export const order = () => fetch('/api/orders/1');\n"
        "export const wish = () => fetch('/api/wishlist', { method: 'POST' });\n"
        "export const rename = (id) => fetch(`/api/users/${id}`, { method: 'PATCH' });\n");
  requirement = "an online shop with users, products and orders";  // would imply CRUD for each
  const auto checks = design_contract_checks(inputs());
  expect_fields(find(checks, "OpenAPI contract"), "passed", 100,
                "4 endpoints in the adopted contract (the routes the backend serves)");
  // The real routes conform; the call the server lacks is the one finding.
  expect_fields(find(checks, "Frontend↔contract conformance"), "warning", 60,
                "1 violation(s): POST /api/wishlist \u2014 not declared in openapi contract");
  // No auth is known on the served routes: not a pass.
  expect_fields(find(checks, "Auth coverage"), "warning", 70,
                "2 state-changing route(s) served and none is known to require auth — the adopted contract records "
                "no auth scheme, so coverage is not confirmed");
  // An unknown schema is reported as n/a, not as 0/2 covered. Score 0 here does not mean a
  // failure, so the status has to be read with it.
  expect_fields(find(checks, "Input validation coverage"), "n/a", 0,
                "2 mutation route(s) served; the adopted contract does not know their request schemas");

  // Without the stored contract an adopted repository still gets no guessed endpoints.
  fs::remove(dir.path() / ".tolvar/contracts/openapi.json");
  // The requirement still names users, products and orders, so this warning would turn into a pass
  // if the check fell back to guessing endpoints.
  expect_fields(design("OpenAPI contract"), "warning", 50,
                "No API contract: the adopted repository's backend serves no route the scan could read");
}

TEST_F(GateContractChecks, SecretsDocsOnlyProject) {
  write("output/shop-prd.md", "# PRD\n");
  write("README.md", kLeakingSource);  // documentation is not scanned
  expect_fields(*compliance("No leaked secrets"), "passed", 100, "No source files to scan (docs-only stage)");
}

TEST_F(GateContractChecks, SecretsLeakListIsSortedAndCapped) {
  // The files are created out of order, so a sorted list cannot come from creation order. All six
  // are counted but only five are named, which drops `src/f.ts`.
  for (const char* name : {"src/f.ts", "src/b.ts", "src/a.ts", "src/e.py", "src/d.go", "src/c.rs"})
    write(name, kLeakingSource);
  write("src/clean.ts", "export const x = 1;\n");
  write("node_modules/pkg/index.js", kLeakingSource);  // never entered
  write(".hidden/a.ts", kLeakingSource);
  // The count of 6 also proves the exclusions: entering `node_modules` or `.hidden` would raise it
  // even where the capped list hid the extra path.
  expect_fields(*compliance("No leaked secrets"), "failed", 0,
                "6 file(s) leak secrets: src/a.ts, src/b.ts, src/c.rs, src/d.go, src/e.py");
}

TEST_F(GateContractChecks, SecretsWalkStopsEightLevelsDown) {
  std::string eight = "src";
  // `src` is level one, so the loop appends `d2` to `d8` and ends at the eighth directory. A file
  // directly in it is still read; one in `d9` below it is not.
  for (int level = 2; level <= 8; ++level) eight += "/d" + std::to_string(level);
  write(eight + "/deep.ts", kLeakingSource);
  write(eight + "/d9/deeper.ts", kLeakingSource);
  expect_fields(*compliance("No leaked secrets"), "failed", 0, "1 file(s) leak secrets: " + eight + "/deep.ts");
}

TEST_F(GateContractChecks, SecretsScanConfigFilesAndSkipsWhatCannotBeRead) {
  write("src/app.ts", "export const x = 1;\n");
  // The invalid bytes come before a line that would be reported, so the file's absence from the
  // leak list shows that it was passed over whole.
  write("src/bad.ts", std::string("const s = '\xff\xfe';\n") + kLeakingSource);  // not UTF-8: not counted
  // A leading dot hides a directory from the scan but not this file, which is read as
  // configuration.
  write("deploy/.env.production", std::string("APS_VNK=Md8Pu9Yw1No8Zt5Mn8Hs1Hg2\n"));
  write("outside/leak.ts", kLeakingSource);
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "linked");
  fs::create_symlink(dir.path() / "outside/leak.ts", dir.path() / "src/link.ts");
  // The links have to be made first and their target removed afterwards. Both then dangle, and the
  // scan must get past them without an error. The removal also takes away `outside/leak.ts`, which
  // would otherwise be reported under its own path.
  fs::remove_all(dir.path() / "outside");
  auto check = *compliance("No leaked secrets");
  EXPECT_EQ(check_status_name(check.status), "failed");
  EXPECT_EQ(check.details, "1 file(s) leak secrets: deploy/.env.production");
  fs::remove(dir.path() / "deploy/.env.production");
  // Only `src/app.ts` is counted. The undecodable file and the dead links are not part of the
  // number, although they are still on disk.
  expect_fields(*compliance("No leaked secrets"), "passed", 100, "1 source file(s) scanned — clean");
}

TEST_F(GateContractChecks, SecurityScanRowOnlyWhenTheRecordParses) {
  // Reads the record again at each call, so the test can rewrite the file and ask once more.
  const auto row = [&] { return compliance("Pre-PR security scan"); };
  EXPECT_FALSE(row()) << "no record";
  write(".tolvar/audit/security-scan.json", "not json");
  EXPECT_FALSE(row()) << "unreadable record";
  write(".tolvar/audit/security-scan.json", "{\"timestamp\":\"t\"}");
  EXPECT_FALSE(row()) << "no results";

  // Builds JSON by joining strings without escaping, so tool and status must not contain quotes or
  // backslashes.
  const auto result = [](const std::string& tool, const std::string& status, int findings) {
    return "{\"tool\":\"" + tool + "\",\"category\":\"c\",\"status\":\"" + status +
           "\",\"findings\":" + std::to_string(findings) + ",\"detail\":\"d\"}";
  };
  const auto record = [&](const std::vector<std::string>& results) {
    std::string text = "{\"timestamp\":\"2026-01-01T00:00:00Z\",\"results\":[";
    for (std::size_t i = 0; i < results.size(); ++i) text += (i ? "," : "") + results[i];
    return text + "]}";
  };
  struct Case {
    std::vector<std::string> results;
    std::string status;
    std::uint32_t score;
    std::string details;
  };
  // Only scanners that finished count as having run. An error is not a run, so skipped plus error
  // gives the "no scanners available" text. Tools that did not run are named in the order of the
  // record. An empty `results` list still yields a row with 70, unlike the record above that has
  // no `results` key and yields none.
  const std::vector<Case> cases = {
      {{result("gitleaks", "findings", 2), result("npm-audit", "skipped", 0), result("cargo-audit", "skipped", 0),
        result("pip-audit", "skipped", 0)},
       "warning", 60,
       "security scan: 2 finding(s) across 1 scanner(s) (3 skipped); not checked: npm-audit, cargo-audit, pip-audit"},
      {{result("tolvar-sast", "clean", 0), result("gitleaks", "skipped", 0)}, "passed", 100,
       "security scan: 1 scanner(s) ran, no findings (1 skipped); not checked: gitleaks"},
      {{result("gitleaks", "skipped", 0), result("npm-audit", "error", 0)}, "warning", 70,
       "security scan: no scanners available (all skipped)"},
      {{}, "warning", 70, "security scan: no scanners available (all skipped)"},
  };
  write(".tolvar/audit/security-scan.json",
        "{\"timestamp\":\"t\",\"scanner\":\"v2\",\"results\":[{\"tool\":\"gitleaks\",\"category\":\"secrets\","
        "\"status\":\"clean\",\"findings\":0,\"detail\":\"ok\",\"elapsed_ms\":12}]}");
  ASSERT_TRUE(row()) << "keys the record does not know are passed over";
  for (const auto& c : cases) {
    write(".tolvar/audit/security-scan.json", record(c.results));
    const auto check = row();
    // Must stop the test when the row is missing, because the lines below dereference the
    // optional.
    ASSERT_TRUE(check) << record(c.results);
    expect_fields(*check, c.status, c.score, c.details);
    EXPECT_EQ(check->category, "compliance");
    EXPECT_EQ(check->weight, 1.5F);
  }
}

// A secret in the recorded scan fails the row, whichever scanner found it:
// gitleaks, or our own baseline pass (its findings file names the files).
TEST_F(GateContractChecks, SecurityScanRowFailsOnARecordedSecret) {
  const auto record = [](const std::string& sast_status, int sast_findings, const std::string& gitleaks_status,
                         int gitleaks_findings) {
    return "{\"timestamp\":\"t\",\"results\":[{\"tool\":\"tolvar-sast\",\"category\":\"sast\",\"status\":\"" +
           sast_status + "\",\"findings\":" + std::to_string(sast_findings) +
           ",\"detail\":\"d\"},{\"tool\":\"gitleaks\",\"category\":\"secrets\",\"status\":\"" + gitleaks_status +
           "\",\"findings\":" + std::to_string(gitleaks_findings) + ",\"detail\":\"d\"}]}";
  };
  write(".tolvar/audit/sast-findings.json",
        R"([{"file":"src/config.js","clause":"QK-SEC-003","severity":"high","message":"Tolvar: hardcoded secret"},)"
        R"({"file":"src/db.js","clause":"QK-SEC-011","severity":"high","message":"Tolvar: potential SQL injection"}])");
  // The recorded count covers both findings, but only the one with clause QK-SEC-003 makes the row
  // fail, so `src/db.js` is not named in the details.
  write(".tolvar/audit/security-scan.json", record("findings", 2, "skipped", 0));
  expect_fields(*compliance("Pre-PR security scan"), "failed", 0,
                "hard-coded secret(s) in `src/config.js`; security scan: 2 finding(s) across 1 scanner(s) (1 skipped); "
                "not checked: gitleaks — remove it, rotate it, then re-run `tolvar report --review`");

  write(".tolvar/audit/security-scan.json", record("clean", 0, "findings", 3));
  expect_fields(*compliance("Pre-PR security scan"), "failed", 0,
                "gitleaks: 3 finding(s); security scan: 3 finding(s) across 2 scanner(s) (0 skipped) — remove it, "
                "rotate it, then re-run `tolvar report --review`");

  // Baseline findings without the secret clause stay a warning.
  write(".tolvar/audit/sast-findings.json",
        R"([{"file":"src/db.js","clause":"QK-SEC-011","severity":"high","message":"Tolvar: potential SQL injection"}])");
  write(".tolvar/audit/security-scan.json", record("findings", 1, "clean", 0));
  EXPECT_EQ(compliance("Pre-PR security scan")->status, CheckStatus::Warning);
}

// A missing-auth-guard finding of our own scan is set aside where the
// project ruled authentication out (the gate's scope names the clause):
// alone, the scan counts as clean and says what it set aside; beside another
// finding, the row stays a warning. Without the scope it is a finding.
TEST_F(GateContractChecks, SecurityScanSetsAsideTheClausesTheProjectRulesOut) {
  // The raw string needs its own `json` delimiter because the message contains `)"`, which would
  // end a plain `R"(` literal early.
  const std::string guard =
      R"json({"file":"src/app.ts","clause":"QK-ARCH-026","severity":"high","message":"Tolvar: sensitive API route missing auth guard (QK-ARCH-026)"})json";
  const std::string injection =
      R"({"file":"src/db.ts","clause":"QK-SEC-011","severity":"high","message":"Tolvar: potential SQL injection"})";
  const auto record = [](int findings) {
    return "{\"timestamp\":\"t\",\"results\":[{\"tool\":\"tolvar-sast\",\"category\":\"sast\",\"status\":\"findings\","
           "\"findings\":" + std::to_string(findings) + ",\"detail\":\"d\"},{\"tool\":\"npm-audit\",\"category\":\"deps\","
           "\"status\":\"clean\",\"findings\":0,\"detail\":\"d\"}]}";
  };
  // Both variants read the same files and differ only in the gate inputs, so any difference in the
  // row comes from the set-aside clause.
  const auto row = [&](bool set_aside) {
    GateInputs in = inputs();
    if (set_aside) in.set_aside_clauses = {{"QK-ARCH-026", "gate_detail.scan_no_auth"}};
    return find(compliance_checks(in), "Pre-PR security scan");
  };
  const std::string note = "; set aside: 1 finding(s) of QK-ARCH-026 — the architecture declares no authentication on purpose";
  write(".tolvar/audit/sast-findings.json", "[" + guard + "]");
  // The number passed to `record` has to match the entries in the findings file. One recorded
  // finding less one set aside leaves none, which is why the row can pass although the scan's own
  // status says "findings".
  write(".tolvar/audit/security-scan.json", record(1));
  expect_fields(row(true), "passed", 100, "security scan: 2 scanner(s) ran, no findings (0 skipped)" + note);
  expect_fields(row(false), "warning", 60, "security scan: 1 finding(s) across 2 scanner(s) (0 skipped)");
  write(".tolvar/audit/sast-findings.json", "[" + guard + "," + injection + "]");
  write(".tolvar/audit/security-scan.json", record(2));
  // Two recorded findings less the one set aside leaves one. The note is still appended, so the
  // reader sees what was left out of the count.
  expect_fields(row(true), "warning", 60, "security scan: 1 finding(s) across 2 scanner(s) (0 skipped)" + note);
}

}  // namespace
}  // namespace tolvar::agent::quality
