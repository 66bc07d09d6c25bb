// The contract a delivering run writes for the runtime proof: the
// architecture table when it names routes, else the routes the backend
// really serves; nothing when neither names one, and never through a link.

#include "agent/phases/built_contract.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

#include "core/regular_file.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::phases {
namespace {

namespace fs = std::filesystem;

// Flattens a contract into entries such as "get /api/notes", so that a comparison ignores the
// order of paths and methods. A file that cannot be read gives an empty set, while broken JSON or
// a missing "paths" key throws and fails the test.
std::set<std::string> operations(const fs::path& contract) {
  const auto text = files::read_regular_text(contract);
  if (!text) return {};
  std::set<std::string> ops;
  const nlohmann::json contract_json = nlohmann::json::parse(*text);
  for (auto path = contract_json.at("paths").begin(); path != contract_json.at("paths").end(); ++path)
    for (auto method = path.value().begin(); method != path.value().end(); ++method)
      ops.insert(method.key() + " " + path.key());
  return ops;
}

TEST(BuiltContract, FromTheDocumentsElseFromTheServedRoutes) {
  struct Case {
    std::string name;
    std::string architecture;  // empty: no document
    std::string server;        // empty: no backend file
    std::set<std::string> expected;
  };
  // The table writes methods in capitals and parameters as `:id`. The contract is expected to hold
  // lower-case methods and `{id}`, so `DELETE /api/notes/:id` becomes `delete /api/notes/{id}`.
  const std::string table =
      "# Architecture\n\n## API\n\n| Method | Path | Request | Response | Auth | Notes |\n|---|---|---|---|---|---|\n"
      "| GET | /api/notes | - | `[]` | none | List |\n| DELETE | /api/notes/:id | - | - | none | Remove |\n";
  // The served routes use /api/items and the table uses /api/notes, so the paths in the result
  // tell which source was used.
  const std::string express =
      "const express = require('express');\nconst app = express();\n"
      "app.get('/api/items', (req, res) => res.json([]));\napp.post('/api/items', (req, res) => res.json({}));\n"
      "app.listen(3000);\n";
  const std::vector<Case> cases = {
      {"the documents name the routes", table, express, {"get /api/notes", "delete /api/notes/{id}"}},
      {"no routes in the documents", "# Architecture\n\nA static page.\n", express,
       {"get /api/items", "post /api/items"}},
      {"no document at all", "", express, {"get /api/items", "post /api/items"}},
      {"nothing names a route", "", "", {}},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps an earlier contract from satisfying, or breaking, the
    // existence checks below.
    test_support::TempDir dir;
    state::RunContext run;
    run.project_root = dir.path();
    run.slug = "notes";
    if (!c.architecture.empty()) test_support::write_file(dir.path() / "output/notes-architecture.md", c.architecture);
    if (!c.server.empty()) test_support::write_file(dir.path() / "server.js", c.server);
    const std::optional<fs::path> written = write_built_contract(run);
    // An empty expectation means two things: no path is returned and no file is left behind.
    if (c.expected.empty()) {
      EXPECT_FALSE(written) << c.name;
      EXPECT_FALSE(fs::exists(dir.path() / ".tolvar/contracts/openapi.json")) << c.name;
      continue;
    }
    ASSERT_TRUE(written) << c.name;
    EXPECT_EQ(operations(*written), c.expected) << c.name;
    // The YAML form is written next to the JSON one; only its presence is checked, not its
    // content.
    EXPECT_TRUE(fs::is_regular_file(dir.path() / ".tolvar/contracts/openapi.yaml")) << c.name;
  }
}

TEST(BuiltContract, APlantedLinkIsReplacedNotFollowed) {
  test_support::TempDir dir;
  // The link's target lives in a second temporary directory, so a write that followed the link
  // would land outside the project and change "keep".
  test_support::TempDir outside;
 test_support::write_file(outside.path() / "victim.json", "keep");
 test_support::write_file(dir.path() / "server.js", "const app = require('express')();\napp.get('/api/a', (q, s) => s.end());\n");
  // The contracts directory has to exist before a link can be planted in it.
  fs::create_directories(dir.path() / ".tolvar/contracts");
  fs::create_symlink(outside.path() / "victim.json", dir.path() / ".tolvar/contracts/openapi.json");
  state::RunContext run;
  run.project_root = dir.path();
  run.slug = "notes";
  ASSERT_TRUE(write_built_contract(run));
  EXPECT_EQ(files::read_regular_text(outside.path() / "victim.json"), "keep");
  // The same path now yields the new contract while the target above is unchanged, so the link
  // itself gave way to a file.
  EXPECT_EQ(operations(dir.path() / ".tolvar/contracts/openapi.json"), (std::set<std::string>{"get /api/a"}));
}

}  // namespace
}  // namespace tolvar::agent::phases
