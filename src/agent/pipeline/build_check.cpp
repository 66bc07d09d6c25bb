#include "agent/pipeline/build_check.hpp"

#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "agent/phases/diagnosis.hpp"
#include "agent/phases/git.hpp"
#include "core/text.hpp"
#include "core/time.hpp"

namespace tolvar::agent::pipeline {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRealSourceCommand = "tolvar: real-source-present check";
constexpr std::string_view kRealSourceStderr =
    "未产出任何真实源码文件 —— 计划包含前端/后端实现,但工作区无 .ts/.tsx/.rs/.py/… 源码文件落盘。";

// One compact row of `.tolvar/audit/verify.jsonl`, keys in ascending order.
// Failures are dropped: the log only informs.
void append_verify_row(const fs::path& root, std::string_view phase, const VerifyStep& step) {
  std::error_code ec;
  const fs::path dir = root / ".tolvar" / "audit";
  fs::create_directories(dir, ec);
  if (ec) return;
  nlohmann::json row = nlohmann::json::object();
  row["command"] = step.command;
  row["duration_ms"] = step.duration_ms;
  row["exit_code"] = step.exit_code;
  row["passed"] = step.passed;
  row["phase"] = std::string(phase);
  row["project_kind"] = "none";
  row["skipped"] = step.skipped;
  row["stderr"] = step.stderr_text;
  row["stdout"] = step.stdout_text;
  row["step"] = step.step;
  row["timestamp"] = timefmt::utc_now();
  std::ofstream out(dir / "verify.jsonl", std::ios::binary | std::ios::app);
  if (!out) return;
  out << row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// The failed step that stands for a build phase which produced no real source.
VerifyStep real_source_missing_step() {
  VerifyStep step;
  step.step = "build";
  step.command = std::string(kRealSourceCommand);
  step.stderr_text = std::string(kRealSourceStderr);
  step.exit_code = -1;
  return step;
}

bool is_build_phase(state::Phase phase) {
  return phase == state::Phase::Frontend || phase == state::Phase::Backend || phase == state::Phase::Quality;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

BuildCheckServices default_build_check_services() {
  BuildCheckServices services;
  // Stack and command detection and the verification steps come with the
  // adoption and verification subsystems; until then a project offers no
  // command and no step runs.
  services.command_description = [](const fs::path&) { return std::string(); };
  services.run_verification = [](const fs::path&) { return std::vector<VerifyStep>(); };
  services.append_record = append_verify_row;
  // Every task kind but a documents-only one plans frontend or backend work,
  // and a documents-only run never reaches a build phase; until the domain
  // classifier is here, the requirement counts as a full product.
  services.plans_code = [](std::string_view) { return true; };
  services.count_sources = [](const fs::path& root) { return phases::count_source_files(root); };
  // The real-source row is written here; the quality phase's
  // `check_real_source_present` hands its row to this writer too.
  services.record_missing_source = [](const AgentRunner& runner, state::Phase phase) {
    append_verify_row(runner.project_root, state::phase_name(phase), real_source_missing_step());
  };
  services.record_dev_errors = [](const AgentRunner& runner, const std::vector<std::string>& errors) {
    record_dev_errors_note(runner, errors);
  };
  return services;
}

std::string failed_step_summary(const VerifyStep& step) {
  const std::string_view source =
      text::trim(step.stderr_text).empty() ? std::string_view(step.stdout_text) : std::string_view(step.stderr_text);
  return step.step + ": " + phases::tail_lines(source);
}

RealSourceCheck check_real_source_written_with(const AgentRunner& runner, state::Phase phase, LiveFlag live,
                                               const BuildCheckServices& services) {
  if (!is_build_phase(phase)) return RealSourceCheck{true, true, {}};

  const std::string description = services.command_description(runner.project_root);
  runner.events.emit(events::VerifyStarted{description, phase});

  const std::vector<VerifyStep> steps = services.run_verification(runner.project_root);
  if (!steps.empty()) {
    std::uint64_t total_ms = 0;
    std::vector<std::string> failures;
    std::optional<std::int32_t> first_exit;
    for (const auto& step : steps) {
      total_ms = saturating_add(total_ms, step.duration_ms);
      try {
        services.append_record(runner.project_root, state::phase_name(phase), step);
      } catch (...) {
        // A lost log line changes nothing of the outcome.
      }
      if (step.failed()) {
        if (!first_exit) first_exit = step.exit_code;
        failures.push_back(failed_step_summary(step));
      }
    }
    if (failures.empty()) {
      runner.events.emit(events::VerifyPassed{total_ms, phase});
      return RealSourceCheck{true, false, {}};
    }
    services.record_dev_errors(runner, failures);
    runner.events.emit(events::VerifyFailed{failures.front(), *first_exit, phase});
    return RealSourceCheck{false, false, failures.front()};
  }

  const bool on_base = live && runner.runtime && !runner.runtime->is_offline();
  const bool code_phase = phase == state::Phase::Frontend || phase == state::Phase::Backend;
  if (on_base && code_phase && services.plans_code(runner.requirement) &&
      services.count_sources(runner.project_root) == 0) {
    services.record_missing_source(runner, phase);
    runner.events.emit(events::VerifyFailed{std::string(kNoRealSource), -1, phase});
    return RealSourceCheck{false, false, std::string(kNoRealSource)};
  }
  runner.events.emit(events::VerifySkipped{std::string(kNoManifest), phase});
  return RealSourceCheck{true, true, {}};
}

RealSourceCheck check_real_source_written(const AgentRunner& runner, state::Phase phase, LiveFlag live) {
  return check_real_source_written_with(runner, phase, live, default_build_check_services());
}

}  // namespace tolvar::agent::pipeline
