// Checks 1–13 of the quality gate: did the run leave its planning documents
// with their required sections, real code where its lane builds code, and the
// audit and verification evidence. Plain text searches over files; a missing
// or unreadable file reads as empty text and the check says so itself.

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/quality/dir_entries.hpp"
#include "agent/quality/gate_checks.hpp"
#include "agent/quality/gate_details.hpp"
#include "agent/quality/gate_text.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/state/derived_contracts.hpp"
#include "core/json/reader.hpp"
#include "core/regular_file.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"

namespace tolvar::agent::quality {

namespace fs = std::filesystem;

namespace {

// A required section: what is searched and the catalog key of what is
// reported when it is absent.
struct RequiredSection {
  std::string_view key;
  std::string_view label_key;
};

constexpr std::array<RequiredSection, 3> kResearchSections{{
    {"## requirement", "gate_detail.miss_requirement"},
    {"similar products", "gate_detail.miss_similar"},
    {"domain risk", "gate_detail.miss_risks"},
}};

constexpr std::array<RequiredSection, 3> kPrdSections{{
    {"## goal", "gate_detail.miss_goal"},
    {"## scope", "gate_detail.miss_scope"},
    {"- [ ]", "gate_detail.miss_checkboxes"},
}};

constexpr std::array<RequiredSection, 3> kArchitectureSections{{
    {"## api", "gate_detail.miss_api"},
    {"## data model", "gate_detail.miss_data_model"},
    {"| ", "gate_detail.miss_route_table"},
}};

constexpr std::array<RequiredSection, 4> kUiuxSections{{
    {"--color", "gate_detail.miss_color"},
    {"--font", "gate_detail.miss_font"},
    {"icon", "gate_detail.miss_icon"},
    {"hover", "gate_detail.miss_states"},
}};

// The search key of a section: leading "#" removed, trimmed, ASCII lower case.
std::string search_key(std::string_view key) {
  while (key.starts_with('#')) key.remove_prefix(1);
  return text::to_lower_ascii(text::trim(key));
}

// The labels of the sections whose key occurs nowhere in the document, in table order.
template <std::size_t N>
std::vector<std::string> missing_sections(std::string_view document, const std::array<RequiredSection, N>& sections) {
  const std::string lowered = text::to_lower_ascii(document);
  std::vector<std::string> missing;
  for (const auto& section : sections)
    if (lowered.find(search_key(section.key)) == std::string::npos) missing.push_back(gate_detail(section.label_key));
  return missing;
}

// A planning document's check: empty fails outright; otherwise 20 points off per missing section.
template <std::size_t N>
QualityCheck section_check(std::string_view name, std::string_view description, float weight,
                           std::string_view document, const std::array<RequiredSection, N>& sections) {
  QualityCheck check = make_check(name, "artifact", description, weight);
  if (document.empty()) {
    judge(check, CheckStatus::Failed, 0, gate_detail("gate_detail.empty_doc"));
    return check;
  }
  const auto missing = missing_sections(document, sections);
  if (missing.empty()) {
    judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.sections_ok"));
    return check;
  }
  const std::size_t k = missing.size();
  const std::uint32_t score = k >= 4 ? 30 : static_cast<std::uint32_t>(100 - 20 * k);
  judge(check, k == 1 ? CheckStatus::Warning : CheckStatus::Failed, score,
        gate_detail("gate_detail.sections_missing", {std::to_string(k), fmt::format("{}", fmt::join(missing, "; "))}));
  return check;
}

QualityCheck discovery_check(std::string_view research) {
  QualityCheck check = make_check("Discovery section", "quality",
                                  "Research brief includes Discovery questions (audience/tone/direction)", 1.5F);
  const std::string lowered = text::to_lower_ascii(research);
  const bool found = lowered.find("## discovery") != std::string::npos ||
                     lowered.find("target audience") != std::string::npos ||
                     lowered.find("design direction") != std::string::npos;
  if (found) judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.discovery_found"));
  else judge(check, CheckStatus::Warning, 60, gate_detail("gate_detail.discovery_missing"));
  return check;
}

// Task-list lines: trimmed, at least five bytes, opening "- [ ]" or "- [x]" (lower-case x only).
std::size_t count_checkbox_lines(std::string_view text) {
  std::size_t count = 0;
  for_each_line(text, [&](std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.size() > 4 && (trimmed.starts_with("- [ ]") || trimmed.starts_with("- [x]"))) ++count;
  });
  return count;
}

QualityCheck acceptance_depth_check(std::string_view prd) {
  QualityCheck check = make_check("Acceptance criteria depth", "quality",
                                  "PRD has ≥8 testable acceptance criteria in Given/When/Then format", 2.0F);
  const std::size_t n = count_checkbox_lines(prd);
  const std::uint32_t score = n >= 8 ? 100 : n >= 5 ? 70 : static_cast<std::uint32_t>(10 * n);
  judge(check, score >= 70 ? CheckStatus::Passed : CheckStatus::Warning, score, gate_detail("gate_detail.acceptance_count", {std::to_string(n)}));
  return check;
}

QualityCheck execution_plan_check(const fs::path& root, std::string_view slug) {
  QualityCheck check = make_check("Execution plan", "artifact",
                                  "QK-ART-003 — execution-plan.md present with real content", 1.5F);
  const fs::path path = root / "output" / (sanitize_slug(slug) + "-execution-plan.md");
  const std::string plan = state::read_output_doc(root, slug, "execution-plan");
  if (plan.empty()) {
    judge(check, CheckStatus::Failed, 0, gate_detail("gate_detail.plan_missing", {path.string()}));
    return check;
  }
  std::size_t lines = 0;
  bool structured = false;
  for_each_line(plan, [&](std::string_view line) {
    const std::string_view trimmed = text::trim(line);
    if (trimmed.empty()) return;
    ++lines;
    // A "## " heading after leading white space; "###" is not one.
    const std::string_view lead = line.substr(static_cast<std::size_t>(trimmed.data() - line.data()));
    if (lead.starts_with("## ")) structured = true;
  });
  const std::string counted_lines = std::to_string(lines);
  if (structured && lines >= 10) judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.plan_structured", {counted_lines}));
  else judge(check, CheckStatus::Warning, 60, gate_detail("gate_detail.plan_unstructured", {counted_lines}));
  return check;
}

bool lane_builds_code(const std::vector<state::Phase>& lane) {
  return std::any_of(lane.begin(), lane.end(),
                     [](state::Phase p) { return p == state::Phase::Frontend || p == state::Phase::Backend; });
}

bool lane_has(const std::vector<state::Phase>& lane, state::Phase phase) {
  return std::find(lane.begin(), lane.end(), phase) != lane.end();
}

constexpr std::string_view kDegradedSuffix = ".DEGRADED";
constexpr std::array<state::Phase, 2> kCodePhases{state::Phase::Frontend, state::Phase::Backend};

// The code phases whose output carries a `.DEGRADED` marker under `output/`:
// the phase ran without real work from the base, and a re-run clears it.
std::vector<std::string> degraded_code_phases(const fs::path& root) {
  std::vector<std::string> phases;
  for (const DirEntry& entry : sorted_entries(root / "output")) {
    if (entry.kind != EntryKind::File || !entry.name.ends_with(kDegradedSuffix)) continue;
    const std::string marker = read_or_empty(entry.path);
    for (const state::Phase phase : kCodePhases) {
      const std::string name(state::phase_name(phase));
      if (marker.find(fmt::format("phase `{}`", name)) == std::string::npos) continue;
      if (std::find(phases.begin(), phases.end(), name) == phases.end()) phases.push_back(name);
    }
  }
  std::sort(phases.begin(), phases.end());
  return phases;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : std::string(separator)) + item;
  return out;
}

// The project's own code, as the lane calls for it: some code at all, and
// for server work a server or handler (a page alone is no backend). Style
// sheets, design tokens and everything tolvar wrote itself never count, and a
// code phase that ran degraded fails the check whatever stands on disk.
QualityCheck real_source_check(const GateInputs& inputs) {
  QualityCheck check = make_check("Real source code present", "artifact",
                                  "Plan-bearing code phases must leave real source files on disk", 3.0F);
  if (!lane_builds_code(inputs.lane)) {
    judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.no_code_lane"));
    return check;
  }
  if (const auto degraded = degraded_code_phases(inputs.root); !degraded.empty()) {
    judge(check, CheckStatus::Failed, 0, gate_detail("gate_detail.degraded_code", {joined(degraded, ", ")}));
    return check;
  }
  const std::vector<fs::path> files = project_code_files(inputs.root);
  const bool has_server_code = std::any_of(files.begin(), files.end(), [](const fs::path& file) {
    return source_role(file) == SourceRole::Code;
  });
  if (files.empty()) judge(check, CheckStatus::Failed, 0, gate_detail("quality.no_real_source"));
  else if (lane_has(inputs.lane, state::Phase::Backend) && !inputs.static_frontend && !has_server_code)
    judge(check, CheckStatus::Failed, 0, gate_detail("gate_detail.no_server_code", {std::to_string(files.size())}));
  else judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.source_files", {std::to_string(files.size())}));
  return check;
}

QualityCheck audit_log_check(std::string_view name, std::string_view description, const fs::path& path) {
  QualityCheck check = make_check(name, "evidence", description, 1.0F);
  std::size_t rows = 0;
  for_each_line(read_or_empty(path), [&](std::string_view line) {
    if (!text::trim(line).empty()) ++rows;
  });
  if (rows > 0) judge(check, CheckStatus::Passed, 100, gate_detail("gate_detail.log_rows", {std::to_string(rows), path.string()}));
  else judge(check, CheckStatus::Warning, 60, gate_detail("gate_detail.log_empty", {path.string()}));
  return check;
}

QualityCheck block_event_check(std::string_view name, std::string_view description, std::size_t count) {
  QualityCheck check = make_check(name, "code_rule", description, 2.0F);
  const std::string details = gate_detail("gate_detail.block_events", {std::to_string(count)});
  if (count == 0) judge(check, CheckStatus::Passed, 100, details);
  else if (count <= 2) judge(check, CheckStatus::Warning, 70, details);
  else judge(check, CheckStatus::Failed, 30, details);
  return check;
}

// The text of `key` in a tool-call row; none when the row lacks it or holds another type.
std::optional<std::string> text_field(const json::Value& row, std::string_view key) {
  const auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct BlockCounts {
  std::size_t emoji = 0;
  std::size_t color = 0;
};

// Counts the blocked emoji and hard-coded colour attempts over every row of the tool-call log.
BlockCounts count_block_events(std::string_view log) {
  BlockCounts counts;
  for_each_line(log, [&](std::string_view line) {
    if (text::trim(line).empty()) return;
    json::Value row;
    try {
      json::JsonReader reader(line);
      row = reader.read_any();
      reader.finish();
    } catch (const std::exception&) {
      return;
    }
    if (!row.is_object() || text_field(row, "decision") != "block") return;
    const auto clause = text_field(row, "clause");
    if (clause == "QK-CODE-001") ++counts.emoji;
    else if (clause == "QK-CODE-002") ++counts.color;
  });
  return counts;
}

bool is_essential_step(std::string_view step) { return step == "build" || step == "test" || step == "check"; }

// "Build & test results" over the latest batch of verification rows (those
// sharing the greatest time stamp). Only a run that was recorded counts: no
// recorded run is "not checked", and a test step that was skipped (no
// runner, no test script) or never ran is "not verified". Neither is a pass,
// and for a project with a server of its own neither lets the gate pass. A
// lane that ships no code has nothing to build.
QualityCheck build_test_check(const fs::path& log_path, const GateInputs& inputs) {
  QualityCheck check = make_check("Build & test results", "evidence", "verify.jsonl — real build/lint/test outcomes", 2.0F);
  if (!lane_builds_code(inputs.lane)) {
    judge(check, CheckStatus::NotApplicable, 0, gate_detail("gate_detail.build_no_code"));
    return check;
  }
  // A static page may have nothing to build; a server always has something to run.
  const CheckStatus unproven = inputs.static_frontend ? CheckStatus::Warning : CheckStatus::Failed;
  const std::uint32_t unproven_score = inputs.static_frontend ? 60 : 0;
  const auto records = quality::latest_verify_rows(read_or_empty(log_path));
  if (records.empty()) {
    judge(check, unproven, unproven_score, gate_detail("gate_detail.build_not_checked"));
    return check;
  }
  std::size_t passed = 0;
  std::size_t counted = 0;
  std::vector<std::string> not_checked;
  bool essential_failed = false;
  bool tests_ran = false;
  for (const auto& record : records) {
    const StepStatus status = record.status();
    if (status == StepStatus::NotChecked) {
      // A step that did not run proves nothing: named, never counted as passed.
      not_checked.push_back(record.step);
      continue;
    }
    ++counted;
    if (record.step == "test") tests_ran = true;
    if (status == StepStatus::Passed) ++passed;
    else if (is_essential_step(record.step)) essential_failed = true;
  }
  std::string details =
      not_checked.empty()
          ? gate_detail("gate_detail.steps_passed", {std::to_string(passed), std::to_string(counted)})
          : gate_detail("gate_detail.steps_passed_unchecked",
                        {std::to_string(passed), std::to_string(counted), fmt::format("{}", fmt::join(not_checked, ", "))});
  if (essential_failed) judge(check, CheckStatus::Failed, 0, std::move(details));
  else if (!tests_ran)
    judge(check, unproven, unproven_score, gate_detail("gate_detail.tests_not_verified", {std::to_string(passed),
                                                                                           std::to_string(counted)}));
  else if (passed == counted) judge(check, CheckStatus::Passed, 100, std::move(details));
  else
    judge(check, CheckStatus::Warning, std::max<std::uint32_t>(40, static_cast<std::uint32_t>(passed * 100 / counted)),
          std::move(details));
  return check;
}

}  // namespace

std::vector<QualityCheck> artefact_evidence_checks(const GateInputs& inputs) {
  const fs::path audit_dir = inputs.root / ".tolvar" / "audit";
  const std::string research = state::read_output_doc(inputs.root, inputs.slug, "research");
  const std::string prd = state::read_output_doc(inputs.root, inputs.slug, "prd");
  const std::string architecture = state::read_output_doc(inputs.root, inputs.slug, "architecture");
  const std::string uiux = state::read_output_doc(inputs.root, inputs.slug, "uiux");

  std::vector<QualityCheck> checks;
  checks.push_back(section_check("Research content", "QK-ART-001 — research has requirement + similar products + risks",
                                 1.5F, research, kResearchSections));
  checks.push_back(discovery_check(research));
  checks.push_back(
      section_check("PRD content", "QK-ART-002 — PRD has goal + scope + acceptance criteria", 2.0F, prd, kPrdSections));
  checks.push_back(acceptance_depth_check(prd));
  checks.push_back(section_check("Architecture content", "QK-ART-002 — Architecture has API surface + data model", 2.0F,
                                 architecture, kArchitectureSections));
  checks.push_back(section_check("UI/UX content", "QK-ART-002 — UIUX has color tokens + typography + icons + states",
                                 2.0F, uiux, kUiuxSections));
  checks.push_back(execution_plan_check(inputs.root, inputs.slug));
  checks.push_back(real_source_check(inputs));

  const fs::path tool_calls = audit_dir / "tool-calls.jsonl";
  checks.push_back(audit_log_check("API audit log", "QK-EVID-001 — frontend-api-calls.jsonl present and non-empty",
                                   audit_dir / "frontend-api-calls.jsonl"));
  checks.push_back(audit_log_check("Tool-call audit log", "QK-EVID-002 — tool-calls.jsonl present and non-empty",
                                   tool_calls));
  const BlockCounts blocks = count_block_events(read_or_empty(tool_calls));
  checks.push_back(
      block_event_check("Emoji block events", "QK-CODE-001 — no emoji-as-icon attempted in this run", blocks.emoji));
  checks.push_back(block_event_check("Hardcoded color block events",
                                     "QK-CODE-002 — no hardcoded colors attempted in this run", blocks.color));
  checks.push_back(build_test_check(audit_dir / "verify.jsonl", inputs));
  return checks;
}

}  // namespace tolvar::agent::quality
