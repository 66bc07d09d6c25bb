/*
 * Checks what the UI infers about its terminal from environment variables alone: whether it runs
 * inside tmux or over SSH, whether it takes synchronized output, and whether its background is
 * light. Each case gives the whole environment, so a variable it does not list is unset, and
 * several cases turn on the difference between unset and empty.
 */
#include "tui/services/terminal_env.hpp"

#include <gtest/gtest.h>

#include "tui/services/env_map.hpp"

namespace tolvar::tui {
namespace {

using testing::env_of;
using testing::EnvMap;

TEST(TerminalProbes, TmuxAndSshCountAsSetEvenWhenEmpty) {
  EXPECT_TRUE(is_tmux(env_of({{"TMUX", ""}})));
  // Only the TMUX variable counts; a TERM that names tmux does not.
  EXPECT_FALSE(is_tmux(env_of({{"TERM", "tmux-256color"}})));
  EXPECT_TRUE(is_ssh_session(env_of({{"SSH_CONNECTION", ""}})));
  EXPECT_TRUE(is_ssh_session(env_of({{"SSH_TTY", "/dev/pts/3"}})));
  EXPECT_FALSE(is_ssh_session(env_of({{"SSH_CLIENT_X", "1"}})));
}

struct SyncOutputCase {
  const char* name;
  EnvMap vars;
  bool sync;
};

class SynchronizedOutput : public ::testing::TestWithParam<SyncOutputCase> {};

TEST_P(SynchronizedOutput, FollowsTheTerminalsIdentity) {
  EXPECT_EQ(synchronized_output_by_identity(env_of(GetParam().vars)), GetParam().sync);
}

// TMUX rules synchronized output out even when a known program is named. TERM_PROGRAM must match
// in case, while TERM also matches longer names such as "foot-extra". VTE_VERSION is trimmed and
// must be a whole number of at least 6800. 4294967296 is 2^32, one more than 32 unsigned bits
// hold, and counts as no version instead of a very high one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SynchronizedOutput,
    ::testing::Values(SyncOutputCase{"nothing", {}, false},
                      SyncOutputCase{"tmux_wins_over_vscode", {{"TMUX", "/tmp/x"}, {"TERM_PROGRAM", "vscode"}}, false},
                      SyncOutputCase{"vscode", {{"TERM_PROGRAM", "vscode"}}, true},
                      SyncOutputCase{"iterm", {{"TERM_PROGRAM", "iTerm.app"}}, true},
                      SyncOutputCase{"program_is_case_sensitive", {{"TERM_PROGRAM", "wezterm"}}, false},
                      SyncOutputCase{"apple_terminal", {{"TERM_PROGRAM", "Apple_Terminal"}}, false},
                      SyncOutputCase{"term_kitty", {{"TERM", "xterm-kitty"}}, true},
                      SyncOutputCase{"kitty_window", {{"KITTY_WINDOW_ID", ""}}, true},
                      SyncOutputCase{"term_ghostty", {{"TERM", "xterm-ghostty"}}, true},
                      SyncOutputCase{"term_foot", {{"TERM", "foot-extra"}}, true},
                      SyncOutputCase{"term_alacritty", {{"TERM", "alacritty-direct"}}, true},
                      SyncOutputCase{"plain_xterm", {{"TERM", "xterm-256color"}}, false},
                      SyncOutputCase{"zed", {{"ZED_TERM", "true"}}, true},
                      SyncOutputCase{"windows_terminal", {{"WT_SESSION", "abc"}}, true},
                      SyncOutputCase{"vte_6800_trimmed", {{"VTE_VERSION", " 6800 "}}, true},
                      SyncOutputCase{"vte_6799", {{"VTE_VERSION", "6799"}}, false},
                      SyncOutputCase{"vte_not_a_number", {{"VTE_VERSION", "7000a"}}, false},
                      SyncOutputCase{"vte_past_32_bits", {{"VTE_VERSION", "4294967296"}}, false},
                      SyncOutputCase{"msystem_alone", {{"MSYSTEM", "MINGW64"}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The text after the last `;` is trimmed and read as a number, and a value without `;` is its own
// last field. Of the numbers listed, 7, 9, 10, 12 and 15 are light and 8 is dark. "0;15;" ends in
// an empty field, so the 15 before it is not used, and a field that is negative, too large or no
// number means dark.
TEST(LightBackground, TheLastColourFieldDecides) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"0;15", true},  {"15;0", false}, {"0;default;7", true}, {"0;8", false}, {"0;15;", false},
      {"0;+12", true}, {"0;-1", false}, {"0;300", false},      {"0;abc", false}, {"9", true},
      {" 0; 10 ", true}, {"", false}};
  for (const auto& [value, light] : cases) EXPECT_EQ(light_background(env_of({{"COLORFGBG", value}})), light) << value;
  // An unset variable gives the same answer as an empty one.
  EXPECT_FALSE(light_background(env_of({})));
}

}  // namespace
}  // namespace tolvar::tui
