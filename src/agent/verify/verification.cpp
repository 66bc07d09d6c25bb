#include "agent/verify/verification.hpp"

#include <algorithm>
#include <exception>
#include <future>
#include <system_error>
#include <utility>
#include <limits>
#include <string>

#include <unistd.h>

#include <fmt/format.h>

#include "agent/adopt/package_json.hpp"
#include "core/env.hpp"
#include "core/text.hpp"
#include "platform/collected_run.hpp"
#include "platform/deadline.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "host/base_floor.hpp"

namespace tolvar::agent::verify {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kInstallGateReason =
    "dependency install failed — skipping a step that needs the installed packages "
    "(environment failure, not a code defect)";

// The program, one space, then the arguments joined by single spaces: a step
// without arguments ends in a space, which the log has always shown.
std::string command_text(const adopt::ProjectCommand& command) {
  std::string out = command.program + " ";
  for (std::size_t i = 0; i < command.args.size(); ++i) {
    if (i > 0) out += ' ';
    out += command.args[i];
  }
  return out;
}

bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// A failed (not skipped) install leaves later steps without their packages.
bool install_failed(const std::vector<quality::VerifyOutcome>& so_far) {
  return std::any_of(so_far.begin(), so_far.end(),
                     [](const quality::VerifyOutcome& o) { return o.step == "install" && o.failed(); });
}

std::uint64_t elapsed_ms(Clock::time_point started) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
  return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// A stream that did not close within the drain grace records no text: what a
// grandchild still holding it would write is not the step's.
std::string stream_text(const std::string& bytes, bool closed) {
  if (!closed) return {};
  return quality::cap_step_text(text::decode_utf8_lossy(bytes));
}

std::int32_t to_exit_code(int code) {
  if (code < std::numeric_limits<std::int32_t>::min() || code > std::numeric_limits<std::int32_t>::max()) return -1;
  return static_cast<std::int32_t>(code);
}

quality::VerifyOutcome run_step(const fs::path& root, quality::ProjectKind kind, const adopt::ProjectCommand& command,
                       const std::string& text, std::uint64_t timeout_secs, const VerificationOptions& options) {
  const Clock::time_point started = Clock::now();
  const std::optional<fs::path> own = project_tool(root, command.program);
  const platform::LocatedProgram located =
      own ? platform::LocatedProgram{own->string(), {}} : platform::locate_executable(command.program);

  platform::SpawnOptions spawn;
  spawn.program = located.program;
  spawn.args = located.leading_args;
  spawn.args.insert(spawn.args.end(), command.args.begin(), command.args.end());
  spawn.cwd = root;
  host::ProjectToolWatch watch = host::put_on_project_floor(spawn, root);

  platform::CollectLimits limits;
  // The reader keeps the head of each stream and drains the rest while the
  // child runs: closing the pipe at the cap would kill a talkative build
  // with SIGPIPE and fail it for nothing.
  limits.keep_bytes = quality::kStepOutputCap;
  limits.reap_grace = options.reap_grace;
  limits.drain_grace = options.drain_grace;

  platform::CollectedRun run;
  try {
    run = platform::run_collected(std::move(spawn),
                                  platform::Deadline::after(platform::saturating_seconds(timeout_secs)), limits);
  } catch (const std::exception& error) {
    return quality::from_spawn_error(kind, command.name, text, command.program + ": " + error.what(),
                                     elapsed_ms(started), command.optional);
  }
  // The tool's whole tree has ended: what it changed is put back now.
  (void)watch.finish();

  switch (run.end) {
    case platform::CollectedRun::End::TimedOut:
      return quality::timed_out_step_output(kind, command.name, text, timeout_secs,
                                            stream_text(run.out, run.out_closed), stream_text(run.err, run.err_closed));
    case platform::CollectedRun::End::Stopped:
    case platform::CollectedRun::End::WaitFailed:
      return quality::from_spawn_error(kind, command.name, text, run.wait_error, elapsed_ms(started), command.optional);
    case platform::CollectedRun::End::Exited: break;
  }
  quality::VerifyOutcome outcome;
  outcome.project_kind = kind;
  outcome.step = command.name;
  outcome.command = text;
  outcome.stdout_text = stream_text(run.out, run.out_closed);
  outcome.stderr_text = stream_text(run.err, run.err_closed);
  outcome.exit_code = to_exit_code(run.exit_code);
  outcome.passed = run.exit_code == 0;
  outcome.skipped = false;
  outcome.duration_ms = elapsed_ms(started);
  return outcome;
}

// A test step whose runner is missing: nothing ran, so nothing is shown to pass.
quality::VerifyOutcome runner_missing_output(quality::ProjectKind kind, const adopt::ProjectCommand& command,
                                             const std::string& text) {
  quality::VerifyOutcome outcome;
  outcome.project_kind = kind;
  outcome.step = command.name;
  outcome.command = text;
  outcome.stderr_text = quality::cap_step_text(std::string(kNotVerifiedPrefix) + "the test runner `" +
                                               command.program + "` is not on PATH — the tests did not run");
  outcome.exit_code = -1;
  outcome.passed = false;
  outcome.skipped = false;
  return outcome;
}

}  // namespace

namespace {

bool names_failed_test(std::string_view line) {
  static constexpr std::string_view kStarts[] = {"FAIL: ", "ERROR: ", "not ok ", "FAILED ", "--- FAIL:", "✖ ", "✕ ",
                                                 "× "};
  for (std::string_view start : kStarts)
    if (line.starts_with(start)) return true;
  // cargo: "test parse::rejects_empty ... FAILED"
  return line.starts_with("test ") && line.ends_with(" ... FAILED");
}

}  // namespace

std::vector<std::string> failed_test_lines(const quality::VerifyOutcome& outcome, std::size_t limit) {
  std::vector<std::string> found;
  for (const std::string* stream : {&outcome.stdout_text, &outcome.stderr_text}) {
    std::string_view rest = *stream;
    while (!rest.empty() && found.size() < limit) {
      const std::size_t cut = std::min(rest.find('\n'), rest.size());
      const std::string_view line = text::trim(rest.substr(0, cut));
      rest.remove_prefix(std::min(cut + 1, rest.size()));
      // Summary lines ("FAILED (failures=1)") name no test.
      if (names_failed_test(line) && !line.starts_with("FAILED (") &&
          std::find(found.begin(), found.end(), line) == found.end())
        found.emplace_back(line);
    }
  }
  return found;
}

namespace {

// The line of a step's output that explains a failure nothing else does:
// the first that names an error (a compiler's `file(3,7): error TS2322: …`
// before its continuation lines), else the last.
std::string failure_line(const quality::VerifyOutcome& outcome) {
  for (const std::string* stream : {&outcome.stdout_text, &outcome.stderr_text}) {
    std::string_view rest = *stream;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      const std::string_view line = text::trim(rest.substr(0, end));
      if (line.find("error") != std::string_view::npos || line.find("Error") != std::string_view::npos)
        return std::string(line);
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }
  for (const std::string* stream : {&outcome.stderr_text, &outcome.stdout_text}) {
    std::string_view text = *stream;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
    if (text.empty()) continue;
    const std::size_t from = text.rfind('\n');
    return std::string(from == std::string_view::npos ? text : text.substr(from + 1));
  }
  return {};
}

}  // namespace

std::string failed_step_line(const quality::VerifyOutcome& outcome) {
  const std::vector<std::string> failed = failed_test_lines(outcome);
  std::string detail;
  if (!failed.empty()) {
    detail = " — failing: ";
    for (std::size_t i = 0; i < failed.size(); ++i) detail += (i == 0 ? "" : "; ") + failed[i];
  } else if (const std::string line = failure_line(outcome); !line.empty()) {
    detail = " — " + line;
  }
  return fmt::format("{}: FAILED (exit {}){}", outcome.step, outcome.exit_code, detail);
}

bool tests_not_verified(const quality::VerifyOutcome& outcome) {
  if (outcome.step != "test") return false;
  return outcome.skipped || (!outcome.passed && outcome.stderr_text.starts_with(kNotVerifiedPrefix));
}

std::uint64_t parse_verify_timeout(std::optional<std::string_view> value) {
  if (!value) return kDefaultVerifyTimeoutSecs;
  return env::parse_u64(*value).value_or(kDefaultVerifyTimeoutSecs);
}

std::uint64_t verify_timeout_from_env() {
  const std::optional<std::string> value = env::get(kVerifyTimeoutVariable);
  return value ? parse_verify_timeout(std::string_view(*value)) : kDefaultVerifyTimeoutSecs;
}

std::optional<fs::path> project_tool(const fs::path& root, std::string_view program) {
  if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
  for (const char* dir : {"node_modules/.bin", ".venv/bin", "venv/bin"}) {
    const fs::path candidate = root / dir / std::string(program);
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

bool has_verify_steps(const fs::path& root) {
  const auto commands = adopt::detect_commands(adopt::detect_stack(root), root);
  return commands && !commands->empty();
}

std::vector<quality::VerifyOutcome> run_verification(const fs::path& root) { return run_verification(root, {}); }

bool reads_tree_only(const fs::path& root, const adopt::ProjectCommand& command) {
  const auto names_rewrite = [](std::string_view text) {
    return text.find("fix") != std::string_view::npos || text.find("write") != std::string_view::npos;
  };
  if (std::any_of(command.args.begin(), command.args.end(), names_rewrite)) return false;
  if (command.name == "typecheck")
    return std::find(command.args.begin(), command.args.end(), "--noEmit") != command.args.end();
  if (command.name != "lint") return false;
  if (command.args != std::vector<std::string>{"run", "lint"}) return true;  // ruff check, deno lint
  // A package script may rewrite what it checks (`eslint --fix`, `prettier
  // --write`, a `lint:fix` it calls): such a lint runs alone, before the tests.
  const std::optional<adopt::PackageJson> package = adopt::read_package_json(root);
  if (!package) return false;
  for (const char* name : {"prelint", "lint", "postlint"}) {
    const std::optional<std::string> script = package->script(name);
    if (!script && std::string_view(name) == "lint") return false;
    if (script && names_rewrite(*script)) return false;
  }
  return true;
}

namespace {

// Whether the steps from `at` on are read-only checks up to a test step.
bool leads_to_tests(const fs::path& root, const std::vector<adopt::ProjectCommand>& commands, std::size_t at) {
  for (std::size_t i = at; i < commands.size(); ++i) {
    if (commands[i].name == "test") return i > at;
    if (!reads_tree_only(root, commands[i])) return false;
  }
  return false;
}

}  // namespace

std::vector<quality::VerifyOutcome> run_verification(const fs::path& root, const VerificationOptions& options) {
  const quality::ProjectKind kind = adopt::detect_stack(root);
  const auto commands = adopt::detect_commands(kind, root);
  std::vector<quality::VerifyOutcome> outcomes;
  if (!commands) return outcomes;

  const std::uint64_t base_secs = options.base_timeout_secs ? *options.base_timeout_secs : verify_timeout_from_env();
  // What the step comes to without running it (skipped, or its tool
  // missing), else how it is run.
  struct Planned {
    std::optional<quality::VerifyOutcome> settled;
    std::string ran;
    std::uint64_t timeout_secs = 0;
  };
  const auto plan = [&](const adopt::ProjectCommand& command) -> Planned {
    const std::string text = command_text(command);
    if (command.name != "install" && install_failed(outcomes))
      return {quality::skipped_step_output(kind, command.name, text, kInstallGateReason), {}, 0};
    const std::optional<fs::path> own = project_tool(root, command.program);
    const bool found = own || adopt::find_on_path(command.program);
    if (command.optional && !found)
      return {quality::from_spawn_error(kind, command.name, text, command.program + " not found on PATH", 0, true),
              {},
              0};
    if (command.name == "test" && !found) return {runner_missing_output(kind, command, text), {}, 0};
    // The record names the project's own tool where that is what ran.
    std::string ran = text;
    if (own) ran.replace(0, command.program.size(), own->lexically_relative(root).string());
    return {std::nullopt, std::move(ran), std::max(base_secs, command.min_timeout_secs)};
  };

  // Checks that only read the tree (a lint, a type check that emits nothing)
  // run beside the tests that follow them: neither reads what the other
  // writes. Their results keep the steps' order, and every step after the
  // tests starts once all of them have ended.
  std::vector<std::optional<quality::VerifyOutcome>> slots(commands->size());
  std::vector<std::pair<std::size_t, std::future<quality::VerifyOutcome>>> beside;
  const auto join_beside = [&] {
    for (auto& [at, running] : beside) slots[at] = running.get();
    beside.clear();
  };
  const auto settled_so_far = [&] {
    outcomes.clear();
    for (const auto& slot : slots)
      if (slot) outcomes.push_back(*slot);
  };
  for (std::size_t i = 0; i < commands->size(); ++i) {
    const adopt::ProjectCommand& command = (*commands)[i];
    Planned planned = plan(command);
    if (planned.settled) {
      slots[i] = std::move(planned.settled);
      continue;
    }
    if ((!beside.empty() || leads_to_tests(root, *commands, i)) && command.name != "test") {
      try {
        beside.emplace_back(i, std::async(std::launch::async, [&root, kind, &command, planned, &options] {
                              return run_step(root, kind, command, planned.ran, planned.timeout_secs, options);
                            }));
        continue;
      } catch (const std::system_error&) {
        // No thread to spare: this check runs here, before the tests.
      }
    }
    slots[i] = run_step(root, kind, command, planned.ran, planned.timeout_secs, options);
    join_beside();
    settled_so_far();
  }
  join_beside();
  settled_so_far();
  return outcomes;
}

}  // namespace tolvar::agent::verify
