// Deploying: the target the workspace's files name, the command chosen for
// it, the run through fake platform tools (linked as npx, flyctl, docker into
// a directory that is the whole search path, so no real tool ever runs), the
// address and log tail read from their output, and the proof file.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "agent/proof/deploy.hpp"
#include "core/error.hpp"
#include "core/json/reader.hpp"
#include "platform/proc_util.hpp"
#include "support/eventually.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "verify/scanner_test_support.hpp"

namespace tolvar::agent::proof {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Platform = DeployTarget::Platform;
using test_support::FakeScanners;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// --- detection ------------------------------------------------------------------

struct DetectCase {
  const char* label;
  // Names ending in "/" are made as folders, the rest as files.
  std::vector<std::string> entries;
  std::string package_json;  // written when not empty
  Platform platform;
  std::optional<std::string> command;
  // Compared only in rows that expect StaticHost; the default lets the other rows leave it out.
  StaticDir dir = StaticDir::Dist;
};

TEST(DeployTarget, DetectionFollowsItsOrderAndTheExactNames) {
  // Order decides when several signs are present: vercel.json beats fly.toml, netlify.toml beats
  // Dockerfile, and a config file beats a build folder. In package.json the key counts and not its
  // value, so "next": null is enough, and JSON that cannot be read is passed over so that fly.toml
  // is still found. Config names must match exactly and be files, hence no match for "dockerfile"
  // or for a folder named vercel.json. An empty dist does not stop the search either: public with
  // its index.html wins.
  const std::vector<DetectCase> cases = {
      {"empty", {}, "", Platform::None, std::nullopt},
      {"vercel.json", {"vercel.json"}, "", Platform::Vercel, "npx vercel --prod --yes"},
      {"next config", {"next.config.mjs"}, "", Platform::Vercel, "npx vercel --prod --yes"},
      {"next in dependencies", {}, R"({"dependencies": {"next": "14"}})", Platform::Vercel, "npx vercel --prod --yes"},
      {"next in devDependencies", {}, R"({"devDependencies": {"next": null}})", Platform::Vercel,
       "npx vercel --prod --yes"},
      {"next only as a peer", {}, R"({"peerDependencies": {"next": "14"}})", Platform::None, std::nullopt},
      {"broken package.json beside fly.toml", {"fly.toml"}, R"({"dependencies": {"next")", Platform::Fly,
       "flyctl deploy"},
      {"netlify before docker", {"netlify.toml", "Dockerfile"}, "", Platform::Netlify, "npx netlify deploy --prod"},
      {"vercel before fly", {"vercel.json", "fly.toml"}, "", Platform::Vercel, "npx vercel --prod --yes"},
      {"wrangler.json", {"wrangler.json"}, "", Platform::CloudflarePages, "npx wrangler pages deploy dist"},
      {"Dockerfile", {"Dockerfile"}, "", Platform::Docker, "docker build -t app:latest ."},
      {"lower-case dockerfile is not Docker", {"dockerfile"}, "", Platform::None, std::nullopt},
      {"a folder named vercel.json", {"vercel.json/", "Dockerfile"}, "", Platform::Docker,
       "docker build -t app:latest ."},
      {"a file named dist", {"dist"}, "", Platform::None, std::nullopt},
      {"config files before build folders", {"dist/", "fly.toml"}, "", Platform::Fly, "flyctl deploy"},
      {"out folder", {"out/index.html"}, "", Platform::StaticHost, "npx surge ./out", StaticDir::Out},
      {"dist before public", {"public/index.html", "dist/index.html"}, "", Platform::StaticHost, "npx surge ./dist",
       StaticDir::Dist},
      {"build folder", {"build/index.html"}, "", Platform::StaticHost, "npx surge ./build", StaticDir::Build},
      {"a site folder before an empty one", {"dist/", "public/index.html"}, "", Platform::StaticHost,
       "npx surge ./public", StaticDir::Public},
      // A build folder without a page is no site: server code, a library.
      {"dist of compiled code", {"dist/server.js"}, "", Platform::None, std::nullopt},
      // A server project is never a static site, whatever its folders hold.
      {"express server with a built page", {"dist/index.html"}, R"({"dependencies": {"express": "4"}})",
       Platform::None, std::nullopt},
      {"routes registered in the source", {"public/index.html", "server/index.js"}, "", Platform::None,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir root;
    for (const auto& entry : c.entries) {
      // server/index.js is the one entry that needs content, because the route call inside it
      // marks a server project. The other files are empty, so their name and place alone must
      // decide.
      if (entry.ends_with('/')) fs::create_directories(root.path() / entry);
      else if (entry == "server/index.js") write_file(root.path() / entry, "app.get('/api/items', list);\n");
      else write_file(root.path() / entry, "");
    }
    if (!c.package_json.empty()) write_file(root.path() / "package.json", c.package_json);
    const DeployTarget target = detect_deploy_target(root.path());
    EXPECT_EQ(target.platform, c.platform);
    if (c.platform == Platform::StaticHost) {
      EXPECT_EQ(target.static_dir, c.dir);
    }
    EXPECT_EQ(deploy_command(target), c.command);
  }
}

// What tolvar itself wrote, or what a build produced, is no sign of where
// the user deploys.
TEST(DeployTarget, FilesTolvarGeneratedAreNoDeployTarget) {
  TempDir root;
  write_file(root.path() / "package.json", R"({"dependencies": {"express": "4"}})");
  write_file(root.path() / "server/index.js", "app.get('/api/health', ok);\n");
  // The answer is None although the project holds this Dockerfile with its "Generated by Tolvar"
  // line, a dist folder without a page, and a server package. The replacement below keeps the FROM
  // line but lacks that marker line, and the answer turns to Docker.
  write_file(root.path() / "Dockerfile", "# Generated by Tolvar — multi-stage Node build.\nFROM node:20-alpine\n");
  fs::create_directories(root.path() / "dist");
  write_file(root.path() / "dist/index.js", "module.exports = {};\n");
  EXPECT_EQ(detect_deploy_target(root.path()).platform, Platform::None);
  // The user's own Dockerfile is.
  write_file(root.path() / "Dockerfile", "FROM node:20-alpine\nCOPY . .\nCMD [\"node\", \"server/index.js\"]\n");
  EXPECT_EQ(detect_deploy_target(root.path()).platform, Platform::Docker);
}

TEST(DeployTarget, LabelsNameThePlatformButNotTheFolder) {
  EXPECT_EQ(deploy_target_display_name(Platform::Fly), "Fly.io");
  EXPECT_EQ(deploy_target_display_name(Platform::Docker), "Docker image");
  EXPECT_EQ(deploy_target_display_name(Platform::StaticHost), "static host");
}

// --- reading the output ---------------------------------------------------------------

TEST(DeployOutput, TheFirstUsableAddressWins) {
  // The text is read line by line. Within a line https beats http, so the plain address loses
  // although it stands first; an http address on an earlier line still beats https on a later one.
  // Closing marks such as a full stop, a backtick, an angle bracket with a comma, or a quote with
  // a parenthesis are cut from the end, while a query like "?b=1" stays. A scheme with nothing
  // after it is skipped and the search goes on. Unicode spaces (U+00A0, U+2003) end an address
  // just as an ordinary blank does.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", std::nullopt},
      {"Deployed to https://app.example.com\n", "https://app.example.com"},
      {"line 1\nsee http://a.example.com/x\nhttps://b.example.com\n", "http://a.example.com/x"},
      {"http://plain.example.com and https://tls.example.com\n", "https://tls.example.com"},
      {"Live at https://shop.fly.dev.\n", "https://shop.fly.dev"},
      {"`https://q.example.com`\n", "https://q.example.com"},
      {"<https://angle.example.com>,\n", "https://angle.example.com"},
      {"(\"https://x.example.com/a?b=1\")\r\n", "https://x.example.com/a?b=1"},
      {"bare https:// here\nthen https://real.example.com\n", "https://real.example.com"},
      {"https://\xC2\xA0x.example.com\n", std::nullopt},  // cut at U+00A0: nothing left past the scheme
      {"https://nbsp.example.com\xE2\x80\x83tail", "https://nbsp.example.com"},
      {"no address at all\n", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(extract_deploy_url(text), expected);
  }
}

TEST(DeployOutput, TheLogTailJoinsTrimsAndKeepsTheEnd) {
  EXPECT_EQ(deploy_log_tail("", ""), "");
  EXPECT_EQ(deploy_log_tail(" \n", "oops\n\n"), "oops") << "a blank stream adds no line feed";
  EXPECT_EQ(deploy_log_tail("built\n", "warn \n"), "built\nwarn");

  // 20,000 bytes in all, of which the last 8,192 are kept, so the digits at the end survive. The
  // marker line comes on top of the 8,192 bytes and is not counted in them.
  const std::string big = std::string(19990, 'a') + "0123456789";
  const std::string tail = deploy_log_tail(big, "");
  EXPECT_EQ(tail, "...[truncated]\n" + big.substr(big.size() - 8192));

  // A cut inside a character moves forward to the next whole one.
  const std::string wide = "\xC3\xA9" + std::string(8191, 'b');
  // The text is 8,193 bytes, so keeping 8,192 would start at the second byte of the two-byte é.
  // The cut moves on by one, which leaves 8,191 bytes instead of broken UTF-8.
  EXPECT_EQ(deploy_log_tail(wide, ""), "...[truncated]\n" + std::string(8191, 'b'));
}

// --- the run ----------------------------------------------------------------------------

// A workspace and a directory of fake tools that is the whole search path.
struct DeployBench {
  // Declaration order matters: root, tools and path are each built from a member above them, and
  // members are built in the order they are declared. They are destroyed in reverse, so the PATH
  // setting ends before the tools and the folder it refers to go away.
  TempDir temp;
  fs::path root = temp.path() / "app";
  FakeScanners tools{temp.path() / "bin"};
  ScopedEnv path{"PATH", tools.search_path().c_str()};

  DeployBench() { fs::create_directories(root); }
  void file(const std::string& name) { write_file(root / name, ""); }
};

TEST(DeployRun, NoTargetAndNoOverrideRunsNothing) {
  DeployBench bench;
  bench.tools.add("docker");
  const DeployProof proof = run_deploy(bench.root, std::nullopt);
  EXPECT_EQ(proof.platform.platform, Platform::None);
  EXPECT_FALSE(proof.status.deployed);
  EXPECT_EQ(proof.status.reason, "no deploy target detected");
  EXPECT_FALSE(proof.command);
  EXPECT_FALSE(proof.exit_code);
  EXPECT_EQ(proof.log_tail, "");
  EXPECT_FALSE(proof.timestamp.empty());
  EXPECT_EQ(bench.tools.args("docker"), "") << "nothing ran";
}

TEST(DeployRun, AnOverrideRunsWithoutATargetInTheProjectRoot) {
  DeployBench bench;
  bench.tools.add("docker", "pushed to https://registry.example.com/app\n");
  // Blanks around the command are trimmed and the quotes inside are kept. The shell then removes
  // the quotes, so docker gets two arguments, "push" and "my app", and not three.
  const DeployProof proof = run_deploy(bench.root, std::string("  docker push 'my app'  "));
  EXPECT_TRUE(proof.status.deployed) << proof.status.reason;
  EXPECT_EQ(proof.platform.platform, Platform::None);
  EXPECT_EQ(proof.command, "docker push 'my app'");
  EXPECT_EQ(proof.exit_code, 0);
  EXPECT_EQ(proof.url, "https://registry.example.com/app");
  EXPECT_TRUE(proof.duration_ms);
  EXPECT_EQ(bench.tools.args("docker"), "push\nmy app\n") << "the shell read the command as typed";
  const std::string cwd = bench.tools.cwd("docker");
  ASSERT_TRUE(cwd.ends_with('\n'));
  EXPECT_EQ(fs::canonical(cwd.substr(0, cwd.size() - 1)), fs::canonical(bench.root));
}

TEST(DeployRun, ABlankOverrideFallsBackToTheDetectedCommand) {
  DeployBench bench;
  bench.file("fly.toml");
  bench.tools.add("flyctl", "", "Visit your app at https://shop.fly.dev/\n");
  const DeployProof proof = run_deploy(bench.root, std::string(" \t "));
  EXPECT_EQ(proof.platform.platform, Platform::Fly);
  EXPECT_EQ(proof.command, "flyctl deploy");
  EXPECT_TRUE(proof.status.deployed);
  EXPECT_EQ(proof.url, "https://shop.fly.dev/") << "found on standard error when standard output has none";
  EXPECT_EQ(proof.log_tail, "Visit your app at https://shop.fly.dev/");
  EXPECT_EQ(bench.tools.args("flyctl"), "deploy\n");
}

TEST(DeployRun, AMissingToolIsNamedAndNothingRuns) {
  DeployBench bench;
  bench.file("vercel.json");
  const DeployProof proof = run_deploy(bench.root, std::nullopt);
  EXPECT_FALSE(proof.status.deployed);
  EXPECT_EQ(proof.status.reason, "npx not found on PATH");
  // The chosen command is kept in the proof although it was not started; the missing exit code and
  // duration are what tell that no process ran.
  EXPECT_EQ(proof.command, "npx vercel --prod --yes");
  EXPECT_FALSE(proof.exit_code);
  EXPECT_FALSE(proof.duration_ms);

  // Replaces the bench's PATH for the rest of the test. With the variable unset, the lookup must
  // report the tool as missing and not fail on the absent value.
  ScopedEnv no_path("PATH", nullptr);
  EXPECT_EQ(run_deploy(bench.root, std::string("flyctl deploy")).status.reason, "flyctl not found on PATH");
}

TEST(DeployRun, AFolderOrAPlainFileOnPathIsNotATool) {
  DeployBench bench;
  bench.file("Dockerfile");
  // A folder usually has its execute bits set, so testing for those alone would take it for a
  // tool. The lookup has to ask for a regular file as well, and the flyctl file shows the reverse:
  // regular but not executable.
  fs::create_directories(fs::path(bench.tools.search_path()) / "docker");
  write_file(fs::path(bench.tools.search_path()) / "flyctl", "#!/bin/sh\n");  // not executable
  EXPECT_EQ(run_deploy(bench.root, std::nullopt).status.reason, "docker not found on PATH");
  EXPECT_EQ(run_deploy(bench.root, std::string("flyctl deploy")).status.reason, "flyctl not found on PATH");
}

TEST(DeployRun, AScriptInTheProjectIsRunByItsPath) {
  DeployBench bench;
  write_file(bench.root / "ship.sh", "#!/bin/sh\necho shipped to https://ship.example.com\n");
  ::chmod((bench.root / "ship.sh").c_str(), 0755);
  // A name with a slash is looked up from the project root and not on PATH, which holds only the
  // bin folder here. The script can still run with that PATH, since it names its interpreter by
  // full path and echo is built into the shell.
  const DeployProof proof = run_deploy(bench.root, std::string("./ship.sh"));
  EXPECT_TRUE(proof.status.deployed) << proof.status.reason;
  EXPECT_EQ(proof.url, "https://ship.example.com");
  EXPECT_EQ(run_deploy(bench.root, std::string("./missing.sh")).status.reason, "./missing.sh not found on PATH");
}

TEST(DeployRun, StandardOutputsAddressWinsOverStandardErrors) {
  DeployBench bench;
  bench.file("vercel.json");
  bench.tools.add("npx", "Inspect: http://inspect.example.com/1\nProduction: https://app.vercel.app\n",
                  "Error? see https://status.example.com\n");
  const DeployProof proof = run_deploy(bench.root, std::nullopt);
  EXPECT_TRUE(proof.status.deployed);
  // The http address wins although an https one follows, because it stands on an earlier line. The
  // https address on standard error is not considered, as standard output already gave one.
  EXPECT_EQ(proof.url, "http://inspect.example.com/1");
  EXPECT_EQ(bench.tools.args("npx"), "vercel\n--prod\n--yes\n");
}

TEST(DeployRun, ANonZeroExitIsNotDeployedButKeepsItsAddress) {
  DeployBench bench;
  bench.file("netlify.toml");
  bench.tools.add("npx", "Draft at https://draft.netlify.app\n", "Error: not logged in\n", 1);
  const DeployProof proof = run_deploy(bench.root, std::nullopt);
  EXPECT_FALSE(proof.status.deployed);
  EXPECT_EQ(proof.status.reason, "deploy command exited 1");
  EXPECT_EQ(proof.exit_code, 1);
  EXPECT_EQ(proof.url, "https://draft.netlify.app");
  EXPECT_EQ(proof.log_tail, "Draft at https://draft.netlify.app\nError: not logged in");
}

TEST(DeployRun, ALongOutputKeepsOnlyItsTail) {
  DeployBench bench;
  bench.file("Dockerfile");
  std::string out;
  for (int i = 0; i < 3000; ++i) out += "step " + std::to_string(i) + "\n";  // well over 20,000 bytes
  ASSERT_GT(out.size(), 20000U);
  bench.tools.add("docker", out);
  const DeployProof proof = run_deploy(bench.root, std::nullopt);
  EXPECT_TRUE(proof.status.deployed);
  // The final line feed is trimmed before the cut, so the 8,192 bytes are counted back from "step
  // 2999". Of 28,890 bytes printed, 28,889 remain to be cut.
  const std::string trimmed = out.substr(0, out.size() - 1);
  EXPECT_EQ(proof.log_tail, "...[truncated]\n" + trimmed.substr(trimmed.size() - 8192));
  EXPECT_TRUE(proof.log_tail.ends_with("step 2999"));
}

TEST(DeployRun, AHangingToolIsStoppedAtTheLimitWithItsWholeGroup) {
  DeployBench bench;
  bench.file("fly.toml");
  bench.tools.add("flyctl", "Deploying https://half.fly.dev\n");
  bench.tools.hang("flyctl");
  DeployRunOptions options;
  options.time_limit = 1s;
  const auto started = std::chrono::steady_clock::now();
  const DeployProof proof = run_deploy(bench.root, std::nullopt, options);
  EXPECT_LT(std::chrono::steady_clock::now() - started, test_support::kEventWait);
  EXPECT_FALSE(proof.status.deployed);
  EXPECT_EQ(proof.status.reason, "timed out after 1s");
  EXPECT_EQ(proof.exit_code, -1);
  // This is the limit itself and not a measured time, which is why an exact value can be expected;
  // the -1 above stands for an exit code that no process gave.
  EXPECT_EQ(proof.duration_ms, 1000U);
  EXPECT_FALSE(proof.url) << "a stopped deploy names no address";
  EXPECT_EQ(proof.log_tail, "Deploying https://half.fly.dev");
  // The shell starts the tool, so killing the shell alone would leave this process running. The
  // record must be non-empty before std::stoi, which throws on empty text.
  const std::string pid = bench.tools.recorded("flyctl", "pid");
  ASSERT_FALSE(pid.empty());
  EXPECT_TRUE(platform::testing::becomes_dead(std::stoi(pid))) << "the sleeping grandchild outlived the deploy";
}

TEST(DeployRun, AShellThatCannotStartIsAFailedRun) {
  DeployBench bench;
  bench.tools.add("docker");
  // docker is found on PATH, so the tool check passes and the failure comes later, when the shell
  // should start in a folder that does not exist. The exit code is -1 as after a timeout, but no
  // duration is set.
  const DeployProof proof = run_deploy(bench.root / "gone", std::string("docker push"));
  EXPECT_FALSE(proof.status.deployed);
  EXPECT_TRUE(proof.status.reason.starts_with("could not run deploy command: ")) << proof.status.reason;
  EXPECT_EQ(proof.exit_code, -1);
  EXPECT_FALSE(proof.duration_ms);
}

// --- the proof file -----------------------------------------------------------------------

TEST(DeployProofFile, IsWrittenWholeAndReadsBack) {
  TempDir temp;
  // url and duration_ms stay unset: the file must show them as null, not drop the keys.
  DeployProof proof;
  proof.timestamp = "2026-01-01T00:00:00Z";
  proof.platform = DeployTarget{Platform::StaticHost, StaticDir::Out};
  proof.status = DeployStatus{false, "deploy command exited 2"};
  proof.command = "npx surge ./out";
  proof.exit_code = 2;
  proof.log_tail = "line \"one\"\nzwei";

  const fs::path path = write_deploy_proof(temp.path(), proof);
  EXPECT_EQ(path, temp.path() / ".tolvar" / "audit" / "deploy-proof.json");
  EXPECT_EQ(test_support::read_file(path), R"({
  "timestamp": "2026-01-01T00:00:00Z",
  "platform": {
    "statichost": "Out"
  },
  "status": {
    "kind": "not_deployed",
    "reason": "deploy command exited 2"
  },
  "command": "npx surge ./out",
  "exit_code": 2,
  "url": null,
  "duration_ms": null,
  "log_tail": "line \"one\"\nzwei"
})");
  const auto back = json::read_document<DeployProof>(test_support::read_file(path));
  EXPECT_EQ(back.platform.platform, Platform::StaticHost);
  EXPECT_EQ(back.platform.static_dir, StaticDir::Out);
  EXPECT_EQ(back.status.reason, "deploy command exited 2");
  EXPECT_EQ(back.exit_code, 2);
  EXPECT_FALSE(back.url);

  // A second write replaces the first whole.
  proof.platform = DeployTarget{Platform::Fly, StaticDir::Dist};
  proof.status = DeployStatus{true, ""};
  // The audit folder exists by now, so the write must accept that. Reading back a whole document
  // would fail if remains of the first file were left behind the new text.
  write_deploy_proof(temp.path(), proof);
  const auto again = json::read_document<DeployProof>(test_support::read_file(path));
  EXPECT_EQ(again.platform.platform, Platform::Fly);
  EXPECT_TRUE(again.status.deployed);
}

TEST(DeployProofFile, AnUnwritableFolderIsAnError) {
  TempDir temp;
  // A plain file named .tolvar makes it impossible to create the audit folder, whatever rights the
  // test runs with. The failure must arrive as Error; another exception type fails the test.
  write_file(temp.path() / ".tolvar", "a file where the folder should be");
  EXPECT_THROW(write_deploy_proof(temp.path(), DeployProof{}), Error);
}

}  // namespace
}  // namespace tolvar::agent::proof
