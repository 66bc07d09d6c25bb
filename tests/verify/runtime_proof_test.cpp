/*
 * Checks how a dev server is chosen, moved to another port, waited for and probed, and whose
 * server may count as proof. The first tests drive wait_for_boot with a channel of output lines
 * and a probe callback, and look at whether it ends as Booted, Reused or NotBound. Later ones let
 * run_runtime_proof start real servers, which take their port, mode and pid file from environment
 * variables. Those variables must be set before the server starts, and the pid file then tells
 * whether one was started and whether it has ended.
 */
#include "agent/proof/runtime_proof.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "agent/proof/dev_server_launch.hpp"
#include "platform/fd.hpp"
#include "platform/program_lookup.hpp"
#include "agent/proof/dev_signal.hpp"
#include "agent/proof/port_owner.hpp"
#include "process_probe.hpp"
#include "support/scoped_env.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::proof {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::process_alive;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// ---- the readiness wait, with scripted lines and a scripted probe ----------------

// A probe that answers for the URLs in `answering` once `after` has passed
// since it was made, and records every URL it was asked about.
struct ScriptedProbe {
  explicit ScriptedProbe(std::vector<std::string> urls = {}, std::chrono::milliseconds delay = 0ms)
      : answering(std::move(urls)), after(delay) {}
  std::vector<std::string> answering;
  std::chrono::milliseconds after;
  // The delay counts from the construction of this object and not from the first question, so a
  // test builds the probe just before it starts the wait.
  std::chrono::steady_clock::time_point made = std::chrono::steady_clock::now();
  std::vector<std::string> asked;

  // The returned callback holds a pointer to this object, so the object must stay in place for as
  // long as the wait uses the callback. In return the test can read `asked` afterwards.
  UrlProbe probe() {
    return [this](const std::string& url, std::uint64_t) {
      asked.push_back(url);
      const bool listed = std::find(answering.begin(), answering.end(), url) != answering.end();
      return listed && std::chrono::steady_clock::now() - made >= after;
    };
  }
};

// Twenty seconds is a ceiling for slow machines, while the short tick lets a retry come quickly.
// The first look keeps its default, and tests that need other timing change their own copy.
BootLimits quick_limits() { return BootLimits{.ready_timeout = 20s, .tick = 20ms, .probe_secs = 3}; }

constexpr const char* kBase = "http://localhost:5173";

TEST(WaitForBoot, ASilentServerIsFoundByTheTicks) {
  platform::Channel<std::string> lines;
  ScriptedProbe probe({kBase}, 100ms);
  const BootOutcome outcome = wait_for_boot(kBase, lines, quick_limits(), probe.probe());
  ASSERT_TRUE(std::holds_alternative<Booted>(outcome));
  EXPECT_EQ(std::get<Booted>(outcome).url, kBase);
  EXPECT_GE(std::get<Booted>(outcome).ms, 100u);
  EXPECT_GE(probe.asked.size(), 2u);  // the first tick is due at once and failed
}

TEST(WaitForBoot, ASilentServerIsLookedAtSoonAfterItsStart) {
  platform::Channel<std::string> lines;
  ScriptedProbe probe({kBase}, 60ms);
  BootLimits limits = quick_limits();
  limits.tick = 10s;  // the longest wait between two looks, not the first
  const BootOutcome outcome = wait_for_boot(kBase, lines, limits, probe.probe());
  ASSERT_TRUE(std::holds_alternative<Booted>(outcome));
  EXPECT_LT(std::get<Booted>(outcome).ms, 10000u);
  // Three looks in well under one ten-second tick mean that the early looks follow each other at
  // shorter gaps than the tick.
  EXPECT_GE(probe.asked.size(), 3u);
}

TEST(WaitForBoot, FollowsAnnouncedPortsFromTheDetectedAddress) {
  platform::Channel<std::string> lines;
  lines.push("Port 5173 is in use, trying another one...");
  // This line names both the taken port and its replacement. The wait must go on with 5174,
  // although 5173 comes first in the text.
  lines.push("Port 5173 is in use by process 9, using available port 5174 instead.");
  lines.push("compiling...");
  lines.push("VITE ready in 300 ms");  // no port: the announced one counts
  ScriptedProbe probe({"http://localhost:5174"});
  BootLimits limits = quick_limits();
  limits.tick = 10s;  // only the lines can move the wait on
  const BootOutcome outcome = wait_for_boot(kBase, lines, limits, probe.probe());
  ASSERT_TRUE(std::holds_alternative<Booted>(outcome));
  EXPECT_EQ(std::get<Booted>(outcome).url, "http://localhost:5174");
}

TEST(WaitForBoot, AConflictNamingAnAnsweringAddressReusesIt) {
  platform::Channel<std::string> lines;
  lines.push("Error: already running at http://localhost:4000/ (EADDRINUSE)");
  ScriptedProbe probe({"http://localhost:4000"});
  BootLimits limits = quick_limits();
  limits.tick = 10s;
  // No reuse policy is passed, so an answer at the address named in the conflict is enough. The
  // result is Reused and not Booted because that server was there before.
  const BootOutcome outcome = wait_for_boot(kBase, lines, limits, probe.probe());
  ASSERT_TRUE(std::holds_alternative<Reused>(outcome));
  EXPECT_EQ(std::get<Reused>(outcome).url, "http://localhost:4000");
}

TEST(WaitForBoot, AReadyLineThatDoesNotAnswerDoesNotEndTheWait) {
  platform::Channel<std::string> lines;
  // The address comes with a trailing slash and the server answers 150 ms after the probe is
  // built. The first probe of it fails, so the wait has to remember this address and ask it again
  // on later ticks instead of going back to the detected one.
  lines.push("  Local:   http://localhost:5175/");
  ScriptedProbe probe({"http://localhost:5175"}, 150ms);
  const BootOutcome outcome = wait_for_boot(kBase, lines, quick_limits(), probe.probe());
  ASSERT_TRUE(std::holds_alternative<Booted>(outcome));
  EXPECT_EQ(std::get<Booted>(outcome).url, "http://localhost:5175");
}

TEST(WaitForBoot, ClosedOutputWithNoAnswerEndsAtOnceAndADeadlineEndsTheRest) {
  {
    platform::Channel<std::string> lines;
    lines.push("bye");
    // A closed channel means that the output has ended and no further line can name an address.
    lines.close();
    ScriptedProbe probe;
    const auto before = std::chrono::steady_clock::now();
    BootLimits limits = quick_limits();
    // With ticks ten seconds apart, an end within five seconds must come from the closed channel
    // and not from a later tick or the time-out.
    limits.tick = 10s;
    EXPECT_TRUE(std::holds_alternative<NotBound>(wait_for_boot(kBase, lines, limits, probe.probe())));
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
  }
  {
    platform::Channel<std::string> lines;  // stays open and silent
    ScriptedProbe probe;
    BootLimits limits = quick_limits();
    limits.ready_timeout = 200ms;
    EXPECT_TRUE(std::holds_alternative<NotBound>(wait_for_boot(kBase, lines, limits, probe.probe())));
    // An open, silent channel leaves the deadline to end the wait, and the probe must have been
    // asked again before that.
    EXPECT_GE(probe.asked.size(), 2u);
  }
}

// A port bound on the loopback host, listening once `listen()` is called.
struct LoopbackListener {
  // Close-on-exec keeps the socket out of programs started by other tests, which could otherwise
  // hold the port open after this object is gone.
  platform::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::uint16_t port = 0;
  LoopbackListener() {
    // The address is zeroed, so the port is 0 and the kernel picks an unused one. The getsockname
    // call below reads back which one it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t size = sizeof addr;
    EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &size), 0);
    port = ntohs(addr.sin_port);
  }
  // The leading :: picks the system call, since the plain name would find this method. Until it
  // runs, the port is taken but connections to it are refused.
  void listen() { EXPECT_EQ(::listen(fd.get(), 4), 0); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

TEST(LoopbackUrlListens, SeesAListeningSocketOnLoopbackAddressesOnly) {
  LoopbackListener socket;
  const std::string port = std::to_string(socket.port);
  // Binding alone must not count, because a server in that state cannot answer a request yet.
  EXPECT_FALSE(loopback_url_listens(socket.url())) << "bound, not listening";
  socket.listen();
  EXPECT_TRUE(loopback_url_listens(socket.url()));
  EXPECT_TRUE(loopback_url_listens("http://localhost:" + port + "/api"));
  EXPECT_FALSE(loopback_url_listens("http://example.com:" + port));
  // This host starts with "localhost" but is a different name, so the host has to be compared as a
  // whole and not by its beginning.
  EXPECT_FALSE(loopback_url_listens("http://localhost.example.com:" + port));
}

// Past its first look, a silent server whose next tick is minutes away is
// probed as soon as its port listens: the probe that made the port listen
// is the first, the one that finds it the second.
TEST(WaitForBoot, AServerIsProbedAsSoonAsItsPortListens) {
  LoopbackListener socket;
  platform::Channel<std::string> lines;  // stays open and silent
  BootLimits limits = quick_limits();
  // Both timers lie far beyond the deadline, so a second probe within the wait can come only from
  // noticing that the port listens.
  limits.first_look = limits.tick = 10min;
  limits.ready_timeout = test_support::kEventWait;
  std::vector<bool> listened_at_probe;
  const UrlProbe probe = [&](const std::string& url, std::uint64_t) {
    EXPECT_EQ(url, socket.url());
    // The state is noted before the socket starts to listen, so the first probe records false and
    // fails. The next one finds the port listening, records true and succeeds, which gives the
    // expected pair.
    listened_at_probe.push_back(loopback_url_listens(url));
    if (listened_at_probe.size() == 1) socket.listen();  // the server binds after the first look
    return listened_at_probe.back();
  };
  const BootOutcome outcome = wait_for_boot(socket.url(), lines, limits, probe);
  ASSERT_TRUE(std::holds_alternative<Booted>(outcome)) << "the listening port was not probed before the deadline";
  EXPECT_EQ(listened_at_probe, (std::vector<bool>{false, true}));
}

// A port that listens and never answers is probed once for listening, then
// only on the ticks: no probe after probe while it listens.
TEST(WaitForBoot, AListeningPortThatDoesNotAnswerIsProbedOnceForIt) {
  LoopbackListener socket;
  socket.listen();
  platform::Channel<std::string> lines;
  BootLimits limits = quick_limits();
  limits.first_look = limits.tick = 10min;
  // Long enough for repeated probes to show up in the count if the listening port set them off
  // again and again, while the timers ten minutes away add none.
  limits.ready_timeout = 300ms;
  std::size_t probes = 0;
  const UrlProbe probe = [&](const std::string&, std::uint64_t) {
    ++probes;
    return false;
  };
  EXPECT_TRUE(std::holds_alternative<NotBound>(wait_for_boot(socket.url(), lines, limits, probe)));
  EXPECT_EQ(probes, 2u);  // the first look, then the one for the listening port
}

// ---- the whole proof against real servers ------------------------------------------

std::uint16_t free_port() {
  // Binding to port 0 makes the kernel choose an unused port. The socket closes on return, so the
  // caller gets a number and not a reservation. hold_port is there for tests that need the port to
  // stay taken.
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &size);
  return ntohs(addr.sin_port);
}

// Binds the port without listening: nothing answers there, and nobody else
// can bind it.
platform::UniqueFd hold_port(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The port stays taken for as long as the caller keeps this descriptor, so the result has to be
  // stored in a variable that outlives the server's start.
  return fd;
}

// True when something listens on the port. A port that is bound but not listening, as hold_port
// leaves it, refuses the connection and gives false. The connection is closed again on return.
bool port_accepts(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// A process that was told to end can stay visible for a moment, so the check is repeated instead
// of made once.
bool eventually_gone(pid_t pid) {
  return test_support::eventually([&] { return !process_alive(pid); });
}

// The node fixture copied into a fresh project with its own HOME, npm cache
// and contract; the dev server's port and mode come from the environment.
class NodeProject {
 public:
  NodeProject()
      : home_("HOME", (dir_.path() / "home").string()),
        cache_("npm_config_cache", (dir_.path() / "npm-cache").string()),
        offline_("npm_config_offline", "true"),
        update_("npm_config_update_notifier", "false") {
    fs::create_directories(dir_.path() / "home");
    fs::create_directories(root());
    for (const char* name : {"package.json", "server.js"})
      fs::copy_file(fs::path(TOLVAR_FIXTURES_DIR) / "proof/node_app" / name, root() / name);
    // The default contract declares two paths that the fixture server answers. Tests that need
    // failing routes replace it through declare().
    write_file(root() / ".tolvar/contracts/openapi.json", R"({"paths": {"/users/{id}": {}, "/": {}}})");
  }
  void declare(std::string_view contract) const { write_file(root() / ".tolvar/contracts/openapi.json", contract); }
  fs::path root() const { return dir_.path() / "app"; }
  fs::path pid_file() const { return dir_.path() / "server.pid"; }
  std::optional<pid_t> server_pid() const {
    const std::string text = read_file(pid_file());
    // No text means that no server has written its pid, which tests use as the sign that nothing
    // was started.
    if (text.empty()) return std::nullopt;
    return static_cast<pid_t>(std::stol(text));
  }
  RuntimeProofOptions options(std::uint16_t port) const {
    RuntimeProofOptions options;
    // Replaces detection with a fixed answer, so a test decides which address the proof looks at
    // first. The port is captured by value because the callback outlives this call.
    options.detect = [port](const fs::path&) {
      return adopt::DevServer{"npm run dev", "Node dev server", "http://localhost:" + std::to_string(port)};
    };
    return options;
  }

 private:
  // The folder is declared before the environment guards because their initial values are built
  // from its path. Members are destroyed in reverse order, so the guards go before the folder
  // does.
  TempDir dir_;
  ScopedEnv home_, cache_, offline_, update_;
};

// The tests against real servers skip when a tool is absent, so a machine without node does not
// report them as failures.
bool have_node_tools() {
  return platform::find_on_path("npm") && platform::find_on_path("node") && curl_on_path();
}

TEST(RuntimeProof, BootsTheNodeServerProbesItsRoutesAndEndsTheWholeTree) {
  if (!have_node_tools()) GTEST_SKIP() << "npm, node or curl missing";
  NodeProject project;
  const std::uint16_t port = free_port();
  // The descriptor has to live until the proof is over. Letting it go early would free the port,
  // and the server would start there without meeting the conflict.
  const auto held = hold_port(port);  // the server meets a taken port and moves on
  ScopedEnv dev_port("DEV_PORT", std::to_string(port));
  ScopedEnv pid_file("DEV_PID_FILE", project.pid_file().string());

  // Two declared routes the server lacks or fails on: the app booted, but it is not verified.
  project.declare(R"({"paths": {"/users/{id}": {}, "/": {}, "/missing": {}, "/boom": {}}})");
  const RuntimeProof proof = run_runtime_proof(project.root(), project.options(port));
  EXPECT_FALSE(proof.verified);
  // "/" and "/users/{id}" answer, while "/boom" and "/missing" do not, hence 2 of 4. The failures
  // appear in path order and not in the order of the contract, which lists "/missing" first.
  EXPECT_EQ(proof.reason, "2 of 4 declared route(s) missing or failing: GET /boom → 500, GET /missing → 404");
  ASSERT_TRUE(proof.ready_ms);
  EXPECT_GT(*proof.ready_ms, 0u);
  EXPECT_EQ(proof.dev_server, "Node dev server");
  EXPECT_EQ(proof.command, "npm run dev");
  std::vector<std::pair<std::string, std::uint16_t>> routes;
  // Reduced to path and status because the measured times differ from run to run. The expected
  // list is sorted by path, and the parameter in "/users/{id}" has been filled with 1.
  for (const RouteProbe& r : proof.routes) routes.emplace_back(r.path, r.status);
  EXPECT_EQ(routes, (std::vector<std::pair<std::string, std::uint16_t>>{
                        {"/", 200}, {"/boom", 500}, {"/missing", 404}, {"/users/1", 200}}));
  EXPECT_TRUE(proof.routes[0].ok);
  EXPECT_FALSE(proof.routes[1].ok);
  EXPECT_FALSE(proof.routes[2].ok);
  EXPECT_TRUE(proof.routes[3].ok);
  EXPECT_FALSE(proof.e2e);

  const auto server = project.server_pid();
  ASSERT_TRUE(server);
  // The proof starts npm, which in turn starts node, and this pid is the one node wrote. Its end
  // shows that the stop reached past the direct child.
  EXPECT_TRUE(eventually_gone(*server));
  EXPECT_FALSE(fs::exists(project.root() / ".tolvar/preview.pid"));
}

TEST(RuntimeProof, AServerAlreadyAnsweringIsReusedAndNothingIsStarted) {
  if (!have_node_tools()) GTEST_SKIP() << "npm, node or curl missing";
  NodeProject project;
  // A first server, started by hand, already holds the detected address.
  const std::uint16_t port = free_port();
  ScopedEnv dev_port("DEV_PORT", std::to_string(port));
  auto first = spawn_dev_server("node server.js", project.root());
  ASSERT_TRUE(std::holds_alternative<StartedDevServer>(first));
  DevOutputLines first_lines(std::move(std::get<StartedDevServer>(first).child.stdout_pipe()), {});
  // Waiting for the first printed line makes sure that the server is up. Without it the proof
  // could look too early, find nothing and start a server of its own.
  ASSERT_TRUE(first_lines.channel().pop(platform::Deadline::after(2 * test_support::kEventWait)));  // its "Local:" line

  // Set after the first server has started, so that server does not know the file. A pid found in
  // it later can only come from a second server.
  ScopedEnv pid_file("DEV_PID_FILE", project.pid_file().string());
  const RuntimeProof proof = run_runtime_proof(project.root(), project.options(port));
  ASSERT_TRUE(proof.verified) << proof.reason;
  // A ready time of 0 marks a reused server, since there was no start to wait for.
  EXPECT_EQ(proof.ready_ms, 0u);
  EXPECT_FALSE(project.server_pid()) << "a second server was started";
  EXPECT_TRUE(port_accepts(port));  // the reused server was left running
}

TEST(RuntimeProof, AFreshPortProofStartsItsOwnServerBesideOneAlreadyAnswering) {
  if (!have_node_tools()) GTEST_SKIP() << "npm, node or curl missing";
  NodeProject project;
  const std::uint16_t port = free_port();
  ScopedEnv dev_port("DEV_PORT", std::to_string(port));
  auto first = spawn_dev_server("node server.js", project.root());
  ASSERT_TRUE(std::holds_alternative<StartedDevServer>(first));
  DevOutputLines first_lines(std::move(std::get<StartedDevServer>(first).child.stdout_pipe()), {});
  ASSERT_TRUE(first_lines.channel().pop(platform::Deadline::after(2 * test_support::kEventWait)));

  ScopedEnv pid_file("DEV_PID_FILE", project.pid_file().string());
  RuntimeProofOptions options = project.options(port);
  // Turns reuse off. The setup is otherwise that of the test before, so the differing results
  // below come from this switch.
  options.fresh_port = true;
  const RuntimeProof proof = run_runtime_proof(project.root(), options);
  ASSERT_TRUE(proof.verified) << proof.reason;
  // An absent ready time counts as 0 here and fails the check just as a reused server would.
  EXPECT_GT(proof.ready_ms.value_or(0), 0u) << "the server already there was reused";
  const auto own = project.server_pid();
  ASSERT_TRUE(own) << "no server of its own was started";
  EXPECT_TRUE(eventually_gone(*own));
  EXPECT_TRUE(port_accepts(port));  // the first server is left alone
}

TEST(RuntimeProof, FailuresBecomeReasonsWithoutWaitingTheFullMinute) {
  if (!have_node_tools()) GTEST_SKIP() << "npm, node or curl missing";
  struct Case {
    const char* mode;
    std::string command;
    std::string reason;
  };
  // Three ways to fail: a program that starts and ends without answering, a program that does not
  // exist, and a `cd` into a missing folder. The last reason stops at the opening backtick because
  // the path after it differs in each run, which is why the test compares beginnings.
  const std::vector<Case> cases = {
      {"exit", "npm run dev", "the app ended before it answered (`npm run dev`): it printed nothing"},
      {"normal", "no-such-dev-program --dev", "failed to start dev server: No such file or directory"},
      {"normal", "cd nowhere && npm run dev", "failed to start dev server: dev-server working directory `"},
  };
  for (const auto& c : cases) {
    NodeProject project;
    const std::uint16_t port = free_port();
    ScopedEnv dev_port("DEV_PORT", std::to_string(port));
    ScopedEnv mode("DEV_MODE", c.mode);
    RuntimeProofOptions options = project.options(port);
    // Overrides the detection that the project's options set up, so that the command of the case
    // is run. The references stay valid because the proof runs within this loop pass.
    options.detect = [&](const fs::path&) {
      return adopt::DevServer{c.command, "Node dev server", "http://localhost:" + std::to_string(port)};
    };
    const auto before = std::chrono::steady_clock::now();
    const RuntimeProof proof = run_runtime_proof(project.root(), options);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 45s) << c.mode;
    EXPECT_FALSE(proof.verified);
    EXPECT_TRUE(proof.reason.starts_with(c.reason)) << proof.reason;
    // A failed start still records the address and command that were tried, so a reader of the
    // proof can see what the reason refers to. The routes stay empty, as there was no server to
    // ask.
    EXPECT_EQ(proof.base_url, "http://localhost:" + std::to_string(port));
    EXPECT_EQ(proof.command, c.command);
    EXPECT_TRUE(proof.routes.empty());
    EXPECT_FALSE(fs::exists(project.root() / ".tolvar/preview.pid"));
  }
}

TEST(RuntimeProof, ASilentServerIsFoundAndANeverBindingOneTimesOut) {
  if (!have_node_tools()) GTEST_SKIP() << "npm, node or curl missing";
  {
    NodeProject project;
    const std::uint16_t port = free_port();
    ScopedEnv dev_port("DEV_PORT", std::to_string(port));
    ScopedEnv mode("DEV_MODE", "silent");
    const RuntimeProof proof = run_runtime_proof(project.root(), project.options(port));
    EXPECT_TRUE(proof.verified) << proof.reason;
    // The lower bound shows that the wait lasted until this server answered, and that it was not
    // taken for one already running.
    EXPECT_GE(proof.ready_ms.value_or(0), 700u);
  }
  {
    NodeProject project;
    const std::uint16_t port = free_port();
    ScopedEnv dev_port("DEV_PORT", std::to_string(port));
    ScopedEnv mode("DEV_MODE", "never");
    ScopedEnv pid_file("DEV_PID_FILE", project.pid_file().string());
    RuntimeProofOptions options = project.options(port);
    // node straight away, not through npm, and a time-out a loaded machine
    // starts node well within: the server must have written its pid before
    // the time-out for the test to see it ended.
    options.detect = [port](const fs::path&) {
      return adopt::DevServer{"node server.js", "Node dev server", "http://localhost:" + std::to_string(port)};
    };
    // The reason below repeats this limit as "within 10s", so the two have to change together.
    options.boot.ready_timeout = 10s;
    const RuntimeProof proof = run_runtime_proof(project.root(), options);
    EXPECT_EQ(proof.reason, "the app did not answer at http://localhost:" + std::to_string(port) +
                                " within 10s (`node server.js`): it printed nothing");
    const auto server = project.server_pid();
    ASSERT_TRUE(server);
    EXPECT_TRUE(eventually_gone(*server));
  }
}

TEST(RuntimeProof, NeedsCurlAndADevServerBeforeAnythingElse) {
  TempDir root;
  write_file(root.path() / "index.html", "<p>hi</p>");
  {
    // The folder named here is never created, so a search of PATH finds no program at all.
    ScopedEnv path("PATH", (root.path() / "empty-bin").string());
    const RuntimeProof proof = run_runtime_proof(root.path());
    EXPECT_EQ(proof.reason, "curl not found on PATH");
    // The folder has a page that could be served, yet no dev server is recorded, so curl is
    // checked before detection. The next check shows that nothing was written into the project
    // either.
    EXPECT_FALSE(proof.dev_server);
    EXPECT_FALSE(fs::exists(root.path() / ".tolvar"));
  }
  // Placed after the block because the block needs no curl, while the check that follows has to
  // get past the curl test to reach detection.
  if (!curl_on_path()) GTEST_SKIP() << "curl missing";
  TempDir empty;
  const RuntimeProof proof = run_runtime_proof(empty.path());
  EXPECT_EQ(proof.reason, "no dev server detected");
  EXPECT_FALSE(proof.base_url);
  // A timestamp such as 2026-01-01T00:00:00Z has 20 characters: ten for the date, the T, eight for
  // the time and the Z.
  EXPECT_EQ(proof.timestamp.size(), 20u);
}

// ---- whose server answers ----------------------------------------------------------

TEST(WaitForBoot, AConflictNamingSomeoneElsesServerIsRefused) {
  platform::Channel<std::string> lines;
  lines.push("Error: listen EADDRINUSE: address already in use http://localhost:4000/");
  lines.close();
  ScriptedProbe probe({"http://localhost:4000"});
  BootLimits limits = quick_limits();
  limits.tick = 10s;
  std::vector<std::string> judged;
  // Refuses whatever it is asked about and notes the address, so the test can see what was put to
  // the policy and how often.
  const ReusePolicy foreign = [&](const std::string& url) {
    judged.push_back(url);
    return false;
  };
  const BootOutcome outcome = wait_for_boot(kBase, lines, limits, probe.probe(), foreign);
  ASSERT_TRUE(std::holds_alternative<NotBound>(outcome));
  // The address answers the probe, so the refusal is the policy's doing. The outcome keeps the
  // refused address, which lets a caller tell this from a server that did not come up.
  EXPECT_EQ(std::get<NotBound>(outcome).refused, "http://localhost:4000");
  EXPECT_EQ(judged, std::vector<std::string>{"http://localhost:4000"});
}

TEST(RelocateDevServer, ThePortGoesWhereEachServerReadsIt) {
  struct Case {
    adopt::DevServer server;
    std::string command;
  };
  // The port goes in by a flag, by a replaced number or by the environment alone. `npm run` needs
  // the extra "--" to hand a flag on to the script, while pnpm passes it directly. Commands that
  // name no port and have no known flag, such as `npm start`, stay as they are.
  const std::vector<Case> cases = {
      {{"npm run dev", "Node dev server", "http://localhost:3000"}, "npm run dev"},
      {{"npm run dev", "Vite dev server", "http://localhost:5173"}, "npm run dev -- --port 41234"},
      {{"cd web && pnpm dev", "Vite dev server", "http://localhost:5173"}, "cd web && pnpm dev --port 41234"},
      {{"python3 -m http.server 8000 --bind 127.0.0.1", "Static file server", "http://localhost:8000"},
       "python3 -m http.server 41234 --bind 127.0.0.1"},
      // The project's own entry: the port it names on its command line moves too.
      {{"npm start", "Project server", "http://localhost:3000"}, "npm start"},
      {{"flask --app app:app run --host 127.0.0.1 --port 5000", "Project server", "http://localhost:5000"},
       "flask --app app:app run --host 127.0.0.1 --port 41234"},
      {{"python3 manage.py runserver 127.0.0.1:8000", "Project server", "http://localhost:8000"},
       "python3 manage.py runserver 127.0.0.1:41234"},
      {{"uvicorn main:app --host 127.0.0.1 --port 8000", "Project server", "http://localhost:8000"},
       "uvicorn main:app --host 127.0.0.1 --port 41234"},
  };
  for (const Case& c : cases) {
    const RelocatedDevServer moved = relocate_dev_server(c.server, 41234);
    EXPECT_EQ(moved.server.start_command, c.command);
    EXPECT_EQ(moved.server.url, replace_port(c.server.url, 41234));
    EXPECT_EQ(moved.server.label, c.server.label);
    // PORT is set in all cases, also when the command line already carries the new port, so a
    // server that reads just the environment moves too.
    EXPECT_EQ(moved.env, (std::vector<std::pair<std::string, std::string>>{{"PORT", "41234"}}));
  }
}

TEST(DetectProofServer, AStaticPageBesideAServerEntryIsProvenOnTheEntry) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<adopt::DevServer> expected;
  };
  // A server entry wins over a static page, and `start` wins over `dev` when both scripts exist.
  // The port comes from the source where it names one: `process.env.PORT || 4000` gives 4000,
  // while an empty server.js leads to 3000.
  const std::vector<Case> cases = {
      {"page only", {{"public/index.html", "<p>hi</p>"}},
       adopt::DevServer{"python3 -m http.server 8000 --bind 127.0.0.1", "Static file server", "http://localhost:8000"}},
      {"node api beside its page",
       {{"public/index.html", "<p>hi</p>"}, {"package.json", R"({"scripts":{"start":"node server.js"}})"},
        {"server.js", "require('http').createServer(() => {}).listen(process.env.PORT || 4000);"}},
       adopt::DevServer{"npm start", "Project server", "http://localhost:4000"}},
      {"flask api, bound to loopback",
       {{"requirements.txt", "flask\n"}, {"app.py", "from flask import Flask\napp = Flask(__name__)\n"}},
       adopt::DevServer{"flask --app app:app run --host 127.0.0.1 --port 8000", "Project server",
                        "http://localhost:8000"}},
      {"the app as it ships: its start, not its watcher",
       {{"package.json", R"({"scripts":{"dev":"tsx watch src/server.ts","start":"node server.js"}})"}, {"server.js", ""}},
       adopt::DevServer{"npm start", "Project server", "http://localhost:3000"}},
      {"a dev script alone is the project's own dev server",
       {{"package.json", R"({"scripts":{"dev":"node server.js"}})"}, {"server.js", ""}},
       adopt::DevServer{"npm run dev", "Node dev server", "http://localhost:3000"}},
      {"nothing to start", {{"README.md", "notes"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir root;
    for (const auto& [name, text] : c.files) write_file(root.path() / name, text);
    // An empty optional is an expected value here as well: a folder with nothing but notes must
    // give no server instead of a guess.
    EXPECT_EQ(detect_proof_server(root.path()), c.expected) << c.name;
  }
}

// A program that prints the port it listens on as its first line, started
// in a folder of its own; ended with its group when dropped.
class PortPrintingServer {
 public:
  PortPrintingServer(std::string program, std::vector<std::string> args, const fs::path& cwd) {
    platform::SpawnOptions options;
    options.program = std::move(program);
    options.args = std::move(args);
    options.cwd = cwd;
    options.stderr_mode = platform::Stdio::Null;
    try {
      child_.emplace(platform::Child::spawn(options));
    } catch (const platform::SpawnError&) {
      // Leaves the port at 0, so running() is false and the test can skip instead of failing with
      // an exception.
      return;
    }
    // The program prints its port as soon as it listens, so reading one line gives both the number
    // and the moment at which it can be used. If none comes in time, the port stays 0.
    DevOutputLines lines(std::move(child_->stdout_pipe()), {});
    if (auto line = lines.channel().pop(platform::Deadline::after(2 * test_support::kEventWait)))
      port_ = static_cast<std::uint16_t>(std::stoi(*line));
  }
  ~PortPrintingServer() {
    // Also ends a program that started but did not print its port, since the child is stored
    // before the line is read.
    if (child_) child_->kill_tree();
  }
  bool running() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  std::optional<platform::Child> child_;
  std::uint16_t port_ = 0;
};

// Someone else's server: the same page, 200, on every path and method.
constexpr const char* kForeignServer = R"py(import http.server
class Handler(http.server.BaseHTTPRequestHandler):
    def answer(self):
        data = b"<!doctype html><p>another app</p>"
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = answer
    def log_message(self, *args): pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
)py";

// The project's own server: listens where PORT says, serves two routes on
// their methods, writes its pid where APP_PID_FILE says.
constexpr const char* kProjectServer = R"js(const http = require("http");
const fs = require("fs");
if (process.env.APP_PID_FILE) fs.writeFileSync(process.env.APP_PID_FILE, String(process.pid));
const port = Number(process.env.PORT || 3000);
http.createServer((req, res) => {
  let status = 404;
  if (req.method === "GET" && req.url === "/api/health") status = 200;
  else if (req.method === "POST" && req.url === "/api/orders") status = 400;  // no body: refused
  res.writeHead(status, { "Content-Type": "text/plain" });
  res.end(status === 404 ? `Cannot ${req.method} ${req.url}` : "ok");
}).listen(port, "127.0.0.1", () => console.log(`listening on port ${port}`));
)js";

// Each test starts with a stranger's server on the address that detection reports for the project.
// The tests then check whether the proof takes that server for the project's own.
class ForeignServerOnTheAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies can use `foreign_`
    // without checking it.
    if (!platform::find_on_path("node") || !platform::find_on_path("python3") || !curl_on_path())
      GTEST_SKIP() << "node, python3 or curl missing";
    fs::create_directories(project());
    write_file(project() / "server.js", kProjectServer);
    write_file(project() / ".tolvar/contracts/openapi.json",
               R"({"paths": {"/api/health": {"get": {}}, "/api/orders": {"post": {}}}})");
    write_file(dir_.path() / "elsewhere/foreign.py", kForeignServer);
    // Started in a folder beside the project, not inside it, so its working directory does not tie
    // it to the project.
    foreign_.emplace("python3", std::vector<std::string>{"foreign.py"}, dir_.path() / "elsewhere");
    if (!foreign_->running()) GTEST_SKIP() << "python3 could not start the foreign server";
  }
  fs::path project() const { return dir_.path() / "shop"; }
  fs::path pid_file() const { return dir_.path() / "app.pid"; }
  RuntimeProofOptions options(std::string command = "node server.js") const {
    RuntimeProofOptions options;
    const std::string url = foreign_->url();
    // The command belongs to the project, but the address is the one the foreign server holds.
    // Both are copied because the callback is used after this method has returned.
    options.detect = [url, command](const fs::path&) { return adopt::DevServer{command, "Node dev server", url}; };
    return options;
  }

  // Declared before the server, so on teardown the server is ended first and its working folder is
  // removed after it.
  TempDir dir_;
  std::optional<PortPrintingServer> foreign_;
};

TEST_F(ForeignServerOnTheAddress, IsNotProofTheProjectsOwnServerIsStartedOnAFreePort) {
  ScopedEnv pid("APP_PID_FILE", pid_file().string());
  const RuntimeProof proof = run_runtime_proof(project(), options());
  ASSERT_TRUE(proof.verified) << proof.reason;
  ASSERT_TRUE(proof.ready_ms);
  EXPECT_GT(*proof.ready_ms, 0u);  // started, not reused
  ASSERT_TRUE(proof.base_url);
  EXPECT_NE(*proof.base_url, foreign_->url());
  std::vector<std::string> probes;
  for (const RouteProbe& r : proof.routes) probes.push_back(r.method + " " + r.path + " " + std::to_string(r.status));
  // The probes use the declared methods. The order route refuses a POST without a body with 400,
  // which still counts as answered because the route exists. A GET there would have given 404, and
  // the foreign server would have given 200 for both.
  EXPECT_EQ(probes, (std::vector<std::string>{"GET /api/health 200", "POST /api/orders 400"}));
  const std::string started = read_file(pid_file());
  ASSERT_FALSE(started.empty()) << "the project's server never ran";
  EXPECT_TRUE(eventually_gone(static_cast<pid_t>(std::stol(started))));
  EXPECT_TRUE(port_accepts(foreign_->port()));  // someone else's server is left alone
}

TEST_F(ForeignServerOnTheAddress, AProjectServerThatCannotStartIsNoProofEither) {
  const RuntimeProof proof = run_runtime_proof(project(), options("node no-such-entry.js"));
  EXPECT_FALSE(proof.verified);
  EXPECT_TRUE(proof.routes.empty());
  // The app's own words, not a guess about the port.
  EXPECT_TRUE(proof.reason.starts_with("the app ended before it answered (`node no-such-entry.js`): Error: Cannot find module"))
      << proof.reason;
  // The foreign server answers at the detected address throughout. Naming it in the proof would
  // tie the failure to a server that is not the project's.
  EXPECT_NE(proof.base_url, foreign_->url());
}

TEST_F(ForeignServerOnTheAddress, WhenItsOwnerCannotBeSeenItMustServeADeclaredRoute) {
  ScopedEnv pid("APP_PID_FILE", pid_file().string());
  RuntimeProofOptions unseen = options();
  // Stands in for a system on which the process behind a port cannot be looked up, so the declared
  // routes have to decide.
  unseen.owner = [](std::uint16_t, const fs::path&) { return ServerOwner::Unknown; };
  // Someone else's page on every path serves no route of the project: not reused.
  const RuntimeProof started = run_runtime_proof(project(), unseen);
  ASSERT_TRUE(started.verified) << started.reason;
  EXPECT_GT(started.ready_ms.value_or(0), 0u);
  EXPECT_NE(started.base_url, foreign_->url());

  // The project's own server, already running where the owner cannot be
  // told, serves its declared route: reused.
  fs::remove(pid_file());
  const std::uint16_t own_port = free_port();
  const std::string own_url = "http://127.0.0.1:" + std::to_string(own_port);
  auto own = spawn_dev_server("node server.js", project(), {{"PORT", std::to_string(own_port)}});
  ASSERT_TRUE(std::holds_alternative<StartedDevServer>(own));
  // Any status will do: the project's server gives 404 for "/", which already shows that it is up.
  // It writes its pid before it listens, so the file is complete once this holds.
  ASSERT_TRUE(test_support::eventually([&] { return curl_status(own_url, 3).has_value(); }));
  unseen.detect = [own_url](const fs::path&) { return adopt::DevServer{"node server.js", "Node dev server", own_url}; };
  const std::string first_pid = read_file(pid_file());
  const RuntimeProof reused = run_runtime_proof(project(), unseen);
  ASSERT_TRUE(reused.verified) << reused.reason;
  EXPECT_EQ(reused.ready_ms, 0u);
  EXPECT_EQ(reused.base_url, own_url);
  // A second server would have overwritten the file with its own pid, so an unchanged text shows
  // that the running one was used.
  EXPECT_EQ(read_file(pid_file()), first_pid);  // nothing else was started
}

}  // namespace
}  // namespace tolvar::agent::proof
