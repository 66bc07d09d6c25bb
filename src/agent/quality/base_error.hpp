#pragma once

// Turning a failed base call into a failure class and the next step the user
// should take, keeping the raw text beside it, and the texts shown when a
// base turn ends badly.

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

// The failure text of a base turn that went quiet for `seconds`.
std::string idle_failure_message(std::uint64_t seconds);

// The failure text of a base process that ended: the class's next step when
// one is known, then `message`, the exit status and the last lines of stderr.
std::string describe_base_exit(std::string_view message, std::optional<std::int32_t> exit_code,
                               const std::optional<std::string>& stderr_tail, std::string_view backend);

}  // namespace tolvar::agent::quality
