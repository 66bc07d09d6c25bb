#pragma once

// Errors travel as exceptions that carry a chain of context messages, outermost
// first. Code that adds meaning on the way up catches and rethrows with
// `rethrow_with_context`; the entry point prints the chain once.

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace tolvar {

// Exit statuses seen by shells, scripts and the bases that call us.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFatal = 101;

class Error : public std::exception {
 public:
  explicit Error(std::string message, std::vector<std::string> causes = {});

  // The message of this level only.
  const std::string& message() const noexcept { return message_; }
  // The causes below this level, nearest first.
  const std::vector<std::string>& causes() const noexcept { return causes_; }

  // A new error whose message is `outer` and whose first cause is this one.
  Error context(std::string outer) const;

  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

// Turns any exception into an `Error` (a foreign exception's what() becomes the message).
Error to_error(const std::exception_ptr& failure);

// Rethrows the exception being handled with `outer` as its new context.
// Call only from inside a catch block.
[[noreturn]] void rethrow_with_context(std::string outer);

// The report the entry point prints after "Error: ": the message, and when
// there are causes a blank line, "Caused by:" and one cause a line (indented
// by four spaces when there is one; numbered from 0 in five columns otherwise).
// `caused_by` stands in for "Caused by:" where the reader reads another language.
std::string format_error_report(const Error& error, std::string_view caused_by = "Caused by:");

}  // namespace tolvar
