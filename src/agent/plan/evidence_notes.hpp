#pragma once

// The texts of the evidence exchange around a plan step: what proves the step
// done (told to the base before the turn), the gap notes from checking that
// proof ourselves after the turn, the first-pass signal and the plan progress
// block that keeps the whole plan in view. The texts go to the base or to the
// transcript as they are; none is translated.
//
// The checks only read: the project tree, the step's build/test floor result
// and the runtime proof. The higher layers that produce those (the director's
// floor, the runtime proof, the source walker, the acceptance statistics) hand
// them in, so this layer depends on none of them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/events/event_sink.hpp"
#include "agent/plan/plan.hpp"

namespace tolvar::agent::plan {

// ---- check outcomes --------------------------------------------------------------

// The declared evidence holds.
struct CheckPass {
  bool operator==(const CheckPass&) const = default;
};
// It cannot be verified now (its producer did not run): neither proof nor gap.
struct CheckSkip {
  bool operator==(const CheckSkip&) const = default;
};
// It does not hold; `note` goes into the rework directive.
struct CheckGap {
  std::string note;
  bool operator==(const CheckGap&) const = default;
};
using CheckOutcome = std::variant<CheckPass, CheckSkip, CheckGap>;

// ---- what the checks read --------------------------------------------------------

// The build/test floor of a step as the director ran it.
struct FloorResult {
  bool ran = false;
  bool passed = false;
  std::vector<std::string> failures;  // one line per failing check
};

// One route the runtime proof probed.
struct ProbedRoute {
  std::string path;
  bool ok = false;
  std::uint16_t status = 0;
};

// What the route check reads of the runtime proof.
struct RuntimeProofView {
  bool verified = false;
  std::vector<ProbedRoute> routes;  // in probe order
};

// Lists the project's real source files under a root, in walk order.
using SourceLister = std::function<std::vector<std::filesystem::path>(const std::filesystem::path& root)>;

// The acceptance statistics of `.tolvar/acceptance-stats.json`, owned by the
// team seats: `record` counts one attempt of a key (and one first pass when
// the flag is set); `rate` gives a key's first-pass rate once it has enough
// attempts. Either may throw; the signal line then stays silent.
struct FirstPassStats {
  std::function<void(const std::filesystem::path& root, std::string_view key, bool first_pass)> record;
  std::function<std::optional<double>(const std::filesystem::path& root, std::string_view key)> rate;
};

// ---- texts -----------------------------------------------------------------------

// One sentence of what must hold for `step` to count as done: its declared
// evidence, or its acceptance criterion when it declares none.
std::string describe_evidence(const PlanStep& step);

// `BuildClean`: skip when the floor did not run, gap when it failed.
CheckOutcome build_clean_gap_note(const std::optional<FloorResult>& floor);

// The finding line of the automatic check after a build whose floor failed; none otherwise.
std::optional<std::string> build_test_failure_note(const FloorResult& floor);

// `FileExists`: passes when the trimmed path names an existing file or
// directory inside the project root (links and ".." resolved); never skips.
CheckOutcome file_exists_gap_note(const std::filesystem::path& root, std::string_view declared_path);

// `FileContains`: passes when the file inside the project root reads as UTF-8
// and holds the needle, ASCII letters compared without case; never skips.
CheckOutcome file_contains_gap_note(const std::filesystem::path& root, std::string_view declared_path,
                                    std::string_view needle);

// `TestPasses`: a named test must be present in some real source file (names
// of 2 bytes or fewer are not searched) and the floor must not be failing; an
// unnamed one follows the floor, skipping when it did not run.
CheckOutcome test_passes_gap_note(const std::filesystem::path& root, const std::optional<std::string>& name,
                                  const std::optional<FloorResult>& floor, const SourceLister& list_sources);

// `RouteResponds`: skip without a verified runtime proof; otherwise the first
// probed route with the same normal path decides (the method is not compared).
CheckOutcome route_responds_gap_note(const std::optional<RuntimeProofView>& proof, std::string_view method,
                                     std::string_view path, std::optional<std::uint16_t> status);

// "/"-prefixed, trimmed, without trailing slashes: "api/users/ " -> "/api/users".
std::string normalize_route_path(std::string_view path);

// Records the step's first-pass outcome under "seat:<id>" and then
// "class:<request class>", and emits an advisory progress line for each key
// that has a rate. Never fails.
void first_pass_signal_line(const std::filesystem::path& root, const events::EventSink& sink,
                            std::string_view request_class, Seat seat, bool first_pass, const FirstPassStats& stats);

// The "## Plan progress" block for the step `current_id`: how many steps are
// done and the next two unfinished titles after it; empty for plans of fewer
// than two steps.
std::string plan_progress_recitation(const std::vector<PlanStep>& steps, std::string_view current_id);

}  // namespace tolvar::agent::plan
