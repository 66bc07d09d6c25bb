#pragma once

// The errors of a completion (`RuntimeError`) and of a long-lived base
// session (`SessionError`). `what()` is the display text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/error.hpp"

namespace tolvar::runtime {

class RuntimeError : public Error {
 public:
  enum class Kind { Parse, Config, HostProcess, Timeout, Cancelled };

  // "parse: " + message, then " at line L column C" when the position is known.
  static RuntimeError parse(const std::string& message, std::optional<std::size_t> line = std::nullopt,
                            std::optional<std::size_t> column = std::nullopt);
  static RuntimeError config(const std::string& text);
  static RuntimeError host_process(const std::string& text);
  // "timeout after {secs}s: {message}".
  static RuntimeError timeout(const std::string& message, std::uint64_t secs);
  // The caller stopped the request: "cancelled: {text}".
  static RuntimeError cancelled(const std::string& text);

  Kind kind() const noexcept { return kind_; }
  // The payload text without its display prefix.
  const std::string& detail() const noexcept { return detail_; }
  // The seconds of a Timeout (0 otherwise).
  std::uint64_t secs() const noexcept { return secs_; }

 private:
  RuntimeError(Kind kind, std::string display, std::string detail, std::uint64_t secs)
      : Error(std::move(display)), kind_(kind), detail_(std::move(detail)), secs_(secs) {}
  Kind kind_;
  std::string detail_;
  std::uint64_t secs_;
};

class SessionError : public Error {
 public:
  enum class Kind { Start, Send, Closed, ForkUnsupported };

  static SessionError start(const std::string& text) { return {Kind::Start, "session start: " + text}; }
  static SessionError send(const std::string& text) { return {Kind::Send, "session send: " + text}; }
  static SessionError closed() { return {Kind::Closed, "session closed"}; }
  static SessionError fork_unsupported(const std::string& text) {
    return {Kind::ForkUnsupported, "session fork unsupported: " + text};
  }

  Kind kind() const noexcept { return kind_; }

 private:
  SessionError(Kind kind, std::string display) : Error(std::move(display)), kind_(kind) {}
  Kind kind_;
};

}  // namespace tolvar::runtime
