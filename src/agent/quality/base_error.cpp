/*
 * Turns the raw traces of a failed base run into one line a user can act on. The text is
 * lowercased and searched for known phrases, which gives a `BaseFailure`; that value picks a
 * localized explanation, and the describe functions put it before the raw detail. Text that fits
 * no phrase and has no exit status gets an empty explanation, and the detail then stands alone.
 * Nothing is kept between calls, but the order in which the phrase tables are tried decides the
 * result.
 */
#include "agent/quality/base_error.hpp"

#include <array>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "agent/state/next_step.hpp"
#include "agent/state/ui_text.hpp"
#include "core/overload.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::quality {

namespace {

// Entries in this and the following tables must be lowercase, because they are compared with text
// already lowered by `to_lower_ascii`.
constexpr std::array<std::string_view, 29> kAuth{
    "unauthorized",   "unauthenticated", "authentication", "authorization failed", "auth failed",
    "auth error",     "401",             "403",            "forbidden",            "api key",
    "api-key",        "apikey",          "x-api-key",      "not logged in",        "not authenticated",
    "please log in",  "please login",    "log in to",      "/login",               "login required",
    "logged out",     "invalid key",     "invalid token",  "invalid credentials",  "credential",
    "token expired",  "expired token",   "token has expired", "session expired"};
constexpr std::array<std::string_view, 8> kRateLimit{"rate limit", "rate-limit",        "ratelimit", "rate_limit",
                                                     "429",        "too many requests", "quota",     "usage limit"};
constexpr std::array<std::string_view, 9> kOverloaded{"overloaded",   "overload", "529",
                                                      "-32001",       "at capacity", "over capacity",
                                                      "capacity",     "server is busy", "service is busy"};
constexpr std::array<std::string_view, 13> kContext{
    "context length", "context window",  "maximum context", "max context",          "context_length_exceeded",
    "prompt is too long", "prompt too long", "input is too long", "too many tokens", "token limit",
    "maximum number of tokens", "exceeds the maximum", "reduce the length"};
constexpr std::array<std::string_view, 13> kTls{"ssl",        "tls",           "certificate", "self-signed",
                                                "self signed", "unable to verify", "unable to get local issuer",
                                                "cert_",      "err_cert",      "x509",        "handshake failed",
                                                "ssl_error",  "sslerror"};
// Signs of the network only. A bare "timeout" is as likely our own idle
// window (TOLVAR_IDLE_TIMEOUT_SECS) as the network, so it is not here.
constexpr std::array<std::string_view, 23> kNetwork{
    "connection refused",  "connection reset",  "econnrefused",      "econnreset",        "etimedout",
    "connect timeout",     "connection timed out", "handshake timed out", "unable to connect", "could not connect",
    "failed to connect",   "cannot connect",    "enotfound",         "getaddrinfo",       "network is unreachable",
    "no route to host",    "name resolution",   "temporary failure in name resolution", "socket hang up",
    "network error",       "connection error",  "connectionrefused", "error sending request"};
// A pipe that broke under the base (its stream to the model) is the network;
// a pipe that broke under our own send to the base means the base ended.
constexpr std::array<std::string_view, 6> kBrokenPipe{"broken pipe", "os error 32",          "epipe",
                                                      "os error 232", "pipe is being closed", "管道"};
constexpr std::array<std::string_view, 2> kOurSend{"session send:", "base session ended"};

// Plain substring search without word boundaries, so a short entry also matches inside a longer
// word or number. Empty text matches no entry.
template <class Table>
bool any_in(std::string_view text, const Table& table) {
  for (std::string_view entry : table)
    if (text.find(entry) != std::string_view::npos) return true;
  return false;
}

}  // namespace

// Reads the first run of digits, with a minus sign only when it stands directly before it: "exit
// code: -9" gives -9. Later numbers are not tried when the first does not fit.
std::optional<std::int32_t> first_integer(std::string_view text) {
  const std::size_t start = text.find_first_of("0123456789");
  if (start == std::string_view::npos) return std::nullopt;
  std::size_t end = text.find_first_not_of("0123456789", start);
  if (end == std::string_view::npos) end = text.size();
  const bool negative = start > 0 && text[start - 1] == '-';
  std::string digits = negative ? "-" : "";
  digits.append(text.substr(start, end - start));
  std::int32_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A run outside the 32-bit range, such as 99999999999, ends here as no value instead of a
  // clipped one.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

BaseFailure classify_base_failure(const std::optional<std::string>& exit_status,
                                  const std::optional<std::string>& stderr_tail,
                                  const std::optional<std::string>& output) {
  // Stderr and output are searched as one text. The space between them keeps their edges from
  // fusing: "40" followed by "1 file" would otherwise read as 401.
  std::string hay;
  if (stderr_tail) {
    hay = text::to_lower_ascii(*stderr_tail);
    hay.push_back(' ');
  }
  if (output && !output->empty()) hay += text::to_lower_ascii(*output);
  // The first table that matches wins, so moving a line changes results. "429: server is busy"
  // matches both the rate limit and the overload table and is reported as a rate limit.
  if (any_in(hay, kAuth)) return FailAuth{};
  if (any_in(hay, kRateLimit)) return FailRateLimit{};
  if (any_in(hay, kOverloaded)) return FailOverloaded{};
  if (any_in(hay, kContext)) return FailContext{};
  // A handshake that timed out never reached the certificate check.
  if (hay.find("handshake timed out") != std::string::npos) return FailNetwork{false};
  // Tried before the general network phrases, since "ssl error: connection reset" matches both and
  // should get the certificate explanation.
  if (any_in(hay, kTls)) return FailNetwork{true};
  if (any_in(hay, kNetwork)) return FailNetwork{false};
  // "session send: broken pipe" is held back here and falls through to the exit status, or to
  // unknown when there is none.
  if (any_in(hay, kBrokenPipe) && !any_in(hay, kOurSend)) return FailNetwork{false};
  // The exit status matters only when no phrase matched. "exit code: 137" gives 137, and a status
  // without a usable number gives -1.
  if (exit_status) return FailExited{first_integer(*exit_status).value_or(-1)};
  return FailUnknown{};
}

std::string base_failure_message(const BaseFailure& failure, std::string_view backend) {
  using state::ui_text;
  // One handler per alternative, all returning `std::string`; a new alternative without a handler
  // does not compile.
  return std::visit(
      Overload{[&](const FailAuth&) {
                 // Backend names are compared exactly, so any other spelling gets the generic
                 // text.
                 if (backend == "codex") return ui_text("base.fail.auth.codex");
                 if (backend == "claude" || backend == "claude-code") return ui_text("base.fail.auth.claude");
                 if (backend == "opencode") return ui_text("base.fail.auth.opencode");
                 return ui_text("base.fail.auth.generic");
               },
               [](const FailRateLimit&) { return ui_text("base.fail.ratelimit"); },
               [](const FailNetwork& n) {
                 if (n.tls) return ui_text("base.fail.network.ssl");
                 return state::ui_text_args("base.fail.network",
                                            {std::string(state::shell_command(state::NextStep::Doctor))});
               },
               [](const FailContext&) { return ui_text("base.fail.context"); },
               [](const FailOverloaded&) { return ui_text("base.fail.overloaded"); },
               [](const FailExited& e) {
                 return state::ui_text_args("base.fail.exited", {std::to_string(e.code)});
               },
               [](const FailUnknown&) { return std::string(); }},
      failure);
}

std::string describe_base_failure(std::string_view raw, std::string_view backend) {
  const std::string trimmed(text::trim(raw));
  // The text goes in as output with no exit status, so the result is never `FailExited`. Text that
  // matches no phrase comes back trimmed, with nothing added.
  const std::string message = base_failure_message(classify_base_failure(std::nullopt, std::nullopt, trimmed), backend);
  if (message.empty()) return trimmed;
  if (trimmed.empty()) return message;
  return message + " — " + trimmed;
}

std::string strip_ansi_escapes(std::string_view input) {
  // Works on characters; only ASCII ones steer the state, so bytes suffice
  // except where a whole character must be dropped after ESC.
  std::string out;
  std::size_t i = 0;
  const auto in_range = [](unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; };
  while (i < input.size()) {
    const unsigned char c = static_cast<unsigned char>(input[i]);
    if (c != 0x1B) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    ++i;  // ESC
    // A lone ESC at the end of the input is dropped.
    if (i >= input.size()) break;
    const unsigned char n = static_cast<unsigned char>(input[i]);
    // Control sequence: parameter bytes, intermediate bytes, then one final byte, so
    // "ESC[1;31mred" leaves "red". If the final byte is missing, the byte that broke the sequence
    // stays as text.
    if (n == '[') {
      ++i;
      while (i < input.size() && in_range(static_cast<unsigned char>(input[i]), 0x30, 0x3F)) ++i;
      while (i < input.size() && in_range(static_cast<unsigned char>(input[i]), 0x20, 0x2F)) ++i;
      if (i < input.size() && in_range(static_cast<unsigned char>(input[i]), 0x40, 0x7E)) ++i;
    } else if (n == ']') {
      ++i;
      // An operating system command, such as a window title, runs to BEL or to ESC with an
      // optional backslash. Without either, the rest of the input is dropped.
      while (i < input.size()) {
        const unsigned char d = static_cast<unsigned char>(input[i]);
        if (d == 0x07) {
          ++i;
          break;
        }
        if (d == 0x1B) {
          ++i;
          if (i < input.size() && input[i] == '\\') ++i;
          break;
        }
        ++i;
      }
    } else if (in_range(n, 0x20, 0x2F)) {
      // Short escapes with intermediate bytes, such as the character set choice "ESC(B", lose all
      // three bytes.
      ++i;
      while (i < input.size() && in_range(static_cast<unsigned char>(input[i]), 0x20, 0x2F)) ++i;
      if (i < input.size() && in_range(static_cast<unsigned char>(input[i]), 0x30, 0x7E)) ++i;
    } else {
      // Drop ESC and the whole character after it.
      ++i;
      while (i < input.size() && (static_cast<unsigned char>(input[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

// The caller must know that the idle window ran out; `classify_base_failure` has no result for it.
std::string idle_failure_message(std::uint64_t seconds) {
  return state::ui_text_args("base.fail.idle", {std::to_string(seconds)});
}

std::string describe_base_exit(std::string_view message, std::optional<std::int32_t> exit_code,
                               const std::optional<std::string>& stderr_tail, std::string_view backend) {
  // Exit code 0 is treated as no code, so it neither appears in the detail nor leads to
  // `FailExited`.
  if (exit_code == 0) exit_code.reset();
  std::optional<std::string> status;
  if (exit_code) {
    // A negative code is shown as its unsigned 32-bit pattern, the usual form of Windows statuses:
    // -1073741819 becomes 0xc0000005.
    status = *exit_code < 0 ? fmt::format("exit code: 0x{:x}", static_cast<std::uint32_t>(*exit_code))
                            : fmt::format("exit code: {}", *exit_code);
  }
  // `message` is not searched, so its wording cannot change the result; it only opens the detail.
  const BaseFailure failure = classify_base_failure(status, stderr_tail, std::nullopt);
  std::string detail(message);
  if (status) detail += i18n::t_args("base.exited_status", {*status});
  if (stderr_tail) {
    const std::string clean = strip_ansi_escapes(*stderr_tail);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    // `<=` together with `nl + 1` ends the loop after the last line, whether or not it has a line
    // feed. The empty piece after a final line feed is filtered out below.
    while (pos <= clean.size()) {
      std::size_t nl = clean.find('\n', pos);
      if (nl == std::string::npos) nl = clean.size();
      std::string_view line = std::string_view(clean).substr(pos, nl - pos);
      if (line.ends_with('\r')) line.remove_suffix(1);
      line = text::trim(line);
      if (!line.empty()) lines.emplace_back(line);
      pos = nl + 1;
    }
    if (!lines.empty()) {
      std::string joined;
      // Keeps the last three non-blank lines: with five, the loop starts at index 2 and joins them
      // as "c | d | e".
      for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
        joined += (joined.empty() ? "" : " | ") + lines[i];
      detail += " — base stderr: ";
      detail += text::truncate_chars(joined, 280);
    }
  }
  const std::string explanation = base_failure_message(failure, backend);
  if (explanation.empty()) return detail;
  return explanation + " — " + detail;
}

}  // namespace tolvar::agent::quality
