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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "agent/proof/built_app_proof.hpp"
#include "agent/proof/dev_server_launch.hpp"
#include "agent/proof/runtime_proof.hpp"
#include "agent/proof/tree_proof.hpp"
#include "agent/quality/ops_files.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/verify/tree_check.hpp"
#include "agent/verify/verification.hpp"
#include "platform/program_lookup.hpp"
#include "process_probe.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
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
  fs::path pid_file() const { return dir_.path() / "app.pid"; }
  std::optional<pid_t> server_pid() const {
    const std::string text = test_support::read_file(pid_file());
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

  // No contract on disk: the routes the handler serves are probed, each with
  // its method; with no request shape no record can be made, so the item
  // routes answered only for an unknown record and prove nothing.
  const RuntimeProof unshaped = proof::run_runtime_proof(project.root());
  EXPECT_FALSE(unshaped.verified);
  EXPECT_NE(unshaped.reason.find("PATCH /api/notes/tolvar-probe-none → 404 (answered for an unknown record — not "
                                 "exercised)"),
            std::string::npos)
      << unshaped.reason;
  EXPECT_EQ(unshaped.dev_server, "Project server");
  ASSERT_TRUE(unshaped.command);
  EXPECT_EQ(*unshaped.command, "python3 server.py");
  ASSERT_TRUE(unshaped.base_url);
  EXPECT_NE(*unshaped.base_url, "http://localhost:8000");  // a free port, not the usual one
  const std::optional<pid_t> server = project.server_pid();
  ASSERT_TRUE(server) << "the project's server never ran";
  EXPECT_TRUE(gone(*server));

  // The architecture's API table gives the routes and the create route's
  // shape: one note is created, then changed and deleted through its own id.
  write_file(project.root() / "output/notes-architecture.md",
             "# Architecture\n\n## API\n\n| Method | Path | Request | Response |\n|---|---|---|---|\n"
             "| GET | /api/notes | - | `[Note]` |\n| POST | /api/notes | `{ text: string }` | `Note` |\n"
             "| PATCH | /api/notes/:id | `{ text: string }` | `Note` |\n| DELETE | /api/notes/:id | - | 204 |\n");
  const RuntimeProof good = proof::run_runtime_proof(project.root());
  EXPECT_TRUE(good.verified) << good.reason;
  EXPECT_EQ(probed(good), (std::vector<std::string>{"GET /api/notes 200", "POST /api/notes 201",
                                                    "PATCH /api/notes/1 200", "DELETE /api/notes/1 204"}));

  // The same app with PATCH answering 500 on that real note is not verified, and says why.
  ScopedEnv fault("NOTES_FAULT", "patch");
  const RuntimeProof broken = proof::run_runtime_proof(project.root());
  EXPECT_FALSE(broken.verified);
  EXPECT_EQ(broken.reason, "1 of 4 declared route(s) missing or failing: PATCH /api/notes/1 → 500");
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

  // A contract on disk is what is probed: an item is created from the
  // contract's request shape, and deleted through its own id.
  write_file(project.root() / ".tolvar/contracts/openapi.json",
             R"({"openapi": "3.0.0", "paths": {"/api/items": {"get": {}, "post": {"requestBody": {"content":
                 {"application/json": {"schema": {"description": "{ name: string }"}}}}}},
                 "/api/items/{id}": {"delete": {}}, "/api/health": {"get": {}}}})");
  const RuntimeProof good = proof::run_runtime_proof(project.root());
  EXPECT_TRUE(good.verified) << good.reason;
  EXPECT_EQ(good.dev_server, "Project server");
  EXPECT_EQ(probed(good), (std::vector<std::string>{"GET /api/health 200", "GET /api/items 200", "POST /api/items 201",
                                                    "DELETE /api/items/1 204"}));
  const std::optional<pid_t> server = project.server_pid();
  ASSERT_TRUE(server);
  EXPECT_TRUE(gone(*server));

  // DELETE answering 500 for a real item fails the proof.
  ScopedEnv fault("ITEMS_FAULT", "delete");
  const RuntimeProof broken = proof::run_runtime_proof(project.root());
  EXPECT_FALSE(broken.verified);
  EXPECT_EQ(broken.reason, "1 of 4 declared route(s) missing or failing: DELETE /api/items/1 → 500");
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

// A port another process holds: bound and listening, never accepting, so
// that any connection made to it stays queued where the test can see it.
class HeldPort {
 public:
  HeldPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  ~HeldPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // Whether anybody connected to it.
  bool reached() const {
    const int peer = ::accept(fd_, nullptr, nullptr);
    if (peer < 0) return false;
    ::close(peer);
    return true;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The items API of the fixture, shipped as a build product: `npm run build`
// copies it to dist/, `npm start` runs it from there. `head` goes first in
// the server's source.
void ship_from_dist(const fs::path& root, std::uint16_t default_port, std::string_view head = "") {
  std::string server = test_support::read_file(root / "server.js");
  const std::string from = "Number(process.env.PORT || 3000)";
  server.replace(server.find(from), from.size(),
                 "Number(process.env.PORT || " + std::to_string(default_port) + ")");
  server = std::string(head) + server;
  for (std::string_view name : {"require(\"./items\")"}) {
    const std::size_t at = server.find(name);
    if (at != std::string::npos) server.replace(at, name.size(), "require(\"../items\")");
  }
  write_file(root / "src/server.js", server);
  fs::remove(root / "server.js");
  write_file(root / "package.json", R"({"name": "shipped", "private": true,
    "scripts": {"build": "node -e \"require('fs').mkdirSync('dist',{recursive:true});require('fs').copyFileSync('src/server.js','dist/server.js')\"",
                "start": "node dist/server.js", "dev": "node src/server.js", "test": "node --test"}})");
  write_file(root / ".tolvar/contracts/openapi.json",
             R"({"openapi": "3.0.0", "paths": {"/api/items": {"get": {}, "post": {}}, "/api/health": {"get": {}}}})");
}

TEST(ProjectProof, TheAppIsBuiltAndStartedAsItShipsOnThePortItIsTold) {
  RealProject project("node_api", kNodeTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());
  const HeldPort held;
  ASSERT_NE(held.port(), 0);
  ship_from_dist(project.root(), held.port());

  const proof::BuiltAppProof built = proof::prove_built_app(project.root());
  ASSERT_TRUE(built.proof);
  EXPECT_TRUE(built.proof->verified) << built.proof->reason;
  EXPECT_FALSE(built.withheld);
  EXPECT_EQ(built.proof->command, "npm start");
  EXPECT_TRUE(fs::is_regular_file(project.root() / "dist/server.js")) << "the app was not built before it started";
  ASSERT_TRUE(built.proof->base_url);
  EXPECT_EQ(built.proof->base_url->find(":" + std::to_string(held.port())), std::string::npos) << *built.proof->base_url;
  EXPECT_FALSE(held.reached()) << "the port another process holds was probed";
}

// The build verify ran and passed on this very tree made the outputs the app
// starts from: the proof starts it without building it again; a changed
// source is a new tree, built before it starts.
TEST(ProjectProof, ABuildVerifyPassedOnTheSameTreeIsNotRunAgainBeforeTheStart) {
  RealProject project("node_api", kNodeTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());
  ship_from_dist(project.root(), 3000);
  write_file(project.root() / "package.json", R"({"name": "shipped", "private": true,
    "scripts": {"build": "node -e \"const fs=require('fs');fs.mkdirSync('dist',{recursive:true});fs.copyFileSync('src/server.js','dist/server.js');fs.appendFileSync('dist/builds.txt','built\\n')\"",
                "start": "node dist/server.js", "test": "node --test"}})");
  const fs::path builds = project.root() / "dist/builds.txt";

  const std::vector<VerifyOutcome> checked = verify::check_tree(project.root());
  quality::append_verify_run(project.root(), "verify", checked);
  ASSERT_TRUE(std::any_of(checked.begin(), checked.end(), [](const VerifyOutcome& o) {
    return o.step == "build" && o.passed && !o.tree.empty();
  }));
  ASSERT_EQ(test_support::read_file(builds), "built\n");

  const proof::BuiltAppProof built = proof::prove_built_app(project.root());
  ASSERT_TRUE(built.proof);
  EXPECT_TRUE(built.proof->verified) << built.proof->reason;
  EXPECT_EQ(test_support::read_file(builds), "built\n") << "the build ran again on the tree verify built";

  write_file(project.root() / "src/server.js", test_support::read_file(project.root() / "src/server.js") + "// changed\n");
  const proof::BuiltAppProof changed = proof::prove_built_app(project.root());
  ASSERT_TRUE(changed.proof);
  EXPECT_TRUE(changed.proof->verified) << changed.proof->reason;
  EXPECT_EQ(test_support::read_file(builds), "built\nbuilt\n") << "a changed tree was started on the old build";
}

TEST(ProjectProof, AnAppThatCannotStartIsWithheldInItsOwnWords) {
  RealProject project("node_api", kNodeTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());
  const HeldPort held;
  ASSERT_NE(held.port(), 0);
  // A dependency the manifest never declares: build and tests pass, the start dies.
  ship_from_dist(project.root(), held.port(), "require(\"morgan\");\n");

  const proof::BuiltAppProof built = proof::prove_built_app(project.root());
  ASSERT_TRUE(built.proof);
  EXPECT_FALSE(built.proof->verified);
  ASSERT_TRUE(built.withheld) << "an app that never started was not withheld";
  EXPECT_NE(built.withheld->find("Error: Cannot find module 'morgan'"), std::string::npos) << *built.withheld;
  EXPECT_EQ(built.withheld->find("leftover"), std::string::npos) << *built.withheld;
  EXPECT_FALSE(held.reached()) << "the port another process holds was probed";
}

TEST(ProjectProof, ABuildThatFailsIsNotStarted) {
  RealProject project("node_api", kNodeTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());
  ship_from_dist(project.root(), 3000);
  write_file(project.root() / "package.json", R"({"name": "shipped", "private": true,
    "scripts": {"build": "node -e \"throw new Error('type error in src/server.ts')\"", "start": "node dist/server.js"}})");
  const proof::BuiltAppProof built = proof::prove_built_app(project.root());
  ASSERT_TRUE(built.withheld);
  EXPECT_NE(built.withheld->find("the app's build failed (`npm run build`): Error: type error in src/server.ts"),
            std::string::npos)
      << *built.withheld;
  EXPECT_FALSE(project.server_pid()) << "an app whose build failed was started";
}

TEST(ProjectProof, ALibraryWithNothingToServeIsNotHeldBack) {
  TempDir dir;
  write_file(dir.path() / "package.json", R"({"name": "lib", "private": true, "scripts": {"test": "node --test"}})");
  write_file(dir.path() / "lib.js", "module.exports = (a, b) => a + b;\n");
  const proof::BuiltAppProof built = proof::prove_built_app(dir.path());
  EXPECT_FALSE(built.proof);
  EXPECT_FALSE(built.withheld);
}

TEST(ProjectProof, ALockFileThatDoesNotMatchIsReportedNotRewritten) {
  RealProject project("node_api", kNodeTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());
  // A dependency added to the manifest and not to the lock (a package of
  // the project's own folder, so that no registry is asked).
  write_file(project.root() / "helper/package.json", R"({"name": "helper", "version": "1.0.0"})");
  write_file(project.root() / "package.json", R"({"name": "proof-node-api", "version": "1.0.0", "private": true,
    "scripts": {"start": "node server.js", "test": "node --test"}, "dependencies": {"helper": "file:./helper"}})");
  const std::string lock = R"({"name": "proof-node-api", "version": "1.0.0", "lockfileVersion": 3, "requires": true,
    "packages": {"": {"name": "proof-node-api", "version": "1.0.0"}}})";
  write_file(project.root() / "package-lock.json", lock);

  const std::vector<VerifyOutcome> outcomes = verify::run_verification(project.root());
  const VerifyOutcome* install = step(outcomes, "install");
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->command, "npm ci --no-audit --no-fund --loglevel=error");
  EXPECT_TRUE(install->failed()) << "a lock that does not match was installed";
  EXPECT_NE((install->stdout_text + install->stderr_text).find("in sync"), std::string::npos)
      << install->stdout_text << install->stderr_text;
  EXPECT_EQ(test_support::read_file(project.root() / "package-lock.json"), lock) << "the lock file was rewritten";
}

TEST(ProjectProof, TheProjectsOwnTypeCheckerIsFoundBeforePath) {
  RealProject project("node_api", kNodeTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());
  ASSERT_FALSE(platform::find_on_path("tsc"));
  write_file(project.root() / "tsconfig.json", "{}");
  // The project's installed type checker, reporting a type error as tsc does.
  const fs::path tsc = project.root() / "node_modules/.bin/tsc";
  write_file(tsc, "#!/bin/sh\necho \"src/server.ts(3,7): error TS2322: Type 'string' is not assignable to type "
                  "'number'.\"\nexit 2\n");
  fs::permissions(tsc, fs::perms::owner_all);

  const std::vector<VerifyOutcome> outcomes = verify::run_verification(project.root());
  const VerifyOutcome* typecheck = step(outcomes, "typecheck");
  ASSERT_NE(typecheck, nullptr);
  EXPECT_FALSE(typecheck->skipped) << typecheck->stderr_text;
  EXPECT_EQ(typecheck->command, "node_modules/.bin/tsc --noEmit");
  EXPECT_TRUE(typecheck->failed());
  EXPECT_NE(typecheck->stdout_text.find("error TS2322"), std::string::npos) << typecheck->stdout_text;
}

// The items API's contract without its item routes.
constexpr const char* kItemsContract =
    R"({"openapi": "3.0.0", "paths": {"/api/items": {"get": {}, "post": {}}, "/api/health": {"get": {}}}})";

// The runtime proof once per tree: the delivery's proof of a tree a step
// proved already takes the step's record and says so; an explicit proof, a
// changed tree, a route the record never asked and a proof that failed each
// start the app again. Each start of the app writes its pid file.
TEST(ProjectProof, ATreeIsProvenOnceUntilItChanges) {
  RealProject project("node_api", kNodeTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());
  const test_support::ScopedLang lang(i18n::Lang::En);
  write_file(project.root() / ".tolvar/contracts/openapi.json", kItemsContract);
  auto started = [&] {
    const bool was = project.server_pid().has_value();
    fs::remove(project.pid_file());
    return was;
  };

  // A step's proof asks the contract's own route in its own spelling: the same inputs.
  proof::RuntimeProofOptions step_options;
  step_options.probes.also_probe.push_back({"GET", "/api/items"});
  const proof::TreeProof stepped = proof::prove_tree(project.root(), step_options);
  ASSERT_TRUE(stepped.proof.verified) << stepped.proof.reason;
  EXPECT_FALSE(stepped.recalled);
  ASSERT_TRUE(stepped.proof.inputs);
  EXPECT_TRUE(started());
  proof::write_runtime_proof(project.root(), stepped.proof);

  const proof::BuiltAppProof delivered = proof::prove_built_app(project.root());
  ASSERT_TRUE(delivered.proof);
  EXPECT_TRUE(delivered.recalled);
  EXPECT_FALSE(started()) << "the same tree was proven twice";
  EXPECT_EQ(probed(*delivered.proof), probed(stepped.proof));
  EXPECT_FALSE(delivered.withheld);
  EXPECT_EQ(proof::built_app_proof_line(delivered),
            "[runtime] reused: same tree as the proof of " + stepped.proof.timestamp +
                " — the built app answered 3/3 route(s), not started again");

  // Asked for by name, it runs, and is keyed as before.
  const proof::TreeProof asked = proof::prove_tree(project.root(), {}, proof::ProofReuse::Never);
  EXPECT_FALSE(asked.recalled);
  EXPECT_TRUE(started());
  EXPECT_EQ(asked.proof.inputs, stepped.proof.inputs);

  // A route the record never asked is asked.
  proof::RuntimeProofOptions more;
  more.probes.also_probe.push_back({"GET", "/api/elsewhere"});
  const proof::TreeProof wider = proof::prove_tree(project.root(), more);
  EXPECT_FALSE(wider.recalled);
  EXPECT_TRUE(started());
  // It failed (the route is not there): failed proofs are never keyed, nor taken again.
  EXPECT_FALSE(wider.proof.verified);
  EXPECT_FALSE(wider.proof.inputs);
  proof::write_runtime_proof(project.root(), wider.proof);
  EXPECT_FALSE(proof::prove_tree(project.root(), more).recalled);
  EXPECT_TRUE(started());

  // A changed source file is a new tree.
  const proof::BuiltAppProof first = proof::prove_built_app(project.root());
  EXPECT_FALSE(first.recalled);
  EXPECT_TRUE(started());
  write_file(project.root() / "items.js", test_support::read_file(project.root() / "items.js") + "// changed\n");
  const proof::BuiltAppProof changed = proof::prove_built_app(project.root());
  EXPECT_FALSE(changed.recalled);
  EXPECT_TRUE(started());
  EXPECT_TRUE(changed.proof && changed.proof->verified);
  EXPECT_TRUE(proof::prove_built_app(project.root()).recalled);
  EXPECT_FALSE(started());
}

// A file written into the tree while the app ran (here its pid file) leaves
// the proof unkeyed: it is never taken for the tree it left.
TEST(ProjectProof, AProofTheTreeChangedUnderIsNotTakenAgain) {
  RealProject project("node_api", kNodeTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());
  ScopedEnv pid_inside("APP_PID_FILE", (project.root() / "app.pid").string());
  write_file(project.root() / ".tolvar/contracts/openapi.json", kItemsContract);
  const proof::BuiltAppProof first = proof::prove_built_app(project.root());
  ASSERT_TRUE(first.proof && first.proof->verified) << (first.proof ? first.proof->reason : first.error);
  EXPECT_FALSE(first.proof->inputs);
  const proof::BuiltAppProof second = proof::prove_built_app(project.root());
  EXPECT_FALSE(second.recalled);
}

// The delivery writes its deployment files (the gate's own: Dockerfile,
// compose file, .env.example, CI workflow) after a step proved the app: the
// delivery's proof takes the step's, since nothing the app starts with
// changed; an edited source file is proven again.
TEST(ProjectProof, TheDeliverysDeploymentFilesLeaveTheStepsProofStanding) {
  RealProject project("node_api", kNodeTools);
  if (project.missing()) GTEST_SKIP() << *project.missing() << " missing";
  ScopedEnv path("PATH", project.bin().string());
  write_file(project.root() / ".tolvar/contracts/openapi.json", kItemsContract);
  auto started = [&] {
    const bool was = project.server_pid().has_value();
    fs::remove(project.pid_file());
    return was;
  };
  const proof::TreeProof stepped = proof::prove_tree(project.root());
  ASSERT_TRUE(stepped.proof.verified) << stepped.proof.reason;
  EXPECT_TRUE(started());
  proof::write_runtime_proof(project.root(), stepped.proof);

  const std::vector<fs::path> written =
      quality::write_ops_artifacts(project.root(), quality::render_ops_artifacts(project.root(), "", {}));
  for (const char* name : {"Dockerfile", "docker-compose.yml", ".env.example", ".github/workflows/ci.yml"})
    EXPECT_NE(std::find(written.begin(), written.end(), project.root() / name), written.end()) << name;
  const proof::BuiltAppProof delivered = proof::prove_built_app(project.root());
  ASSERT_TRUE(delivered.proof);
  EXPECT_TRUE(delivered.recalled);
  EXPECT_FALSE(started()) << "the deployment files made the app a new one";

  write_file(project.root() / "items.js", test_support::read_file(project.root() / "items.js") + "// changed\n");
  const proof::BuiltAppProof changed = proof::prove_built_app(project.root());
  EXPECT_FALSE(changed.recalled);
  EXPECT_TRUE(started());
  EXPECT_TRUE(changed.proof && changed.proof->verified);
}

}  // namespace
}  // namespace tolvar::agent::project_proof_test
