/*
 * Records the checks, judges the gate and writes the contract for every build, then lets a build
 * through to runtime proof, pack and recipe only while nothing withholds it. One `FinishResult` is
 * filled along the way, so an early return leaves the later fields at their defaults and the
 * caller can tell how far the road got. The steps write into the workspace, so the caller must
 * hold the run lock. Failures caught here are said to the run and noted in the result.
 */
#include "agent/road/finishing.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "agent/phases/built_contract.hpp"
#include "agent/phases/delivery_artifacts.hpp"
#include "agent/phases/director_verify.hpp"
#include "agent/proof/built_app_proof.hpp"
#include "agent/quality/quality_gate.hpp"
#include "agent/quality/slug.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/team/recipe_recall.hpp"
#include "agent/verify/delivery_services.hpp"
#include "agent/verify/tree_check.hpp"
#include "agent/verify/verification.hpp"
#include "agent/verify/scanned_gate.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::road {

namespace fs = std::filesystem;

namespace {

// Under this label the rows of the finishing run are told apart from a
// phase's own verification in the log.
constexpr std::string_view kVerifyLabel = "delivery";

// The two `try` blocks fail differently: checks that cannot run give an empty list and write no
// log rows, while a log that cannot be written still returns the checks that ran.
std::vector<quality::VerifyOutcome> record_checks(const pipeline::AgentRunner& run) {
  std::vector<quality::VerifyOutcome> checks;
  try {
    checks = verify::check_tree(run.project_root);
  } catch (const std::exception& error) {
    run.say(i18n::t_args("road.checks_failed_to_run", {error.what()}));
    return checks;
  }
  try {
    quality::append_verify_run(run.project_root, kVerifyLabel, checks);
  } catch (const std::exception& error) {
    run.say(i18n::t_args("road.checks_not_recorded", {error.what()}));
  }
  if (const std::optional<std::string> line = verify::recalled_line(checks)) run.say(*line);
  const auto failed = std::count_if(checks.begin(), checks.end(), [](const auto& c) { return c.failed(); });
  const auto skipped = std::count_if(checks.begin(), checks.end(), [](const auto& c) { return c.status() == quality::StepStatus::NotChecked; });
  run.say(i18n::t_args("road.checks_recorded",
                       {std::to_string(checks.size()), std::to_string(failed), std::to_string(skipped)}));
  return checks;
}

// The verdict comes from the report on disk, not from the call's return value. `gate_ran` is set
// only once that report has been read and parsed, so a throw, a missing file or unreadable JSON
// all leave it false, and `finish_delivery` then withholds delivery.
void judge(const pipeline::AgentRunner& run, std::uint8_t requirement_class, quality::GateRoad road,
           FinishResult& result) {
  try {
    (void)verify::judge_quality_gate(run, requirement_class, road);
  } catch (const std::exception& error) {
    run.say(i18n::t_args("road.gate_failed_to_run", {error.what()}));
    // Without this return, a report left by an earlier run could be read as the result of this
    // one.
    return;
  }
  const fs::path report = quality::quality_gate_json_path(run.project_root, quality::resolve_slug(run));
  const std::optional<std::string> text = files::read_regular_text(report);
  if (!text || !quality::parse_quality_report(*text)) {
    run.say(i18n::t_args("quality.gate_unreadable", {report.string()}));
    return;
  }
  result.gate_ran = true;
  result.gate = quality::gate_verdict(*text);
  run.say(i18n::t_args("quality.gate_result", {result.gate.score, i18n::t(result.gate.passed ? "quality.word_passed" : "quality.word_blocked")}));
}

// The built app, started on its own and probed on every route of the
// contract just written.
void prove_runtime(const pipeline::AgentRunner& run, FinishResult& result) {
  proof::BuiltAppProof built = proof::prove_built_app(run.project_root);
  // The line is made before the moves below, which empty the fields of `built`.
  if (const std::string line = proof::built_app_proof_line(built); !line.empty()) run.say(line);
  result.runtime = std::move(built.proof);
  result.failed_routes = std::move(built.failed_routes);
  result.runtime_withheld = std::move(built.withheld);
}

std::vector<fs::path> write_artifacts(const pipeline::AgentRunner& run) {
  return phases::write_delivery_artifacts(run, verify::default_delivery_services());
}

// With a route, `finalize` writes through the callback and hands back the paths; without one, the
// artifacts are written here and an exception becomes `pack_failure` instead of ending the run.
void deliver(const pipeline::AgentRunner& run, const FinishRequest& request, FinishResult& result) {
  if (request.route) {
    phases::DeliveryRequest delivery;
    delivery.root = run.project_root;
    delivery.slug = quality::resolve_slug(run);
    delivery.route = request.route;
    // Can be fixed at true because `finish_delivery` has already returned for an unsettled
    // request.
    delivery.settled_clean = true;
    // Holds `run` by reference, so the callback must not outlive this call.
    delivery.write_delivery_artifacts = [&run] { return write_artifacts(run); };
    result.artifacts = phases::finalize(delivery, run.events).artifacts;
  } else {
    try {
      for (const fs::path& path : write_artifacts(run))
        result.artifacts.push_back(phases::display_relative(run.project_root, path));
    } catch (const std::exception& error) {
      result.pack_failure = error.what();
      run.say(i18n::t_args("road.pack_failed", {error.what()}));
      return;
    }
  }
  // A write that did not throw is not enough: the pack counts only if its name is among the paths
  // listed, and otherwise a reason is filled in below.
  result.pack_written = std::any_of(result.artifacts.begin(), result.artifacts.end(),
                                    [](const std::string& path) { return is_proof_pack_name(path); });
  if (!result.pack_written && result.pack_failure.empty()) result.pack_failure = "no proof pack among the files written";
}

}  // namespace

// Only the part after the last slash counts: "out/proof-pack-a.zip" gives "proof-pack-a.zip" and
// matches, while "proof-pack-a.zip/notes.txt" gives "notes.txt" and does not.
bool is_proof_pack_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.starts_with("proof-pack-") && name.ends_with(".zip");
}

bool is_proof_pack_path(const fs::path& path) {
  // A file name need not be valid UTF-8; the lossy decoding keeps the ASCII prefix and suffix that
  // the test looks for.
  return is_proof_pack_name(text::decode_utf8_lossy(path.filename().native()));
}

FinishResult finish_delivery(const pipeline::AgentRunner& run, const FinishRequest& request) {
  FinishResult result;
  result.checks = record_checks(run);
  // The director's gate judges what its plan asked for.
  judge(run, request.requirement_class, request.route ? quality::GateRoad::Plan : quality::GateRoad::Lane, result);
  // Comes before the withholding tests, so a withheld build gets its contract too, and before
  // `prove_runtime`, which probes the routes it lists.
  result.contract = phases::write_built_contract(run);
  if (result.contract) run.say(i18n::t_args("road.contract_written", {".tolvar/contracts/openapi.json"}));

  if (!request.settled_clean) {
    run.say(i18n::t_args("road.withheld_unsettled", {request.withheld_reason}));
    return result;
  }
  // Must come before the test of `passed`: a gate that never ran has only a default verdict, and
  // its score would be reported as if it had been measured.
  if (!result.gate_ran) {
    run.say(std::string(i18n::t("road.withheld_unchecked")));
    return result;
  }
  if (!result.gate.passed) {
    run.say(i18n::t_args("road.withheld_gate", {result.gate.score}));
    return result;
  }
  prove_runtime(run, result);
  // Only a withheld reason stops delivery here; `failed_routes` just travels on in the result.
  if (result.runtime_withheld) {
    run.say(i18n::t_args("road.withheld_runtime", {*result.runtime_withheld}));
    return result;
  }
  if (request.writes_pack) deliver(run, request, result);
  // A recipe is kept only from a build that got this far. If a pack was wanted, it must have been
  // written: `writes_pack` true with `pack_written` false keeps nothing, while `writes_pack` false
  // keeps the recipe without a pack.
  if (request.recipe && (!request.writes_pack || result.pack_written))
    team::keep_clean_recipe(*request.recipe, run.events);
  return result;
}

}  // namespace tolvar::agent::road
