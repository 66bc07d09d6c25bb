#pragma once

// Turning a failed base call into a failure class and the next step the user
// should take, keeping the raw text beside it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tolvar::agent::quality {

struct FailAuth {};
struct FailRateLimit {};
struct FailNetwork {
  bool tls = false;
};
struct FailContext {};
struct FailOverloaded {};
struct FailExited {
  std::int32_t code = -1;
};
struct FailUnknown {};

using BaseFailure =
    std::variant<FailAuth, FailRateLimit, FailNetwork, FailContext, FailOverloaded, FailExited, FailUnknown>;

BaseFailure classify_base_failure(const std::optional<std::string>& exit_status,
                                  const std::optional<std::string>& stderr_tail,
                                  const std::optional<std::string>& output);

std::string base_failure_message(const BaseFailure& failure, std::string_view backend);

std::string describe_base_failure(std::string_view raw, std::string_view backend);

std::string strip_ansi_escapes(std::string_view text);

std::optional<std::int32_t> first_integer(std::string_view text);

}  // namespace tolvar::agent::quality
