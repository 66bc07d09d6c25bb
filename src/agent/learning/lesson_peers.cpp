/*
 * Binds each slot of LessonPeers to the learning module that does the work, so callers can go
 * through the struct and replace single operations. The lambdas keep no state and hand their
 * arguments on, adapting types where a slot's signature differs.
 */
#include "agent/learning/lesson_peers.hpp"

#include "agent/learning/dev_errors.hpp"
#include "agent/learning/lesson_lines.hpp"
#include "agent/learning/lesson_retirement.hpp"
#include "agent/learning/stack_fingerprint.hpp"

namespace tolvar::agent::learning {

// All slots are filled here; a LessonPeers built by hand starts with empty ones, and calling an
// empty std::function throws.
LessonPeers default_lesson_peers() {
  LessonPeers peers;
  peers.stack_fingerprint = [](const std::filesystem::path& root) { return stack_fingerprint(root); };
  peers.render_lesson_line = [](const Lesson& lesson) { return render_lesson_line(lesson); };
  peers.mark_pitfalls_injected = [](const std::filesystem::path& root, const std::vector<std::string>& signatures,
                                    bool reset) { mark_pitfalls_injected(root, signatures, reset); };
  peers.apply_trust_feedback = [](Lesson& lesson, bool success) { apply_trust_feedback(lesson, success); };
  peers.record_dev_errors = [](const std::filesystem::path& root, const std::vector<std::string>& lines,
                               bool success) { record_dev_errors(root, lines, success); };
  peers.record_dev_errors_from_items = [](const std::filesystem::path& root, const std::vector<std::string>& lines) {
    // The slot promises 32 bits, so the count is narrowed explicitly.
    return static_cast<std::uint32_t>(record_dev_errors_from_items(root, lines));
  };
  peers.retire_contradicted_lessons = [](const std::filesystem::path& root, const Lesson& fresh) {
    // The retirement takes a batch, so the single lesson is wrapped in a vector of one.
    retire_contradicted_lessons(root, std::vector<Lesson>{fresh});
  };
  return peers;
}

}  // namespace tolvar::agent::learning
