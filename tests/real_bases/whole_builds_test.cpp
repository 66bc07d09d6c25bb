// Whole builds on the real base CLIs: `tolvar run` on the default road, each
// CLI pointed at the stub model on loopback, which answers as a competent
// model does (tests/fixtures/notes_app/model.py): the documents, the design
// tokens and a small real Node notes app with `node --test` tests (on the
// team's plan also the same API on Python's standard library and in
// TypeScript on Express with real npm packages and a `tsc` build), plans and
// verdicts in the shapes the prompts ask for. A good build delivers with the
// whole evidence; a broken one (a route that answers 500, a failing test, a
// model that claims success and writes nothing, and on the team's plan also
// an item route that answers 500 on a real record, a start that needs an
// undeclared dependency and a type error in the build) ends with status 1, no
// success text and the reason named.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/road/road.hpp"
#include "platform/deadline.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "platform/sha256.hpp"
#include "real_base.hpp"

namespace tolvar::host::real_bases::whole_builds {
namespace {

constexpr auto kBuildTimeout = std::chrono::minutes(20);
constexpr const char* kRequirement = "Build a small notes API in Node with GET and POST /api/notes and tests";
constexpr const char* kDelivered = "Delivery complete. The proof pack lives in `release/`.";

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
  std::string all() const { return out + "\n" + err; }
};

// tolvar with `args`, its output kept in `dir`; killed past the timeout.
Ran run_tolvar(const fs::path& dir, const std::string& name, std::vector<std::string> args) {
  platform::SpawnOptions spawn;
  spawn.program = platform::resolve_program("sh");
  spawn.args = {"-c", "exec \"$0\" \"$@\" >\"$OUT\" 2>\"$ERR\" </dev/null", TOLVAR_BINARY};
  spawn.args.insert(spawn.args.end(), args.begin(), args.end());
  spawn.env = {{"OUT", (dir / (name + ".out")).string()}, {"ERR", (dir / (name + ".err")).string()}};
  spawn.stdout_mode = platform::Stdio::Null;
  spawn.stderr_mode = platform::Stdio::Null;
  platform::Child child = platform::Child::spawn(spawn);
  Ran ran;
  const auto code = child.wait_until(platform::Deadline::after(kBuildTimeout));
  ran.status = code ? *code : child.kill_and_wait();
  ran.out = read_text(dir / (name + ".out"));
  ran.err = read_text(dir / (name + ".err"));
  return ran;
}

// The rows of `.tolvar/audit/verify.jsonl`.
std::vector<json> verify_rows(const fs::path& project) {
  std::vector<json> rows;
  std::istringstream lines(read_text(project / ".tolvar" / "audit" / "verify.jsonl"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) rows.push_back(json::parse(line));
  return rows;
}

// A step of verify that must have run and passed, its command holding `words`.
struct PassedRow {
  const char* step;
  const char* words;
};

std::string tail(const std::string& text, std::size_t bytes = 1500) {
  return text.size() <= bytes ? text : text.substr(text.size() - bytes);
}

using agent::road::Road;

class WholeBuild : public RealBase {
 protected:
  void SetUp() override {
    RealBase::SetUp();
    project_ = root() / "work" / "notes";
    fs::create_directories(project_);
    ASSERT_EQ(std::system(("git -C '" + project_.string() + "' init -q -b main && git -C '" + project_.string() +
                           "' -c user.name=t -c user.email=t@example.com commit -q --allow-empty -m start")
                              .c_str()),
              0);
  }

  // One build of the model's `variant` on `backend`, the stub started first, on `road`.
  // `planner` "team": the plan is the team's six steps, each turn writing only its own step's files.
  Ran build(const std::string& backend, const std::string& variant, const std::string& planner = "one",
            const std::string& requirement = kRequirement, Road road = Road::Director) {
    stub_.emplace(root(), std::vector<std::string>{"--model", variant, "--project", project_.string(), "--planner",
                                                   planner});
    use_stub(*stub_);
    std::vector<std::string> args{"run",  requirement,    "--backend",        backend,
                                  "--slug", "notes", "--project-root", project_.string()};
    // The nine-phase pipeline is the road off the director: on one long-lived
    // session (continuous) or one call per phase (single-shot); `--mode auto`
    // approves its gates, as a user who answers every gate with yes.
    std::optional<ScopedEnv> pipeline, continuous;
    if (road != Road::Director) {
      pipeline.emplace("TOLVAR_LEGACY_PIPELINE", "1");
      continuous.emplace("TOLVAR_CONTINUOUS", road == Road::Continuous ? "1" : "0");
      if (road == Road::Continuous) args.emplace_back("--continuous");
      args.insert(args.end(), {"--mode", "auto"});
    }
    return run_tolvar(root(), backend + "-" + variant + "-" + planner, args);
  }

  // `routes`: how many of the contract's routes the runtime proof must have answered.
  void expect_delivered(const Ran& ran, int routes = 2) {
    ASSERT_EQ(ran.status, 0) << tail(ran.all());
    EXPECT_NE(ran.out.find(kDelivered), std::string::npos) << tail(ran.out);
    const json gate = json::parse(read_text(project_ / "output" / "notes-quality-gate.json"));
    EXPECT_TRUE(gate.at("passed").get<bool>());
    EXPECT_GE(gate.at("total_score").get<int>(), 90);
    const std::vector<json> rows = verify_rows(project_);
    for (const PassedRow& want : rows_) {
      const bool passed = std::any_of(rows.begin(), rows.end(), [&](const json& row) {
        return row.value("step", "") == want.step && row.value("passed", false) && !row.value("skipped", true) &&
               row.value("command", "").find(want.words) != std::string::npos;
      });
      EXPECT_TRUE(passed) << "verify.jsonl holds no passing " << want.step << " run of `" << want.words << "`";
    }
    const json contract = json::parse(read_text(project_ / ".tolvar" / "contracts" / "openapi.json"));
    const json& notes = contract.at("paths").at("/api/notes");
    EXPECT_TRUE(notes.contains("get") && notes.contains("post")) << notes.dump();
    bool pack = false;
    for (const auto& entry : fs::directory_iterator(project_ / "release"))
      pack = pack || entry.path().filename().string().starts_with("proof-pack-");
    EXPECT_TRUE(pack) << "no proof pack in release/";

    const Ran runtime = run_tolvar(root(), "runtime", {"verify", "--runtime", "--project-root", project_.string()});
    EXPECT_EQ(runtime.status, 0) << tail(runtime.all());
    const std::string probes = "Route probes: " + std::to_string(routes) + "/" + std::to_string(routes);
    EXPECT_NE(runtime.all().find(probes + " route(s) answered"), std::string::npos) << tail(runtime.all());
    const json proof = json::parse(read_text(project_ / ".tolvar" / "audit" / "runtime-proof.json"));
    if (!start_.empty()) {
      EXPECT_EQ(proof.value("command", ""), start_) << "not started as it ships";
    }
    if (routes > 2) {
      // The item routes were exercised on a record the proof created, not on an unknown id.
      int items = 0;
      for (const json& route : proof.at("routes"))
        if (route.value("path", "") == "/api/notes/1") {
          ++items;
          EXPECT_TRUE(route.value("ok", false) && route.value("record", "") == "created") << route.dump();
        }
      EXPECT_EQ(items, routes - 2) << proof.dump();
    }
    const Ran review = run_tolvar(root(), "review", {"report", "--review", "--project-root", project_.string()});
    EXPECT_EQ(review.status, 0) << tail(review.all());
    const std::string report = read_text(project_ / "output" / "notes-review-report.md");
    EXPECT_NE(report.find("ready for human review"), std::string::npos) << report;
    EXPECT_EQ(report.find("not ready"), std::string::npos) << report;
    // Every claim is checked: no row is blocking, carries a caveat or went
    // unchecked, but where a tool this machine lacks (a scanner, a Python
    // linter) is named as not checked, beside what did run and passed. The
    // architecture declares no authentication on purpose, so the routes no
    // auth scheme guards are set aside by the gate, and the review shows
    // them so, as no caveat.
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("- [ ] **") && !line.starts_with("- [!] **")) continue;
      const bool scanner_missing = line.starts_with("- [!] **Security scan**") &&
                                   line.find("no findings") != std::string::npos &&
                                   line.find("not checked: ") != std::string::npos;
      const bool tool_missing = line.starts_with("- [!] **Build & test verification**") &&
                                line.find(") passed: `test`") != std::string::npos &&
                                line.find("not checked (did not run): ") != std::string::npos;
      EXPECT_TRUE(scanner_missing || tool_missing) << line;
    }
    EXPECT_NE(report.find("- [x] **Runtime evidence**"), std::string::npos) << report;
    EXPECT_TRUE(report.find("- [x] **Build & test verification**") != std::string::npos ||
                report.find("- [!] **Build & test verification**") != std::string::npos)
        << report;
    EXPECT_NE(report.find("- [x] **Quality gate**"), std::string::npos) << report;
  }

  void expect_refused(const Ran& ran, const std::string& reason) {
    EXPECT_EQ(ran.status, 1) << tail(ran.all());
    for (const char* success : {"Delivery complete", "ready for human review", "[ok] delivered",
                                "the director finished this build"})
      EXPECT_EQ(ran.out.find(success), std::string::npos) << success << "\n" << tail(ran.out);
    EXPECT_NE(ran.all().find(reason), std::string::npos) << "the reason is not named: " << reason << "\n"
                                                          << tail(ran.all());
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(project_ / "release", ec))
      EXPECT_FALSE(entry.path().filename().string().starts_with("proof-pack-")) << "a proof pack was made";
    note(std::string("the broken build ended with: ") + tail(ran.out, 400));
  }

  // The TypeScript app's packages come from the npm cache set-up filled for
  // its lock, copied into this test's root; false (skip) when set-up could
  // not fill it for the lock there is now.
  bool use_ts_cache() {
    const fs::path cache = fs::path(TOLVAR_FIXTURES_DIR).parent_path() / "tools" / "ts-npm-cache";
    const std::optional<std::string> lock =
        platform::sha256_file_hex(fs::path(TOLVAR_FIXTURES_DIR) / "notes_app" / "tsapp" / "package-lock.json");
    std::string stamp = read_text(cache / "lock.sha256");
    while (!stamp.empty() && (stamp.back() == '\n' || stamp.back() == ' ')) stamp.pop_back();
    if (!lock || stamp != *lock) return false;
    fs::copy(cache, root() / "npm-cache", fs::copy_options::recursive);
    cache_.emplace("npm_config_cache", (root() / "npm-cache").c_str());
    return true;
  }

  fs::path project_;
  std::optional<StubModel> stub_;
  // npm stays off the network: the apps have no dependencies to fetch but
  // the TypeScript one's, which come from the cache.
  ScopedEnv offline_{"npm_config_offline", "true"};
  // The base's first answer bound is a user's start-up wait; these builds run
  // in parallel shards on a loaded machine, where a cold OpenCode start has
  // passed it with the stub answering at once. The bound itself is tested
  // where a base cannot answer (readiness_test.cpp).
  ScopedEnv first_answer_{"TOLVAR_FIRST_ANSWER_SECS", "120"};
  std::optional<ScopedEnv> cache_;
  // What a delivered build's verify must have run and passed.
  std::vector<PassedRow> rows_{{"test", ""}};
  // How the runtime proof must have started the app (any way when empty).
  std::string start_;
};

TEST_F(WholeBuild, ClaudeCodeGoodBuildDelivers) {
  REQUIRE_ON_PATH("claude");
  expect_delivered(build("claude-code", "good"));
}

TEST_F(WholeBuild, ClaudeCodeRouteThatAnswers500IsNotDelivered) {
  REQUIRE_ON_PATH("claude");
  expect_refused(build("claude-code", "route-500"), "/api/notes");
}

TEST_F(WholeBuild, CodexGoodBuildDelivers) {
  REQUIRE_ON_PATH("codex");
  expect_delivered(build("codex", "good"));
}

TEST_F(WholeBuild, CodexFailingTestIsNotDelivered) {
  REQUIRE_ON_PATH("codex");
  expect_refused(build("codex", "failing-test"), "test");
}

TEST_F(WholeBuild, OpenCodeGoodBuildDelivers) {
  REQUIRE_ON_PATH("opencode");
  expect_delivered(build("opencode", "good"));
}

TEST_F(WholeBuild, OpenCodeModelThatClaimsSuccessAndWritesNothingIsNotDelivered) {
  REQUIRE_ON_PATH("opencode");
  expect_refused(build("opencode", "lazy"), "zero real source files");
}

// The team's builds on every road and every CLI: on the director the plan
// its prompt asks for, the contract first in an empty repository; on the
// continuous session, which asks for no plan, each phase's turn writing
// what its directive asks; on the single-shot pipeline one call per phase.
// The good builds (the Node, Python and TypeScript apps, each with item
// routes) and the broken twins, each refused with its reason.
struct TeamCase {
  const char* name;
  const char* cli;
  const char* backend;
  const char* variant;
  const char* reason;  // empty: delivered
  int routes;
  Road road = Road::Director;
};

void PrintTo(const TeamCase& c, std::ostream* os) { *os << c.name; }

constexpr const char* kPythonRequirement =
    "Build a small notes API on Python's standard library with GET, POST, PATCH and DELETE /api/notes and unittest "
    "tests";
constexpr const char* kTypeScriptRequirement =
    "Build a small notes API in TypeScript on Express with GET, POST, PUT and DELETE /api/notes, a tsc build and tests";
// Off the director the Node build asks for its page too, so that the
// pipeline's frontend phase has work to ask for.
constexpr const char* kNodePageRequirement = "Build a small notes API in Node with GET and POST /api/notes, a page and tests";

class TeamPlan : public WholeBuild, public ::testing::WithParamInterface<TeamCase> {};

TEST_P(TeamPlan, EndsAsItsBuildDeserves) {
  const TeamCase& c = GetParam();
  REQUIRE_ON_PATH(c.cli);
  const std::string variant = c.variant;
  const char* requirement = c.road == Road::Director ? kRequirement : kNodePageRequirement;
  if (variant.starts_with("py-")) {
    requirement = kPythonRequirement;
    rows_ = {{"test", "unittest"}};
  } else if (variant.starts_with("ts-")) {
    if (!use_ts_cache())
      GTEST_SKIP() << "no npm cache for the TypeScript fixture's lock (set-up could not reach the registry)";
    requirement = kTypeScriptRequirement;
    // Installed as the lock says, typechecked by the project's own tsc, built and tested; started as it ships.
    rows_ = {{"install", "npm ci"}, {"typecheck", "node_modules/.bin/tsc --noEmit"}, {"build", "npm run build"},
             {"test", "npm run test"}};
    start_ = "npm start";
  }
  // The single-shot pipeline asks for each piece by its own prompt: the
  // model answers those and writes nothing for any other.
  const char* planner = c.road == Road::SingleShot ? "phases" : "team";
  const Ran ran = build(c.backend, variant, planner, requirement, c.road);
  if (std::string(c.reason).empty()) expect_delivered(ran, c.routes);
  else expect_refused(ran, c.reason);
}

#define TEAM_ROWS(name, cli, backend, road, lazy)                                                                    \
  TeamCase{name "Good", cli, backend, "items", "", 4, road},                                                         \
      TeamCase{name "Python", cli, backend, "py-good", "", 5, road},                                                 \
      TeamCase{name "PythonItemRouteThatAnswers500", cli, backend, "py-item-500", "PATCH /api/notes/1 → 500", 0, road}, \
      TeamCase{name "TypeScript", cli, backend, "ts-good", "", 5, road},                                             \
      TeamCase{name "TypeScriptTypeError", cli, backend, "ts-type-error", "error TS2322", 0, road},                 \
      TeamCase{name "TypeScriptUndeclaredDependency", cli, backend, "ts-undeclared-dep",                             \
               "Cannot find module 'morgan'", 0, road},                                                              \
      TeamCase{name "ItemRouteThatAnswers500", cli, backend, "item-500", "DELETE /api/notes/1 → 500", 0, road},     \
      TeamCase{name "FailingTest", cli, backend, "failing-test", "test", 0, road},                                   \
      TeamCase{name "UndeclaredDependency", cli, backend, "undeclared-dep", "Cannot find module 'morgan'", 0, road}, \
      TeamCase{name "WritesNothing", cli, backend, "lazy", lazy, 0, road}

#define EVERY_CLI(road, lazy)                                                                       \
  TEAM_ROWS("ClaudeCode", "claude", "claude-code", road, lazy), TEAM_ROWS("Codex", "codex", "codex", road, lazy), \
      TEAM_ROWS("OpenCode", "opencode", "opencode", road, lazy)

INSTANTIATE_TEST_SUITE_P(WholeBuild, TeamPlan, ::testing::Values(EVERY_CLI(Road::Director, "Error: `tolvar run`")),
                         [](const ::testing::TestParamInfo<TeamCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Continuous, TeamPlan,
                         ::testing::Values(EVERY_CLI(Road::Continuous, "the base ended its turn without writing")),
                         [](const ::testing::TestParamInfo<TeamCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(SingleShot, TeamPlan,
                         ::testing::Values(EVERY_CLI(Road::SingleShot, "No real code files were produced")),
                         [](const ::testing::TestParamInfo<TeamCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvar::host::real_bases::whole_builds
