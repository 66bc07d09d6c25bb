/*
 * Exercises copying text to the desktop clipboard through external programs. The fixture puts
 * shell scripts first on PATH; the fake xclip records its input, its arguments and the id of a
 * background process in a folder named by CLIP_OUT, and the tests read those files back. The
 * display variables are passed in through an environment reader, while PATH is changed in the real
 * process environment. A last test runs against an X server and is skipped when the programs are
 * not installed.
 */
#include "tui/services/clipboard_copy.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/fd.hpp"
#include "platform/process.hpp"
#include "platform/program_lookup.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tui/services/env_map.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using testing::env_of;

// A file that cannot be opened gives an empty string, the same as an empty file. Callers that must
// tell the two apart check for existence as well.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Running, not a zombie (an orphan's zombie may linger where nobody reaps).
bool running(pid_t pid) {
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the program name, which stands in parentheses and may itself hold
  // spaces or parentheses, hence the search from the end. In "42 (sleep) S 1" the match is at 9
  // and the state at 11. For a process that is gone the text is empty and the answer is false.
  const std::size_t close = stat.rfind(") ");
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// Fake clipboard tools on a PATH of their own: each stores what it was given
// and, like the real ones, leaves a process behind to own the selection.
class ClipboardCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(bin.path());
    tool("wl-copy", "exit 1");  // present but failing: the next tool is tried
    // The background sleep has its streams sent to /dev/null; otherwise it would hold the script's
    // pipes open and a reader would wait for end of file. Its 30 seconds also bound its life if
    // TearDown does not get to kill it.
    tool("xclip", "cat > \"$CLIP_OUT/xclip\"; printf '%s' \"$*\" > \"$CLIP_OUT/xclip.args\"\n"
                  "sleep 30 </dev/null >/dev/null 2>&1 & echo $! > \"$CLIP_OUT/owner.pid\"");
  }
  void TearDown() override {
    const std::string pid = read_all(out.path() / "owner.pid");
    // Tests that ran no xclip leave no pid file, and std::stoi would throw on the empty text.
    if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
  }
  void tool(const std::string& name, const std::string& body) {
    const fs::path path = bin.path() / name;
    // The stream is a temporary, closed at the end of this statement, so the script is fully
    // written before it can be run. Linux refuses to execute a file that is still open for
    // writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }

  // Order matters: each folder is declared before the variable that uses its path, and destruction
  // in reverse drops the variable first.
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().c_str()};
  TempDir bin;
  TempDir out;
  // The system folders stay on the list because the scripts need cat and sleep.
  ScopedEnv path{"PATH", (bin.path().string() + ":/usr/bin:/bin").c_str()};
  ScopedEnv clip_out{"CLIP_OUT", out.path().c_str()};
};

TEST_F(ClipboardCopy, TheTextReachesTheFirstToolThatTakesItAndItsOwnerKeepsRunning) {
  // Quotes, a dollar name, line feeds and non-ASCII letters would show any shell expansion or
  // re-encoding on the way.
  const std::string text = "第一行 line\nsecond \"quoted\" $HOME\n";
  ASSERT_TRUE(copy_to_desktop_clipboard_now(text, env_of({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}})));
  EXPECT_EQ(read_all(out.path() / "xclip"), text);
  EXPECT_EQ(read_all(out.path() / "xclip.args"), "-selection clipboard -in");
  const std::string owner = read_all(out.path() / "owner.pid");
  ASSERT_FALSE(owner.empty());
  // A kill sent as the copy ended takes a moment to land: watch a while.
  bool alive = true;
  // Up to 15 looks, 20 ms apart, watch for about 300 ms; the loop ends early once the process is
  // gone.
  for (int i = 0; i < 15 && alive; ++i) {
    alive = running(std::stoi(owner));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(alive) << "the process serving the selection was killed";
}

TEST_F(ClipboardCopy, AnEmptyTextIsCopiedToo) {
  ASSERT_TRUE(copy_to_desktop_clipboard_now("", env_of({{"DISPLAY", ":0"}})));
  // Existence is checked separately, since read_all would also give "" if xclip had not run.
  EXPECT_TRUE(fs::exists(out.path() / "xclip"));
  EXPECT_EQ(read_all(out.path() / "xclip"), "");
}

TEST_F(ClipboardCopy, WithoutADisplayOrAToolNoneIsTried) {
  EXPECT_FALSE(desktop_clipboard_reachable(env_of({{"DISPLAY", ""}})));
  EXPECT_TRUE(desktop_clipboard_reachable(env_of({{"WAYLAND_DISPLAY", "wayland-0"}})));
  EXPECT_TRUE(desktop_clipboard_reachable(env_of({{"DISPLAY", ":0"}})));
  EXPECT_FALSE(copy_to_desktop_clipboard_now("x", env_of({})));
  EXPECT_FALSE(fs::exists(out.path() / "xclip"));
}

TEST_F(ClipboardCopy, NoWorkingToolIsAQuietFailure) {
  fs::remove(bin.path() / "xclip");
  ScopedEnv bare_path{"PATH", bin.path().c_str()};  // no real xclip or xsel either
  // The failing wl-copy is still on PATH, but with only DISPLAY set it does not make the clipboard
  // reachable.
  EXPECT_FALSE(desktop_clipboard_reachable(env_of({{"DISPLAY", ":0"}})));
  EXPECT_FALSE(copy_to_desktop_clipboard_now("x", env_of({{"WAYLAND_DISPLAY", "w"}, {"DISPLAY", ":0"}})));
}

// A real X server and the real xclip: what was copied can be pasted back.
TEST(ClipboardCopyOnX, ACopiedTextIsWhatTheClipboardGivesBack) {
  // A name that comes back unchanged is taken to mean that the program was not found.
  if (platform::resolve_program("Xvfb") == "Xvfb" || platform::resolve_program("xclip") == "xclip") {
    GTEST_SKIP() << "Xvfb or xclip is not installed";
  }
  TempDir home;
  ScopedEnv home_env{"HOME", home.path().c_str()};
  platform::SpawnOptions server_options;
  server_options.program = "Xvfb";
  // -displayfd picks a free display and reports its number once it listens.
  server_options.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x200x24"};
  // The 1 after -displayfd is standard output, so the display number arrives through this pipe.
  server_options.stdout_mode = platform::Stdio::Pipe;
  server_options.stderr_mode = platform::Stdio::Null;
  platform::Child server = platform::Child::spawn(server_options);
  // Reading byte by byte stops right at the line feed. If the server exits first, the read ends
  // and the number stays empty, which the assertion reports.
  std::string display_number;
  char c = 0;
  while (platform::read_some(server.stdout_pipe().get(), &c, 1) == 1 && c != '\n') display_number += c;
  ASSERT_FALSE(display_number.empty()) << "Xvfb did not start";
  const std::string display = ":" + display_number;

  const std::string text = "选择的文字 — copied\nsecond line";
  ASSERT_TRUE(copy_to_desktop_clipboard_now(text, env_of({{"DISPLAY", display}})));

  // Set only after the copy, so the copy had to take the display from the reader it was given. The
  // paste below is spawned directly and needs the real variable.
  ScopedEnv display_env{"DISPLAY", display.c_str()};
  platform::SpawnOptions paste_options;
  paste_options.program = "xclip";
  paste_options.args = {"-selection", "clipboard", "-o"};
  platform::Child paste = platform::Child::spawn(paste_options);
  std::string pasted;
  char buffer[256];
  // The pipe is drained to its end before wait, so xclip cannot block on a full pipe while the
  // test waits for it to exit.
  for (ssize_t n; (n = platform::read_some(paste.stdout_pipe().get(), buffer, sizeof buffer)) > 0;) {
    pasted.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(paste.wait(), 0);
  EXPECT_EQ(pasted, text);
}

}  // namespace
}  // namespace tolvar::tui
