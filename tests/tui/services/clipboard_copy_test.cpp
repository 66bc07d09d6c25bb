#include "tui/services/clipboard_copy.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tui/services/env_map.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using testing::env_of;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Running, not a zombie (an orphan's zombie may linger where nobody reaps).
bool running(pid_t pid) {
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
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
    tool("xclip", "cat > \"$CLIP_OUT/xclip\"; printf '%s' \"$*\" > \"$CLIP_OUT/xclip.args\"\n"
                  "sleep 30 </dev/null >/dev/null 2>&1 & echo $! > \"$CLIP_OUT/owner.pid\"");
  }
  void TearDown() override {
    const std::string pid = read_all(out.path() / "owner.pid");
    if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
  }
  void tool(const std::string& name, const std::string& body) {
    const fs::path path = bin.path() / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
  }

  TempDir bin;
  TempDir out;
  ScopedEnv path{"PATH", (bin.path().string() + ":/usr/bin:/bin").c_str()};
  ScopedEnv clip_out{"CLIP_OUT", out.path().c_str()};
};

TEST_F(ClipboardCopy, TheTextReachesTheFirstToolThatTakesItAndItsOwnerKeepsRunning) {
  const std::string text = "第一行 line\nsecond \"quoted\" $HOME\n";
  ASSERT_TRUE(copy_to_desktop_clipboard_now(text, env_of({{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}})));
  EXPECT_EQ(read_all(out.path() / "xclip"), text);
  EXPECT_EQ(read_all(out.path() / "xclip.args"), "-selection clipboard -in");
  const std::string owner = read_all(out.path() / "owner.pid");
  ASSERT_FALSE(owner.empty());
  // A kill sent as the copy ended takes a moment to land: watch a while.
  bool alive = true;
  for (int i = 0; i < 15 && alive; ++i) {
    alive = running(std::stoi(owner));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(alive) << "the process serving the selection was killed";
}

TEST_F(ClipboardCopy, AnEmptyTextIsCopiedToo) {
  ASSERT_TRUE(copy_to_desktop_clipboard_now("", env_of({{"DISPLAY", ":0"}})));
  EXPECT_TRUE(fs::exists(out.path() / "xclip"));
  EXPECT_EQ(read_all(out.path() / "xclip"), "");
}

TEST_F(ClipboardCopy, WithoutADisplayNoToolIsTried) {
  EXPECT_FALSE(desktop_clipboard_reachable(env_of({{"DISPLAY", ""}})));
  EXPECT_TRUE(desktop_clipboard_reachable(env_of({{"WAYLAND_DISPLAY", "wayland-0"}})));
  EXPECT_FALSE(copy_to_desktop_clipboard_now("x", env_of({})));
  EXPECT_FALSE(fs::exists(out.path() / "xclip"));
}

TEST_F(ClipboardCopy, NoWorkingToolIsAQuietFailure) {
  fs::remove(bin.path() / "xclip");
  EXPECT_FALSE(copy_to_desktop_clipboard_now("x", env_of({{"WAYLAND_DISPLAY", "w"}, {"DISPLAY", ":0"}})));
}

}  // namespace
}  // namespace tolvar::tui
