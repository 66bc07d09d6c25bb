// One Write call governed in-process on the live session (govern_tool_call)
// against the same decision made by `tolvar hook pre-write`, a process
// started per call, on one workspace of 10,000 files. The in-process call
// should cost at most 10 times the hook.
//
// The requirement is a simple static page, so whether the project needs a
// server depends on its files, looked up at every call. The workspace is a
// static site: 9,500 Markdown pages and 500 TypeScript and CSS sources, too
// few for that lookup to stop early, so it lists every directory. The two
// are timed alternately (as bench/paired.py does), so both see the same
// machine load; the counters give their medians, the label their ratio
// beside the target. The hook is the real `tolvar` binary: $TOLVAR_BIN, else
// `src/app/tolvar` of the build tree this benchmark lives in.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/pipeline/runner.hpp"
#include "agent/session/tool_governance.hpp"
#include "governance/policy_file.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWorkspaceFiles = 10000;
constexpr double kTargetRatio = 10.0;

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// One small file of the workspace: every 20th a source (TSX, TS or CSS),
// the others Markdown pages.
std::pair<std::string, std::string> workspace_file(int i) {
  if (i % 20 != 0) return {"md", fmt::format("# Page {0}\n\nHow the card {0} is laid out and when it opens.\n", i)};
  const int source = (i / 20) % 10;
  if (source < 6)
    return {"tsx", fmt::format("import {{ useState }} from 'react';\n\nexport function Card{0}({{ title }}: {{ title: "
                               "string }}) {{\n  const [open, setOpen] = useState(false);\n  return <section "
                               "className=\"card\" onClick={{() => setOpen(!open)}}>{{title}} {0}</section>;\n}}\n",
                               i)};
  if (source < 9)
    return {"ts", fmt::format("export const label{0} = (n: number): string => `item ${{n}} of {0}`;\n"
                              "export const limit{0} = {0};\n",
                              i)};
  return {"css", fmt::format(".card-{0} {{\n  display: flex;\n  gap: 8px;\n  color: var(--color-text);\n}}\n", i)};
}

// A typical component: about 5 KB of ordinary TypeScript/JSX that passes.
std::string rows_component() {
  std::string out = "import { useState } from 'react';\n\n";
  for (int i = 1; i <= 40; ++i)
    out += fmt::format(
        "export function Row{0}({{ label, value }}: {{ label: string; value: number }}) {{\n"
        "  return <li className=\"row\">{{label}}: {{value.toFixed(2)}}</li>;\n}}\n",
        i);
  return out;
}

// A temporary root holding the workspace and a HOME, removed at the end.
class Workspace {
 public:
  Workspace() {
    std::string pattern = (fs::temp_directory_path() / "tolvar-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    base_ = pattern;
    fs::create_directories(home());
    fs::create_directories(root() / ".tolvar");
    fs::create_directories(root() / "src" / "components");
    write_file(root() / "package.json", "{\n  \"name\": \"bakery\",\n  \"private\": true\n}\n");
    // 100 sections of 10 groups of 10 files: three levels below src/.
    for (int i = 0; i < kWorkspaceFiles; ++i) {
      const auto [extension, content] = workspace_file(i);
      write_file(root() / fmt::format("src/pages/s{:02}/g{}/Page{}.{}", i / 100, (i / 10) % 10, i, extension),
                 content);
    }
    content_ = rows_component();
    const nlohmann::json payload = {
        {"tool_name", "Write"},
        {"tool_input", {{"file_path", (root() / "src/components/Rows.tsx").string()}, {"content", content_}}}};
    write_file(payload_path(), payload.dump());
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  fs::path root() const { return base_ / "proj"; }
  fs::path home() const { return base_ / "home"; }
  fs::path payload_path() const { return base_ / "payload.json"; }
  const std::string& content() const { return content_; }

 private:
  fs::path base_;
  std::string content_;
};

// Points HOME at `home` for as long as it lives, so nothing the governed
// call reads or writes under HOME is the user's.
class ScopedHome {
 public:
  explicit ScopedHome(const fs::path& home) {
    if (const char* before = std::getenv("HOME")) before_ = before;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() {
    if (before_) ::setenv("HOME", before_->c_str(), 1);
    else ::unsetenv("HOME");
  }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> before_;
};

// The tolvar binary: $TOLVAR_BIN, else the one of this build tree.
std::optional<fs::path> tolvar_binary() {
  if (const char* given = std::getenv("TOLVAR_BIN"); given != nullptr && *given != '\0') {
    if (::access(given, X_OK) == 0) return fs::path(given);
    return std::nullopt;
  }
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const fs::path candidate = self.parent_path().parent_path() / "src" / "app" / "tolvar";
  if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  return std::nullopt;
}

// Starts `tolvar hook pre-write` on the payload in the workspace, as a base
// would, and waits for it. Gives its standard output, or nothing when it
// could not be started or did not exit with status 0.
class HookRunner {
 public:
  HookRunner(fs::path binary, const Workspace& workspace) : binary_(std::move(binary)), workspace_(workspace) {
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (text.starts_with("HOME=") || text.starts_with("TOLVAR_GOVERN_ROOT=")) continue;
      env_text_.emplace_back(text);
    }
    env_text_.push_back("HOME=" + workspace.home().string());
    env_text_.push_back("TOLVAR_GOVERN_ROOT=" + workspace.root().string());
    for (std::string& text : env_text_) env_.push_back(text.data());
    env_.push_back(nullptr);
  }

  std::optional<std::string> run() const {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, workspace_.payload_path().c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, workspace_.root().c_str());
    std::string program = binary_.string();
    std::string hook = "hook";
    std::string check = "pre-write";
    char* argv[] = {program.data(), hook.data(), check.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env_.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string answer;
    if (spawned == 0) {
      char block[4096];
      ssize_t n = 0;
      while ((n = ::read(out[0], block, sizeof block)) > 0) answer.append(block, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return answer;
  }

 private:
  fs::path binary_;
  const Workspace& workspace_;
  std::vector<std::string> env_text_;
  std::vector<char*> env_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_GovernToolCallAgainstHook(benchmark::State& state) {
  const std::optional<fs::path> binary = tolvar_binary();
  if (!binary) {
    state.SkipWithError("no tolvar binary: build the `tolvar` target or set TOLVAR_BIN; skipped");
    return;
  }
  const Workspace workspace;
  const ScopedHome home(workspace.home());

  tolvar::agent::pipeline::AgentRunner run;
  run.project_root = workspace.root();
  run.slug = "bakery";
  run.requirement = "a simple landing page for our bakery with the menu and opening hours";
  run.backend = "claude-code";
  std::size_t tool_uses = 0;
  std::size_t notices = 0;
  const tolvar::agent::events::EventSink sink([&](tolvar::agent::events::EngineEvent event) {
    if (std::holds_alternative<tolvar::agent::events::Stream>(event)) ++tool_uses;
    if (std::holds_alternative<tolvar::agent::events::Log>(event)) ++notices;
  });
  const tolvar::governance::GovernancePolicy policy = tolvar::governance::load_governance_policy(workspace.root());
  const nlohmann::json input = {{"file_path", (workspace.root() / "src/components/Rows.tsx").string()},
                                {"content", workspace.content()}};
  const auto govern = [&] {
    tolvar::agent::session::govern_tool_call(run, sink, policy, tolvar::agent::state::Phase::Frontend, "Write",
                                             input);
  };
  const HookRunner hook(*binary, workspace);

  // Both must pass the payload quietly (the hook reads the context the first
  // governed call writes); a block would time another path.
  govern();
  const std::optional<std::string> answer = hook.run();
  if (tool_uses != 1 || notices != 0) {
    state.SkipWithError("govern_tool_call did not pass the benchmark payload");
    return;
  }
  if (!answer || !answer->empty()) {
    state.SkipWithError(answer ? "the hook denied the benchmark payload" : "the hook did not run");
    return;
  }

  std::vector<double> govern_times;
  std::vector<double> hook_times;
  bool hook_passed = true;
  for (auto _ : state) {
    // Alternate which goes first, so neither always runs on a warmer cache.
    const bool govern_first = govern_times.size() % 2 == 0;
    double govern_seconds = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const Clock::time_point start = Clock::now();
      if ((turn == 0) == govern_first) {
        govern();
        govern_seconds = seconds_since(start);
      } else {
        const std::optional<std::string> out = hook.run();
        hook_times.push_back(seconds_since(start));
        hook_passed = hook_passed && out && out->empty();
      }
    }
    govern_times.push_back(govern_seconds);
    state.SetIterationTime(govern_seconds);
  }
  if (!hook_passed || notices != 0 || tool_uses != govern_times.size() + 1) {
    state.SkipWithError("a timed call did not pass the payload like the first one");
    return;
  }

  const double govern_median = median(govern_times);
  const double hook_median = median(hook_times);
  const double ratio = govern_median / hook_median;
  state.counters["govern_ms"] = govern_median * 1e3;
  state.counters["hook_ms"] = hook_median * 1e3;
  state.counters["ratio"] = ratio;
  state.counters["target_ratio"] = kTargetRatio;
  state.SetLabel(fmt::format("govern/hook {:.2f}x (target <= {:.0f}x){}", ratio, kTargetRatio,
                             ratio <= kTargetRatio ? "" : " OVER TARGET"));
}
// Each iteration starts a process, so the count is fixed rather than grown
// until the (in-process) manual time reaches the minimum.
BENCHMARK(BM_GovernToolCallAgainstHook)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
