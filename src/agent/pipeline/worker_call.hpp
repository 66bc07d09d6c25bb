#pragma once

// The single-shot call with which the runner has one phase's work done by the
// worker runtime: the phase's system text enriched with the context blocks
// that apply, one request with retry and back-off on transient failures, a
// heartbeat while the base works silently, the reply shown, usage recorded.
// `run_phase_worker` (blocks.hpp) is this call with the real sources.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pipeline/output_helpers.hpp"
#include "agent/pipeline/runner.hpp"
#include "agent/pipeline/wait.hpp"
#include "agent/state/phase.hpp"
#include "runtime/errors.hpp"
#include "runtime/runtime.hpp"

namespace tolvar::agent::pipeline {

inline constexpr unsigned kWorkerAttempts = 3;
inline constexpr std::size_t kContractChars = 4000;
inline constexpr std::size_t kRetrievalHits = 4;
inline constexpr std::size_t kSnippetChars = 700;
inline constexpr std::size_t kHostOutputLines = 40;
// The worker call's heartbeat: first after 3 s, then every 6 s.
inline constexpr TickSchedule kWorkerHeartbeat{std::chrono::milliseconds(3000), std::chrono::milliseconds(6000)};

// One hit of the project's source index: the chunk's path and body.
struct SourceHit {
  std::string path;
  std::string body;
};

// Where the context blocks of a phase call come from. Each returns an empty
// text when it has nothing for the call.
struct WorkerContextSources {
  // Lessons of earlier runs (project root, requirement).
  std::function<std::string(const std::filesystem::path&, std::string_view)> lessons;
  // Reusable skills (project root, knowledge directory, requirement).
  std::function<std::string(const std::filesystem::path&, const std::filesystem::path&, std::string_view)> skills;
  // The design-system contract of the phase.
  std::function<std::string(const AgentRunner&, state::Phase)> design_contract;
  // The project's MCP tools (project root).
  std::function<std::string(const std::filesystem::path&)> mcp_tools;
  // The best hits of the project's source index for a query, best first;
  // none when the project has no source index (root, query, hit count).
  std::function<std::optional<std::vector<SourceHit>>(const std::filesystem::path&, std::string_view, std::size_t)>
      source_hits;
};

// The sources of a real run.
WorkerContextSources default_worker_context_sources();

// Everything a phase call takes beside its inputs; tests replace the clock.
struct WorkerCallOptions {
  WorkerContextSources sources = default_worker_context_sources();
  DevErrorRecorder dev_errors = default_dev_error_recorder();
  const WaitClock* clock = nullptr;  // none: the steady clock
  // A small change (the light pipeline): the directive asks for that change
  // alone, in English, and names no planning documents, which a light run
  // never writes.
  bool small_change = false;
};

// The label of a phase in the first-attempt notice and the heartbeat.
std::string_view phase_progress_label(state::Phase phase);

// Appends "\n\n" and the block, untrimmed, unless the block is blank.
void append_block(std::string& system, std::string_view block);

// "## Approved Pipeline Contract …" with the contract condensed to 4000
// characters; empty when the contract text is blank.
std::string contract_block(std::string_view contract);

// The brownfield rules, followed by the retrieved snippets when any hit
// leaves a non-blank body (each body cut to 700 characters).
std::string brownfield_block(const std::vector<SourceHit>& hits);

// The system text after the context blocks of steps 1 to 6 (lessons, skills,
// design contract, MCP tools, approved contract, brownfield), in this order.
std::string assemble_phase_system(std::string system, const AgentRunner& runner, state::Phase phase,
                                  const WorkerContextSources& sources);

// Puts the multi-task goal text in front of the system text for `frontend`
// and `backend` (the "/goal" form when the runtime keeps a persistent goal),
// unless TOLVAR_NO_GOAL_MODE is exactly "1".
std::string with_goal_mode(std::string system, const AgentRunner& runner, const runtime::Runtime& runtime,
                           state::Phase phase);

// The directive of a small change in front of the system text: the change
// alone, the project's own tests, no documents and no "/goal" framing.
std::string with_small_change_goal(std::string system, const AgentRunner& runner);

// Whether a failed call is worth another attempt: a time-out, or an error
// text naming a rate limit, an overloaded or unreachable service.
bool is_transient_failure(const runtime::RuntimeError& error);

// base × 2^attempt milliseconds, saturating at the 64-bit maximum.
std::uint64_t backoff_delay_ms(std::uint64_t base_ms, unsigned attempt);

// The first `limit` non-blank lines of a reply, each without a trailing "\r".
std::vector<std::string> host_output_lines(std::string_view reply, std::size_t limit = kHostOutputLines);

std::optional<std::string> run_phase_worker_with(std::string system, std::string user, const AgentRunner& runner,
                                                 const runtime::Runtime& runtime, state::Phase phase,
                                                 std::stop_token stop, const WorkerCallOptions& options);

}  // namespace tolvar::agent::pipeline
