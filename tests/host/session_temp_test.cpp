// A tree's own temporary folder outlives no tolvar: one a killed tolvar
// left (its lock held by nobody) goes when the next tolvar makes its first
// there, while a live tolvar's folder, one still being made and a link are
// left alone.

#include "host/session_temp.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::host {
namespace {

namespace fs = std::filesystem;

fs::path lock_of(const fs::path& folder) { return folder.string() + ".lock"; }

TEST(SessionTemp, WhatAKilledTolvarLeftGoesWithTheNextOnesFirstFolderAndALiveOnesStays) {
  test_support::TempDir dir;
  const fs::path top = fs::canonical(dir.path());
  const fs::path host_tmp = top / "host-tmp";
  fs::create_directories(host_tmp);
  test_support::ScopedEnv tmpdir("TMPDIR", host_tmp.string());
  const fs::path record = top / "left";

  // A tolvar killed while its tool ran: the folder, a file of the tool's in
  // it, and its lock stay behind (no destructor runs).
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::shared_ptr<SessionTemp> temp = SessionTemp::make(TempOwner::ProjectTool);
    if (!temp) ::_exit(3);
    test_support::write_file(temp->path() / "tool-file", "x");
    test_support::write_file(record, temp->path().string());
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  const fs::path left = test_support::read_file(record);
  ASSERT_TRUE(fs::exists(left / "tool-file"));
  ASSERT_TRUE(fs::exists(lock_of(left)));

  // Another tolvar's folder still being made (no lock yet), and a link
  // named like a lock: neither is taken for a leftover.
  fs::create_directory(host_tmp / "tolvar-tool-making");
  fs::create_directory(host_tmp / "tolvar-base-linked");
  fs::create_symlink(top / "left", host_tmp / "tolvar-base-linked.lock");

  // This process's first folder there takes up what the killed one left.
  std::shared_ptr<SessionTemp> live = SessionTemp::make(TempOwner::Base);
  ASSERT_TRUE(live);
  EXPECT_TRUE(live->path().filename().string().starts_with("tolvar-base-")) << live->path();
  EXPECT_EQ(fs::status(live->path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(left)) << "what the killed tolvar left is still there";
  EXPECT_FALSE(fs::exists(lock_of(left)));
  EXPECT_TRUE(fs::is_directory(host_tmp / "tolvar-tool-making"));
  EXPECT_TRUE(fs::is_directory(host_tmp / "tolvar-base-linked"));
  EXPECT_TRUE(fs::exists(record)) << "a link was followed";

  // A sweep while it is held leaves it.
  remove_ended_session_temps(host_tmp);
  EXPECT_TRUE(fs::is_directory(live->path())) << "a live tolvar's folder was taken";
  EXPECT_TRUE(fs::exists(lock_of(live->path())));

  // It goes with its holder, its lock after it.
  const fs::path own = live->path();
  test_support::write_file(own / "helper", "x");
  live.reset();
  EXPECT_FALSE(fs::exists(own));
  EXPECT_FALSE(fs::exists(lock_of(own)));
}

}  // namespace
}  // namespace tolvar::host
