/*
 * Runs init and adopt on small directory trees in a temporary folder and checks what they print,
 * write and record. Most tests lay out a tree, pass run_adopt a string stream and compare the
 * report with literal English text, then look at the files under .tolvar. The link test calls
 * adopt_project directly, because it needs the returned report and not its printed form. The
 * printed wording is matched exactly, so a change to it has to be repeated here.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "app/commands/adopt.hpp"
#include "app/commands/init.hpp"
#include "core/json/codec.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

// gtest builds a new fixture for each test, so the tests share no directory and can run in any
// order.
class WorkspaceAdopt : public ::testing::Test {
 protected:
  TempDir dir;
  // adopt prints in the process-wide language, which start-up decided.
  test_support::ScopedLang en{i18n::Lang::En};
};

// What init copied into an empty folder for tolvar itself (design
// documents, the manifest, CLAUDE.md) is not the project's source: a later
// adopt still finds an empty project and indexes nothing.
TEST_F(WorkspaceAdopt, WhatInitCopiedInIsNotTheProjectsSource) {
  const fs::path root = dir.path() / "fresh";
  fs::create_directories(root);
  // Points HOME into the temporary directory, so that nothing looked up through it reaches the
  // real home of whoever runs the test.
  ScopedEnv home("HOME", (dir.path() / "home").c_str());
  // Stands in for the built-in corpus with two documents and has no answer for other paths. The
  // returned views point at string literals, which live as long as the program, so they cannot
  // dangle.
  const CorpusLookup corpus = [](std::string_view relative) -> std::optional<std::string_view> {
    if (relative == "design-systems/modern-minimal.md") return "# Modern minimal\n\nSpacing scale 4/8/16.\n";
    if (relative == "backend/01-standards/auth-implementation.md") return "# Auth\n\nSessions expire.\n";
    return std::nullopt;
  };
  std::ostringstream init_out;
  run_init(InitOptions{.slug = std::nullopt, .project_root = root, .force = false}, init_out, corpus);
  // Must hold before adopt runs: had init copied nothing, a count of zero source files would prove
  // nothing.
  ASSERT_TRUE(fs::exists(root / "knowledge/design-systems/modern-minimal.md"));

  std::ostringstream out;
  run_adopt(AdoptOptions{.path = std::nullopt, .project_root = root}, out);
  const std::string text = out.str();
  EXPECT_TRUE(text.starts_with("Tolvar — this directory doesn't look like an existing project;")) << text;
  EXPECT_NE(text.find("  source index: 0 file(s) · 0 chunk(s) (no index written)\n"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(root / ".tolvar/project-source-index"));
}

TEST_F(WorkspaceAdopt, EmptyDirectoryGetsTheMarkerAndTheEmptyHeading) {
  const fs::path root = dir.path() / "repo";
  fs::create_directories(root);
  std::ostringstream out;
  // The flag wins over the positional path.
  run_adopt(AdoptOptions{.path = dir.path() / "elsewhere", .project_root = root}, out);
  // The positional path must be neither used nor created when the flag names another directory.
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));

  const std::string text = out.str();
  const std::string expected_start =
      "Tolvar — this directory doesn't look like an existing project; a baseline marker was still written for later "
      "adoption.\n"
      "  workspace: " + root.string() + "\n"
      "  stack: none\n"
      "  commands: none detected (confirm with the maintainer)\n"
      // Nothing was written, and the report says so.
      "  API contract: 0 endpoint(s) derived from the routes the backend serves (no contract file written)\n"
      "  source index: 0 file(s) · 0 chunk(s) (no index written)\n"
      "  written:\n"
      "    - TOLVAR.md\n"
      "    - .tolvar/adopt.json\n"
      "  skipped (fail-open, other steps unaffected):\n"
      "    · no recognised manifest (Cargo.toml / package.json / pyproject.toml / go.mod / deno.json) — stack "
      "detection skipped; commands will be empty\n"
      "    · no indexable source files found — project-source index skipped\n"
      "    · no served backend routes found in source — adopted contract baseline is empty\n"
      "\n"
      "Next: describe your requirement as usual — Tolvar will make incremental changes, not a rewrite. See TOLVAR.md "
      "for boundaries + commands.\n";
  // The whole report is compared here, not only its start, so an extra line anywhere would fail
  // the test.
  EXPECT_EQ(text, expected_start);

  // Stops the test if the marker is missing, since the next line reads and parses that file.
  ASSERT_TRUE(is_adopted(root));
  const auto stored = json::read_document<AdoptReport>(test_support::read_file(root / ".tolvar" / "adopt.json"));
  // The mode is the same as for a real project: finding nothing changes the printed heading, not
  // the stored mode.
  EXPECT_EQ(stored.mode, "brownfield");
  EXPECT_EQ(stored.stack, "none");
  EXPECT_EQ(stored.artifacts, std::vector<std::string>{"TOLVAR.md"});  // the record never lists itself
  // One note for each step that was skipped: manifest, source index and contract. They match the
  // three dotted lines of the printed report.
  EXPECT_EQ(stored.notes.size(), 3u);
}

TEST_F(WorkspaceAdopt, ARecognisedManifestWithoutSourcesGetsTheTitleAndItsCommands) {
  const fs::path root = dir.path() / "svc";
  test_support::write_file(root / "go.mod", "module x\n");
  // The page does not count as indexable source: the report below still gives 0 files.
  test_support::write_file(root / "index.html", "<html></html>\n");
  std::ostringstream out;
  // Without the flag, the positional path decides which directory is adopted.
  run_adopt(AdoptOptions{.path = root, .project_root = std::nullopt}, out);
  const std::string expected_start =
      "Tolvar — existing project adopted (brownfield baseline established)\n"
      "  workspace: " + root.string() + "\n"
      "  stack: go\n"
      "  dev server: Static file server\n"
      "  commands (use these, don't invent new ones):\n"
      "    - vet: `go vet ./...`\n"
      "    - test: `go test ./...`\n"
      "    - build: `go build ./...`\n"
      // Nothing was written, and the report says so.
      "  API contract: 0 endpoint(s) derived from the routes the backend serves (no contract file written)\n"
      "  source index: 0 file(s) · 0 chunk(s) (no index written)\n"
      "  written:\n"
      "    - TOLVAR.md\n"
      "    - .tolvar/adopt.json\n"
      "  skipped (fail-open, other steps unaffected):\n"
      "    · no indexable source files found — project-source index skipped\n";
  // Compares only the start, so whatever follows the first skipped step is left open.
  EXPECT_TRUE(out.str().starts_with(expected_start)) << out.str();
}

// An adopted repository whose server serves routes and whose client calls
// one it lacks: the count says what was written, the gap is named as a gap.
TEST_F(WorkspaceAdopt, TheContractCountAndTheGapsAreReportedAsTheyAre) {
  const fs::path root = dir.path() / "shop";
  test_support::write_file(root / "package.json", R"({"dependencies": {"express": "4"}})");
  // Two methods on one path count as two endpoints, which gives the 2 in the report. The listen
  // call adds none.
  test_support::write_file(root / "server.js",
                           "const app = require('express')();\napp.get('/api/items', list);\n"
                           "app.post('/api/items', add);\napp.listen(3000);\n");
  test_support::write_file(root / "web/api.js", "export const wish = () => fetch('/api/wishlist', { method: 'POST' });\n");
  std::ostringstream out;
  run_adopt(AdoptOptions{.path = root, .project_root = std::nullopt}, out);
  const std::string text = out.str();
  // One continuous text, so it also fixes the order: contract, then gaps, then index. The gap is
  // left out of the 2 endpoints, and the 3 indexed files include package.json.
  EXPECT_NE(text.find("  API contract: 2 endpoint(s) derived from the routes the backend serves (written to "
                      ".tolvar/contracts/ as the adopted baseline)\n"
                      "  frontend calls no served route answers (1; listed as gaps, not as contract):\n"
                      "    ! POST /api/wishlist (web/api.js)\n"
                      "  source index: 3 file(s)"),
            std::string::npos)
      << text;
  EXPECT_TRUE(fs::is_regular_file(root / ".tolvar/contracts/openapi.json"));
}

TEST_F(WorkspaceAdopt, MarkerIsNotWrittenThroughALinkedStateDirectory) {
  const fs::path root = dir.path() / "repo";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  // A marker written to root/.tolvar would follow this link and land outside the adopted project.
  fs::create_symlink(outside, root / ".tolvar");
  const AdoptReport report = adopt_project(root);
  EXPECT_FALSE(fs::exists(outside / "adopt.json"));
  // Refusing the marker does not undo the rest: TOLVAR.md is still written and listed.
  EXPECT_EQ(report.artifacts, std::vector<std::string>{"TOLVAR.md"});
  // back() on an empty vector is undefined, so the test must stop here if there are no notes. The
  // marker's note is expected last, after those for the missing manifest and sources.
  ASSERT_FALSE(report.notes.empty());
  EXPECT_TRUE(report.notes.back().starts_with("baseline marker skipped: ")) << report.notes.back();
}

TEST_F(WorkspaceAdopt, AMarkerDirectoryDoesNotCountAsAdopted) {
  // The path exists but is a directory, so a bare existence check would wrongly report the project
  // as adopted.
  fs::create_directories(dir.path() / ".tolvar" / "adopt.json");
  EXPECT_FALSE(is_adopted(dir.path()));
  // An empty file is enough: is_adopted looks for a file at that path and does not need it to hold
  // valid JSON.
  test_support::write_file(dir.path() / "x" / ".tolvar" / "adopt.json", "");
  EXPECT_TRUE(is_adopted(dir.path() / "x"));
}

}  // namespace
}  // namespace tolvar::app::commands
