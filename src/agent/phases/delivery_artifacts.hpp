#pragma once

// What the delivery phase leaves behind once the worker's deployment recipe
// is over, with or without a base: a validated-decision lesson for later runs
// and the upkeep of the learned stores, the compliance mapping, the delivery
// notes (a placeholder recipe only where the worker wrote none), the pre-PR
// security scan, the review report and, under `release/`, the proof pack with
// its manifest and the HTML scorecard, the three sharing one stamp. The
// artefacts with evidence value get one audit row each (actor
// "tolvar/agent.delivery"). No call to the base, no progress line, no event:
// the caller reports what comes back.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "agent/state/run_context.hpp"
#include "core/records/security_scan.hpp"

namespace tolvar::agent::phases {

// One validated record handed to the skill library.
struct SkillDraft {
  std::string title;
  std::string content;  // the record's body, or its fix when the body is blank
  std::string description;
  std::string domain;
  std::vector<std::string> keywords;
  std::string source_requirement;
  bool validated = false;  // the run passed its quality gate

  bool operator==(const SkillDraft&) const = default;
};

// The neighbours the delivery writer calls, replaceable for tests; the
// verification layer wires the real ones.
struct DeliveryServices {
  // Runs the scan in the project root; the writer stores the record.
  std::function<records::SecurityScan(const std::filesystem::path& root)> run_security_scan;
  // Writes `output/<slug>-review-report.md` and returns its path; throws when it cannot.
  std::function<std::filesystem::path(const std::filesystem::path& root, std::string_view slug)> write_review_report;
  // Learned-store consolidation of new lessons, the maintenance pass, and skill distillation.
  std::function<void(const std::filesystem::path& root, const std::vector<learning::Lesson>& fresh)> rank_lessons;
  std::function<void(const std::filesystem::path& root)> recall_lessons;
  std::function<void(const std::filesystem::path& root, const SkillDraft& draft)> distill_skills;
  // The clock of the stamp, the lesson's first sighting and the scorecard's date.
  std::function<std::chrono::system_clock::time_point()> now;
};

// The placeholder recipe for `slug`: the recipe's headings, no final line feed.
std::string delivery_notes_template(std::string_view slug);

std::filesystem::path delivery_notes_path(const std::filesystem::path& root, std::string_view slug);

// Writes the artefacts and returns their paths in this order: compliance
// mapping, delivery notes, security scan, review report (each only when
// produced), then the proof pack, its manifest and, when written, the
// scorecard. Throws `Error` when `release/` cannot be created or the pack or
// its manifest cannot be written; what was written before stays on disk.
std::vector<std::filesystem::path> write_delivery_artifacts(const state::RunContext& run,
                                                            const DeliveryServices& services);

}  // namespace tolvar::agent::phases
