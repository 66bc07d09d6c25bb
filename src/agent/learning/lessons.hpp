#pragma once

// A project's learning memory: lessons kept one per line of compact JSON in
// a few store files under `.tolvar/learned/_raw`. A lesson is a failed
// quality check, a revision asked for at a gate, a validated approach, an
// error met while building (a pitfall) or a rule folded from several lessons
// (a belief). Reading never fails (a missing file is an empty store, a line
// that is not a lesson is passed over); writing never reports (learning must
// never hold up a run).

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/json/codec.hpp"

namespace tolvar::agent::learning {

enum class LessonKind : std::uint8_t { Failure, Revision, ValidatedPattern, DevError, Belief };

constexpr auto json_enum_names(LessonKind) {
  using P = std::pair<LessonKind, std::string_view>;
  return std::array{P{LessonKind::Failure, "failure"}, P{LessonKind::Revision, "revision"},
                    P{LessonKind::ValidatedPattern, "validated_pattern"}, P{LessonKind::DevError, "dev_error"},
                    P{LessonKind::Belief, "belief"}};
}

// "[warn]", "[write]", "[ok]", "[pitfall]", "[belief]": opens a lesson's entry.
std::string_view lesson_kind_tag(LessonKind kind);
// "Failure", "Revision", "Validated pattern", "Dev error", "Folded rule".
std::string_view lesson_kind_label(LessonKind kind);

// How a pitfall's warnings have fared.
struct PitfallEfficacy {
  std::uint32_t injected = 0;            // times shown in a prompt
  std::uint32_t occ_at_injection = 0;    // occurrences when last shown
  bool recurred_after_warning = false;
  bool proven_fix = false;
  std::vector<std::string> failed_fixes;
  std::string next_strategy;
  std::uint32_t helpful = 0;
  std::uint32_t harmful = 0;

  bool operator==(const PitfallEfficacy&) const = default;
  static constexpr std::string_view json_name = "PitfallEfficacy";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    using E = PitfallEfficacy;
    return std::make_tuple(field("injected", &E::injected, kRequired),
                           field("occ_at_injection", &E::occ_at_injection, kRequired),
                           field("recurred_after_warning", &E::recurred_after_warning, kRequired),
                           field("proven_fix", &E::proven_fix), field("failed_fixes", &E::failed_fixes),
                           field("next_strategy", &E::next_strategy), field("helpful", &E::helpful),
                           field("harmful", &E::harmful));
  }
};

struct Lesson {
  LessonKind kind = LessonKind::Failure;
  std::string domain;        // gate, phase or error category; first part of the identity
  std::string title;         // second part of the identity
  std::string body;
  std::string fix;
  std::string root_cause;
  std::vector<std::string> keywords;  // lower-case match terms
  std::string source_requirement;
  std::string first_seen;    // "%Y-%m-%dT%H:%M:%SZ" UTC; third part of the identity
  std::string signature;     // a pitfall's normalised error signature
  std::uint32_t occurrences = 0;
  std::vector<std::string> context;
  std::optional<PitfallEfficacy> efficacy;
  bool invalidated = false;  // retired, kept for provenance
  float trust = 0.0F;        // in (0, 1]; 0 is unset
  std::uint32_t evidence_count = 0;
  std::vector<std::string> evidence;  // a belief's evidence keys

  bool operator==(const Lesson&) const = default;
  static constexpr std::string_view json_name = "Lesson";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    using L = Lesson;
    return std::make_tuple(
        field("kind", &L::kind, kRequired), field("domain", &L::domain, kRequired),
        field("title", &L::title, kRequired), field("body", &L::body, kRequired), field("fix", &L::fix, kRequired),
        field("root_cause", &L::root_cause, kRequired), field("keywords", &L::keywords, kRequired),
        field("source_requirement", &L::source_requirement, kRequired),
        field("first_seen", &L::first_seen, kRequired), field("signature", &L::signature),
        field("occurrences", &L::occurrences), field("context", &L::context), field("efficacy", &L::efficacy),
        field("invalidated", &L::invalidated), field("trust", &L::trust),
        field("evidence_count", &L::evidence_count), field("evidence", &L::evidence));
  }
};

// A new record of one event: trust 0.5, one occurrence, first seen now.
Lesson make_lesson(LessonKind kind);

// The store files, in the order the project stores are read.
inline constexpr std::string_view kQualityFailuresStore = "quality-failures.jsonl";
inline constexpr std::string_view kGateRevisionsStore = "gate-revisions.jsonl";
inline constexpr std::string_view kValidatedDecisionsStore = "validated-decisions.jsonl";
inline constexpr std::string_view kTechDebtStore = "tech-debt.jsonl";
inline constexpr std::string_view kDevErrorsStore = "dev-errors.jsonl";
inline constexpr std::string_view kBeliefsStore = "beliefs.jsonl";
inline constexpr std::array<std::string_view, 5> kProjectLessonStores{
    kQualityFailuresStore, kGateRevisionsStore, kValidatedDecisionsStore, kTechDebtStore, kDevErrorsStore};

// `.tolvar/learned/_raw` under the project root.
std::filesystem::path lesson_store_dir(const std::filesystem::path& root);

// A small record of the store's directory kept as one JSON array of arrays
// of `arity` texts each (the surfaced lessons and chunks). Empty when the
// file is missing, not UTF-8, or breaks that shape anywhere.
std::vector<std::vector<std::string>> read_text_tuples(const std::filesystem::path& file, std::size_t arity);

// One store line: compact JSON with all seventeen keys in declaration order
// (no line break).
std::string lesson_line(const Lesson& lesson);
// The lesson of one line; none when the line is not one.
std::optional<Lesson> parse_lesson_line(std::string_view line);

// Replaces `path` with `content` through a temporary sibling named ".",
// the file name, ".", the process id, ".", the nanoseconds since the epoch,
// ".tmp", and a rename. On failure the target keeps its old content, the
// temporary file is removed and the error returned (empty on success).
std::error_code atomic_replace(const std::filesystem::path& path, std::string_view content);

// The lessons of one store in file order (CRLF accepted, blank and unreadable
// lines passed over); empty when the file is missing or not UTF-8.
std::vector<Lesson> read_raw_lessons(const std::filesystem::path& root, std::string_view file);

// Replaces one store with `lessons` (an empty list leaves an empty file),
// atomically: a reader sees the old store or the new one.
void write_raw_lessons(const std::filesystem::path& root, std::string_view file, const std::vector<Lesson>& lessons);

// Adds `lessons` to the end of one store, creating it when missing.
void append_lessons(const std::filesystem::path& root, std::string_view file, const std::vector<Lesson>& lessons);

// The five project stores read in their fixed order, concatenated.
std::vector<Lesson> read_project_lessons(const std::filesystem::path& root);

struct LessonIdentity {
  std::string domain;
  std::string title;
  std::string first_seen;
  auto operator<=>(const LessonIdentity&) const = default;
};

// Two records with equal identities are the same lesson.
LessonIdentity lesson_identity(const Lesson& lesson);

// A letter or digit: ASCII letters and digits and every character Unicode
// calls alphabetic or numeric (CJK included). Words of lesson texts are
// maximal runs of these.
bool is_word_character(char32_t c) noexcept;

// Han (with extension A and compatibility ideographs), kana and Hangul syllables.
bool is_cjk(char32_t c) noexcept;

// The key under which a belief lists a lesson: domain, NUL, title, NUL and 16
// hex digits of a hash of the trimmed root cause and fix.
std::string lesson_evidence_key(const Lesson& lesson);

// Keywords of up to three texts, each once, in order of first appearance:
// the runs of letters and digits (ASCII lower-cased, at least 3 bytes), then
// per text every CJK, kana or Hangul character and every adjacent pair of
// them. At most 20.
std::vector<std::string> keyword_tokens(std::string_view a, std::string_view b, std::string_view c);

// Held around every read-modify-write of the pitfall store, so concurrent
// writers in this process never lose each other's changes.
std::mutex& dev_errors_lock();

}  // namespace tolvar::agent::learning
