#include "agent/team/acceptance_stats.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <fmt/format.h>

#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "platform/files_below.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::team {

namespace fs = std::filesystem;

namespace {

void bump(std::uint32_t& counter) {
  if (counter < std::numeric_limits<std::uint32_t>::max()) ++counter;
}

}  // namespace

std::mutex& first_pass_lock() {
  static std::mutex lock;
  return lock;
}

AcceptanceStats load_first_pass_stats(const fs::path& root) {
  const files::RegularFileRead read = files::read_regular_file(root / kAcceptanceStatsPath, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return {};
  try {
    return json::read_document<AcceptanceStats>(read.bytes);
  } catch (const json::JsonError&) {
    return {};
  }
}

std::optional<double> first_pass_rate(const fs::path& root, std::string_view key) {
  const AcceptanceStats stats = load_first_pass_stats(root);
  const auto found = stats.kinds.find(std::string(key));
  if (found == stats.kinds.end() || found->second.attempts < kMinRateAttempts) return std::nullopt;
  const KindStat& stat = found->second;
  // A hand-edited file may claim more first passes than attempts.
  return std::min(1.0, static_cast<double>(stat.first_pass) / static_cast<double>(stat.attempts));
}

void record_first_pass(const fs::path& root, std::string_view key, bool passed) {
  const std::lock_guard guard(first_pass_lock());
  AcceptanceStats stats = load_first_pass_stats(root);
  const std::string name(key);
  const auto found = stats.kinds.find(name);
  if (found != stats.kinds.end()) {
    bump(found->second.attempts);
    if (passed) bump(found->second.first_pass);
  } else if (stats.kinds.size() < kMaxAcceptanceKeys) {
    stats.kinds.emplace(name, KindStat{1, passed ? 1U : 0U});
  }
  std::string content;
  try {
    content = json::write_pretty(stats);
  } catch (const std::exception&) {
    // A key that is not UTF-8 cannot be written; the file stays as it was.
    return;
  }
  // `.tolvar` and the file are reached without following a link planted in
  // the project, and a failed write leaves the previous file in place.
  (void)platform::replace_file_below(root, fs::path(kAcceptanceStatsPath), content);
}

std::optional<std::string> print_first_pass_signal(const fs::path& root, std::string_view key) {
  const std::optional<double> rate = first_pass_rate(root, key);
  if (!rate || *rate > kLowFirstPassRate) return std::nullopt;
  // nearbyint follows the default rounding mode: to nearest, ties to even.
  const long percent = static_cast<long>(std::nearbyint(*rate * 100.0));
  return i18n::t_args("signal.first_pass_low", {key, std::to_string(percent)});
}

plan::FirstPassStats first_pass_stats_hooks() {
  return plan::FirstPassStats{
      .record = [](const fs::path& root, std::string_view key, bool passed) { record_first_pass(root, key, passed); },
      .rate = [](const fs::path& root, std::string_view key) { return first_pass_rate(root, key); },
  };
}

}  // namespace tolvar::agent::team
