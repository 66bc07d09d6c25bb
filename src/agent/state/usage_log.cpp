#include "agent/state/usage_log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "agent/quality/base_error.hpp"
#include "agent/state/ui_text.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

namespace {

}  // namespace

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

void record_turn_usage(std::string_view backend, const events::EventSink& sink,
                       const std::optional<std::pair<std::uint32_t, std::uint32_t>>& usage, std::uint64_t estimate) {
  std::uint64_t total = estimate;
  if (usage) {
    sink.emit(events::TurnUsage{usage->first, usage->second});
    total = static_cast<std::uint64_t>(usage->first) + usage->second;
  }
  if (total == 0) return;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  append_usage_record(backend, Phase::Frontend, static_cast<std::uint32_t>(std::min(total, kMax)));
}

std::string idle_failure_message(std::uint64_t seconds) {
  return ui_text_args("base.fail.idle", {std::to_string(seconds)});
}

std::string describe_base_exit(std::string_view message, std::optional<std::int32_t> exit_code,
                               const std::optional<std::string>& stderr_tail, std::string_view backend) {
  if (exit_code == 0) exit_code.reset();
  std::optional<std::string> status;
  if (exit_code) {
    status = *exit_code < 0 ? fmt::format("exit code: 0x{:x}", static_cast<std::uint32_t>(*exit_code))
                            : fmt::format("exit code: {}", *exit_code);
  }
  const quality::BaseFailure failure = quality::classify_base_failure(status, stderr_tail, std::nullopt);
  std::string detail(message);
  if (status) detail += i18n::t_args("base.exited_status", {*status});
  if (stderr_tail) {
    const std::string clean = quality::strip_ansi_escapes(*stderr_tail);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos <= clean.size()) {
      std::size_t nl = clean.find('\n', pos);
      if (nl == std::string::npos) nl = clean.size();
      std::string_view line = std::string_view(clean).substr(pos, nl - pos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      line = text::trim(line);
      if (!line.empty()) lines.emplace_back(line);
      pos = nl + 1;
    }
    if (!lines.empty()) {
      std::string joined;
      for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
        joined += (joined.empty() ? "" : " | ") + lines[i];
      detail += " — base stderr: ";
      detail += text::truncate_chars(joined, 280);
    }
  }
  const std::string explanation = quality::base_failure_message(failure, backend);
  if (explanation.empty()) return detail;
  return explanation + " — " + detail;
}

}  // namespace tolvar::agent::state
