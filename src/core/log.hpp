#pragma once

// The process-wide log. Every area writes events with a level and a target
// (its module path, e.g. "tolvar::knowledge_bundle"); the start-up code
// installs the one sink once, with a filter of directives such as
// "warn,tolvar=info". Until then events go nowhere.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar::log {

enum class Level { Trace, Debug, Info, Warn, Error };

void write(Level level, std::string_view target, std::string_view message);
bool enabled(Level level, std::string_view target);

inline void error(std::string_view target, std::string_view message) { write(Level::Error, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }
inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void debug(std::string_view target, std::string_view message) { write(Level::Debug, target, message); }
inline void trace(std::string_view target, std::string_view message) { write(Level::Trace, target, message); }

// Comma-separated directives: a level alone (for every target) or
// "target=level" (for targets beginning with that text); the longest matching
// target wins. Levels: trace, debug, info, warn, error, off (any letter case).
class Filter {
 public:
  // Nothing when the text is blank or any directive fails to parse.
  static std::optional<Filter> parse(std::string_view spec);
  bool allows(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;          // empty: every target
    std::optional<Level> level;  // nothing: off
  };
  std::vector<Directive> directives_;
};

inline constexpr std::string_view kDefaultFilter = "warn,tolvar=info";

// Installs the sink: events that pass `filter` are written to `stream`, one
// line each, with ANSI colour when `colour` is set. `owns_stream` closes it at
// exit. A second installation is ignored; returns whether this one took effect.
bool install(Filter filter, std::FILE* stream, bool colour, bool owns_stream);

// The line written for an event (exposed for tests), ending in a line break.
std::string format_line(Level level, std::string_view message, bool colour);

}  // namespace tolvar::log
