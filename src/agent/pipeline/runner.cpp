#include "agent/pipeline/runner.hpp"

#include <fmt/format.h>

#include "agent/pipeline/wait.hpp"
#include "runtime/errors.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::pipeline {

void DegradedPhases::add(std::string phase) {
  std::lock_guard lock(mutex_);
  phases_.push_back(std::move(phase));
}

std::vector<std::string> DegradedPhases::snapshot() const {
  std::lock_guard lock(mutex_);
  return phases_;
}

void throw_if_stopped(std::stop_token stop, std::string_view where) {
  if (stop.stop_requested()) throw runtime::RuntimeError::cancelled(fmt::format("run stopped during {}", where));
}

std::string budget_warning(std::string_view phase, std::uint64_t budget_secs) {
  return i18n::t_args("pipeline.phase_over_budget", {phase, std::to_string(budget_secs / 60)});
}

std::string heartbeat_status(std::string_view label, std::chrono::seconds elapsed) {
  const auto secs = elapsed.count() < 0 ? 0 : elapsed.count();
  return i18n::t_args("wait.heartbeat", {label, fmt::format("{}:{:02}", secs / 60, secs % 60)});
}

std::string progress_status(std::string_view label, std::chrono::seconds elapsed, std::string_view note) {
  const auto secs = elapsed.count() < 0 ? 0 : elapsed.count();
  return i18n::t_args("wait.progress", {label, fmt::format("{}:{:02}", secs / 60, secs % 60), note});
}

}  // namespace tolvar::agent::pipeline
