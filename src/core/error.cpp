/*
 * Builds the chain of messages an error carries and renders it as text. A caught exception is
 * turned into an `Error` by `to_error`, gains an outer message in `context` and is thrown again,
 * so each such step puts one more entry at the front of the causes. `format_error_report` then
 * reads the finished chain without changing it.
 */
#include "core/error.hpp"

#include <fmt/format.h>

namespace tolvar {

Error::Error(std::string message, std::vector<std::string> causes)
    : message_(std::move(message)), causes_(std::move(causes)) {}

Error Error::context(std::string outer) const {
  std::vector<std::string> chain;
  chain.reserve(causes_.size() + 1);
  chain.push_back(message_);
  chain.insert(chain.end(), causes_.begin(), causes_.end());
  return Error(std::move(outer), std::move(chain));
}

Error to_error(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& e) {
    // Caught ahead of std::exception, which is its base; the other way round the causes would be
    // lost and only what() kept.
    return e;
  } catch (const std::exception& e) {
    return Error(e.what());
  } catch (...) {
    return Error("unknown failure");
  }
}

void rethrow_with_context(std::string outer) {
  throw to_error(std::current_exception()).context(std::move(outer));
}

namespace {

// Continuation lines of a multi-line cause line up under its first character.
void append_indented(std::string& out, std::string_view text, std::size_t indent) {
  std::size_t start = 0;
  bool first = true;
  // With `<=`, empty text still runs once, and a trailing newline yields a last line of
  // indentation only.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (!first) {
      out += '\n';
      out.append(indent, ' ');
    }
    out.append(text.substr(start, end - start));
    first = false;
    start = end + 1;
  }
}

}  // namespace

std::string format_error_report(const Error& error, std::string_view caused_by) {
  std::string out = error.message();
  const auto& causes = error.causes();
  if (causes.empty()) return out;
  out.append("\n\n").append(caused_by);
  if (causes.size() == 1) {
    out += "\n    ";
    append_indented(out, causes.front(), 4);
    return out;
  }
  for (std::size_t i = 0; i < causes.size(); ++i) {
    out += fmt::format("\n{:>5}: ", i);
    // Five columns for the number and two for ": " make seven.
    append_indented(out, causes[i], 7);
  }
  return out;
}

}  // namespace tolvar
