#include "agent/state/usage_log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/json/writer.hpp"
#include "core/time.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

fs::path usage_log_path() {
  // Any value of HOME counts, Unicode or not.
  if (const char* home = std::getenv("HOME")) return fs::path(home) / ".tolvar" / "usage.jsonl";
  return fs::path(".tolvar") / "usage.jsonl";
}

std::string usage_line(const TokenUsageRecord& record) { return json::write_compact(record) + "\n"; }

void append_usage_record(std::string_view backend, Phase phase, std::uint32_t tokens) {
  try {
    const fs::path path = usage_log_path();
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    const std::string line =
        usage_line(TokenUsageRecord{std::string(backend), std::string(phase_name(phase)), tokens, timefmt::unix_seconds_now()});
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  } catch (const std::exception&) {
    // Usage accounting never disturbs a run.
  }
}

}  // namespace tolvar::agent::state
