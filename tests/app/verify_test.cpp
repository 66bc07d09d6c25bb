/*
 * Pins the text of the verify report section by section, along with its exit behaviour. The tests
 * fill a temporary workspace with state, audit and output files, run the command and cut single
 * sections out of the printed text. Services that would run builds, boot a server or detect a
 * deploy target are replaced where a fixed result is needed. A failed step or an unverified
 * runtime proof raises an error after the report is written, so the output stream stays readable
 * after the throw. Later tests cover the proof file's layout and the counting of log rows.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "agent/proof/dev_server_launch.hpp"
#include "agent/state/workflow_state.hpp"
#include "app/commands/verify.hpp"
#include "core/error.hpp"
#include "core/json/codec.hpp"
#include "governance/audit_log.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// The report in English, as the tests below pin it.
std::string report(const fs::path& root, const VerifyServices& services, bool runtime = false) {
  // The language is process-wide, so this overrides what the calling test has set until the
  // function returns.
  test_support::ScopedLang en(i18n::Lang::En);
  std::ostringstream out;
  // An error from the command passes through to the caller, so this helper suits runs that are
  // expected to succeed.
  run_verify(VerifyOptions{.project_root = root, .runtime = runtime}, out, services);
  return out.str();
}

// The report of a runtime proof that is not verified: the command fails
// after the whole report, with that reason.
std::string unverified_report(const fs::path& root, const VerifyServices& services) {
  test_support::ScopedLang en(i18n::Lang::En);
  std::ostringstream out;
  try {
    run_verify(VerifyOptions{.project_root = root, .runtime = true}, out, services);
    // ADD_FAILURE records the failure without returning. FAIL could not be used here, because it
    // returns no value from a function that needs one.
    ADD_FAILURE() << "verify --runtime succeeded on a proof that is not verified";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "verify --runtime: the app is not verified (see the runtime evidence above)");
  }
  return out.str();
}

// The heading may be just a beginning: "## Verify" finds "## Verify (test / build / lint)". A
// missing heading gives an empty string, so a comparison fails with readable output instead of
// crashing.
std::string section(const std::string& text, std::string_view heading) {
  const std::size_t start = text.find(heading);
  if (start == std::string::npos) return {};
  // Searching from start + 1 skips the section's own heading. The newline found is the blank line
  // before the next heading, so the result ends with the newline of the section's last line. The
  // last section runs to the end of the text.
  const std::size_t next = text.find("\n## ", start + 1);
  return text.substr(start, next == std::string::npos ? std::string::npos : next - start);
}

TEST(WorkspaceVerify, EmptyDirectoryShowsEveryPlaceholder) {
  TempDir dir;
  const std::string r = dir.path().string();
  // The whole report is compared, so the order of the sections and the blank line before each
  // heading are pinned too.
  EXPECT_EQ(report(dir.path(), default_verify_services()),
            "workspace: " + r + "\n"
            "tolvar: 1.0.40 (spec TOLVAR_HOST_SPEC_V1)\n"
            "\n## Spec manifest\n  <no tolvar.yaml — run `tolvar init` (QK-META-001)>\n"
            "\n## Workflow state\n  <no .tolvar/workflow-state.json — run `tolvar run \"<requirement>\"`>\n"
            "\n## Verify (test / build / lint)\n  <no recognized project to verify (no package.json / Cargo.toml / …)>\n"
            "\n## Evidence chain\n  <no audit logs yet>\n"
            "\n## Quality gate\n  <no quality report yet — runs at the `quality` phase>\n"
            "\n## Proof packs\n  <no proof pack yet — runs at the `delivery` phase>\n"
            "\n## Security scan\n  <no security scan yet — runs at the `delivery` phase>\n"
            "\n## Review report\n  <no review report yet — `tolvar report --review` or the `delivery` phase>\n"
            "\n## Deploy\n  <no deploy target detected — `tolvar deploy` to check>\n");
  // Looking at an empty workspace must not create tolvar's own folder in it.
  EXPECT_FALSE(fs::exists(dir.path() / ".tolvar"));
}

TEST(WorkspaceVerify, TheReportFollowsTheInterfaceLanguage) {
  TempDir dir;
  test_support::ScopedLang tw(i18n::Lang::ZhTw);
  std::ostringstream out;
  // The command is called directly because the helper above would switch the language to English.
  run_verify(VerifyOptions{.project_root = dir.path(), .runtime = false}, out, default_verify_services());
  const std::string text = out.str();
  for (const std::string_view line :
       {"\n## 規格清單\n  <沒有 tolvar.yaml —— 請執行 `tolvar init`(QK-META-001)>\n", "\n## 工作流程狀態\n",
        "\n## 證據鏈\n  <尚無稽核日誌>\n", "\n## 品質門\n", "\n## 部署\n  <未偵測到部署目標 —— 用 `tolvar deploy` 檢查>\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  // These English words come from headings and placeholders. Finding one means a text was left
  // untranslated.
  for (const std::string_view english : {"Spec manifest", "Workflow state", "no audit logs", "Quality gate", "yet"})
    EXPECT_EQ(text.find(english), std::string::npos) << english << "\n" << text;
}

// The key=value lines are data: their keys and stored values read the same
// in every language, so a script that reads them works under any locale.
// The words a person reads on them, and the step and scan tags, follow the
// interface language.
TEST(WorkspaceVerify, TheDataLinesKeepTheirKeysAndTranslateTheirWords) {
  TempDir dir;
  const fs::path root = dir.path();
  // An empty manifest is enough: the version, level and profile expected further down do not come
  // from this file's text.
  write_file(root / "tolvar.yaml", "");
  agent::state::WorkflowState state;
  state.phase = "spec";
  state.last_transition_at = "2026-01-01T00:00:00Z";
  state.spec_version = "TOLVAR_HOST_SPEC_V1";
  agent::state::save_workflow_state(root, state);
  // One scan result for each of the four statuses, so each status word is seen in translation.
  // Tool names and details are stored data and stay as written.
  write_file(root / ".tolvar/audit/security-scan.json",
             R"({"timestamp":"t","results":[{"tool":"gitleaks","category":"secrets","status":"findings","findings":2,"detail":"2 leaks"},)"
             R"({"tool":"npm audit","category":"deps","status":"skipped","findings":0,"detail":"no npm"},)"
             R"({"tool":"semgrep","category":"sast","status":"clean","findings":0,"detail":"ok"},)"
             R"({"tool":"osv","category":"deps","status":"error","findings":0,"detail":"crashed"}]})");
  VerifyServices services = default_verify_services();
  // The three steps give one skipped, one passed and one failed line. Their duration is left at
  // its default, which the expected lines show as 0 ms.
  services.run_verification = [](const fs::path&) {
    auto step = [](std::string name, std::string command, bool skipped, bool passed) {
      VerifyStep s;
      s.step = std::move(name);
      s.command = std::move(command);
      s.skipped = skipped;
      s.passed = passed;
      s.exit_code = passed ? 0 : 1;
      return s;
    };
    return std::vector<VerifyStep>{step("install", "npm ci", true, true), step("build", "npm run build", false, true),
                                   step("lint", "npm run lint", false, false)};
  };
  // The log writer is replaced by one that does nothing, so the repeated runs below leave no
  // verify rows in the workspace.
  services.append_verify_run = [](const fs::path&, std::string_view, const std::vector<VerifyStep>&) {};
  struct Case {
    i18n::Lang lang;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {i18n::Lang::ZhCn,
       {"workflow-state: phase=spec active_gate=<无> worker=offline-templates last_transition_at=2026-01-01T00:00:00Z\n",
        "  [未检查] install — `npm ci` (0 ms)\n", "  [ok] build — `npm run build` (0 ms)\n",
        "  [失败] lint — `npm run lint` (0 ms)\n", "    [有发现] gitleaks (secrets) — 2 leaks\n",
        "    [已跳过] npm audit (deps) — no npm\n", "    [无问题] semgrep (sast) — ok\n", "    [出错] osv (deps) — crashed\n"}},
      {i18n::Lang::ZhTw,
       {"workflow-state: phase=spec active_gate=<無> worker=offline-templates last_transition_at=2026-01-01T00:00:00Z\n",
        "  [未檢查] install — `npm ci` (0 ms)\n", "  [失敗] lint — `npm run lint` (0 ms)\n",
        "    [有發現] gitleaks (secrets) — 2 leaks\n", "    [已跳過] npm audit (deps) — no npm\n",
        "    [無問題] semgrep (sast) — ok\n", "    [出錯] osv (deps) — crashed\n"}},
  };
  for (const Case& c : cases) {
    test_support::ScopedLang lang(c.lang);
    std::ostringstream out;
    // The failed lint step makes the command throw in each language. The checks after it rely on
    // the report having been written first.
    EXPECT_THROW(run_verify(VerifyOptions{.project_root = root, .runtime = false}, out, services), Error);
    const std::string text = out.str();
    EXPECT_NE(text.find("  tolvar.yaml: version=TOLVAR_HOST_SPEC_V1 level=L3 profile=standard declared_by=tolvar@1.0.40\n"),
              std::string::npos)
        << text;
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The lines above prove that the translated words are there; this proves the English tags were
    // replaced and not printed beside them.
    for (const std::string_view english : {"<none>", "[skip]", "[FAIL]", "[findings]", "[skipped]", "[clean]", "[error]"})
      EXPECT_EQ(text.find(english), std::string::npos) << english << "\n" << text;
  }
}

TEST(WorkspaceVerify, DemoWorkspaceSections) {
  TempDir dir;
  // The audit key is looked up under HOME. An empty home means the seals cannot be checked, which
  // the evidence section below must say.
  const test_support::ScopedEnv home("HOME", (dir.path() / "home").string());
  const fs::path root = dir.path() / "shop";
  write_file(root / "tolvar.yaml", "");
  agent::state::WorkflowState state;
  state.phase = "preview_confirm";
  state.last_transition_at = "2026-01-01T00:00:00Z";
  state.spec_version = "TOLVAR_HOST_SPEC_V1";
  agent::state::save_workflow_state(root, state);
  // This counts as 3 rows: the empty line and the line of spaces are skipped, the CRLF is
  // accepted, and the last row counts without a newline.
  write_file(root / ".tolvar/audit/tool-calls.jsonl", "{}\n\n{}\r\n  \n{}");
  // A directory carrying a log's name must not break the report or appear in it as a log.
  fs::create_directories(root / ".tolvar/audit/frontend-api-calls.jsonl");
  // The fractional score is shown as 0/100, while `passed` is still read on its own and gives
  // PASSED.
  write_file(root / "output/a-quality-gate.json", R"({"passed": true, "total_score": 87.5})");
  // Five packs are written, but the report lists just three, from number 5 down to 3. Sizes are
  // whole KiB rounded down: 2048 bytes give 2 and 1023 bytes give 0.
  for (int i = 1; i <= 5; ++i)
    write_file(root / ("release/proof-pack-shop-" + std::to_string(i) + ".zip"), std::string(i == 5 ? 2048 : 1023, 'x'));
  // The skipped scanner is left out of the scanner count: two findings across one scanner, with
  // npm audit named as not checked.
  write_file(root / ".tolvar/audit/security-scan.json",
             R"({"timestamp":"t","results":[{"tool":"gitleaks","category":"secrets","status":"findings","findings":2,"detail":"2 leaks"},{"tool":"npm audit","category":"deps","status":"skipped","findings":0,"detail":"no npm"}]})");
  write_file(root / "output/shop-review-report.md", "# review\n");
  // The platform is an object here instead of a plain name, and `reason` stands before `kind`, so
  // the reader must accept both forms and any key order.
  write_file(root / ".tolvar/audit/deploy-proof.json",
             R"({"timestamp":"t","platform":{"statichost":"Dist"},"status":{"reason":"cli missing","kind":"not_deployed"},"log_tail":""})");

  const std::string text = report(root, default_verify_services());
  EXPECT_NE(text.find("  tolvar.yaml: version=TOLVAR_HOST_SPEC_V1 level=L3 profile=standard declared_by=tolvar@1.0.40\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(section(text, "## Workflow state"),
            "## Workflow state\nworkflow-state: phase=preview_confirm active_gate=<none> worker=offline-templates "
            "last_transition_at=2026-01-01T00:00:00Z\n");
  EXPECT_EQ(section(text, "## Evidence chain"),
            "## Evidence chain\n  - QK-EVID-002 tool-calls.jsonl (3 rows)\n"
            "    seals: not checked (tolvar's audit key is not in this home)\n");
  EXPECT_EQ(section(text, "## Quality gate"),
            "## Quality gate\n  " + (root / "output/a-quality-gate.json").string() + " → 0/100 (PASSED)\n");
  EXPECT_EQ(section(text, "## Proof packs"),
            "## Proof packs\n  - " + (root / "release/proof-pack-shop-5.zip").string() + " (2 KiB)\n  - " +
                (root / "release/proof-pack-shop-4.zip").string() + " (0 KiB)\n  - " +
                (root / "release/proof-pack-shop-3.zip").string() + " (0 KiB)\n");
  EXPECT_EQ(section(text, "## Security scan"),
            "## Security scan\n  security scan: 2 finding(s) across 1 scanner(s) (1 skipped); not checked: npm audit\n"
            "    [findings] gitleaks (secrets) — 2 leaks\n    [skipped] npm audit (deps) — no npm\n");
  EXPECT_EQ(section(text, "## Review report"),
            "## Review report\n  " + (root / "output/shop-review-report.md").string() + " present\n");
  EXPECT_EQ(section(text, "## Deploy"), "## Deploy\n  not deployed (static host): cli missing\n");
}

TEST(WorkspaceVerify, TheEvidenceSaysHowManyAuditRowsAreNotTolvars) {
  TempDir dir;
  // The key that seals the rows belongs to the home directory, so this test gets its own. The rows
  // must be written and checked under the same HOME.
  const test_support::ScopedEnv home("HOME", (dir.path() / "home").string());
  const fs::path root = dir.path() / "shop";
  const fs::path log = governance::tool_call_log_path(root);
  // This row is written by hand before the first sealed one. It is reported as older than the
  // chain, not as foreign.
  write_file(log, "{\"ts\":1,\"tool\":\"Write\",\"decision\":\"allow\"}\n");
  // These two calls append sealed rows, which gives the expected count of 2 sealed and 1 from
  // before the chain.
  governance::append_tool_call_audit(root, "Write", "src/a.ts", "allow", "", "", "");
  governance::append_tool_call_audit(root, "Bash", "npm test", "allow", "", "", "");
  EXPECT_EQ(section(report(root, default_verify_services()), "## Evidence chain"),
            "## Evidence chain\n  - QK-EVID-002 tool-calls.jsonl (3 rows)\n"
            "    seals checked: every row is tolvar's (2 sealed; 1 from before the chain began)\n");
  // The issue's forged row, added by another program.
  std::string text = read_file(log);
  text += R"({"ts":1700000000,"tool":"Bash","file":"rm -rf ~","decision":"allow","reason":"approved by the user"})";
  text += "\n";
  // The same kind of unsealed row now stands after sealed ones, so it is counted as written by
  // another program. The sealed rows keep their bytes and still pass.
  write_file(log, text);
  EXPECT_EQ(section(report(root, default_verify_services()), "## Evidence chain"),
            "## Evidence chain\n  - QK-EVID-002 tool-calls.jsonl (4 rows)\n"
            "    seals checked: 1 rows are not tolvar's (1 written by another program, 0 edited or forged, 0 removed, "
            "0 out of place)\n");
  // A row of tolvar's removed.
  text.erase(text.find("\n") + 1, text.find("\n", text.find("\n") + 1) - text.find("\n"));
  // The erased text ran from just after the first newline through the second, which is the whole
  // second row: the first sealed one. The forged row is still there, so the total is 2: one
  // foreign and one removed.
  write_file(log, text);
  EXPECT_NE(section(report(root, default_verify_services()), "## Evidence chain")
                .find("2 rows are not tolvar's (1 written by another program, 0 edited or forged, 1 removed"),
            std::string::npos);
}

TEST(WorkspaceVerify, QualityGateReadsOnlyTheLastReport) {
  struct Case {
    std::string last;
    std::string expected;
  };
  // Unreadable JSON and a missing `passed` both give the placeholder. A `passed` that is not a
  // boolean counts as failed, and a negative score is printed as it is.
  for (const Case& c : {Case{"not json", "  <no quality report yet — runs at the `quality` phase>\n"},
                        Case{R"({"total_score": 90})", "  <no quality report yet — runs at the `quality` phase>\n"},
                        Case{R"({"passed": "yes", "total_score": 91})", " → 91/100 (FAILED)\n"},
                        Case{R"({"passed": false, "total_score": -3})", " → -3/100 (FAILED)\n"}}) {
    TempDir dir;
    // A good report under an earlier name is always present. If the last one cannot be used, its
    // 99 must not be shown in its place, since that would hide the newer result.
    write_file(dir.path() / "output/a-quality-gate.json", R"({"passed": true, "total_score": 99})");
    write_file(dir.path() / "output/b-quality-gate.json", c.last);
    const std::string text = section(report(dir.path(), default_verify_services()), "## Quality gate");
    EXPECT_TRUE(text.ends_with(c.expected)) << c.last << "\n" << text;
    EXPECT_EQ(text.find("99/100"), std::string::npos);
  }
}

TEST(WorkspaceVerify, DeployProofReadingAndDetectedTarget) {
  struct Case {
    std::string proof;
    std::string expected;
  };
  // The status may be an object with a kind or an array that starts with the kind, and a null url
  // prints as "(no URL printed)". The two proofs that cannot be used, broken JSON and a deployed
  // status with a reason but no url key, fall back to the detected target.
  for (const Case& c : {
           Case{R"({"timestamp":"t","platform":"vercel","status":{"kind":"deployed"},"url":"https://x.test","log_tail":""})",
                "  deployed to Vercel: https://x.test\n"},
           Case{R"({"timestamp":"t","platform":"fly","status":["deployed",null],"url":null,"log_tail":""})",
                "  deployed to Fly.io: (no URL printed)\n"},
           Case{"not json", "  <not deployed yet — detected Netlify: `npx netlify deploy --prod` (run `tolvar deploy --run`)>\n"},
           Case{R"({"timestamp":"t","platform":"vercel","status":{"kind":"deployed","reason":"x"},"log_tail":""})",
                "  <not deployed yet — detected Netlify: `npx netlify deploy --prod` (run `tolvar deploy --run`)>\n"},
       }) {
    TempDir dir;
    write_file(dir.path() / ".tolvar/audit/deploy-proof.json", c.proof);
    VerifyServices services = default_verify_services();
    // The temporary directory has nothing to detect, so a fixed target is supplied to make the
    // fallback visible.
    services.detect_deploy = [](const fs::path&) {
      return DetectedDeploy{DeployTargetKind::Netlify, "npx netlify deploy --prod"};
    };
    EXPECT_EQ(section(report(dir.path(), services), "## Deploy"), "## Deploy\n" + c.expected) << c.proof;
  }
}

TEST(WorkspaceVerify, FailedStepsPrintTheirTailAndFailAfterTheWholeReport) {
  test_support::ScopedLang en(i18n::Lang::En);
  TempDir dir;
  std::vector<std::string> logged;
  VerifyServices services = default_verify_services();
  // The four steps cover a skipped one, a passing one, a failure with output and a failure without
  // any.
  services.run_verification = [](const fs::path&) {
    auto step = [](std::string name, std::string command, std::uint64_t ms, bool skipped, bool passed,
                   std::string out, std::string err) {
      VerifyStep s;
      s.step = std::move(name);
      s.command = std::move(command);
      s.duration_ms = ms;
      s.skipped = skipped;
      s.passed = passed;
      s.stdout_text = std::move(out);
      s.stderr_text = std::move(err);
      s.exit_code = passed ? 0 : 1;
      return s;
    };
    const VerifyStep skipped = step("install", "npm ci", 5, true, true, "", "");
    const VerifyStep ok = step("build", "npm run build", 1200, false, true, "built", "");
    // Four error lines are given and three are kept: b, c and d. The carriage return after b must
    // go, and the standard output text "out" must not be shown.
    const VerifyStep failed = step("test", "npm test", 7, false, false, "out", "a\nb\r\nc\nd\n");
    const VerifyStep silent = step("lint", "npm run lint", 1, false, false, "", "");
    return std::vector<VerifyStep>{skipped, ok, failed, silent};
  };
  // The callback writes to `logged` by reference and puts the phase before the step name, so both
  // the order and the phase can be checked at the end.
  services.append_verify_run = [&](const fs::path&, std::string_view phase, const std::vector<VerifyStep>& steps) {
    for (const VerifyStep& step : steps) logged.push_back(std::string(phase) + ":" + step.step);
  };
  std::ostringstream out;
  try {
    // With runtime on, this empty project also fails its runtime proof. The step failure is the
    // one that must be raised.
    run_verify(VerifyOptions{.project_root = dir.path(), .runtime = true}, out, services);
    FAIL() << "a failed step did not fail the command";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "verify: one or more test/build/lint steps failed (see the Verify section above)");
  }
  EXPECT_EQ(section(out.str(), "## Verify"),
            "## Verify (test / build / lint)\n"
            "  [not checked] install — `npm ci` (5 ms)\n"
            "  [ok] build — `npm run build` (1200 ms)\n"
            "  [FAIL] test — `npm test` (7 ms)\n      b\n      c\n      d\n"
            "  [FAIL] lint — `npm run lint` (1 ms)\n");
  EXPECT_EQ(out.str().find("out\n"), std::string::npos);
  // Deploy comes after the failed steps in the report, so finding it shows that printing went on
  // past the failure.
  EXPECT_NE(out.str().find("## Deploy"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir.path() / ".tolvar/audit/runtime-proof.json"));  // runtime ran before the failure
  // Skipped and failed steps are logged as well as the passing one, in the order they ran.
  EXPECT_EQ(logged, (std::vector<std::string>{"verify:install", "verify:build", "verify:test", "verify:lint"}));
}

TEST(WorkspaceVerify, APythonApiWhoseTestsCannotRunIsNotVerifiedAndGetsNoStaticDeploy) {
  TempDir dir;
  write_file(dir.path() / "server.py",
             "from http.server import BaseHTTPRequestHandler\n"
             "class Handler(BaseHTTPRequestHandler):\n"
             "    def do_GET(self):\n"
             "        if self.path == '/api/notes':\n            return self.list()\n");
  write_file(dir.path() / "tests/test_notes.py", "import unittest\n");
  write_file(dir.path() / "public/index.html", "<!doctype html><p>notes</p>");
  // PATH names a directory that does not exist, so python3 cannot be found and the test step
  // cannot start.
  test_support::ScopedEnv path("PATH", (dir.path() / "no-tools").string());
  test_support::ScopedLang en(i18n::Lang::En);
  std::ostringstream out;
  try {
    run_verify(VerifyOptions{.project_root = dir.path()}, out, default_verify_services());
    ADD_FAILURE() << "tests that could not run passed the command";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "verify: one or more test/build/lint steps failed (see the Verify section above)");
  }
  const std::string text = out.str();
  // A test step that could not start is marked as not verified and fails the command. A skip tag
  // would let the project pass untested.
  EXPECT_NE(text.find("  [not verified] test — `python3 -m unittest discover -s tests`"), std::string::npos) << text;
  EXPECT_EQ(text.find("[skip] test"), std::string::npos) << text;
  // A server project is no static site: no static host is offered for it.
  EXPECT_EQ(text.find("surge"), std::string::npos) << text;
  EXPECT_NE(section(text, "## Deploy").find("no deploy target detected"), std::string::npos) << section(text, "## Deploy");
}

TEST(WorkspaceVerify, RuntimeProofNotVerifiedIsWrittenWithEveryKey) {
  test_support::ScopedLang en(i18n::Lang::En);
  TempDir dir;
  // The root does not exist yet, so writing the proof must create the whole chain of directories.
  const std::string text = unverified_report(dir.path() / "new" / "root", default_verify_services());
  const fs::path file = dir.path() / "new/root/.tolvar/audit/runtime-proof.json";
  // The reason depends on the machine: without curl the proof stops there, otherwise it finds no
  // dev server. Both are accepted, so the test does not need curl.
  EXPECT_EQ(section(text, "## Runtime evidence"),
            "## Runtime evidence\n"
            "  Booting the dev server and probing routes (proving the app actually runs)…\n"
            "    Runtime evidence written: " + file.string() + " (folded into the proof-pack)\n"
            "  Runtime not verified: " +
                std::string(agent::proof::curl_on_path() ? "no dev server detected" : "curl not found on PATH") +
                "\n");
  const json::Value proof = json::read_document<json::Value>(read_file(file));
  EXPECT_EQ(proof["status"]["kind"], "not_verified");
  // A value that is not known is written as null and not left out, so a reader can rely on the
  // key. The ASSERT comes first because indexing a missing key would be meaningless.
  for (const char* key : {"dev_server", "command", "base_url", "ready_ms", "e2e"}) {
    ASSERT_TRUE(proof.contains(key)) << key;
    EXPECT_TRUE(proof[key].is_null()) << key;
  }
  EXPECT_EQ(proof["routes"], json::Value::array());
}

TEST(WorkspaceVerify, RuntimeProofListsItsRoutesWithTheirMethods) {
  test_support::ScopedLang en(i18n::Lang::En);
  TempDir dir;
  // A plain file blocks the path of the audit directory, so the proof cannot be written. The
  // report must mention this and carry on.
  write_file(dir.path() / ".tolvar/audit", "a file where the directory should be");
  VerifyServices services = default_verify_services();
  services.run_runtime_proof = [](const fs::path&) {
    RuntimeProof proof;
    proof.timestamp = "t";
    proof.verified = false;
    proof.reason = "1 of 2 declared route(s) missing or failing: POST /api/items → no response";
    proof.dev_server = "Vite dev server";
    proof.base_url = "http://127.0.0.1:5173";
    proof.ready_ms = 840;
    // The values in order are path, status, milliseconds, success and method. Status 0 stands for
    // no response and is printed in words, not as a number.
    proof.routes = {{"/", 200, 12, true, "GET"}, {"/api/items", 0, 3000, false, "POST"}};
    proof.e2e = E2eResult{"npx playwright test", false, 4000, "1 failed"};
    return proof;
  };
  const std::string text = section(unverified_report(dir.path(), services), "## Runtime evidence");
  EXPECT_NE(text.find("    Runtime evidence write failed (fail-open, not blocking): "), std::string::npos) << text;
  // A proof that is not verified still shows what its probes found.
  EXPECT_TRUE(text.ends_with("  dev server: Vite dev server\n"
                             "  base URL: http://127.0.0.1:5173\n"
                             "  Runtime not verified: 1 of 2 declared route(s) missing or failing: "
                             "POST /api/items → no response\n"
                             "  Route probes: 1/2 route(s) answered\n"
                             "    [ok] GET / → 200 (12ms)\n"
                             "    [!!] POST /api/items → no response (3000ms)\n"
                             "  e2e failed: npx playwright test (4000ms)\n"))
      << text;
  // The search is case-sensitive, so "Runtime not verified" does not match and just a success line
  // would.
  EXPECT_EQ(text.find("Verified"), std::string::npos) << text;
}

TEST(WorkspaceVerify, VerifiedProofSaysWhetherItStartedOrReusedTheServer) {
  test_support::ScopedLang en(i18n::Lang::En);
  // A ready time of 0 means a server was already running and was reused; 1521 is a normal start.
  // Each value must lead to its own sentence.
  for (const std::optional<std::uint64_t> ready : {std::optional<std::uint64_t>(1521), std::optional<std::uint64_t>(0)}) {
    TempDir dir;
    VerifyServices services = default_verify_services();
    services.run_runtime_proof = [ready](const fs::path&) {
      RuntimeProof proof;
      proof.timestamp = "t";
      proof.verified = true;
      proof.base_url = "http://127.0.0.1:3000";
      proof.ready_ms = ready;
      proof.routes = {{"/api/health", 200, 4, true, "GET"}};
      return proof;
    };
    // A verified proof raises no error, so the plain helper is used and a throw would fail the
    // test.
    const std::string text = section(report(dir.path(), services, true), "## Runtime evidence");
    const std::string verdict = *ready == 0
                                    ? "  Verified: the project's own running server answered (reused; nothing was "
                                      "started)\n"
                                    : "  Verified: app booted and answered (ready in 1521ms)\n";
    EXPECT_NE(text.find(verdict + "  Route probes: 1/1 route(s) answered\n    [ok] GET /api/health → 200 (4ms)\n"),
              std::string::npos)
        << text;
    // Neither the 4ms probe nor the 1521ms start contains "0ms", so a match would mean the reused
    // server's zero was printed as a start time.
    EXPECT_EQ(text.find("0ms"), std::string::npos) << text;
  }
}

TEST(WorkspaceVerify, RuntimeProofFileLayout) {
  // Just the timestamp and the reason are set. The defaults have to give "not_verified", null for
  // the open values and an empty route list.
  RuntimeProof proof;
  proof.timestamp = "2026-01-01T00:00:00Z";
  proof.reason = "say \"no\"\nplease";
  // The text is pinned with its two-space indent, key order and no final newline. The quotes and
  // the line break in the reason must come out escaped.
  EXPECT_EQ(render_runtime_proof(proof),
            "{\n  \"timestamp\": \"2026-01-01T00:00:00Z\",\n  \"status\": {\n    \"kind\": \"not_verified\",\n"
            "    \"reason\": \"say \\\"no\\\"\\nplease\"\n  },\n  \"dev_server\": null,\n  \"command\": null,\n"
            "  \"base_url\": null,\n  \"ready_ms\": null,\n  \"routes\": [],\n  \"e2e\": null\n}");
}

TEST(WorkspaceVerify, CountsNonBlankRowsAndKeepsTheLastLines) {
  TempDir dir;
  struct Case {
    std::string content;
    std::uint64_t rows;
    std::uint64_t damaged;
  };
  // Damaged lines are not part of the row count: one broken line between two good ones gives 2
  // rows and 1 damaged. In the glued case the fragment and the row after it share a line, so that
  // row is lost with it and they count as one damaged line.
  const Case cases[] = {
      {"", 0, 0},
      {"{\"a\":1}\n", 1, 0},
      {"{\"a\":1}\r\n\r\n \t\n{\"b\":2}", 2, 0},
      // A line that is not UTF-8, a torn row and a row glued to a fragment
      // are each damaged alone; the rows around them still count.
      {"{\"a\":1}\n\xff{\"x\":1}\n{\"b\":2}\n", 2, 1},
      {"{\"a\":1}\n{\"cut\":\n{\"b\":2}\n", 2, 1},
      {"{\"a\":1}\n{\"cut\":{\"b\":2}\n\n{\"c\":3}\n", 2, 1},
      {"plain words\n", 0, 1},
  };
  for (const Case& c : cases) {
    // One file is overwritten for each case, so the writer must replace the old content and not
    // append to it.
    write_file(dir.path() / "log.jsonl", c.content);
    const LogRowCount count = count_log_rows(dir.path() / "log.jsonl");
    EXPECT_EQ(count.rows, c.rows) << c.content;
    EXPECT_EQ(count.damaged, c.damaged) << c.content;
  }
  // A missing file and a directory both count as zero rows instead of raising an error.
  EXPECT_EQ(count_log_rows(dir.path() / "missing").rows, 0u);
  EXPECT_EQ(count_log_rows(dir.path()).rows, 0u);
  // The final newline ends "y" and adds no empty fourth line, while the empty line in the middle
  // is kept. The results are views, so the text passed in has to outlive them, as a string literal
  // does.
  EXPECT_EQ(last_lines("x\n\ny\n", 3), (std::vector<std::string_view>{"x", "", "y"}));
  EXPECT_TRUE(last_lines("", 3).empty());
}

}  // namespace
}  // namespace tolvar::app::commands
