/*
 * Checks which blocking findings `acceptance_floor_blocking` reports for a workspace, in what
 * order and in what words. Each test writes planning documents, sources or a runtime proof into a
 * fresh temporary directory, then passes the run context and an optional task kind to the
 * function. The findings come back as plain strings, and an empty list means that nothing blocks.
 */
#include "agent/proof/objective_floor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/proof/runtime_proof_record.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::proof {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Compared in full with the last finding, so a change of wording in the product must be made here
// too.
constexpr const char* kBugfixFinding =
    "bugfix without a reproduction test: add a test that FAILS on the bug before the fix and PASSES after "
    "(red→green), and keep the rest of the suite green — a fix with no test asserting the bug can silently "
    "regress";

// `dir` is declared before `run` because the run context is built from its path. The name `shop`
// given to the context is also the prefix of the documents the tests write, such as
// `output/shop-prd.md`.
struct Workspace {
  TempDir dir;
  state::RunContext run{dir.path(), "shop", "r", ""};
  void write(const std::string& relative, const std::string& text) const { write_file(dir.path() / relative, text); }
  void proof(bool verified, const std::string& reason) const {
    RuntimeProof p;
    p.timestamp = "2026-01-01T00:00:00Z";
    p.verified = verified;
    p.reason = reason;
    // The routes stay the same whatever `verified` says, one answering 200 and one 500, so tests
    // using this helper vary only the flag and the reason.
    p.routes = {{"/", 200, 3, true}, {"/x", 500, 3, false}};
    write_runtime_proof(dir.path(), p);
  }
};

TEST(ObjectiveFloor, AnEmptyWorkspaceHasNoFinding) {
  Workspace ws;
  EXPECT_TRUE(acceptance_floor_blocking(ws.run, std::nullopt).empty());
  EXPECT_TRUE(acceptance_floor_blocking(ws.run, team::TaskKind::Greenfield).empty());
}

TEST(ObjectiveFloor, CoverageThenAcceptanceFindingsInOrder) {
  Workspace ws;
  // Two requirements are declared and no task is written for either, which gives two coverage
  // findings; the planned endpoint missing from `server.js` gives the third.
  ws.write("output/shop-prd.md", "FR-001 login\nFR-002 list\n");
  ws.write("output/shop-architecture.md",
           "# Architecture\n\n## API\n\n| Method | Path | Description |\n|---|---|---|\n"
           "| GET | /api/orders | list orders |\n");
  ws.write("src/server.js", "const x = 1;\n");
  const auto findings = acceptance_floor_blocking(ws.run, std::nullopt);
  ASSERT_EQ(findings.size(), 3u);
  EXPECT_EQ(findings[0],
            "coverage gap: requirement FR-001 is declared in the PRD but no task implements it — build it, or "
            "remove it from scope honestly");
  EXPECT_TRUE(findings[1].starts_with("coverage gap: requirement FR-002 "));
  // The finding shows the table's `GET` in lower case, followed by the path and the description.
  EXPECT_EQ(findings[2], "acceptance gap: planned endpoint not implemented — get /api/orders — list orders");
}

// A node:http server that matches its item route with a regular expression
// implements it; the same server without that route does not.
TEST(ObjectiveFloor, ARouteMatchedByARegularExpressionIsImplemented) {
  const std::string architecture =
      "# Architecture\n\n## API\n\n| Method | Path | Description |\n|---|---|---|\n"
      "| GET | /api/notes | list notes |\n| GET | /api/notes/{id} | read one note |\n";
  // Present in both passes, so the item route is the only endpoint that can be missing.
  const std::string list = "if (req.method === 'GET' && pathname === '/api/notes') return list(res);\n";
  // Once the C++ escapes are resolved, the server tests `/^\/api\/notes\/(\d+)$/`, which has to
  // count as the planned `/api/notes/{id}` although that path appears nowhere literally.
  const std::string item = "if (req.method === 'GET' && /^\\/api\\/notes\\/(\\d+)$/.test(pathname)) return one(res);\n";
  for (const bool with_item : {true, false}) {
    Workspace ws;
    ws.write("output/shop-architecture.md", architecture);
    ws.write("server.js", "const http = require('node:http');\n" + list + (with_item ? item : ""));
    const auto findings = acceptance_floor_blocking(ws.run, std::nullopt);
    // The message is evaluated only when the expectation fails, that is when the list is not
    // empty, so `front()` has an element to read.
    if (with_item) EXPECT_TRUE(findings.empty()) << findings.front();
    else
      EXPECT_EQ(findings, (std::vector<std::string>{
                              "acceptance gap: planned endpoint not implemented — get /api/notes/{id} — read one note"}));
  }
}

TEST(ObjectiveFloor, OnlyAProofThatFailedForTheBuildsSakeIsAFinding) {
  struct Case {
    std::string reason;
    bool finding;
  };
  // A missing tool, no server to start or a skipped run says nothing about the build and gives no
  // finding, even when the text begins with "failed to start". An app that booted but did not
  // answer, or never bound its port, does.
  const std::vector<Case> cases = {
      {"curl NOT Found on PATH", false},
      {"no dev server detected", false},
      {"failed to start dev server: npm: not found", false},
      {"e2e skipped", false},
      {"the app booted but every probed route returned a 5xx or no response", true},
      {"dev server did not bind within 60s — a leftover process may hold the port", true},
  };
  for (const auto& c : cases) {
    Workspace ws;
    ws.proof(false, c.reason);
    const auto findings = acceptance_floor_blocking(ws.run, std::nullopt);
    if (!c.finding) {
      EXPECT_TRUE(findings.empty()) << c.reason;
      continue;
    }
    EXPECT_EQ(findings, (std::vector<std::string>{
                            "runtime-proof: the app did not boot + answer its routes — runtime not verified: " +
                            c.reason + " (fix the cause so it actually runs, then re-verify)"}));
  }
  Workspace verified;
  // The proof still holds a route that answered 500; `verified` alone settles that there is no
  // finding.
  verified.proof(true, "");
  EXPECT_TRUE(acceptance_floor_blocking(verified.run, std::nullopt).empty());
  Workspace corrupt;
  // JSON cut off after the key: a proof that cannot be parsed counts as no finding, not as a
  // failed run.
  corrupt.write(".tolvar/audit/runtime-proof.json", "{\"status\": ");
  EXPECT_TRUE(acceptance_floor_blocking(corrupt.run, std::nullopt).empty());
}

TEST(ObjectiveFloor, ABugFixNeedsSomeTest) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool finding;
  };
  // A test is recognised by its directory, by its file name or, for Rust, by a `#[test]` attribute
  // in the source. The two `src/lib.rs` cases differ in that attribute alone.
  const std::vector<Case> cases = {
      {"no source at all", {}, true},
      {"code without tests", {{"src/cart.ts", "export const total = 1;\n"}}, true},
      {"a file under tests/", {{"src/cart.ts", "export const a = 1;\n"}, {"tests/cart.ts", "export const b = 2;\n"}},
       false},
      {"a .spec. name", {{"src/cart.spec.ts", "it('adds', () => {});\n"}}, false},
      {"a Go test", {{"cart_test.go", "package cart\n"}}, false},
      {"a Rust test attribute", {{"src/lib.rs", "#[test]\nfn adds() {}\n"}}, false},
      {"a Rust file without one", {{"src/lib.rs", "fn adds() {}\n"}}, true},
  };
  for (const auto& c : cases) {
    Workspace ws;
    for (const auto& [path, text] : c.files) ws.write(path, text);
    // Gives every case one finding of its own, so the sizes below show whether the bugfix finding
    // was added to it: 2 with it, 1 without.
    ws.proof(false, "the app booted but every probed route returned a 5xx or no response");
    const auto findings = acceptance_floor_blocking(ws.run, team::TaskKind::Bugfix);
    // The emptiness check comes first because `back()` on an empty vector is undefined.
    EXPECT_EQ(!findings.empty() && findings.back() == kBugfixFinding, c.finding) << c.name;
    EXPECT_EQ(findings.size(), c.finding ? 2u : 1u) << c.name;  // the runtime finding comes first
    // The same files under another task kind leave just the runtime finding, so the demand for a
    // test belongs to bug fixes.
    EXPECT_EQ(acceptance_floor_blocking(ws.run, team::TaskKind::Refactor).size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace tolvar::agent::proof
