/*
 * Turns the quality gate's result into a decision on whether the run may go on, and collects
 * advice from critic seats along the way. evaluate_quality_gate_step comes first and yields the
 * gate's artifacts; finish_quality_phase takes that outcome, checks the build, holds the seat
 * review in a live run and then reads the gate file back from disk to decide. The seats receive
 * the source bundle plus two computed floors, one of coverage gaps and one of governance findings.
 * Their lines are printed but never enter the QualityDecision.
 */
#include "agent/pipeline/quality_phase.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "agent/learning/prompt_blocks.hpp"
#include "agent/phases/team_ledger.hpp"
#include "agent/pipeline/build_check.hpp"
#include "agent/quality/quality_gate.hpp"
#include "agent/quality/slug.hpp"
#include "agent/quality/source_bundle.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/state/run_rules.hpp"
#include "agent/verify/scanned_gate.hpp"
#include "core/error.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "governance/rules.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

namespace {

using state::Phase;
using team::TaskKind;

constexpr std::string_view kTeamReviewLabelKey = "wait.quality_team_review";
constexpr std::size_t kQualityReviewBundleBytes = 18000;
constexpr std::size_t kScanExcerptChars = 600;
// Derive the requirement class from its text.
constexpr std::uint8_t kScaleFromRequirement = 7;

// An empty optional means the read failed, while an empty file gives an empty string;
// finish_quality_phase depends on that difference. Invalid UTF-8 is decoded lossily instead of
// being refused.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return text::decode_utf8_lossy(read.bytes);
}

std::string join_items(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Compares path text only, without touching the disk. With root /p, the file /p/src/a.ts is shown
// as src/a.ts, while /q/b.ts would become ../q/b.ts and is therefore shown in full. Backslashes
// become slashes, and the result is also the path handed to the governance scan.
std::string quality_display_path(const std::filesystem::path& file, const std::filesystem::path& root) {
  auto relative = file.lexically_relative(root);
  const bool inside = !relative.empty() && *relative.begin() != "..";
  std::string shown = text::decode_utf8_lossy((inside ? relative : file).native());
  std::replace(shown.begin(), shown.end(), '\\', '/');
  return shown;
}

// The QA floor: uncovered requirement ids, then unimplemented planned endpoints.
std::string qa_floor(const AgentRunner& runner, std::string_view slug, const StretchServices& services) {
  std::vector<std::string> gaps;
  for (const auto& id : services.uncovered_requirements(runner.project_root, slug)) gaps.push_back("覆盖缺口:" + id);
  for (const auto& line : services.planned_endpoint_status(runner.project_root, slug))
    gaps.push_back("接口验收缺口:" + line);
  // The separator stands between items only, so the first gap carries no dash of its own and no
  // gaps give an empty string.
  return join_items(gaps, "\n- ");
}

// The security floor: governance findings of the real sources (at most 25),
// then an excerpt of the security scan where the scan writes it.
std::string security_floor(const AgentRunner& runner) {
  const auto& root = runner.project_root;
  std::vector<std::string> findings;
  const governance::GovernancePolicy& policy = state::run_rules(runner).policy();
  const bool static_frontend = write_governance_context(runner);
  for (const auto& file : quality::real_source_files(root)) {
    const auto content = read_text(file);
    // A source file that cannot be read is passed over, so the floor covers readable files only.
    if (!content) continue;
    const std::string shown = quality_display_path(file, root);
    const auto decision = governance::scan_content_with_policy(shown, *content, policy, static_frontend);
    if (decision.fired) {
      const std::string_view message = decision.message;
      // Keeps the first sentence of the message: "Key in source. Move it out." gives "Key in
      // source". Without a full stop find returns npos and the whole message is kept; a message
      // that starts with one leaves nothing, and "violation" stands in.
      auto summary = text::trim(message.substr(0, message.find('.')));
      findings.push_back(fmt::format("{}: {} ({})", shown, summary.empty() ? "violation" : summary, decision.clause));
    }
    // Each file adds at most one finding, so this stops after 25 flagged files. The scan excerpt
    // below is added outside the limit, which makes 26 entries possible.
    if (findings.size() >= kGovernanceFindingsMax) break;
  }
  // The external scan is optional: a missing, unreadable or blank file adds no entry.
  if (const auto scan = read_text(root / ".tolvar" / "audit" / "security-scan.json")) {
    const auto trimmed = text::trim(*scan);
    if (!trimmed.empty())
      findings.push_back("external security-scan.json: " +
                         learning::truncate_with_ellipsis(trimmed, kScanExcerptChars));
  }
  return join_items(findings, "\n- ");
}

team::RoleVerdict review_one_seat(const AgentRunner& runner, const RoleCritic& critic,
                                  const CriticArtifacts& artifacts, std::stop_token stop) {
  const std::string seat = critic.name();
  // Each seat consults through its own clone of the runtime, or through none when the runner has
  // no runtime. ForkConsult gets a raw pointer, so this owner must live until the review returns.
  std::unique_ptr<runtime::Runtime> copy = runner.runtime ? runner.runtime->boxed_clone() : nullptr;
  try {
    return phases::normalize_role_verdict(critic.review(ForkConsult(runner, copy.get()), artifacts, stop), seat);
  } catch (...) {
    // A seat that cannot be heard is not reviewed: the review is advice, and
    // silence neither blocks nor passes.
    return team::not_reviewed_verdict(seat, state::NotReviewedReason::ReviewFailed);
  }
}

void show_gate_blocked(const AgentRunner& runner, const std::string& score, const std::optional<std::string>& gate) {
  std::string findings_block;
  // The gate text is absent when the file could not be read; then only the blocked line with its
  // score is printed.
  if (gate) {
    const auto findings = quality::top_quality_findings(*gate);
    if (!findings.empty())
      findings_block = "\n" + std::string(i18n::t("quality.top_findings_header")) + "\n" + join_items(findings, "\n");
  }
  runner.say(i18n::t_args("quality.gate_blocked", {score}) + findings_block);
}

}  // namespace

void check_real_source_present(const AgentRunner& runner, state::Phase phase) {
  // One writer of the verification log's real-source row, shared with the build check.
  default_build_check_services().record_missing_source(runner, phase);
}

// The order matters beyond the review itself: advisory_block prints only the first lines
// collected, so seats named earlier fill it first. The views point to string literals and stay
// valid for the whole program.
std::vector<std::string_view> quality_review_seats(team::TaskKind scale) {
  switch (scale) {
    case TaskKind::Greenfield:
    case TaskKind::BackendOnly:
      return {"qa-engineer", "security-engineer", "backend-engineer", "devops-engineer"};
    case TaskKind::FrontendOnly:
      return {"qa-engineer", "security-engineer", "devops-engineer"};
    case TaskKind::Bugfix:
    case TaskKind::Refactor:
    case TaskKind::DocsOnly:
    case TaskKind::Light:
      return {};
  }
  // Reached only by a value outside the listed enumerators. Without a default case, a compiler
  // that checks enum switches can point out a kind added later.
  return {};
}

void add_advisory_lines(std::vector<std::string>& lines, const team::RoleVerdict& verdict) {
  for (const auto& item : verdict.blocking) {
    std::string line = fmt::format("[{}] {}", verdict.role, text::trim(item));
    // The search covers lines added by earlier calls as well, since the caller passes the same
    // vector for each seat. The role prefix is part of the comparison, so two seats raising one
    // item both keep their line.
    if (line.size() < 7 || std::find(lines.begin(), lines.end(), line) != lines.end()) continue;
    lines.push_back(std::move(line));
  }
}

std::string advisory_block(const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < lines.size() && i < kAdvisoryLinesShown; ++i) shown.push_back("  · " + lines[i]);
  return std::string(i18n::t("team.review.quality_advice")) + join_items(shown, "\n");
}

std::optional<std::vector<std::string>> quality_team_review(const AgentRunner& runner, std::string_view slug,
                                                            const StretchServices& services, std::stop_token stop) {
  using Lines = std::vector<std::string>;
  // Innermost of three layers: this body does the review, ticked wraps it in the heartbeat wait,
  // and with_phase_budget limits the time. Each layer passes its own token inward, so the body
  // must poll the one it is given and not the outer stop.
  const std::function<Lines(std::stop_token)> review = [&](std::stop_token own) -> Lines {
    const auto scale = services.classify(effective_requirement(runner)).scale;
    std::vector<std::shared_ptr<const RoleCritic>> seats;
    for (std::string_view name : quality_review_seats(scale))
      if (auto critic = services.critic_seat(name)) seats.push_back(std::move(critic));
    if (seats.empty()) return {};
    const std::string bundle = quality::bundle_sources_for_review(runner.project_root, kQualityReviewBundleBytes);
    // A blank bundle ends the review before the floors are computed and before a start line is
    // printed.
    if (text::trim(bundle).empty()) return {};

    CriticArtifacts artifacts;
    artifacts.requirement = runner.requirement;
    artifacts.code = bundle;
    artifacts.qa_floor = qa_floor(runner, slug, services);
    artifacts.security_floor = security_floor(runner);
    runner.say(i18n::t_args("team.review.quality_start", {std::to_string(seats.size())}));
    Lines lines;
    for (const auto& critic : seats) {
      // Seats run one after another, so a stop takes effect between them and the lines gathered so
      // far are returned. finish_quality_phase checks its own token before printing them.
      if (own.stop_requested()) break;
      const auto verdict = review_one_seat(runner, *critic, artifacts, own);
      // Written before the verdict is sorted, so a seat that failed or gave no clear answer still
      // leaves a ledger row.
      phases::append_team_ledger(runner.project_root, "quality", 1, verdict);
      if (!team::was_reviewed(verdict)) {
        runner.say(i18n::t_args("team.review.not_reviewed",
                                {verdict.role, state::not_reviewed_text(*verdict.not_reviewed)}));
      } else if (!verdict.blocking.empty()) {
        runner.say(i18n::t_args("team.review.blocking_delivery", {verdict.role, std::to_string(verdict.blocking.size())}));
        add_advisory_lines(lines, verdict);
      } else if (verdict.accepts) {
        runner.say(i18n::t_args("team.review.accepted", {verdict.role}));
      }
    }
    return lines;
  };
  const std::function<Lines(std::stop_token)> ticked = [&](std::stop_token own) {
    return wait_with_heartbeat<Lines>(runner.events, i18n::t(kTeamReviewLabelKey), false, review, own, services.ticks,
                                      services.wait_clock());
  };
  return with_phase_budget<Lines>(runner, Phase::Quality, services, ticked, stop);
}

PhaseOutcome evaluate_quality_gate_step(const AgentRunner& runner) {
  PhaseOutcome outcome;
  outcome.phase = Phase::Quality;
  try {
    outcome.artifacts = verify::judge_quality_gate(runner, kScaleFromRequirement);
  } catch (const Error& error) {
    // Only Error gains the phase context; other exceptions pass through unchanged.
    throw error.context("quality phase: the quality gate");
  }
  return outcome;
}

QualityDecision finish_quality_phase(const AgentRunner& runner, LiveFlag live, const PhaseOutcome& gate,
                                     std::stop_token stop) {
  // Forwards to the overload below with the default services; callers that need other services use
  // that one directly.
  return finish_quality_phase(runner, live, gate, default_stretch_services(), stop);
}

QualityDecision finish_quality_phase(const AgentRunner& runner, LiveFlag live, const PhaseOutcome& gate,
                                     const StretchServices& services, std::stop_token stop) {
  // Records whether the gate step reported a gate file, going by the name ending, as in
  // demo-quality-gate.json. It is needed later to tell a gate that was never written from one that
  // was written but cannot be read.
  const bool gate_json_written = std::any_of(gate.artifacts.begin(), gate.artifacts.end(), [](const auto& path) {
    return text::decode_utf8_lossy(path.native()).ends_with("-quality-gate.json");
  });
  const std::string slug = quality::resolve_slug(runner);

  (void)check_real_source_written(runner, Phase::Quality, live);
  throw_if_stopped(stop, "the build verification");

  // The review follows the build check and runs only in a live run. Stops are checked after each
  // of these steps, so a cancelled run throws before the gate is read and gets no decision.
  if (live) {
    const auto lines = quality_team_review(runner, slug, services, stop);
    throw_if_stopped(stop, "the quality team review");
    // An empty optional means the review ran over its budget. That is treated like having no
    // advice, and the gate is still judged.
    if (lines && !lines->empty()) runner.say(advisory_block(*lines));
  }

  const auto gate_path = quality::quality_gate_json_path(runner.project_root, slug);
  const auto gate_text = read_text(gate_path);
  std::string score = "?";
  QualityDecision decision;
  if (!gate_text) {
    // No gate file was ever reported: there is nothing to hold the run on.
    if (!gate_json_written) return QualityDecision{true, false};
    runner.say(i18n::t_args("quality.gate_unreadable", {gate_path.string()}));
    // A reported gate file that cannot be read counts as failed. The score stays "?" and the
    // verdict is a default one, since there is no text to derive either from.
    decision.passed = false;
    decision.verdict = quality::GateVerdict{};
  } else {
    const auto scan = quality::scan_quality_gate_json(*gate_text);
    runner.say(i18n::t_args("quality.gate_result", {scan.score, i18n::t(scan.passed ? "quality.word_passed" : "quality.word_blocked")}));
    score = scan.score;
    decision.passed = scan.passed;
    decision.verdict = quality::gate_verdict(*gate_text);
    // A passing gate leaves here, so everything below handles a failed or unreadable one.
    if (decision.passed) return decision;
  }
  // Outside a live run the failure is returned in passed alone; the blocked message and the
  // blocked flag belong to live runs.
  if (!live) return decision;
  show_gate_blocked(runner, score, gate_text);
  decision.blocked = true;
  return decision;
}

}  // namespace tolvar::agent::pipeline
