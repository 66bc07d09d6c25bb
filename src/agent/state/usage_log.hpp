#pragma once

// The token usage log (`.tolvar/usage.jsonl` under the home directory): a
// line per base call, and a line per build with the prompt bytes the build
// sent to its base ("kind": "build"), which is not a call.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "agent/state/phase.hpp"
#include "core/json/codec.hpp"
#include "runtime/prompt_bytes.hpp"

namespace tolvar::agent::state {

struct TokenUsageRecord {
  std::string backend;
  std::string phase;
  std::uint32_t tokens = 0;
  std::uint64_t ts = 0;

  static constexpr std::string_view json_name = "TokenUsageRecord";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("backend", &TokenUsageRecord::backend, kRequired),
                           field("phase", &TokenUsageRecord::phase, kRequired),
                           field("tokens", &TokenUsageRecord::tokens, kRequired),
                           field("ts", &TokenUsageRecord::ts, kRequired));
  }
  bool operator==(const TokenUsageRecord&) const = default;
};

// One build's prompt bytes: what its turns, its read-only forks and its
// single-shot calls sent, and their sum.
struct BuildUsageRecord {
  std::string backend;
  std::string kind = "build";
  std::uint64_t prompt_bytes = 0;
  std::uint64_t turn_bytes = 0;
  std::uint64_t fork_bytes = 0;
  std::uint64_t single_shot_bytes = 0;
  std::uint64_t ts = 0;

  static constexpr std::string_view json_name = "BuildUsageRecord";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(field("backend", &BuildUsageRecord::backend, kRequired),
                           field("kind", &BuildUsageRecord::kind, kRequired),
                           field("prompt_bytes", &BuildUsageRecord::prompt_bytes, kRequired),
                           field("turn_bytes", &BuildUsageRecord::turn_bytes, kRequired),
                           field("fork_bytes", &BuildUsageRecord::fork_bytes, kRequired),
                           field("single_shot_bytes", &BuildUsageRecord::single_shot_bytes, kRequired),
                           field("ts", &BuildUsageRecord::ts, kRequired));
  }
  bool operator==(const BuildUsageRecord&) const = default;
};

std::filesystem::path usage_log_path();

// One compact JSON line with its line feed.
std::string usage_line(const TokenUsageRecord& record);

// Appends one record; never fails.
void append_usage_record(std::string_view backend, Phase phase, std::uint32_t tokens);

// Appends one build's prompt bytes; never fails.
void append_build_usage_record(std::string_view backend, const runtime::PromptBytes& sent);

// Held over one build on a base, on the thread that drives it: every session
// and driver made on that thread meanwhile counts its prompt bytes against
// the build's own tally (and hands it to its forks and clones), nothing made
// elsewhere does. On leaving, the build's line with what was sent since it
// was made (none when nothing was sent, as offline).
class BuildPromptBytes {
 public:
  explicit BuildPromptBytes(std::string backend);
  // A build that goes on with sessions an earlier one opened (a parked
  // session): it counts against their tally and its line holds what was
  // sent from now.
  BuildPromptBytes(std::string backend, runtime::SharedPromptTally tally);
  ~BuildPromptBytes();
  BuildPromptBytes(const BuildPromptBytes&) = delete;
  BuildPromptBytes& operator=(const BuildPromptBytes&) = delete;

  const runtime::SharedPromptTally& tally() const noexcept { return tally_; }

 private:
  std::string backend_;
  runtime::SharedPromptTally tally_;
  runtime::PromptBytes start_;
  runtime::PromptTallyScope scope_;
};

}  // namespace tolvar::agent::state
