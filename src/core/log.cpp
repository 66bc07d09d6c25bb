/*
 * Filters log events and writes them as stamped lines to one process-wide stream. A filter is
 * parsed from text first, then handed to the install step, which publishes a heap-allocated sink
 * through an atomic pointer. Writers load that pointer without a lock, ask the sink's filter,
 * format the line and take the sink's mutex just for the output. While the pointer is null, events
 * are dropped.
 */
#include "core/log.hpp"

#include <chrono>
#include <ctime>
#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "core/text.hpp"

namespace tolvar::log {

namespace {

// An empty result has two meanings: "off" sets the flag, an unknown word leaves it false. Callers
// must look at the flag to tell them apart.
std::optional<Level> parse_level(std::string_view word, bool& off) {
  const std::string lower = text::to_lower_ascii(word);
  off = false;
  if (lower == "trace") return Level::Trace;
  if (lower == "debug") return Level::Debug;
  if (lower == "info") return Level::Info;
  if (lower == "warn") return Level::Warn;
  if (lower == "error") return Level::Error;
  if (lower == "off") off = true;
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == ':' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Names are padded to five characters so that messages line up.
std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace: return "TRACE";
    case Level::Debug: return "DEBUG";
    case Level::Info: return " INFO";
    case Level::Warn: return " WARN";
    case Level::Error: return "ERROR";
  }
  return "";
}

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Trace: return "\x1b[35m";
    case Level::Debug: return "\x1b[34m";
    case Level::Info: return "\x1b[32m";
    case Level::Warn: return "\x1b[33m";
    case Level::Error: return "\x1b[31m";
  }
  return "";
}

// One microsecond count supplies both parts, so they cannot disagree: 1,500,000 gives second 1 and
// fraction 500000. gmtime_r fills a local struct, where gmtime would share a static one between
// threads.
std::string utc_micros_now() {
  const auto now = std::chrono::system_clock::now();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", parts.tm_year + 1900, parts.tm_mon + 1,
                     parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, micros % 1'000'000);
}

// The one sink of the process, set once by `install`.
struct Sink {
  // Read by many threads without the lock, so it must not change once the sink is published.
  Filter filter;
  std::FILE* stream = nullptr;
  bool colour = false;
  std::mutex lock;  // one event at a time, so lines never interleave
};

// Set once and kept for the life of the process (the stream stays open until
// exit, and events logged during static destruction still find it).
std::mutex g_install_lock;
// The release store in `install` pairs with the acquire load in `current_sink`: a thread that sees
// the pointer also sees the filled fields.
std::atomic<Sink*> g_sink{nullptr};

Sink* current_sink() { return g_sink.load(std::memory_order_acquire); }

}  // namespace

std::optional<Filter> Filter::parse(std::string_view spec) {
  Filter filter;
  std::size_t start = 0;
  bool any = false;
  // For the 16 characters of "warn,tolvar=info", pieces start at 0 and 5; the last sets `start` to
  // 17, which ends the loop.
  while (start <= spec.size()) {
    std::size_t end = spec.find(',', start);
    if (end == std::string_view::npos) end = spec.size();
    const std::string_view piece = text::trim_ascii(spec.substr(start, end - start));
    start = end + 1;
    // Stray commas are tolerated, but text with nothing else leaves `any` false and is refused.
    if (piece.empty()) continue;
    any = true;
    Directive directive;
    std::string_view level_word = piece;
    if (const std::size_t eq = piece.find('='); eq != std::string_view::npos) {
      directive.target = std::string(text::trim_ascii(piece.substr(0, eq)));
      level_word = text::trim_ascii(piece.substr(eq + 1));
      // Also refuses "=info", whose target is empty; a directive for every target is written
      // without '='.
      if (!valid_target(directive.target)) return std::nullopt;
    }
    bool off = false;
    directive.level = parse_level(level_word, off);
    if (!directive.level && !off) return std::nullopt;
    filter.directives_.push_back(std::move(directive));
  }
  if (!any) return std::nullopt;
  return filter;
}

bool Filter::allows(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (!target.starts_with(d.target)) continue;
    // On equal length the later directive wins, so "info,debug" lets debug through.
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  // A matching "off" beats shorter matches: with "warn,tolvar=off" even errors from "tolvar::x"
  // are dropped.
  if (best == nullptr || !best->level) return false;
  return static_cast<int>(level) >= static_cast<int>(*best->level);
}

std::string format_line(Level level, std::string_view message, bool colour) {
  const std::string stamp = utc_micros_now();
  if (!colour) return fmt::format("{} {} {}\n", stamp, level_name(level), message);
  return fmt::format("\x1b[2m{}\x1b[0m {}{}\x1b[0m {}\n", stamp, level_colour(level), level_name(level), message);
}

// The mutex makes the check and the store one step, so two racing callers cannot both install. The
// loser's stream is closed here if it was handed over.
bool install(Filter filter, std::FILE* stream, bool colour, bool owns_stream) {
  std::lock_guard guard(g_install_lock);
  if (current_sink() != nullptr) {
    if (owns_stream && stream != nullptr) std::fclose(stream);
    return false;
  }
  auto* sink = new Sink{};  // never freed: see g_sink
  sink->filter = std::move(filter);
  sink->stream = stream;
  sink->colour = colour;
  g_sink.store(sink, std::memory_order_release);
  return true;
}

bool enabled(Level level, std::string_view target) {
  Sink* sink = current_sink();
  return sink != nullptr && sink->filter.allows(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  Sink* sink = current_sink();
  if (sink == nullptr || !sink->filter.allows(level, target)) return;
  const std::string line = format_line(level, message, sink->colour);
  std::lock_guard guard(sink->lock);
  std::fwrite(line.data(), 1, line.size(), sink->stream);
  // Flushed per event, so a later crash of the process does not lose the line in the stdio buffer.
  std::fflush(sink->stream);
}

}  // namespace tolvar::log
