#pragma once

// The token usage log (`.tolvar/usage.jsonl` under the home directory).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "agent/state/phase.hpp"
#include "core/json/codec.hpp"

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

std::filesystem::path usage_log_path();

// One compact JSON line with its line feed.
std::string usage_line(const TokenUsageRecord& record);

// Appends one record; never fails.
void append_usage_record(std::string_view backend, Phase phase, std::uint32_t tokens);

}  // namespace tolvar::agent::state
