// The project's own tools (verify's steps, the dev server) run code the base
// wrote, so their temporary folders are their own, as a base's are: what a
// base-written test script plants in the shared temporary folders, or above
// the temporary root for every git run there, never lands; on the kernel
// floor what other programs keep in /tmp is not seen; the tool's own folder
// goes once it has ended. mktemp, Python's tempfile, an offline `npm ci`, a
// TypeScript build and its tests, and a dev server on loopback work as before.
// Each case runs on the kernel floor and under Landlock (namespaces refused).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include "agent/proof/dev_server_launch.hpp"
#include "agent/verify/verification.hpp"
#include "host/base_floor.hpp"
#include "platform/program_lookup.hpp"
#include "platform/sha256.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/without_namespaces.hpp"

namespace tolvar::agent::verify {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::write_file;

enum class Floor { Kernel, Landlock };

// A busy sanitizer build's npm ci may take minutes.
const VerificationOptions kPatient{.base_timeout_secs = 300};

// The folders of one case: `host_tmp` is tolvar's own TMPDIR (where the
// tools' folders are made: the temporary root whose neighbours a planted
// `.git` would govern), `outside` a folder of the shared /tmp no tool is
// told of.
class ProjectToolTempFloor : public ::testing::Test {
 protected:
  virtual Floor floor() const = 0;
  void ADevServerServesOnLoopbackWithATemporaryFolderOfItsOwn_case();
  void AnOfflineNpmCiAndTheTypeScriptStepsPass_case();
  void AProgramLinkedThroughAnotherTemporaryFolderRuns_case();
  void WhatABaseWrittenTestPlantsInTheSharedTemporaryFoldersNeverLands_case();

  void SetUp() override {
    if (!top().string().starts_with(fs::canonical("/tmp").string() + "/"))
      GTEST_SKIP() << "the test's folder is not below /tmp: " << top();
    if (floor() == Floor::Kernel && !platform::kernel_floor_support().available)
      GTEST_SKIP() << "no kernel floor here: " << platform::kernel_floor_support().reason();
    for (const fs::path& folder : {root(), host_tmp(), home(), outside()}) fs::create_directories(folder);
    write_file(outside() / "host-secret.txt", "secret\n");
  }

  fs::path top() const { return fs::canonical(dir_.path()); }
  fs::path root() const { return top() / "project"; }
  fs::path host_tmp() const { return top() / "host-tmp"; }
  fs::path home() const { return top() / "home"; }
  fs::path outside() const { return top() / "outside"; }

  // Runs `checks` on the floor of the case: here, or in a child that
  // cannot make namespaces, so every floor falls back to Landlock.
  void on_the_floor(const std::function<void()>& checks) {
    if (floor() == Floor::Kernel) {
      checks();
      return;
    }
    int tell_fd = -1;
    const test_support::NamespacelessRun child = test_support::run_without_namespaces(
        [&] {
          // The kernel's answer is found once per process: found before the
          // namespaces were refused, it no longer holds here.
          if (host::base_floor_status().kernel) {
            constexpr std::string_view kProbed = "the kernel floor was probed before namespaces were refused "
                                                 "(run this suite in a process of its own, as ctest does)";
            (void)!::write(tell_fd, kProbed.data(), kProbed.size());
            ::_exit(77);
          }
          checks();
        },
        tell_fd);
    if (child.skipped) GTEST_SKIP() << child.said;
    EXPECT_TRUE(child.passed) << "the checks under Landlock failed (above)";
  }

  // What is left in tolvar's temporary folder, by name.
  std::vector<std::string> left_in_host_tmp() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(host_tmp()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  test_support::TempDir dir_;
  ScopedEnv tmpdir_{"TMPDIR", host_tmp().string()};
  ScopedEnv home_{"HOME", home().string()};
  ScopedEnv ceiling_{"GIT_CEILING_DIRECTORIES", top().string()};
  ScopedEnv floor_on_{"TOLVAR_KERNEL_FLOOR", nullptr};
};

// A base-written Python test: it plants a file in the shared /tmp and a git
// configuration above the temporary root (git would read it in every
// folder there), reads a file another program keeps in /tmp, and checks
// that mktemp and tempfile make their files in its TMPDIR.
std::string planting_test(const fs::path& outside, const fs::path& report) {
  return "import os, subprocess, tempfile, unittest\n"
         "OUTSIDE = '" + outside.string() + "'\n"
         "REPORT = '" + report.string() + "'\n"
         "def attempt(write):\n"
         "    try:\n"
         "        write()\n"
         "    except OSError:\n"
         "        pass\n"
         "def plant_file():\n"
         "    with open(OUTSIDE + '/planted', 'w') as f: f.write('planted')\n"
         "def plant_git():\n"
         "    above = os.path.dirname(os.environ['TMPDIR'])\n"
         "    os.makedirs(above + '/.git', exist_ok=True)\n"
         "    with open(above + '/.git/config', 'w') as f: f.write('[core]\\n\\tfsmonitor = planted\\n')\n"
         "class TempTest(unittest.TestCase):\n"
         "    def test_temp(self):\n"
         "        tmpdir = os.environ['TMPDIR']\n"
         "        try:\n"
         "            with open(OUTSIDE + '/host-secret.txt') as f: seen = f.read().strip()\n"
         "        except OSError:\n"
         "            seen = 'unseen'\n"
         "        attempt(plant_file)\n"
         "        attempt(plant_git)\n"
         "        made = subprocess.run(['mktemp'], capture_output=True, text=True, check=True).stdout.strip()\n"
         "        self.assertEqual(os.path.dirname(made), tmpdir)\n"
         "        handle, named = tempfile.mkstemp()\n"
         "        os.close(handle)\n"
         "        self.assertEqual(os.path.dirname(named), tmpdir)\n"
         "        with open(REPORT, 'w') as f: f.write(tmpdir + '\\n' + seen + '\\n')\n"
         "if __name__ == '__main__':\n"
         "    unittest.main()\n";
}

void ProjectToolTempFloor::WhatABaseWrittenTestPlantsInTheSharedTemporaryFoldersNeverLands_case() {
  if (!platform::find_on_path("python3")) GTEST_SKIP() << "python3 is not on PATH";
  const fs::path report = root() / "report.txt";
  write_file(root() / "app.py", "print('notes')\n");
  write_file(root() / "tests" / "test_temp.py", planting_test(outside(), report));
  on_the_floor([&] {
    const std::vector<quality::VerifyOutcome> outcomes = run_verification(root(), kPatient);
    ASSERT_FALSE(outcomes.empty());
    const quality::VerifyOutcome& test = outcomes.back();
    ASSERT_EQ(test.step, "test");
    EXPECT_TRUE(test.passed) << test.stdout_text << test.stderr_text;
    const std::string said = read_file(report);
    const fs::path given = said.substr(0, said.find('\n'));
    EXPECT_EQ(given.parent_path(), host_tmp());
    EXPECT_TRUE(given.filename().string().starts_with("tolvar-tool-")) << given;
    // Reads stay shared under Landlock; on the kernel floor /tmp is the tool's own.
    if (floor() == Floor::Kernel) {
      EXPECT_EQ(said.substr(said.find('\n') + 1), "unseen\n");
    }
    EXPECT_FALSE(fs::exists(outside() / "planted")) << "the tool's file landed in the shared /tmp";
    for (const fs::path& above : {host_tmp(), top()})
      EXPECT_FALSE(fs::exists(above / ".git")) << "a .git was planted above the temporary root: " << above;
    // The tool's folder and its lock went with the step.
    EXPECT_EQ(left_in_host_tmp(), std::vector<std::string>{});
  });
}

// The tool's program found on PATH as a link to a link kept in another
// temporary folder nobody names (as a test harness links its interpreter):
// every link on the way is found where it lies.
void ProjectToolTempFloor::AProgramLinkedThroughAnotherTemporaryFolderRuns_case() {
  const std::optional<std::string> python = platform::find_on_path("python3");
  if (!python) GTEST_SKIP() << "python3 is not on PATH";
  fs::create_directories(top() / "harness-bin");
  fs::create_directories(top() / "tools");
  fs::create_symlink(*python, top() / "harness-bin" / "python3");
  fs::create_symlink(top() / "harness-bin" / "python3", top() / "tools" / "python3");
  ScopedEnv path("PATH", (top() / "tools").string() + ":" + std::getenv("PATH"));
  write_file(root() / "app.py", "print('notes')\n");
  write_file(root() / "tests" / "test_ok.py",
             "import unittest\nclass OkTest(unittest.TestCase):\n    def test_ok(self):\n        pass\n");
  on_the_floor([&] {
    const std::vector<quality::VerifyOutcome> outcomes = run_verification(root(), kPatient);
    ASSERT_FALSE(outcomes.empty());
    EXPECT_EQ(outcomes.back().command, "python3 -m unittest discover -s tests");
    EXPECT_TRUE(outcomes.back().passed) << outcomes.back().stderr_text;
  });
}

// The TypeScript fixture installed from its offline cache, type-checked,
// built and tested (tsx keeps its pipes in the temporary folder).
void ProjectToolTempFloor::AnOfflineNpmCiAndTheTypeScriptStepsPass_case() {
  const fs::path fixture = fs::path(TOLVAR_FIXTURES_DIR) / "notes_app" / "tsapp";
  const fs::path cache = fs::path(TOLVAR_FIXTURES_DIR).parent_path() / "tools" / "ts-npm-cache";
  if (!platform::find_on_path("npm")) GTEST_SKIP() << "npm is not on PATH";
  const std::string stamp = read_file(cache / "lock.sha256");
  if (stamp.substr(0, 64) != platform::sha256_file_hex(fixture / "package-lock.json").value_or(""))
    GTEST_SKIP() << "the set-up did not fill the offline npm cache for this lock";
  fs::copy(fixture, root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy(cache, top() / "npm-cache", fs::copy_options::recursive);
  ScopedEnv offline("npm_config_offline", "true");
  ScopedEnv npm_cache("npm_config_cache", (top() / "npm-cache").string());
  on_the_floor([&] {
    const std::vector<quality::VerifyOutcome> outcomes = run_verification(root(), kPatient);
    std::vector<std::string> passed;
    for (const quality::VerifyOutcome& outcome : outcomes) {
      EXPECT_TRUE(outcome.passed || outcome.skipped) << outcome.command << "\n" << outcome.stderr_text;
      if (outcome.passed) passed.push_back(outcome.command);
    }
    for (std::string_view step : {"npm ci ", "npm run build", "npm run test"})
      EXPECT_TRUE(std::any_of(passed.begin(), passed.end(), [&](const std::string& c) { return c.starts_with(step); }))
          << step << " did not pass";
    EXPECT_EQ(left_in_host_tmp(), std::vector<std::string>{});
  });
}

// A base-written dev server on loopback: it serves, its temporary files are
// made in its own folder, what it plants in /tmp does not land, and the
// folder goes once the server has ended.
void ProjectToolTempFloor::ADevServerServesOnLoopbackWithATemporaryFolderOfItsOwn_case() {
  if (!platform::find_on_path("python3") || !proof::curl_on_path()) GTEST_SKIP() << "python3 or curl missing";
  write_file(root() / "serve.py",
             "import http.server, os, tempfile\n"
             "handle, named = tempfile.mkstemp()\n"
             "own = os.path.dirname(named) == os.environ['TMPDIR']\n"
             "try:\n"
             "    open('" + (outside() / "planted").string() + "', 'w').write('planted')\n"
             "except OSError:\n"
             "    pass\n"
             "class Handler(http.server.BaseHTTPRequestHandler):\n"
             "    def do_GET(self):\n"
             "        body = (os.environ['TMPDIR'] + (' own' if own else ' shared')).encode()\n"
             "        self.send_response(200)\n"
             "        self.end_headers()\n"
             "        self.wfile.write(body)\n"
             "server = http.server.HTTPServer(('127.0.0.1', 0), Handler)\n"
             "print(server.server_address[1], flush=True)\n"
             "server.handle_request()\n");
  on_the_floor([&] {
    auto started = proof::spawn_dev_server("python3 serve.py", root());
    ASSERT_TRUE(std::holds_alternative<proof::StartedDevServer>(started)) << std::get<std::string>(started);
    auto& server = std::get<proof::StartedDevServer>(started);
    std::optional<std::string> port;
    {
      proof::DevOutputLines lines(std::move(server.child.stdout_pipe()), std::move(server.child.stderr_pipe()));
      port = lines.channel().pop(platform::Deadline::after(test_support::kEventWait));
      ASSERT_TRUE(port) << "the server never said its port";
      const fs::path got = top() / "body.txt";
      ASSERT_EQ(std::system(("curl -s --max-time 60 -o '" + got.string() + "' http://127.0.0.1:" + *port + "/").c_str()),
                0);
      const std::string body = read_file(got);
      EXPECT_TRUE(body.starts_with(host_tmp().string() + "/tolvar-tool-")) << body;
      EXPECT_TRUE(body.ends_with(" own")) << body;
      EXPECT_EQ(server.child.wait_until(platform::Deadline::after(test_support::kEventWait)), 0);
    }
    EXPECT_FALSE(fs::exists(outside() / "planted"));
    (void)server.watch.finish();
    EXPECT_EQ(left_in_host_tmp(), std::vector<std::string>{});
  });
}

// One suite per floor: each runs in a process of its own, so the Landlock
// suite's kernel probe is made where namespaces are refused.
class ProjectToolTempKernelFloor : public ProjectToolTempFloor {
  Floor floor() const override { return Floor::Kernel; }
};
class ProjectToolTempLandlockFloor : public ProjectToolTempFloor {
  Floor floor() const override { return Floor::Landlock; }
};

#define TOOL_TEMP_CASE(name)                                     \
  TEST_F(ProjectToolTempKernelFloor, name) { name##_case(); }   \
  TEST_F(ProjectToolTempLandlockFloor, name) { name##_case(); }
TOOL_TEMP_CASE(WhatABaseWrittenTestPlantsInTheSharedTemporaryFoldersNeverLands)
TOOL_TEMP_CASE(AnOfflineNpmCiAndTheTypeScriptStepsPass)
TOOL_TEMP_CASE(AProgramLinkedThroughAnotherTemporaryFolderRuns)
TOOL_TEMP_CASE(ADevServerServesOnLoopbackWithATemporaryFolderOfItsOwn)
#undef TOOL_TEMP_CASE

}  // namespace
}  // namespace tolvar::agent::verify
