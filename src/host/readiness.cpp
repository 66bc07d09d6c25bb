#include "host/readiness.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "core/env.hpp"
#include "core/text.hpp"
#include "host/opencode.hpp"
#include "platform/deadline.hpp"
#include "runtime/errors.hpp"

namespace tolvar::host {

namespace {

constexpr std::string_view kPrompt = "Reply with the single word OK.";
constexpr std::size_t kWordsCap = 600;
// The display prefix of a failed child run, and what Codex prints when its
// prompt comes on standard input: neither is the base's word on the failure.
constexpr std::string_view kDisplayPrefix = "host process: ";
constexpr std::string_view kExitedMarker = " exited with code ";
constexpr std::string_view kSaidMarker = "` said: ";
constexpr std::string_view kStdinNotices[] = {"Reading additional input from stdin...", "Reading prompt from stdin..."};

// The last thing the base said while the call ran: its text, a warning or a
// tool line, whichever came last.
class LastWords {
 public:
  void note(std::string text) {
    if (text::trim(text).empty()) return;
    std::lock_guard lock(mutex_);
    last_ = std::move(text);
  }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  mutable std::mutex mutex_;
  std::string last_;
};

std::string event_words(const runtime::StreamEvent& event) {
  using E = runtime::StreamEvent;
  if (const auto* text = std::get_if<E::Text>(&event.value)) return text->text;
  if (const auto* warning = std::get_if<E::Warning>(&event.value)) return warning->text;
  return {};
}

// Asks `stop` to stop once `bound` passes, unless the watch is ended first.
class Watchdog {
 public:
  Watchdog(std::stop_source& stop, std::chrono::nanoseconds bound)
      : thread_([this, &stop, bound](std::stop_token ended) {
          std::unique_lock lock(mutex_);
          wake_.wait_for(lock, ended, bound, [] { return false; });
          if (!ended.stop_requested()) {
            fired_ = true;
            stop.request_stop();
          }
        }) {}
  // Ends the watch; whether the bound had passed.
  bool finish() {
    thread_.request_stop();
    thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  bool fired_ = false;
  std::jthread thread_;
};

}  // namespace

std::chrono::seconds first_answer_timeout() {
  return std::chrono::duration_cast<std::chrono::seconds>(
      platform::saturating_seconds(env::seconds_raw("TOLVAR_FIRST_ANSWER_SECS", 20)));
}

std::string base_words(std::string_view failure) {
  std::string_view text = failure;
  if (const auto at = text.find("Stack backtrace:"); at != std::string_view::npos) text = text.substr(0, at);
  if (text.starts_with(kDisplayPrefix)) text.remove_prefix(kDisplayPrefix.size());
  std::string kept;
  std::size_t pos = 0;
  while (const auto line = text::next_line(text, pos)) {
    std::string cleaned(*line);
    for (const std::string_view noise : kStdinNotices)
      for (std::size_t at = cleaned.find(noise); at != std::string::npos; at = cleaned.find(noise))
        cleaned.erase(at, noise.size());
    // Our own "`claude` exited with code 1 — `claude` said: " before the base's words.
    if (const auto said = cleaned.find(kSaidMarker);
        said != std::string::npos && cleaned.find(kExitedMarker) < said)
      cleaned.erase(0, said + kSaidMarker.size());
    // OpenCode's log lines: an error says its message and error, the rest nothing.
    if (text::trim(cleaned).starts_with("timestamp=")) cleaned = opencode_log_words(cleaned).value_or("");
    const std::string_view trimmed = text::trim(cleaned);
    // Our own "`codex` exited with code 1:" before the base's words says nothing more.
    if (trimmed.empty() || (trimmed.ends_with(':') && trimmed.find(kExitedMarker) != std::string_view::npos))
      continue;
    if (!kept.empty()) kept += '\n';
    kept += trimmed;
  }
  return std::string(text::truncate_bytes(kept, kWordsCap));
}

ReadinessOutcome check_readiness(const HostDriver& driver, AuthStatus auth, std::chrono::nanoseconds bound,
                                 std::stop_token stop, const ReadinessNotice& notice) {
  if (stop.stop_requested()) return {Readiness::Cancelled, auth, {}};
  if (auth == AuthStatus::LoggedIn) return {Readiness::Ready, auth, {}};
  // A status command that ran out of time says nothing either way (a loaded
  // machine starts a CLI slowly): the short call decides, as for "not logged in".
  if (auth != AuthStatus::NotLoggedIn && auth != AuthStatus::NoAnswer) return {Readiness::Unchecked, auth, {}};

  runtime::CompletionRequest request;
  request.messages.push_back(runtime::Message{"user", std::string(kPrompt)});
  request.read_only = true;
  LastWords last;
  std::string told;
  const runtime::StreamSink sink = [&](runtime::StreamEvent event) {
    const auto* warning = std::get_if<runtime::StreamEvent::Warning>(&event.value);
    if (warning && notice && warning->text != told && !text::trim(warning->text).empty()) {
      told = warning->text;
      try {
        notice(told);
      } catch (...) {
        // A notice that cannot be shown changes nothing of the check.
      }
    }
    last.note(event_words(event));
  };

  // One source the bound and the caller's stop both end the call through.
  std::stop_source call;
  const std::stop_callback forward(stop, [&call] { call.request_stop(); });
  Watchdog watchdog(call, bound);
  std::string failure;
  bool answered = false;
  try {
    const runtime::CompletionResponse response = driver.complete_streaming(request, sink, call.get_token());
    answered = !text::trim(response.text).empty();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  const bool timed_out = watchdog.finish();
  if (stop.stop_requested()) return {Readiness::Cancelled, auth, {}};
  if (timed_out) return {Readiness::NoAnswer, auth, base_words(last.get())};
  if (answered) return {Readiness::Ready, auth, {}};
  std::string words = base_words(failure);
  if (words.empty()) words = base_words(last.get());
  return {Readiness::Refused, auth, std::move(words)};
}

}  // namespace tolvar::host
