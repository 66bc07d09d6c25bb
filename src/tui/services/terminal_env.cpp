/*
 * Judges the terminal from environment variables alone, without sending it a query. Most probes
 * take a reader, and some have an overload that plugs in the process environment.
 */
#include "tui/services/terminal_env.hpp"

#include <cstdlib>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/env.hpp"
#include "core/text.hpp"

namespace tolvar::tui {

namespace {

bool is_set(const EnvReader& env, const char* name) { return env(name).has_value(); }

// Terminals known to apply a synchronized update as one frame.
constexpr std::array<std::string_view, 7> kSyncTerminalPrograms = {
    "vscode", "WezTerm", "ghostty", "contour", "iTerm.app", "alacritty", "WarpTerminal"};

// The first VTE release that understands synchronized updates.
constexpr std::uint64_t kVteWithSync = 6800;

bool vte_supports_sync(const EnvReader& env) {
  const auto value = env("VTE_VERSION");
  if (!value) return false;
  const auto version = env::parse_u64(text::trim(*value));
  // The trimmed value must be a number that fits in 32 bits: "6800" passes, "6799" does not.
  return version && *version <= UINT32_MAX && *version >= kVteWithSync;
}

}  // namespace

bool is_tmux(const EnvReader& env) { return is_set(env, "TMUX"); }
bool is_tmux() { return is_tmux(process_env()); }

bool is_ssh_session(const EnvReader& env) { return is_set(env, "SSH_CONNECTION") || is_set(env, "SSH_TTY"); }
bool is_ssh_session() { return is_ssh_session(process_env()); }

bool synchronized_output_by_identity(const EnvReader& env) {
  // Comes first because the outer terminal's variables can still be set inside tmux and would
  // match below.
  if (is_tmux(env)) return false;
  // A program not in the list settles nothing; the later rules still apply.
  if (const auto program = env("TERM_PROGRAM")) {
    for (std::string_view known : kSyncTerminalPrograms)
      if (*program == known) return true;
  }
  const std::optional<std::string> term = env("TERM");
  if (term && term->find("kitty") != std::string::npos) return true;
  if (is_set(env, "KITTY_WINDOW_ID")) return true;
  if (term && (*term == "xterm-ghostty" || term->starts_with("foot") || term->find("alacritty") != std::string::npos))
    return true;
  if (is_set(env, "ZED_TERM") || is_set(env, "WT_SESSION")) return true;
  return vte_supports_sync(env);
}

bool no_color_requested() {
  // A reader gives nothing for a value that is not valid UTF-8. Testing the raw bytes lets such a
  // value turn colour off too.
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

bool light_background(const EnvReader& env) {
  const auto value = env("COLORFGBG");
  if (!value) return false;
  // "0;15" gives the field "15", a light background; "15;0" gives "0", a dark one.
  const std::size_t semicolon = value->rfind(';');
  const std::string_view field =
      text::trim(semicolon == std::string::npos ? std::string_view(*value) : std::string_view(*value).substr(semicolon + 1));
  const auto colour = env::parse_u64(field);
  // 8 is left out and counts as dark, as does a field that is not a number.
  return colour && (*colour == 7 || (*colour >= 9 && *colour <= 15));
}

}  // namespace tolvar::tui
