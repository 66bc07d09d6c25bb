/*
 * Builds the table of callbacks through which the delivery phase reaches the security scan, the
 * review report and the learned stores. Each entry is a lambda that captures nothing and calls on
 * with its own arguments, so the table can be kept and used long after the call that built it.
 */
#include "agent/verify/delivery_services.hpp"

#include <chrono>
#include <string_view>
#include <vector>

#include "agent/learning/lesson_retirement.hpp"
#include "agent/learning/skills_store.hpp"
#include "agent/learning/tidy.hpp"
#include "agent/verify/review_report.hpp"
#include "agent/verify/security_scan.hpp"

namespace tolvar::agent::verify {

namespace fs = std::filesystem;

phases::DeliveryServices default_delivery_services() {
  phases::DeliveryServices services;
  services.run_security_scan = [](const fs::path& root) { return verify::run_security_scan(root); };
  services.write_review_report = [](const fs::path& root, std::string_view slug) {
    return verify::write_review_report(root, slug);
  };
  // The caller gets no order back: the fresh lessons are handed over and the effect is on the
  // stored ones.
  services.rank_lessons = [](const fs::path& root, const std::vector<learning::Lesson>& fresh) {
    learning::retire_contradicted_lessons(root, fresh);
  };
  // At delivery there are no curation verdicts: the notes are only re-exported.
  services.recall_lessons = [](const fs::path& root) { learning::tidy_learned_store(root); };
  // The draft is copied member by member into another type, with `validated` arriving as
  // `gate_passed`. The outcome is dropped, so the delivery phase cannot tell from this call what
  // came of the draft.
  services.distill_skills = [](const fs::path& root, const phases::SkillDraft& draft) {
    (void)learning::distill_skills(root, {.title = draft.title,
                                          .content = draft.content,
                                          .description = draft.description,
                                          .domain = draft.domain,
                                          .keywords = draft.keywords,
                                          .source_requirement = draft.source_requirement,
                                          .gate_passed = draft.validated});
  };
  // Read anew at each call, not fixed when the table is built.
  services.now = [] { return std::chrono::system_clock::now(); };
  return services;
}

}  // namespace tolvar::agent::verify
