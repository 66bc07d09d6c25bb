#pragma once

// Build-and-test verification of a generated project, the way a developer
// would check it: tell the project's kind from its manifests, install its
// dependencies, then run its lint, type-check, test and build commands one
// after the other, each as a child process under a time-out. The verdict rests
// on exit codes alone. Every failure (a missing tool, a child that cannot be
// started, a time-out, a failed install) becomes an outcome; the run itself
// never fails.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/adopt/detect.hpp"
#include "agent/quality/verify_outcome.hpp"

namespace tolvar::agent::verify {

// The variable that sets the base time-out of every step, in seconds.
inline constexpr const char* kVerifyTimeoutVariable = "TOLVAR_VERIFY_TIMEOUT_SECS";
inline constexpr std::uint64_t kDefaultVerifyTimeoutSecs = 120;

// The start of the stderr of a test step whose runner is missing: the tests
// did not run, so they are not verified, and that is no pass.
inline constexpr std::string_view kNotVerifiedPrefix = "not verified: ";

// Whether `outcome` is a test step whose tests did not run: its runner was
// missing, or it was skipped (a failed install). Every verdict that rests on
// the tests reads this as "not verified", never as a pass.
bool tests_not_verified(const quality::VerifyOutcome& outcome);

// The lines of a step's output that name a failed test, in the order
// printed, at most `limit`: unittest's "FAIL:"/"ERROR:", TAP's "not ok",
// pytest's "FAILED", go's "--- FAIL:", cargo's "... FAILED", the "✖"/"✕"
// marks of node's and jest's reporters. Empty when none is recognised.
std::vector<std::string> failed_test_lines(const quality::VerifyOutcome& outcome, std::size_t limit = 5);

// A failed step in one line: "typecheck: FAILED (exit 2) — " and what
// explains it (the failed tests, else the first line naming an error, else
// the last line of its output).
std::string failed_step_line(const quality::VerifyOutcome& outcome);

// The base time-out a value of the variable gives: an unsigned 64-bit
// decimal with at most one leading "+" (0 is valid); unset, blanks, a sign
// "-" or any other character give the default.
std::uint64_t parse_verify_timeout(std::optional<std::string_view> value);

// The base time-out as the environment sets it now.
std::uint64_t verify_timeout_from_env();

// Settings a caller (or a test) may change.
struct VerificationOptions {
  // The base time-out in seconds; read from the environment when absent.
  std::optional<std::uint64_t> base_timeout_secs;
  // After a time-out kill: how long to wait for the step's child to end.
  std::chrono::milliseconds reap_grace{5000};
  // After the child has ended: how long its output streams may take to
  // close; a stream still open then (a grandchild holds it) records no text.
  std::chrono::milliseconds drain_grace{5000};
};

// The project's own copy of a tool, found before any on PATH: an executable
// `program` in `node_modules/.bin`, `.venv/bin` or `venv/bin` of the root.
std::optional<std::filesystem::path> project_tool(const std::filesystem::path& root, std::string_view program);

// Whether `command` only reads the tree: a lint (a package's lint script
// only when neither it nor its pre- and post-scripts name a fix or a write)
// or a type check that emits nothing.
bool reads_tree_only(const std::filesystem::path& root, const adopt::ProjectCommand& command);

// Whether the project at `root` has a build or test step to run: read from
// its manifests alone, as `run_verification` reads them.
bool has_verify_steps(const std::filesystem::path& root);

// The outcomes of the project at `root`, in the order of its steps; empty
// when no project manifest is found (then nothing is started). A test step
// whose runner is not on PATH starts nothing and fails as not verified. Each
// step runs in `root` with the inherited environment, in its own process
// group. The read-only checks just before the test step run beside it; every
// other step starts once the steps before it are gone. The effective
// time-out of a step is the larger of the base and the step's own floor.
std::vector<quality::VerifyOutcome> run_verification(const std::filesystem::path& root);
std::vector<quality::VerifyOutcome> run_verification(const std::filesystem::path& root,
                                                     const VerificationOptions& options);

}  // namespace tolvar::agent::verify
