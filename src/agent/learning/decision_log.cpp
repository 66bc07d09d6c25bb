/*
 * Turns a revision asked for at a gate into two things: a Markdown record and a lesson for later
 * recall. Both are built from the same gate, revision, requirement and time, so they agree with
 * each other. The writing function stores the record, appends the lesson and then lets the peers
 * retire what the lesson contradicts. The two text builders write nothing and depend only on their
 * arguments.
 */
#include "agent/learning/decision_log.hpp"

#include <ctime>

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/files_below.hpp"
#include "core/paths.hpp"

namespace tolvar::agent::learning {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTitleRevisionChars = 80;

std::string utc_format(std::chrono::system_clock::time_point now, const char* pattern) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char buffer[64];
  // strftime returns 0 when the result does not fit the buffer, which makes the returned string
  // empty. The patterns used here stay far below 64 bytes.
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &parts);
  return std::string(buffer, length);
}

// A gate name becomes part of a file name only as one plain component.
}  // namespace

std::string decision_record_text(std::string_view gate, std::string_view revision, std::string_view requirement,
                                 std::chrono::system_clock::time_point now) {
  return fmt::format(
      "# ADR: {0} revision\n\n**Date:** {1}\n\n**Status:** Revised\n\n**Requirement:** {2}\n\n## Decision\n\n"
      "The user requested the following revision at the {0} gate:\n\n> {3}\n\n## Context\n\n"
      "This revision feedback is captured as a decision record so future runs of the pipeline understand why the "
      "artifacts changed at this gate. The underlying worker will regenerate the block with this feedback folded "
      "into the requirement.\n",
      gate, utc_format(now, "%Y-%m-%d"), requirement, revision);
}

Lesson revision_lesson(std::string_view gate, std::string_view revision, std::string_view requirement,
                       std::chrono::system_clock::time_point now) {
  Lesson lesson;
  lesson.kind = LessonKind::Revision;
  // A gate name that contains "docs" anywhere selects the docs domain; every other name falls to
  // frontend.
  lesson.domain = gate.find("docs") != std::string_view::npos ? "docs" : "frontend";
  // Only the title is shortened. The body and the fix below carry the full revision.
  lesson.title = fmt::format("{} revision: {}", gate, text::truncate_with_ellipsis(revision, kTitleRevisionChars));
  lesson.body = fmt::format(
      "At the {} gate, the user revised with: \"{}\".\n\nThis indicates the generated artifacts did not meet "
      "expectations in this area. The worker should address this feedback directly.\n\nRequirement context: {}",
      gate, revision, requirement);
  lesson.fix = fmt::format("Address the revision feedback: {}", revision);
  lesson.root_cause = "The generated artifact did not meet the user's expectations at this gate.";
  lesson.keywords = keyword_tokens(gate, revision, requirement);
  lesson.source_requirement = std::string(requirement);
  lesson.first_seen = timefmt::utc_timestamp(now);
  lesson.occurrences = 1;
  lesson.trust = 0.5F;
  return lesson;
}

fs::path write_decision_log(const fs::path& root, std::string_view gate, std::string_view revision,
                            std::string_view requirement, std::chrono::system_clock::time_point now,
                            const LessonPeers& peers) {
  // The stamp counts whole seconds, so two revisions at one gate within the same second share a
  // path.
  const fs::path relative = fs::path(".tolvar") / "decisions" /
                            fmt::format("{}-{}.md", gate, utc_format(now, "%Y%m%dT%H%M%SZ"));
  // A name with a path separator could lead out of the decisions directory, so no record is
  // written unless the gate is one plain component. The lesson is stored either way, and a failed
  // write is ignored on purpose because the lesson must still be kept.
  if (paths::is_plain_component(gate))
    (void)platform::write_file_below(root, relative, decision_record_text(gate, revision, requirement, now));
  const Lesson lesson = revision_lesson(gate, revision, requirement, now);
  append_lessons(root, kGateRevisionsStore, {lesson});
  // The hook is optional and is skipped when empty. It runs after the append, so the new lesson is
  // handed to the store before older ones are retired.
  if (peers.retire_contradicted_lessons) peers.retire_contradicted_lessons(root, lesson);
  return root / relative;
}

fs::path write_decision_log(const fs::path& root, std::string_view gate, std::string_view revision,
                            std::string_view requirement) {
  // Supplies the current time and the default peers; the longer overload lets a caller fix both
  // and get a predictable path.
  return write_decision_log(root, gate, revision, requirement, std::chrono::system_clock::now(),
                            default_lesson_peers());
}

}  // namespace tolvar::agent::learning
