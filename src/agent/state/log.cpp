/*
 * Hands a warning to the installed sink with its fields intact or, without a sink, to the program
 * log as one flat line.
 */
#include "agent/state/log.hpp"

#include <mutex>

#include "core/log.hpp"

namespace tolvar::agent::state {

namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

WarningSink& sink_slot() {
  static WarningSink sink;
  return sink;
}

}  // namespace

void log_warning(std::string_view target, std::string_view message, const LogFields& fields) {
  WarningSink sink;
  {
    // Copying the sink under the lock and calling it after release lets a sink warn or be replaced
    // without deadlock.
    std::lock_guard lock(sink_mutex());
    sink = sink_slot();
  }
  if (sink) {
    sink(target, message, fields);
    return;
  }
  if (!log::enabled(log::Level::Warn, target)) return;
  std::string line(message);
  for (const auto& [key, value] : fields) line += " " + key + "=" + value;
  log::warn(target, line);
}

WarningSink set_warning_sink(WarningSink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(sink_slot(), std::move(sink));
}

}  // namespace tolvar::agent::state
