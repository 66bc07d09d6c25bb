// Every walk that looks for the project's own code passes over installed
// dependencies, virtual environments and build output: a project with a
// checked-in `venv/` (a whole Python installation with its own tests and
// sample keys) is judged on its own files alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/adopt/source_walk.hpp"
#include "agent/quality/gate_checks.hpp"
#include "agent/quality/sast_baseline.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/verify/test_surface.hpp"
#include "contract/source_walk.hpp"
#include "knowledge/repo_map.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// The same line is planted in the project's `app.py` and in each foreign place, so the text of a
// finding can't tell them apart. Tests tell a stray walk by the path or the count.
constexpr const char* kLeak = "API_KEY = \"Xy7Qa9Lm2Rt5Vb8Nc4Kd1Pe3\"\n";
constexpr const char* kTest = "from app import add\n\ndef test_add():\n    assert add(1, 2) == 3\n";

// Where third-party code lands in real projects; none of it is the project's.
const std::vector<std::string> kForeignPlaces = {
    "venv/lib/python3.11/site-packages/requests",
    ".venv/lib/python3.11/site-packages/urllib3",
    "env/lib/python3.11/site-packages/idna",  // a venv by its marker, not its name
    "lib/python3.11/site-packages/certifi",   // site-packages wherever it lies
    "node_modules/left-pad",
    "vendor/github.com/pkg",
    "build/lib/app",
    "dist",
};

// GoogleTest builds a new fixture object for each test, so every test walks its own freshly
// written tree and may add to it without touching the others.
class ForeignCodeWalks : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(root() / "app.py", "def add(a, b):\n    return a + b\n" + std::string(kLeak));
    write_file(root() / "web/index.js", "export const hello = () => fetch('/api/hello');\n");
    write_file(root() / "tests/test_app.py", kTest);
    write_file(root() / "config/app.toml", "[server]\nport = 8080\n");
    // Only `env/` receives this marker file. `venv/` and `.venv/` are left without one and still
    // have to be passed over.
    write_file(root() / "env/pyvenv.cfg", "home = /usr/bin\n");
    // Each foreign place gets bait for the different walks: Python source, a script that fetches
    // an API, a test file and a settings file with the leak. A new walk that looks for another
    // kind of file needs its own bait here, or its test would pass without proving anything.
    for (const std::string& place : kForeignPlaces) {
      write_file(root() / place / "core.py", std::string("def api():\n    return 1\n") + kLeak);
      write_file(root() / place / "index.js", "module.exports = () => fetch('/api/vendored');\n");
      write_file(root() / place / "tests/test_core.py", kTest);
      write_file(root() / place / "settings.env", kLeak);
    }
  }

  fs::path root() const { return dir_.path(); }

  // Directory iteration order is unspecified, so the paths are sorted before comparison, and
  // `generic_string` gives forward slashes on every platform. Duplicates are kept on purpose to
  // the comparison: a file collected twice makes the lists differ.
  std::vector<std::string> relative(const std::vector<fs::path>& files) const {
    std::vector<std::string> out;
    for (const fs::path& file : files) out.push_back(file.lexically_relative(root()).generic_string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  TempDir dir_;
};

TEST_F(ForeignCodeWalks, RealSourceFilesAreTheProjectsOwn) {
  EXPECT_EQ(relative(quality::real_source_files(root())),
            (std::vector<std::string>{"app.py", "tests/test_app.py", "web/index.js"}));
}

TEST_F(ForeignCodeWalks, SecurityBaselineScansOnlyTheProject) {
  const quality::BaselineScan scan = quality::run_baseline_scan(root());
  // Stops the test when nothing was found, because the loop below would otherwise pass over an
  // empty list without checking anything.
  ASSERT_FALSE(scan.findings.empty());
  for (const quality::SastFinding& finding : scan.findings) EXPECT_EQ(finding.file, "app.py") << finding.clause;
  std::vector<fs::path> configs;
  quality::walk_config_files(root(), configs, 0);
  EXPECT_EQ(relative(configs), (std::vector<std::string>{"config/app.toml"}));
}

TEST_F(ForeignCodeWalks, GateSecretCheckNamesOnlyTheProjectsLeak) {
  const quality::GateInputs inputs{root(), "demo", "", {}};
  // The check is found by its display name. Without this flag, a renamed or dropped check would
  // leave the loop with no assertion run and the test green.
  bool seen = false;
  for (const quality::QualityCheck& check : quality::compliance_checks(inputs)) {
    if (check.name != "No leaked secrets") continue;
    seen = true;
    EXPECT_EQ(quality::check_status_name(check.status), "failed");
    // The count guards as much as the name does: one foreign directory let through would raise it
    // above 1 and lengthen the list.
    EXPECT_EQ(check.details, "1 file(s) leak secrets: app.py");
  }
  EXPECT_TRUE(seen);
}

TEST_F(ForeignCodeWalks, TestSurfaceHoldsOnlyTheProjectsTests) {
  const verify::TestSurface surface = verify::snapshot_test_surface(root());
  std::vector<std::string> tests;
  for (const auto& [path, counts] : surface.test_files) tests.push_back(path);
  EXPECT_EQ(tests, (std::vector<std::string>{"tests/test_app.py"}));
}

TEST_F(ForeignCodeWalks, ContractAdoptAndRepoMapWalksSkipThemToo) {
  // The collectors fill a vector passed in by the caller, so each walk gets its own; sharing one
  // would mix the earlier results into the next comparison.
  std::vector<fs::path> frontend;
  contract::collect_frontend_files(root(), frontend, 0);
  EXPECT_EQ(relative(frontend), (std::vector<std::string>{"web/index.js"}));
  std::vector<fs::path> backend;
  contract::collect_backend_files(root(), backend, 0);
  // `web/index.js` is expected in both contract walks, since a script may belong to either side,
  // while the Python files are expected in the backend list alone.
  EXPECT_EQ(relative(backend), (std::vector<std::string>{"app.py", "tests/test_app.py", "web/index.js"}));

  // The adoption index also takes the project's own configuration files.
  std::vector<fs::path> indexed;
  adopt::collect_source_files(root(), indexed, 0, 0);
  EXPECT_EQ(relative(indexed),
            (std::vector<std::string>{"app.py", "config/app.toml", "tests/test_app.py", "web/index.js"}));

  EXPECT_EQ(relative(knowledge::sorted_source_files(root())),
            (std::vector<std::string>{"app.py", "tests/test_app.py", "web/index.js"}));
}

}  // namespace
}  // namespace tolvar::agent
