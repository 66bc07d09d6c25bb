#pragma once

// The pitfall store (`dev-errors.jsonl`): one dev_error lesson per distinct
// development error the base ran into, keyed by its normalised signature.
// Capturing records errors (a new signature is a new pitfall, a known one
// counts one more occurrence, one that comes back after a warning is marked
// recurring and its fix kept as a failed fix); a step's outcome moves the
// trust of the pitfalls it met; a fix that held marks them proven.
//
// Every writer holds `dev_errors_lock()` across its whole read-modify-write,
// so concurrent writers in this process never lose each other's changes.
// Nothing here reports an error: learning never holds up a step.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/learning/lessons.hpp"
#include "core/time.hpp"

namespace tolvar::agent::learning {

inline constexpr std::size_t kMaxPitfalls = 300;
inline constexpr std::size_t kMaxPitfallContext = 24;
inline constexpr std::size_t kMaxFailedFixes = 3;

// A pitfall that came back after its warning was shown.
inline bool is_recurring(const Lesson& lesson) { return lesson.efficacy && lesson.efficacy->recurred_after_warning; }

struct CaptureOptions {
  // The capture's time; the clock's when unset.
  std::optional<timefmt::Clock::time_point> now;
  // Orders pitfalls of one status, higher first, when the store is cut back
  // to `kMaxPitfalls`: the lesson's decay score with no query terms at `now`.
  // Unset, that is `lesson_decay_score`; a test may put another in.
  std::function<double(const Lesson&, timefmt::Clock::time_point)> cap_score;
};

// Records the error lines among `texts` (trimmed; blank and non-error texts
// are passed over) and returns how many new pitfalls it created. `run_name`
// is the run's slug, `requirement` its requirement text. Writes nothing when
// no text is an error line.
std::size_t capture_dev_errors(const std::filesystem::path& root, const std::vector<std::string>& texts,
                               std::string_view run_name, std::string_view requirement,
                               const CaptureOptions& options = {});

// Applies a step's outcome to the pitfalls whose stored signatures match the
// error lines (`apply_trust_feedback`). Without an error line nothing is read.
void record_dev_errors(const std::filesystem::path& root, const std::vector<std::string>& lines, bool success,
                       std::optional<timefmt::Clock::time_point> now = std::nullopt);

// Marks the pitfalls matching the error lines of a failure since fixed as
// proven fixes (no longer recurring, hit count at injection brought up to
// date) and returns how many it marked.
std::size_t record_dev_errors_from_items(const std::filesystem::path& root, const std::vector<std::string>& lines);

// Moves a lesson's trust (up 0.05 on success, down 0.1 on failure, within
// 0.05..1.0; an unset or odd trust counts as 0.5) and counts a helpful or
// harmful vote. A success also restarts the lesson's age: `first_seen`
// becomes `now`.
void apply_trust_feedback(Lesson& lesson, bool success, timefmt::Clock::time_point now = timefmt::Clock::now());

// Records that the pitfalls with these signatures were shown in a prompt:
// one more injection and their occurrences at injection; `clear_recurrence`
// also clears their recurrence mark. An empty list touches nothing.
void mark_pitfalls_injected(const std::filesystem::path& root, const std::vector<std::string>& signatures,
                            bool clear_recurrence);

// The class prefix of a signature: its first two "/"-separated parts
// ("a/b/c" gives "a/b"; a signature without "/" is its own prefix).
std::string signature_class_prefix(std::string_view signature);

// A lesson whose recall proved harmful: at least 4 votes, of which at most a
// quarter helpful.
bool is_proven_harmful(const Lesson& lesson);

// helpful / (helpful + harmful); 0.5 without efficacy or votes.
double helpful_ratio(const Lesson& lesson);

// The stored pitfalls a failure may be a recurrence of.
struct FailurePitfalls {
  std::string signature;        // the failure's own signature
  std::vector<Lesson> lessons;  // same signature or class prefix, proven-harmful ones left out, file order
};

// Nothing when the failure is of no known error family; otherwise the
// lessons of `dev-errors.jsonl` (any kind, retired ones too) whose signature
// equals the failure's or begins with its class prefix (a plain text test).
std::optional<FailurePitfalls> pitfalls_for_failure(const std::filesystem::path& root, std::string_view error_text);

}  // namespace tolvar::agent::learning
