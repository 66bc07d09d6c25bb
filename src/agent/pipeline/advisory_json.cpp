// Advisory calls: a reviewer's instructions and the material to judge go to the
// base as one short request, the answer is cut down to its first JSON object.
// Advisory by construction: nothing is printed, logged or retried, and every
// failure (offline runtime, error, time-out, no object) is simply no answer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

#include "agent/phases/prompt_texts.hpp"
#include "agent/phases/budgets.hpp"
#include "agent/phases/diagnosis.hpp"
#include "agent/pipeline/blocks.hpp"
#include "agent/pipeline/wait.hpp"

namespace tolvar::agent::pipeline {

namespace {

static_assert(phases::texts::kOneObjectDemand.size() == 107);

// Thirty years: the wait used when the configured one cannot be represented.
constexpr std::chrono::seconds kUnboundedWait{946'080'000};

// How long a call started at `now` may wait: the configured seconds, or thirty
// years when now plus that many seconds does not fit the clock.
std::chrono::seconds advisory_wait_span(std::uint64_t timeout_secs, std::chrono::steady_clock::time_point now) {
  using Clock = std::chrono::steady_clock;
  // Whole seconds still representable after `now` on the clock used for the deadline.
  const auto headroom = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  if (headroom.count() < 0 || timeout_secs >= static_cast<std::uint64_t>(headroom.count())) return kUnboundedWait;
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(timeout_secs));
}

}  // namespace

std::optional<std::string> ask_advisory_object(const AgentRunner& runner, std::string_view instructions,
                                               std::string user, std::stop_token stop, const runtime::Runtime* use) {
  const runtime::Runtime* runtime = use != nullptr ? use : runner.runtime.get();
  if (runtime == nullptr || runtime->is_offline() || stop.stop_requested()) return std::nullopt;

  std::string system(instructions);
  system += phases::texts::kOneObjectDemand;
  auto request = phases::build_advisory_request(runner.model, {std::move(system), std::move(user)});
  const auto span = advisory_wait_span(phases::advisory_timeout_secs(), std::chrono::steady_clock::now());

  try {
    const std::function<runtime::CompletionResponse(std::stop_token)> call = [&](std::stop_token own) {
      return runtime->complete(std::move(request), own);
    };
    const auto reply = with_budget<runtime::CompletionResponse>(span, call, stop);
    if (!reply) return std::nullopt;
    return phases::extract_json_object(reply->text);
  } catch (...) {
    // A failed or cancelled call is no answer; the caller decides what that means.
    return std::nullopt;
  }
}

}  // namespace tolvar::agent::pipeline
