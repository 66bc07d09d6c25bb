#pragma once

// Reading back the token-usage log (one JSON object a line, appended per base
// call): a summary by run, phase and backend, and a short report of call
// counts. Lines are read by plain key search, never by a JSON parser, so a
// damaged or half-written line only loses what cannot be found.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::agent::phases {

struct UsageLine {
  std::string backend;
  std::string phase;
  std::uint64_t tokens = 0;
  std::uint64_t ts = 0;
  // A build's line of prompt bytes ("kind": "build"), not a call.
  bool build = false;
  std::uint64_t prompt_bytes = 0;
};

struct PhaseUsage {
  std::string phase;
  std::uint32_t calls = 0;
  std::uint64_t tokens = 0;
};

struct RunUsage {
  std::uint32_t number = 0;
  std::uint32_t calls = 0;
  std::uint64_t tokens = 0;
  std::vector<PhaseUsage> phases;     // pipeline order, then other names in byte order
  std::vector<std::string> backends;  // distinct, non-empty, byte order
  std::uint64_t prompt_bytes = 0;     // what the run's builds sent their base
};

struct UsageSummary {
  std::vector<RunUsage> runs;  // oldest first
  std::uint32_t total_calls = 0;
  std::uint64_t total_tokens = 0;
  std::vector<std::string> backends;
};

// A gap of more than this many seconds between two calls starts a new run.
inline constexpr std::uint64_t kRunGapSecs = 1800;

// The unsigned value after `"key":` (up to "," or "}"), or nothing.
std::optional<std::uint64_t> usage_number_field(std::string_view line, std::string_view key);
// The text after `"key":"` up to the next double quote, or nothing.
std::optional<std::string> usage_text_field(std::string_view line, std::string_view key);
// Nothing for a blank line; missing keys take their defaults.
std::optional<UsageLine> parse_usage_line(std::string_view line);

// `log` is the usage log (the user's `usage.jsonl`).
UsageSummary summarize_token_usage(const std::filesystem::path& log);
std::string render_token_usage(const std::filesystem::path& log);
// The same over the user's usage log.
UsageSummary summarize_token_usage();
std::string render_token_usage();

}  // namespace tolvar::agent::phases
