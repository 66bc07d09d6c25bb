/*
 * Picks a project's end-to-end test command from its package.json script or its config files, runs
 * it under a time limit and reports the outcome. `run_e2e` returns nothing only when
 * `detect_e2e_command` finds no command; once one is found, a failed start or a time-out is told
 * in the result's output text. The floor's watch is set up before the run and finished after it,
 * ahead of any work on the output.
 */
#include "agent/proof/e2e_runner.hpp"

#include <initializer_list>
#include <exception>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "agent/adopt/package_json.hpp"
#include "agent/learning/output_cap.hpp"
#include "agent/proof/elapsed.hpp"
#include "core/text.hpp"
#include "platform/collected_run.hpp"
#include "platform/program_lookup.hpp"
#include "host/base_floor.hpp"

namespace tolvar::agent::proof {
namespace {

using SteadyClock = std::chrono::steady_clock;

bool is_file_here(const std::filesystem::path& path) {
  // The error-code form does not throw for a path that cannot be examined; it counts as no file.
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool any_regular_file(const std::filesystem::path& root, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names)
    if (is_file_here(root / name)) return true;
  return false;
}

std::string spawn_failure(std::string_view why) { return fmt::format("failed to spawn e2e runner: {}", why); }

}  // namespace

std::optional<std::string> detect_e2e_command(const std::filesystem::path& root) {
  // The first match wins, so a project with both this script and a Playwright config runs the
  // script.
  if (const auto package = adopt::read_package_json(root); package && package->has_script("test:e2e"))
    return "npm run test:e2e";
  if (any_regular_file(root, {"playwright.config.ts", "playwright.config.js", "playwright.config.mjs"}))
    return "npx playwright test";
  if (any_regular_file(root, {"cypress.config.ts", "cypress.config.js"})) return "npx cypress run";
  return std::nullopt;
}

std::optional<E2eResult> run_e2e(const std::filesystem::path& root, const E2eLimits& limits) {
  auto command = detect_e2e_command(root);
  if (!command) return std::nullopt;

  E2eResult result;
  result.command = *command;
  const auto words = platform::split_program_args(*command);
  const auto located = platform::locate_executable(words.program);

  platform::SpawnOptions options;
  options.program = located.program;
  options.args = located.leading_args;
  options.args.insert(options.args.end(), words.args.begin(), words.args.end());
  options.cwd = root;
  // `npx` must never fetch a runner the project does not have.
  options.env = {{"npm_config_yes", "false"}};
  host::ProjectToolWatch watch = host::put_on_project_floor(options, root);

  platform::CollectLimits collect;
  collect.keep_bytes = limits.keep_per_stream;
  // When a stream outgrows its limit its end is kept, which is where test runners usually print
  // their summary.
  collect.keep_tail = true;
  collect.reap_grace = limits.reap_grace;
  collect.drain_grace = limits.drain_grace;

  // Taken before the start, so a run that fails to spawn still gets a duration.
  const auto started = SteadyClock::now();
  platform::CollectedRun run;
  try {
    run = platform::run_collected(std::move(options), platform::Deadline::after(limits.run_limit), collect);
  } catch (const std::exception& error) {
    result.output = spawn_failure(error.what());
    result.ms = elapsed_ms(started);
    return result;
  }
  // The tool's whole tree has ended: what it changed is put back now.
  (void)watch.finish();

  // Standard output then standard error, with nothing between them.
  std::string output = text::decode_utf8_lossy(run.out);
  // Each stream is decoded on its own, so a character cut off at the end of one cannot merge with
  // the first bytes of the other.
  output += text::decode_utf8_lossy(run.err);
  // The collection limit holds per stream; this one bounds the two joined.
  learning::cap_output_bytes(output);
  result.ms = elapsed_ms(started);

  switch (run.end) {
    case platform::CollectedRun::End::Exited:
      result.passed = run.exit_code == 0;
      result.output = std::move(output);
      break;
    case platform::CollectedRun::End::TimedOut: {
      const std::string note = fmt::format("e2e timed out after {}s", limits.run_limit.count());
      // Output of white space alone is replaced by the note, so the result does not open with
      // blank lines.
      if (text::trim(output).empty()) {
        output = note;
      } else {
        output += fmt::format("\n...[{}]", note);
        // Capped a second time because the note has lengthened text that was already at or under
        // the cap.
        learning::cap_output_bytes(output);
      }
      result.output = std::move(output);
      break;
    }
    case platform::CollectedRun::End::Stopped:
    case platform::CollectedRun::End::WaitFailed:
      // In these two cases the collected output is left out and the wait error takes its place,
      // worded like a failed start.
      result.output = spawn_failure(run.wait_error);
      break;
  }
  return result;
}

}  // namespace tolvar::agent::proof
