/*
 * Builds the completion errors, each pairing a prefixed display text with the bare message, sums
 * counts into 32 bits without wrapping, and gives runtimes a default streaming call on top of
 * their blocking one.
 */
#include "runtime/runtime.hpp"

#include <limits>

namespace tolvar::runtime {

std::uint32_t saturating_sum(std::initializer_list<std::uint64_t> counts) noexcept {
  constexpr std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
  std::uint64_t total = 0;
  for (std::uint64_t c : counts) {
    // Testing `c` alone first keeps `total + c` from wrapping in 64 bits, as both are then below
    // the cap. With a total of 4294967290, a further 5 reaches the cap and ends the loop.
    if (c >= cap || total + c >= cap) return static_cast<std::uint32_t>(cap);
    total += c;
  }
  return static_cast<std::uint32_t>(total);
}

RuntimeError RuntimeError::parse(const std::string& message, std::optional<std::size_t> line,
                                 std::optional<std::size_t> column) {
  std::string display = "parse: " + message;
  // The position needs both parts: a line without a column is left out of the text.
  if (line && column) display += " at line " + std::to_string(*line) + " column " + std::to_string(*column);
  return {Kind::Parse, display, message, 0};
}

RuntimeError RuntimeError::config(const std::string& text) { return {Kind::Config, "config: " + text, text, 0}; }

RuntimeError RuntimeError::host_process(const std::string& text) {
  return {Kind::HostProcess, "host process: " + text, text, 0};
}

RuntimeError RuntimeError::timeout(const std::string& message, std::uint64_t secs) {
  return {Kind::Timeout, "timeout after " + std::to_string(secs) + "s: " + message, message, secs};
}

RuntimeError RuntimeError::cancelled(const std::string& text) {
  return {Kind::Cancelled, "cancelled: " + text, text, 0};
}

CompletionResponse Runtime::complete_streaming(CompletionRequest request, const StreamSink& sink,
                                               std::stop_token stop) const {
  CompletionResponse response = complete(std::move(request), std::move(stop));
  // An empty `sink` throws `std::bad_function_call` here, though only when the reply has text.
  if (!response.text.empty()) sink(StreamEvent{StreamEvent::Text{response.text}});
  return response;
}

}  // namespace tolvar::runtime
