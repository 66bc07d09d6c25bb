// The run log (`.tolvar/runs.jsonl`) and the phase-timing log
// (`.tolvar/phase-timing.jsonl`): one compact line per finished run or phase,
// keys in ascending order and always present. Best-effort: a line that cannot
// be written is lost without a word, and the run goes on.

#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "agent/phases/file_io.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/quality/slug.hpp"
#include "core/json/writer.hpp"
#include "core/time.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {
namespace fs = std::filesystem;
namespace {

// Fields declared in ascending key order: the order they are written in.
struct RunRecord {
  std::uint64_t artifact_count = 0;
  std::string backend;
  std::string design_system;
  std::string final_phase;
  bool quality_passed = false;
  std::string requirement;
  std::string slug;
  std::string timestamp;

  static constexpr std::string_view json_name = "RunRecord";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("artifact_count", &RunRecord::artifact_count),
                           field("backend", &RunRecord::backend),
                           field("design_system", &RunRecord::design_system),
                           field("final_phase", &RunRecord::final_phase),
                           field("quality_passed", &RunRecord::quality_passed),
                           field("requirement", &RunRecord::requirement), field("slug", &RunRecord::slug),
                           field("timestamp", &RunRecord::timestamp));
  }
};

struct PhaseTiming {
  std::uint64_t elapsed_ms = 0;
  std::string phase;
  std::string slug;
  std::string timestamp;

  static constexpr std::string_view json_name = "PhaseTiming";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("elapsed_ms", &PhaseTiming::elapsed_ms), field("phase", &PhaseTiming::phase),
                           field("slug", &PhaseTiming::slug), field("timestamp", &PhaseTiming::timestamp));
  }
};

void append_to_log(const fs::path& root, std::string_view file, const std::string& line) {
  try {
    const fs::path dir = root / ".tolvar";
    std::error_code ec;
    fs::create_directories(dir, ec);
    phases::append_line(dir / file, line);
  } catch (const std::exception&) {
    // A log line only informs.
  }
}

// The design system the user chose for the run (`/design`); empty when none.
std::string design_system_name(const AgentRunner& runner) { return runner.design_system; }

}  // namespace

void append_run_record(const AgentRunner& runner, state::Phase final_phase, bool quality_passed,
                       std::uint64_t artifact_count) {
  RunRecord record;
  record.artifact_count = artifact_count;
  record.backend = runner.backend;
  record.design_system = design_system_name(runner);
  record.final_phase = std::string(state::phase_name(final_phase));
  record.quality_passed = quality_passed;
  record.requirement = runner.requirement;
  record.slug = quality::resolve_slug(runner);
  record.timestamp = timefmt::utc_now();
  append_to_log(runner.project_root, "runs.jsonl", json::write_compact(record));
}

void append_phase_timing(const AgentRunner& runner, state::Phase phase, std::chrono::steady_clock::time_point start) {
  append_phase_timing_at(runner, phase, start, std::chrono::steady_clock::now());
}

void append_phase_timing_at(const AgentRunner& runner, state::Phase phase, std::chrono::steady_clock::time_point start,
                            std::chrono::steady_clock::time_point now) {
  const auto elapsed = now > start ? now - start : std::chrono::steady_clock::duration::zero();
  const auto elapsed_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());

  PhaseTiming timing;
  timing.elapsed_ms = elapsed_ms;
  timing.phase = std::string(state::phase_name(phase));
  timing.slug = quality::resolve_slug(runner);
  timing.timestamp = timefmt::utc_now();
  append_to_log(runner.project_root, "phase-timing.jsonl", json::write_compact(timing));
  runner.say(i18n::t_args("phase_line.timing", {state::phase_name(phase),
                                                fmt::format("{:.1f}", static_cast<double>(elapsed_ms) / 1000.0)}));
}

std::uint64_t artifact_count(const std::vector<PhaseOutcome>& outcomes) {
  std::uint64_t total = 0;
  for (const auto& outcome : outcomes) total += outcome.artifacts.size();
  return total;
}

}  // namespace tolvar::agent::pipeline
