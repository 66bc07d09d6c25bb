/*
 * Works out how long a chat turn may wait and what it says when its base fails. Both failure texts
 * end in the agent's quality helpers, which also receive the backend. For a failed turn the stderr
 * digest is folded into the message first, while for an exited base the raw stderr tail is handed
 * on as it is.
 */
#include "tui/chat/failure_texts.hpp"

#include <vector>

#include "agent/quality/base_error.hpp"
#include "agent/state/usage_log.hpp"
#include "core/env.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::tui::chat {

platform::Clock::duration capped_wait(platform::Clock::duration window) {
  const auto longest = std::chrono::duration_cast<platform::Clock::duration>(kLongestChatWait);
  return window > longest ? longest : window;
}

std::uint64_t chat_tool_max_silence() { return env::seconds_raw("TOLVAR_CHAT_TOOL_MAX_SILENCE_SECS", 1800); }

std::string stderr_digest(std::string_view tail) {
  const std::string clean = agent::quality::strip_ansi_escapes(tail);
  // These views point into `clean`, which therefore has to outlive them.
  std::vector<std::string_view> lines;
  std::string_view rest = clean;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = text::trim(rest.substr(0, nl));
    if (!line.empty()) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  std::string joined;
  // Five lines start at index 2 and two start at 0; the size test keeps the unsigned subtraction
  // from wrapping.
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) {
    if (!joined.empty()) joined += " | ";
    joined += lines[i];
  }
  return std::string(text::truncate_chars(joined, 280));
}

std::string turn_failure_text(std::string_view message, const std::optional<std::string>& stderr_tail,
                              std::string_view backend) {
  std::string m(text::trim(message));
  if (stderr_tail) {
    const std::string digest = stderr_digest(*stderr_tail);
    if (!digest.empty() && m.find(digest) == std::string::npos)
      m = m.empty() ? "base stderr: " + digest : m + " — base stderr: " + digest;
  }
  // Reached with an empty `m` only when the message was blank and stderr gave no digest either.
  if (m.empty()) m = std::string(i18n::t("base.fail.turn_failed"));
  return agent::quality::describe_base_failure(m, backend);
}

std::string base_exit_failure_text(std::string_view reason, std::optional<std::uint32_t> exit_code,
                                   const std::optional<std::string>& stderr_tail, std::string_view backend) {
  std::optional<std::int32_t> code;
  // Codes above 2,147,483,647 turn negative: 4,294,967,295 becomes -1.
  if (exit_code) code = static_cast<std::int32_t>(*exit_code);
  return agent::quality::describe_base_exit(reason, code, stderr_tail, backend);
}

}  // namespace tolvar::tui::chat
