// The build/test run and the runtime proof on two small real projects: a
// standard-library Python API with unittest tests and a node:http API with
// node's own tests, each copied into a fresh root with its own HOME, on a
// PATH that has no pytest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/proof/dev_server_launch.hpp"
#include "agent/proof/runtime_proof.hpp"
#include "agent/verify/verification.hpp"
#include "platform/program_lookup.hpp"
#include "process_probe.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::project_proof_test {
namespace {

namespace fs = std::filesystem;
using proof::RouteProbe;
using proof::RuntimeProof;
using quality::VerifyOutcome;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// The program itself: a version manager's shim for python3 needs a shell and
// the manager on PATH, so the interpreter it stands for is linked instead.
std::optional<std::string> real_program(const std::string& tool) {
  const std::optional<std::string> found = platform::find_on_path(tool);
  if (!found || tool != "python3") return found;
  std::FILE* pipe = ::popen("python3 -c 'import sys; print(sys.executable)'", "r");
  if (pipe == nullptr) return found;
  char buffer[4096] = {};
  const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
  ::pclose(pipe);
  std::string path = read ? std::string(buffer) : std::string();
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path.empty() ? found : std::optional<std::string>(path);
}

// A copy of a fixture project with a PATH of the named tools only.
class RealProject {
 public:
  RealProject(std::string_view fixture, std::vector<std::string> tools)
      : home_("HOME", (dir_.path() / "home").string()),
        cache_("npm_config_cache", (dir_.path() / "npm-cache").string()),
        offline_("npm_config_offline", "true"),
        update_("npm_config_update_notifier", "false"),
        pid_file_("APP_PID_FILE", (dir_.path() / "app.pid").string()) {
    fs::create_directories(dir_.path() / "home");
    fs::copy(fs::path(TOLVAR_FIXTURES_DIR) / "proof" / std::string(fixture), root(), fs::copy_options::recursive);
    fs::create_directories(bin());
    for (const std::string& tool : tools) {
      const std::optional<std::string> found = real_program(tool);
      if (!found) {
        missing_ = tool;
        continue;
      }
      fs::create_symlink(*found, bin() / tool);
    }
  }
  const std::optional<std::string>& missing() const { return missing_; }
  fs::path root() const { return dir_.path() / "app"; }
  fs::path bin() const { return dir_.path() / "bin"; }
  std::optional<pid_t> server_pid() const {
    const std::string text = test_support::read_file(dir_.path() / "app.pid");
    if (text.empty()) return std::nullopt;
    return static_cast<pid_t>(std::stol(text));
  }

 private:
  TempDir dir_;
  ScopedEnv home_, cache_, offline_, update_, pid_file_;
  std::optional<std::string> missing_;
};

std::vector<std::string> probed(const RuntimeProof& proof) {
  std::vector<std::string> out;
  for (const RouteProbe& r : proof.routes)
    out.push_back(r.method + " " + r.path + " " + std::to_string(r.status) + (r.ok ? "" : " !!"));
  return out;
}

const VerifyOutcome* step(const std::vector<VerifyOutcome>& outcomes, std::string_view name) {
  const auto found =
      std::find_if(outcomes.begin(), outcomes.end(), [&](const VerifyOutcome& o) { return o.step == name; });
  return found == outcomes.end() ? nullptr : &*found;
}

bool gone(pid_t pid) {
  return test_support::eventually([&] { return !test_support::process_alive(pid); });
}

const std::vector<std::string> kPythonTools = {"python3", "curl", "sh"};
const std::vector<std::string> kNodeTools = {"node", "npm", "curl", "sh", "env"};

TEST(ProjectProof, APythonApisUnittestSuiteRunsWithoutPytest) {
  RealProject project("python_api", kPythonTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());
  ASSERT_FALSE(platform::find_on_path("pytest"));

  std::vector<VerifyOutcome> outcomes = verify::run_verification(project.root());
  const VerifyOutcome* test = step(outcomes, "test");
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->command, "python3 -m unittest discover -s tests");
  EXPECT_TRUE(test->passed && !test->skipped) << test->stderr_text;

  // A failing test fails the run, and the run says which test it was.
  write_file(project.root() / "tests/test_order.py", R"(import unittest
from notes import Notes

class OrderTest(unittest.TestCase):
    def test_newest_first(self):
        notes = Notes()
        notes.add("a")
        notes.add("b")
        self.assertEqual([n["text"] for n in notes.all()], ["b", "a"])
)");
  outcomes = verify::run_verification(project.root());
  test = step(outcomes, "test");
  ASSERT_NE(test, nullptr);
  EXPECT_TRUE(test->failed());
  EXPECT_EQ(verify::failed_test_lines(*test),
            (std::vector<std::string>{"FAIL: test_newest_first (test_order.OrderTest.test_newest_first)"}));
}

TEST(ProjectProof, APythonApiIsProvenOnItsOwnServerRouteByRoute) {
  RealProject project("python_api", kPythonTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());

  // No contract on disk: the routes the handler serves are probed, each with its method.
  const RuntimeProof good = proof::run_runtime_proof(project.root());
  EXPECT_TRUE(good.verified) << good.reason;
  EXPECT_EQ(good.dev_server, "Project server");
  ASSERT_TRUE(good.command);
  EXPECT_EQ(*good.command, "python3 server.py");
  ASSERT_TRUE(good.base_url);
  EXPECT_NE(*good.base_url, "http://localhost:8000");  // a free port, not the usual one
  EXPECT_EQ(probed(good), (std::vector<std::string>{"GET /api/health 200", "GET /api/notes 200", "POST /api/notes 400",
                                                    "PATCH /api/notes/tolvar-probe-none 404",
                                                    "DELETE /api/notes/tolvar-probe-none 404"}));
  const std::optional<pid_t> server = project.server_pid();
  ASSERT_TRUE(server) << "the project's server never ran";
  EXPECT_TRUE(gone(*server));

  // The same app with PATCH answering 500 is not verified, and says why.
  ScopedEnv fault("NOTES_FAULT", "patch");
  const RuntimeProof broken = proof::run_runtime_proof(project.root());
  EXPECT_FALSE(broken.verified);
  EXPECT_EQ(broken.reason, "1 of 5 declared route(s) missing or failing: PATCH /api/notes/tolvar-probe-none → 500");
}

TEST(ProjectProof, ANodeApiIsBuiltTestedAndProvenRouteByRoute) {
  RealProject project("node_api", kNodeTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());

  const std::vector<VerifyOutcome> outcomes = verify::run_verification(project.root());
  const VerifyOutcome* test = step(outcomes, "test");
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->command, "npm run test");
  EXPECT_TRUE(test->passed && !test->skipped) << test->stdout_text << test->stderr_text;

  // A contract on disk is what is probed.
  write_file(project.root() / ".tolvar/contracts/openapi.json",
             R"({"openapi": "3.0.0", "paths": {"/api/items": {"get": {}, "post": {}},
                 "/api/items/{id}": {"delete": {}}, "/api/health": {"get": {}}}})");
  const RuntimeProof good = proof::run_runtime_proof(project.root());
  EXPECT_TRUE(good.verified) << good.reason;
  EXPECT_EQ(good.dev_server, "Project server");
  EXPECT_EQ(probed(good), (std::vector<std::string>{"GET /api/health 200", "GET /api/items 200", "POST /api/items 400",
                                                    "DELETE /api/items/tolvar-probe-none 404"}));
  const std::optional<pid_t> server = project.server_pid();
  ASSERT_TRUE(server);
  EXPECT_TRUE(gone(*server));

  ScopedEnv fault("ITEMS_FAULT", "delete");
  const RuntimeProof broken = proof::run_runtime_proof(project.root());
  EXPECT_FALSE(broken.verified);
  EXPECT_EQ(broken.reason, "1 of 4 declared route(s) missing or failing: DELETE /api/items/tolvar-probe-none → 500");
}

TEST(ProjectProof, AStaticFileServerNeverVerifiesAnApi) {
  TempDir dir;
  write_file(dir.path() / "public/index.html", "<!doctype html><p>notes</p>");
  write_file(dir.path() / ".tolvar/contracts/openapi.json", R"({"paths": {"/api/notes": {"get": {}}}})");
  if (!proof::curl_on_path()) GTEST_SKIP() << "curl missing";
  const RuntimeProof proof = proof::run_runtime_proof(dir.path());
  EXPECT_FALSE(proof.verified);
  EXPECT_EQ(proof.reason,
            "the project declares API routes but has no server entry of its own to start — a static file server "
            "cannot verify an API");
  EXPECT_TRUE(proof.routes.empty());
}

}  // namespace
}  // namespace tolvar::agent::project_proof_test
