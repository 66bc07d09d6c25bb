// The review report: each claim's branches from the run's own files, the
// rendered checklist, the written file and the proof-pack listing.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "agent/proof/runtime_proof_record.hpp"
#include "agent/quality/quality_gate.hpp"
#include "agent/state/run_context.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/verify/review_report.hpp"
#include "agent/verify/security_scan.hpp"
#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/records/security_scan.hpp"
#include "support/scoped_lang.hpp"
#include "verify/git_repo_fixture.hpp"

namespace tolvar::agent::verify {
namespace {

using quality::VerifyOutcome;
using quality::append_verify_record;
namespace fs = std::filesystem;
using records::ScanResult;
using records::ScanStatus;

constexpr std::string_view kNoGit =
    "Could not produce a git diff (not a repo, or no prior commit) — CI-weakening could not be checked "
    "automatically; review test changes by hand.";

enum Claim { Ci, Api, Acceptance, Coverage, Verify, Gate, Security, Runtime, Rollback };

class ReviewReportTest : public test_support::GitProject {
 protected:
  // The report is written in the reader's language; these cases read English.
  test_support::ScopedLang lang_{i18n::Lang::En};

  ReviewReport build(std::string_view slug = "todo-app") { return build_review_report(root(), slug); }
  ReviewClaim claim(Claim which, std::string_view slug = "todo-app") { return build(slug).claims.at(which); }

  void architecture(const std::vector<std::string>& rows, std::string_view slug = "todo-app") {
    std::string text = "# Architecture\n\n## API\n\n| Method | Path | Description |\n|---|---|---|\n";
    for (const auto& row : rows) text += row + "\n";
    write(fmt::format("output/{}-architecture.md", slug), text);
  }

  void quality_gate(bool passed, std::int32_t score, const std::vector<std::pair<std::string, std::string>>& checks) {
    quality::QualityReport report;
    report.passed = passed;
    report.total_score = score;
    for (const auto& [name, status] : checks)
      report.checks.push_back(quality::QualityCheck{name, "quality", "d", quality::parse_check_status(status).value(), 50, 1.0F, "x"});
    write("output/todo-app-quality-gate.json", json::write_pretty(report));
  }

  void security_scan(std::vector<ScanResult> results) {
    records::write_security_scan(root(), records::SecurityScan{"2026-01-01T00:00:00Z", std::move(results)});
  }
};

ScanResult result(std::string tool, std::string category, ScanStatus status, std::uint32_t findings = 0) {
  return ScanResult{std::move(tool), std::move(category), status, findings, "d"};
}

TEST_F(ReviewReportTest, BareWorkspaceDegradesToContextLines) {
  const ReviewReport report = build();
  EXPECT_EQ(report.title, "todo-app");
  std::vector<std::string> titles;
  std::vector<ClaimStatus> statuses;
  for (const ReviewClaim& c : report.claims) {
    titles.push_back(c.title);
    statuses.push_back(c.status);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"CI integrity", "API contract", "Acceptance", "Requirement coverage",
                                              "Build & test verification", "Quality gate", "Security scan",
                                              "Runtime evidence", "Rollback"}));
  // Nothing to check is never a verified claim.
  using S = ClaimStatus;
  EXPECT_EQ(statuses, (std::vector<S>{S::NotChecked, S::NotChecked, S::NotChecked, S::NotChecked, S::NotChecked,
                                      S::NotChecked, S::NotChecked, S::NotChecked, S::Context}));
  EXPECT_EQ(report.claims[Ci].detail, kNoGit);
  EXPECT_EQ(report.claims[Api].detail, "No architecture doc to derive a contract from (docs-only stage).");
  EXPECT_EQ(report.claims[Acceptance].detail,
            "Not checked — no planned endpoint: `output/todo-app-architecture.md` holds no API table to check the "
            "implementation against.");
  EXPECT_EQ(report.claims[Coverage].detail,
            "Not checked — no functional requirement (FR-NNN) in `output/todo-app-prd.md` to trace to the plan or a "
            "task.");
  EXPECT_EQ(report.claims[Verify].detail, "Not checked — no build/test verification recorded (run `tolvar verify`).");
  EXPECT_EQ(report.claims[Gate].detail, "No quality gate report yet (runs at the `quality` phase).");
  EXPECT_EQ(report.claims[Security].detail, "No security scan recorded yet (runs at the `delivery` phase).");
  EXPECT_EQ(report.claims[Runtime].detail, "No runtime proof recorded (`tolvar verify --runtime` not run).");
  EXPECT_EQ(report.claims[Rollback].detail,
            "To revert: `git revert <merge-commit>` (or reset the feature branch). The full evidence bundle is in "
            "`release/proof-pack-todo-app-*.zip` for post-merge audit.");
  EXPECT_FALSE(is_blocking(report));
  // Nothing checked is no case for review: the headline says so.
  EXPECT_NE(reviewer_checklist(report).find("\n> No blocking issue found, but 8 claim(s) were not checked — not ready "
                                            "for human review until they are.\n"),
            std::string::npos);
  EXPECT_EQ(reviewer_checklist(report).find("ready for human review.\n"), std::string::npos);
}

TEST_F(ReviewReportTest, ReportIsWrittenInTheReadersLanguage) {
  {
    const test_support::ScopedLang cn{i18n::Lang::ZhCn};
    const std::string text = reviewer_checklist(build());
    EXPECT_TRUE(text.starts_with("# 评审报告 — todo-app\n\n> 自动检查没有发现阻塞问题，但有 8 项未检查 — 检查之前还不能交给人工评审。\n\n")) << text;
    EXPECT_NE(text.find("## 评审清单\n\n- [i] **CI 完整性** — 无法生成 git diff"), std::string::npos) << text;
    EXPECT_NE(text.find("- [i] **构建与测试验证** — 未检查 — 没有构建/测试验证记录（请运行 `tolvar verify`）。\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("- [i] **回滚** — 如需撤销：`git revert <merge-commit>`（或重置功能分支）。完整证据包在 "
                        "`release/proof-pack-todo-app-*.zip`，供合并后审计。\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("## 图例\n\n- `[x]` 已验证"), std::string::npos) << text;
  }
  const test_support::ScopedLang tw{i18n::Lang::ZhTw};
  const std::string lines = review_claim_lines(build());
  EXPECT_NE(lines.find("  [--] 品質門 — 還沒有品質門報告（在 `quality` 階段產生）。\n"), std::string::npos) << lines;
  for (std::string_view simplified : {"这", "个", "们", "为", "发", "质", "门", "检", "运", "据", "实"})
    EXPECT_EQ(lines.find(simplified), std::string::npos) << simplified << " in " << lines;
}

TEST_F(ReviewReportTest, ApiContractAgainstTheFrontendCalls) {
  architecture({"| GET | /api/todos | List |", "| POST | /api/todos | Create |", "| GET | /api/todos/:id | One |",
                "| PUT | /api/todos/:id | Update |", "| DELETE | /api/todos/:id | Remove |"});
  // No frontend calls the API (a service with no page): the comparison does
  // not apply, so it is neither verified nor left unchecked.
  ReviewClaim api = claim(Api);
  EXPECT_EQ(api.status, ClaimStatus::Context);
  EXPECT_EQ(api.detail,
            "Not applicable — no frontend calls the API, so there is nothing to compare with the 5 endpoint(s) in "
            "`output/todo-app-architecture.md`.");

  write("src/list.ts", "export const list = () => fetch('/api/todos');\n");
  api = claim(Api);
  EXPECT_EQ(api.status, ClaimStatus::Verified);
  EXPECT_EQ(api.detail,
            "All 1 extracted frontend call(s) align with the 5 endpoint(s) in `output/todo-app-architecture.md` "
            "(QK-CODE-003).");

  std::string calls;
  for (const char* resource : {"users", "orders", "carts", "items", "tags", "posts"})
    calls += fmt::format("export const load_{0} = () => fetch('/api/{0}');\n", resource);
  write("src/api.ts", calls);
  api = claim(Api);
  EXPECT_EQ(api.status, ClaimStatus::Caveat);
  EXPECT_EQ(api.detail,
            "6 frontend↔contract mismatch(es): GET /api/users — not declared in openapi contract; GET /api/orders — "
            "not declared in openapi contract; GET /api/carts — not declared in openapi contract; GET /api/items — "
            "not declared in openapi contract.");
  // The contract writes its mismatches in English; the report shows them in the reader's language.
  const test_support::ScopedLang cn{i18n::Lang::ZhCn};
  EXPECT_EQ(claim(Api).detail,
            "6 处前端↔契约不一致：GET /api/users — openapi 契约中没有声明；GET /api/orders — openapi 契约中没有声明；"
            "GET /api/carts — openapi 契约中没有声明；GET /api/items — openapi 契约中没有声明。");
}

TEST_F(ReviewReportTest, AcceptanceAndCoverageList) {
  architecture({"| GET | /api/todos | List |", "| DELETE | /api/todos/:id | Remove |"});
  write("server.js", "const app = express();\napp.get('/api/todos', h);\n");
  write("output/todo-app-prd.md", "# PRD\n\n- FR-001 list todos\n- FR-002 remove\n- FR-003 share\n");
  write("output/todo-app-execution-plan.md", "Step 1 covers FR-001.\n");
  const ReviewReport report = build();
  EXPECT_EQ(report.claims[Acceptance].status, ClaimStatus::Caveat);
  EXPECT_EQ(report.claims[Acceptance].detail,
            "1 planned endpoint(s) have NO implementation found: delete /api/todos/:id — Remove.");
  EXPECT_EQ(report.claims[Coverage].status, ClaimStatus::Caveat);
  EXPECT_EQ(report.claims[Coverage].detail, "2 PRD requirement(s) cited by no task: FR-002, FR-003.");
}

TEST_F(ReviewReportTest, QualityGateBranches) {
  struct Case {
    bool passed;
    std::int32_t score;
    std::vector<std::pair<std::string, std::string>> checks;
    ClaimStatus status;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {false, 72, {{"A", "warning"}}, ClaimStatus::Blocking,
       "Quality gate at 72/100 (BELOW threshold); failing check(s): none (sub-threshold weighted score)."},
      {false, -5, {{"A", "failed"}, {"B", "passed"}, {"C", "failed"}}, ClaimStatus::Blocking,
       "Quality gate at -5/100 (BELOW threshold); failing check(s): A, C."},
      {true, 95, {{"A", "failed"}, {"Dark mode", "failed"}}, ClaimStatus::Caveat,
       "Quality gate at 95/100 (passed with warnings); failing check(s): A, Dark mode."},
      {true, 90, {{"A", "warning"}, {"B", "passed"}}, ClaimStatus::Verified,
       "Quality gate PASSED at 90/100 across 2 checks (see `output/todo-app-quality-gate.json`)."},
  };
  for (const Case& c : cases) {
    quality_gate(c.passed, c.score, c.checks);
    const ReviewReport report = build();
    EXPECT_EQ(report.claims[Gate].status, c.status) << c.detail;
    EXPECT_EQ(report.claims[Gate].detail, c.detail);
    EXPECT_EQ(is_blocking(report), c.status == ClaimStatus::Blocking) << c.detail;
  }
  const std::string absent = "No quality gate report yet (runs at the `quality` phase).";
  write("output/todo-app-quality-gate.json", R"({"passed":true,"total_score":92})");  // the strict reader refuses it
  EXPECT_EQ(claim(Gate).detail, absent);
  EXPECT_EQ(claim(Gate).status, ClaimStatus::NotChecked);
  write("output/todo-app-quality-gate.json", " \n");
  EXPECT_EQ(claim(Gate).detail, absent);
}

TEST_F(ReviewReportTest, SecurityScanBranches) {
  const std::string none_ran =
      "No security scanners available on this machine — security scan: no scanners available (all skipped) "
      "(install gitleaks / npm-audit / cargo-audit / pip-audit to enable).";
  struct Case {
    std::vector<ScanResult> results;
    ClaimStatus status;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {{}, ClaimStatus::NotChecked, none_ran},
      {{result("gitleaks", "secrets", ScanStatus::Skipped), result("npm audit", "dependencies", ScanStatus::Error)},
       ClaimStatus::NotChecked, none_ran},
      {{result("gitleaks", "secrets", ScanStatus::Clean), result("cargo audit", "dependencies", ScanStatus::Skipped)},
       ClaimStatus::Caveat,
       "security scan: 1 scanner(s) ran, no findings (1 skipped); not checked: cargo audit (see "
       "`.tolvar/audit/security-scan.json`)."},
      // The dependency audit could not run (the registry refused it): named, and no clean bill.
      {{result("tolvar-sast", "sast", ScanStatus::Findings, 1), result("npm-audit", "dependencies", ScanStatus::Error)},
       ClaimStatus::Caveat,
       "security scan: 1 finding(s) across 1 scanner(s) (0 skipped); not checked: npm-audit (see "
       "`.tolvar/audit/security-scan.json`)."},
      {{result("gitleaks", "secrets", ScanStatus::Clean), result("npm audit", "dependencies", ScanStatus::Clean)},
       ClaimStatus::Verified,
       "security scan: 2 scanner(s) ran, no findings (0 skipped) (see `.tolvar/audit/security-scan.json`)."},
      {{result("gitleaks", "secrets", ScanStatus::Clean), result("npm audit", "dependencies", ScanStatus::Findings, 3)},
       ClaimStatus::Caveat,
       "security scan: 3 finding(s) across 2 scanner(s) (0 skipped) (see `.tolvar/audit/security-scan.json`)."},
      {{result("npm audit", "dependencies", ScanStatus::Clean), result("gitleaks", "secrets", ScanStatus::Findings, 1)},
       ClaimStatus::Blocking,
       "gitleaks: 1 finding(s) — remove it from the code and the history and rotate it; security scan: 1 finding(s) "
       "across 2 scanner(s) (0 skipped) (see `.tolvar/audit/security-scan.json`)."},
  };
  for (const Case& c : cases) {
    security_scan(c.results);
    const ReviewReport report = build();
    EXPECT_EQ(report.claims[Security].status, c.status) << c.detail;
    EXPECT_EQ(report.claims[Security].detail, c.detail);
    EXPECT_EQ(is_blocking(report), c.status == ClaimStatus::Blocking) << c.detail;
  }
  write(".tolvar/audit/security-scan.json", R"({"timestamp":"t"})");
  EXPECT_EQ(claim(Security).detail, "No security scan recorded yet (runs at the `delivery` phase).");
}

// The review renders the gate's decision on the scan: a missing-auth-guard
// finding the gate set aside (the architecture declares no authentication
// on purpose) is shown with that reason and is no caveat; a finding of
// another rule still counts; without the architecture's statement the gate
// sets nothing aside and the finding counts. The gate's own row and the
// review's claim agree in each case.
TEST_F(ReviewReportTest, SecurityScanRendersWhatTheGateSetAside) {
  const std::string table = "# Architecture\n\n## API\n\n| Method | Path | Auth | Description |\n|---|---|---|---|\n"
                            "| GET | /api/notes | none | List |\n| POST | /api/notes | none | Add |\n";
  const std::string on_purpose = "\nAuth is none on purpose: one person runs it on their own machine.\n";
  const std::string guard =
      R"({"file":"src/app.ts","clause":"QK-ARCH-026","severity":"high","message":"missing auth guard"})";
  const std::string injection = R"({"file":"src/db.ts","clause":"QK-SEC-011","severity":"high","message":"injection"})";
  const std::string set_aside =
      "; set aside: 1 finding(s) of QK-ARCH-026 — the architecture declares no authentication on purpose";
  const std::string see = " (see `.tolvar/audit/security-scan.json`).";
  const struct {
    const char* why;
    std::string architecture;
    std::vector<std::string> findings;
    ClaimStatus status;
    quality::CheckStatus gate_row;
    std::string detail;
  } cases[] = {
      {"set aside, alone", table + on_purpose, {guard}, ClaimStatus::Verified, quality::CheckStatus::Passed,
       "security scan: 2 scanner(s) ran, no findings (0 skipped)" + set_aside + see},
      {"another rule's finding beside it", table + on_purpose, {guard, injection}, ClaimStatus::Caveat,
       quality::CheckStatus::Warning, "security scan: 1 finding(s) across 2 scanner(s) (0 skipped)" + set_aside + see},
      {"no statement in the architecture", table, {guard}, ClaimStatus::Caveat, quality::CheckStatus::Warning,
       "security scan: 1 finding(s) across 2 scanner(s) (0 skipped)" + see},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    write("output/todo-app-architecture.md", c.architecture);
    std::string list;
    for (const std::string& finding : c.findings) list += (list.empty() ? "" : ",") + finding;
    write(".tolvar/audit/sast-findings.json", "[" + list + "]");
    security_scan({result("tolvar-sast", "sast", ScanStatus::Findings, static_cast<std::uint32_t>(c.findings.size())),
                   result("gitleaks", "secrets", ScanStatus::Clean)});
    const state::RunContext run{root(), "todo-app", "Build a notes API", ""};
    const auto paths = quality::evaluate_quality_gate(run, 7);
    const auto gate = quality::parse_quality_report(test_support::read_file(paths.at(0)));
    ASSERT_TRUE(gate.has_value());
    const auto row = std::find_if(gate->checks.begin(), gate->checks.end(),
                                  [](const quality::QualityCheck& check) { return check.name == "Pre-PR security scan"; });
    ASSERT_NE(row, gate->checks.end());
    EXPECT_EQ(row->status, c.gate_row) << row->details;
    const ReviewClaim security = claim(Security);
    EXPECT_EQ(security.status, c.status);
    EXPECT_EQ(security.detail, c.detail);
  }
  // Only a reason the gate gives is taken from its report: a clause it never
  // sets aside, written there, still counts.
  quality::QualityReport forged;
  forged.passed = true;
  forged.total_score = 95;
  forged.set_aside_clauses = {{"QK-SEC-011", "gate_detail.scan_no_auth"}};
  write("output/todo-app-quality-gate.json", json::write_pretty(forged));
  write(".tolvar/audit/sast-findings.json", "[" + injection + "]");
  security_scan({result("tolvar-sast", "sast", ScanStatus::Findings, 1), result("gitleaks", "secrets", ScanStatus::Clean)});
  EXPECT_EQ(claim(Security).status, ClaimStatus::Caveat);
  EXPECT_EQ(claim(Security).detail, "security scan: 1 finding(s) across 2 scanner(s) (0 skipped)" + see);
}

TEST_F(ReviewReportTest, LeakedKeyMakesTheReportBlocking) {
  security_scan({result("gitleaks", "secrets", ScanStatus::Findings, 2)});
  const ReviewReport report = build();
  EXPECT_EQ(report.claims[Security].status, ClaimStatus::Blocking);
  EXPECT_TRUE(is_blocking(report));
  EXPECT_NE(reviewer_checklist(report).find(
                "\n> Blocking issue(s) detected — resolve the failing claim(s) before merge.\n"),
            std::string::npos);
}

// A hard-coded key found by our own scan blocks the review as one found by
// gitleaks does: here no outside scanner is installed at all.
TEST_F(ReviewReportTest, SecretFoundByAnyScannerBlocks) {
  init_repo();
  write("src/config.js", "export const stripeKey = \"sk_live_51Hx9QvL2mT8rK4pZ7wN3cY6\";\n");
  write("src/app.js", "export const add = (a, b) => a + b;\n");
  commit_all("init");
  ScanLimits limits;
  limits.search_path = (root() / "no-scanners").string();
  records::write_security_scan(root(), run_security_scan(root(), limits));
  const ReviewReport report = build();
  EXPECT_EQ(report.claims[Security].status, ClaimStatus::Blocking) << report.claims[Security].detail;
  EXPECT_TRUE(report.claims[Security].detail.starts_with("hard-coded secret(s) in `src/config.js` — remove it"))
      << report.claims[Security].detail;
  EXPECT_TRUE(is_blocking(report));

  // The findings file speaks only for the scan that wrote it: a later clean
  // record is not overruled by what an older scan left there.
  security_scan({result("tolvar-sast", "sast", ScanStatus::Clean), result("gitleaks", "secrets", ScanStatus::Clean)});
  EXPECT_EQ(claim(Security).status, ClaimStatus::Verified);
}

TEST_F(ReviewReportTest, NothingToCheckIsNotChecked) {
  write("output/todo-app-architecture.md", "# Architecture\n\nA static page; it calls no API.\n");
  write("output/todo-app-prd.md", "# PRD\n\nA landing page.\n");
  write("index.html", "<h1>hi</h1>\n");
  const ReviewReport report = build();
  for (const Claim which : {Acceptance, Coverage}) {
    EXPECT_EQ(report.claims[which].status, ClaimStatus::NotChecked) << report.claims[which].detail;
    EXPECT_TRUE(report.claims[which].detail.starts_with("Not checked — ")) << report.claims[which].detail;
  }
  EXPECT_FALSE(is_blocking(report));
  EXPECT_NE(review_claim_lines(report).find("  [--] Acceptance — Not checked — no planned endpoint"),
            std::string::npos);
}

// The latest verification run is a claim of its own: a failed one blocks,
// whatever an earlier run said.
TEST_F(ReviewReportTest, LatestVerificationRunDecides) {
  const auto step = [](std::string name, std::string command, bool passed, bool skipped = false) {
    VerifyOutcome outcome;
    outcome.step = std::move(name);
    outcome.command = std::move(command);
    outcome.passed = passed;
    outcome.skipped = skipped;
    outcome.exit_code = passed ? 0 : 1;
    return outcome;
  };
  append_verify_record(root(), "verify", step("lint", "npm run lint", true), "2026-01-01T00:00:00Z");
  append_verify_record(root(), "verify", step("test", "npm test", true), "2026-01-01T00:00:00Z");
  EXPECT_EQ(claim(Verify).status, ClaimStatus::Verified);
  EXPECT_EQ(claim(Verify).detail,
            "The latest verification run (`tolvar verify`, 2026-01-01T00:00:00Z) passed: `lint`, `test` (see "
            "`.tolvar/audit/verify.jsonl`).");

  append_verify_record(root(), "verify", step("lint", "npm run lint", false), "2026-01-02T00:00:00Z");
  append_verify_record(root(), "verify", step("test", "npm test", true), "2026-01-02T00:00:00Z");
  const ReviewReport report = build();
  EXPECT_EQ(report.claims[Verify].status, ClaimStatus::Blocking);
  EXPECT_EQ(report.claims[Verify].detail,
            "The latest verification run (`tolvar verify`, 2026-01-02T00:00:00Z) FAILED: `lint` (`npm run lint`, exit "
            "1). Fix it and re-run `tolvar verify` (see `.tolvar/audit/verify.jsonl`).");
  EXPECT_TRUE(is_blocking(report));
  EXPECT_NE(review_claim_lines(report).find("  [XX] Build & test verification — The latest verification run"),
            std::string::npos);

  append_verify_record(root(), "quality", step("test", "npm test", true, true), "2026-01-03T00:00:00Z");
  EXPECT_EQ(claim(Verify).status, ClaimStatus::NotChecked);
  EXPECT_EQ(claim(Verify).detail,
            "Not checked — every step of the latest verification run (the `quality` phase, 2026-01-03T00:00:00Z) was "
            "skipped.");
}

TEST_F(ReviewReportTest, RuntimeEvidenceBranches) {
  proof::RuntimeProof proof;
  proof.timestamp = "2026-01-01T00:00:00Z";
  proof.verified = true;
  proof::write_runtime_proof(root(), proof);
  EXPECT_EQ(claim(Runtime).status, ClaimStatus::Verified);
  EXPECT_EQ(claim(Runtime).detail,
            "App booted and answered: runtime verified: (unknown) ready, 0/0 route(s) answered (route checks 0/0 OK; "
            "see `.tolvar/audit/runtime-proof.json`).");

  proof.base_url = "http://127.0.0.1:5173";
  proof.routes = {{"/", 200, 5, true}, {"/a", 500, 5, false}, {"/b", 200, 5, true}, {"/c", 0, 5, true}};
  proof::write_runtime_proof(root(), proof);
  EXPECT_EQ(claim(Runtime).detail,
            "App booted and answered: runtime verified: http://127.0.0.1:5173 ready, 3/4 route(s) answered (route "
            "checks 3/4 OK; see `.tolvar/audit/runtime-proof.json`).");

  proof.verified = false;
  proof.reason = "no dev server";
  proof::write_runtime_proof(root(), proof);
  EXPECT_EQ(claim(Runtime).status, ClaimStatus::NotChecked);
  EXPECT_EQ(claim(Runtime).detail, "Runtime not exercised: runtime not verified: no dev server.");
  {
    const test_support::ScopedLang cn{i18n::Lang::ZhCn};
    EXPECT_EQ(claim(Runtime).detail, "未实际运行：运行时未验证：no dev server。");
  }

  write(".tolvar/audit/runtime-proof.json", R"({"timestamp":"t","status":{"kind":"verified"}})");
  EXPECT_EQ(claim(Runtime).status, ClaimStatus::NotChecked);
  EXPECT_EQ(claim(Runtime).detail, "No runtime proof recorded (`tolvar verify --runtime` not run).");
}

TEST_F(ReviewReportTest, RollbackMentionsCheckpointsWhenThereAreSome) {
  write(".tolvar/checkpoints.git/HEAD", "ref: refs/heads/main\n");
  EXPECT_EQ(claim(Rollback).detail,
            "To revert: `git revert <merge-commit>` (or reset the feature branch). Tolvar checkpoints exist — "
            "`/rewind` in the terminal UI rewinds files to a pre-phase snapshot. The full evidence bundle is in "
            "`release/proof-pack-todo-app-*.zip` for post-merge audit.");
}

// Every claim from its own source at once, rendered whole.
TEST_F(ReviewReportTest, ChecklistOfAFullWorkspace) {
  init_repo();
  architecture({"| GET | /api/todos | List |", "| DELETE | /api/todos/:id | Remove |"});
  write("server.js", "const app = express();\napp.get('/api/todos', h);\n");
  write("src/App.tsx", "export const load = () => fetch('/api/todos');\nexport const who = () => fetch('/api/users');\n");
  write("src/__tests__/app.test.ts", "it('loads', () => {});\n");
  write("output/todo-app-prd.md", "# PRD\n\n- FR-001 list todos\n- FR-002 remove\n");
  write("output/todo-app-execution-plan.md", "Step 1 covers FR-001 and FR-002.\n");
  commit_all("init");
  remove("src/__tests__/app.test.ts");
  quality_gate(true, 88, {{"Dark mode support", "failed"}, {"Docs", "passed"}});
  security_scan({result("gitleaks", "secrets", ScanStatus::Clean), result("npm audit", "dependencies", ScanStatus::Findings, 2),
                 result("pip-audit", "dependencies", ScanStatus::Skipped)});
  proof::RuntimeProof proof;
  proof.timestamp = "2026-01-01T00:00:00Z";
  proof.verified = true;
  proof.base_url = "http://127.0.0.1:3000";
  proof.routes = {{"/", 200, 5, true}, {"/api/todos", 500, 5, false}};
  proof::write_runtime_proof(root(), proof);
  write(".tolvar/checkpoints.git/HEAD", "ref: refs/heads/main\n");

  EXPECT_EQ(reviewer_checklist(build()),
            "# Review report — todo-app\n"
            "\n"
            "> Blocking issue(s) detected — resolve the failing claim(s) before merge.\n"
            "\n"
            "Generated by Tolvar from the run's own evidence. Each claim cites the file or number it is derived from; "
            "nothing here is asserted without a source.\n"
            "\n"
            "## Reviewer checklist\n"
            "\n"
            "- [ ] **CI integrity** — CI may have been weakened (1 signal(s)): deleted test file "
            "`src/__tests__/app.test.ts`. Confirm these are intentional before merge.\n"
            "- [!] **API contract** — 1 frontend↔contract mismatch(es): GET /api/users — not declared in openapi "
            "contract.\n"
            "- [!] **Acceptance** — 1 planned endpoint(s) have NO implementation found: delete /api/todos/:id — "
            "Remove.\n"
            "- [x] **Requirement coverage** — Every PRD functional requirement (FR-NNN) is cited by the execution plan "
            "or a task (no orphaned requirements).\n"
            "- [i] **Build & test verification** — Not checked — no build/test verification recorded (run `tolvar "
            "verify`).\n"
            "- [!] **Quality gate** — Quality gate at 88/100 (passed with warnings); failing check(s): Dark mode "
            "support.\n"
            "- [!] **Security scan** — security scan: 2 finding(s) across 2 scanner(s) (1 skipped); not checked: "
            "pip-audit (see `.tolvar/audit/security-scan.json`).\n"
            "- [x] **Runtime evidence** — App booted and answered: runtime verified: http://127.0.0.1:3000 ready, 1/2 "
            "route(s) answered (route checks 1/2 OK; see `.tolvar/audit/runtime-proof.json`).\n"
            "- [i] **Rollback** — To revert: `git revert <merge-commit>` (or reset the feature branch). Tolvar "
            "checkpoints exist — `/rewind` in the terminal UI rewinds files to a pre-phase snapshot. The full "
            "evidence bundle is in `release/proof-pack-todo-app-*.zip` for post-merge audit.\n"
            "\n"
            "## Legend\n"
            "\n"
            "- `[x]` verified · `[!]` verified with a caveat · `[ ]` blocking, must resolve · `[i]` context, not "
            "checked or not applicable\n");
}

TEST_F(ReviewReportTest, WritesTheReportUnderTheSanitizedSlug) {
  const fs::path path = write_review_report(root(), "My App!");
  EXPECT_EQ(path, root() / "output/My_App_-review-report.md");
  const ReviewReport report = build("My App!");
  EXPECT_EQ(report.title, "My_App_");
  EXPECT_EQ(test_support::read_file(path), reviewer_checklist(report));
  EXPECT_TRUE(reviewer_checklist(report).starts_with("# Review report — My_App_\n\n"));

  write("output/My_App_-review-report.md", "an older, longer report that must not survive in part\n");
  write_review_report(root(), "My App!");
  EXPECT_EQ(test_support::read_file(path), reviewer_checklist(report));
}

TEST_F(ReviewReportTest, WriteFailsWhenOutputIsAFile) {
  write("output", "a plain file");
  EXPECT_THROW(write_review_report(root(), "todo-app"), Error);
  EXPECT_EQ(test_support::read_file(root() / "output"), "a plain file");
}

TEST_F(ReviewReportTest, FindsEveryProofPackOfAListing) {
  const fs::path release = root() / "release";
  for (const char* name : {"proof-pack-a-1.zip", "notes.zip", "proof-pack-b.ZIP", "proof-pack-c.zip.txt", ".zip",
                           "PROOF-PACK-d.zip", "proof-pack-\xff.zip", "proof-pack-e"})
    write(std::string("release/") + name, "x");
  fs::directory_iterator listing(release);
  std::set<std::string> found;
  while (const auto path = find_proof_pack(listing)) {
    EXPECT_EQ(path->parent_path(), release);
    EXPECT_TRUE(found.insert(path->filename().string()).second) << "returned twice: " << *path;
  }
  EXPECT_EQ(found, (std::set<std::string>{"proof-pack-a-1.zip", "proof-pack-b.ZIP"}));
  EXPECT_FALSE(find_proof_pack(listing));
}

}  // namespace
}  // namespace tolvar::agent::verify
