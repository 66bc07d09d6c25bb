#pragma once

// How long a chat turn waits on its base, and the one readable line each way
// a turn can fail comes down to.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace tolvar::tui::chat {

// No wait of a chat turn is longer than thirty years (946,080,000 s): a
// window too large for the clock waits that long instead.
inline constexpr std::chrono::seconds kLongestChatWait{946'080'000};

// `window` capped at `kLongestChatWait`.
platform::Clock::duration capped_wait(platform::Clock::duration window);

// TOLVAR_CHAT_TOOL_MAX_SILENCE_SECS: an unsigned decimal ("+" allowed);
// unset, empty, malformed or 0 give 1800.
std::uint64_t chat_tool_max_silence();

// The last three non-empty lines of a stderr tail, colour sequences removed,
// joined with " | ", at most 280 characters.
std::string stderr_digest(std::string_view tail);

// A failed turn's message with the stderr digest added when it is not
// already in it, explained for the backend.
std::string turn_failure_text(std::string_view message, const std::optional<std::string>& stderr_tail,
                              std::string_view backend);

// `reason`, with the exit code of a base that exited non-zero and the stderr
// digest, behind the failure class's advice.
std::string base_exit_failure_text(std::string_view reason, std::optional<std::uint32_t> exit_code,
                                   const std::optional<std::string>& stderr_tail, std::string_view backend);

}  // namespace tolvar::tui::chat
