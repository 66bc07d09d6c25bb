#pragma once

// Post-mortem reflections. When a pitfall comes back although the base was
// warned, repeating the old fix will not help: the base is asked for a
// blameless post-mortem and a different, higher-level strategy. The strategy
// is stored on the lesson (`next_strategy`), where the lesson lines and the
// recurring-errors block show it, and a snapshot is kept in
// `.tolvar/reflections/<signature as a file name>.jsonl` (the three latest).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/learning/lessons.hpp"
#include "core/json/codec.hpp"
#include "core/time.hpp"

namespace tolvar::agent::learning {

inline constexpr std::size_t kMaxReflectionsPerSignature = 3;
inline constexpr std::size_t kMaxStrategyChars = 600;

struct Reflection {
  std::string signature;
  std::uint32_t occurrences = 1;  // how often the error had been met, at least 1
  std::string strategy;           // trimmed, at most 600 characters
  std::string at;                 // "%Y-%m-%dT%H:%M:%SZ" UTC

  bool operator==(const Reflection&) const = default;
  static constexpr std::string_view json_name = "Reflection";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    using R = Reflection;
    return std::make_tuple(field("signature", &R::signature, kRequired),
                           field("occurrences", &R::occurrences, kRequired),
                           field("strategy", &R::strategy, kRequired), field("at", &R::at, kRequired));
  }
};

struct PostmortemPrompt {
  std::string system;
  std::string user;
};

// The lesson a failure calls a post-mortem on: the best stored pitfall of the
// failure's signature or class that recurred after a warning. Nothing for a
// failure of no known error family, or when the best match did not recur.
std::optional<Lesson> pending_reflections(const std::filesystem::path& root, std::string_view error_text);

// The system and user texts of the post-mortem turn about `lesson`.
PostmortemPrompt build_postmortem_prompt(const Lesson& lesson);

// Stores the strategy on every pitfall of the signature and as a snapshot in
// the signature's reflection file; true when it stored it. A blank strategy
// or a signature no pitfall has stores nothing. Never fails.
bool record_reflection(const std::filesystem::path& root, std::string_view signature, std::string_view strategy,
                       std::optional<timefmt::Clock::time_point> now = std::nullopt);

// `.tolvar/reflections` under the project root.
std::filesystem::path reflections_dir(const std::filesystem::path& root);

// The signature's file name: ASCII letters and digits kept, every other
// character one "-", then ".jsonl". Always one plain path component.
std::string reflection_file_name(std::string_view signature);

// The readable snapshots of one signature, oldest first.
std::vector<Reflection> read_reflections(const std::filesystem::path& root, std::string_view signature);

}  // namespace tolvar::agent::learning
