/*
 * Checks the acceptance of steps that come before any application code: the API contract drawn
 * from the architecture document, and test files that must load though the modules they need do
 * not exist. Each test writes files below a fixture's root and calls the check on that tree, often
 * again after a change. An AcceptanceCheck holds its report lines, whether it ran and whether it
 * passed. The last test sends both kinds of step through verify_step_acceptance and reads the
 * notices to see which checks were chosen.
 */
#include "agent/director/authoring_checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/director/step_acceptance.hpp"
#include "agent/quality/verify_log.hpp"
#include "core/regular_file.hpp"
#include "director_test_support.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::agent::director {
namespace {

namespace fs = std::filesystem;
using test_support::DirectorFixture;
using test_support::write_file;

// Three routes on two paths: GET and POST share /api/notes, and DELETE has a path parameter, which
// lets the test see how ":id" is converted.
constexpr std::string_view kArchitecture =
    "# Architecture\n\n## API Surface\n\n| Method | Path | Purpose |\n|---|---|---|\n"
    "| GET | /api/notes | List notes |\n| POST | /api/notes | Add a note |\n| DELETE | /api/notes/:id | Remove one |\n";

TEST(ContractWritten, TheArchitecturesApiTableBecomesTheContractBeforeAnyCode) {
  DirectorFixture f("build a notes api");
  write_file(f.root() / "output/shop-architecture.md", std::string(kArchitecture));
  const AcceptanceCheck check = contract_written_check(f.context());
  // The report keeps the table's row order and its ":id" spelling. Only the written contract
  // changes the form.
  EXPECT_EQ(check, (AcceptanceCheck{{"contract: 3 route(s) from output/shop-architecture.md in "
                                     ".tolvar/contracts/openapi.json — GET /api/notes, POST /api/notes, DELETE "
                                     "/api/notes/:id"},
                                    true, true}));
  const std::optional<std::string> openapi = files::read_regular_text(f.root() / ".tolvar/contracts/openapi.json");
  ASSERT_TRUE(openapi.has_value());
  // OpenAPI writes path parameters in braces and methods in lower case, so "DELETE /api/notes/:id"
  // becomes a "delete" entry under "/api/notes/{id}".
  EXPECT_NE(openapi->find("\"/api/notes/{id}\""), std::string::npos) << *openapi;
  EXPECT_NE(openapi->find("\"delete\""), std::string::npos) << *openapi;
}

TEST(ContractWritten, NamesWhatTheDocumentsLack) {
  DirectorFixture f("build a notes api");
  // A missing document counts as a check that ran and failed, not as one that was skipped, so the
  // step cannot pass without it.
  EXPECT_EQ(contract_written_check(f.context()),
            (AcceptanceCheck{{"the architecture document output/shop-architecture.md is not on disk — the contract is "
                              "read from its API table"},
                             true, false}));
  // Now the document exists but has no table. The message differs from the first one, so the
  // reader knows whether to write the file or to fill in its routes.
  write_file(f.root() / "output/shop-architecture.md", "# Architecture\n\nA notes service with a JSON API.\n");
  EXPECT_EQ(contract_written_check(f.context()),
            (AcceptanceCheck{{"output/shop-architecture.md names no route: its API table (| Method | Path | … |) "
                              "reads as empty"},
                             true, false}));
  // Neither failed call may leave a contract behind, since a later step could take an empty one
  // for the real thing.
  EXPECT_FALSE(fs::exists(f.root() / ".tolvar/contracts/openapi.json"));
}

TEST(TestsLoad, TestsWrittenBeforeTheCodeLoadWithoutRunning) {
  // Both programs are needed because the test has a JavaScript and a Python file to load.
  if (!platform::find_on_path("node") || !platform::find_on_path("python3")) GTEST_SKIP() << "node and python3 needed";
  DirectorFixture f("build a notes api");
  EXPECT_EQ(tests_load_check(f.root()),
            (AcceptanceCheck{{"no test files on disk — this step writes the project's tests"}, true, false}));
  // The modules under test are not there yet, and running these would fail.
  write_file(f.root() / "test/store.test.js",
             "const test = require('node:test');\nconst { Store } = require('../store');\n"
             "test('adds', () => { new Store().add('x'); });\n");
  write_file(f.root() / "tests/test_store.py", "import unittest\nfrom store import Store\n\n"
                                               "class StoreTest(unittest.TestCase):\n"
                                               "    def test_adds(self):\n        Store().add('x')\n");
  EXPECT_EQ(tests_load_check(f.root()), (AcceptanceCheck{{"2 test file(s) load"}, true, true}));
  // Python normally caches bytecode beside the modules it imports. The check must leave no such
  // folder in the project.
  EXPECT_FALSE(fs::exists(f.root() / "tests/__pycache__"));

  // The JavaScript file never closes its callback and the Python one has a stray colon in its
  // parameters, so both fail at parsing.
  write_file(f.root() / "test/server.test.js", "const test = require('node:test');\ntest('lists', () => {\n");
  write_file(f.root() / "tests/test_server.py", "def test_lists(:\n    pass\n");
  const AcceptanceCheck broken = tests_load_check(f.root());
  EXPECT_TRUE(broken.ran);
  EXPECT_FALSE(broken.passed);
  // Four test files are on disk by now, but only the two broken ones get a line. The two that load
  // stay unmentioned.
  ASSERT_EQ(broken.lines.size(), 2u) << testing::PrintToString(broken.lines);
  EXPECT_TRUE(broken.lines[0].starts_with("test file test/server.test.js does not load: SyntaxError"))
      << broken.lines[0];
  EXPECT_TRUE(broken.lines[1].starts_with("test file tests/test_server.py does not load: SyntaxError"))
      << broken.lines[1];
}

// The team's first two steps in an empty repository, on the real checks: the
// contract and the tests pass on what they wrote, and no build or test ran.
TEST(StepAcceptance, TheContractAndTheTestsComeFirstInAnEmptyRepository) {
  if (!platform::find_on_path("node")) GTEST_SKIP() << "node needed";
  DirectorFixture f("build a notes api");
  // The package has a working test command, so the missing verify log at the end means the command
  // was passed over, not that there was nothing to run.
  write_file(f.root() / "package.json", R"({"name":"notes","scripts":{"test":"node --test"}})");
  write_file(f.root() / "output/shop-prd.md", "# PRD\n\n- FR-001 list notes\n");
  write_file(f.root() / "output/shop-architecture.md", std::string(kArchitecture));
  const phases::RoutePlan route{phases::RequestClass::Build, team::TaskKind::Greenfield, phases::Depth::Standard,
                                {plan::Seat::Architect, plan::Seat::QaEngineer}, {}};
  plan::PlanStep contract;
  contract.id = "contract";
  contract.seat = plan::Seat::Architect;
  contract.acceptance = plan::AcceptanceSpec::Contract;
  // The heading "## API Surface" in the architecture document satisfies this evidence.
  contract.evidence = {plan::FileContains{"output/shop-architecture.md", "API"}};
  EXPECT_EQ(verify_step_acceptance(f.run(), route, contract),
            (StepCheck{{}, true, true}));

  write_file(f.root() / "test/notes.test.js", "const test = require('node:test');\nconst app = require('../server');\n"
                                              "test('lists', () => app.list());\n");
  plan::PlanStep tests;
  tests.id = "tests";
  tests.seat = plan::Seat::QaEngineer;
  // The step asks for BuildTest, but with test files and no source on disk the acceptance falls
  // back to loading the tests. The required ../server does not exist, so a real run would fail.
  tests.acceptance = plan::AcceptanceSpec::BuildTest;
  EXPECT_EQ(verify_step_acceptance(f.run(), route, tests), (StepCheck{{}, true, true}));
  // The notices add up over both calls: the first comes from the contract step, the other two from
  // the tests step.
  EXPECT_EQ(f.notices(), (std::vector<std::string>{"team · verify contract-written", "team · verify source-present",
                                                   "team · verify tests-load"}));
  EXPECT_FALSE(fs::exists(quality::verify_log_path(f.root())));
}

}  // namespace
}  // namespace tolvar::agent::director
