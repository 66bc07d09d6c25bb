// Whose server listens on a port: the kernel's socket tables, the processes
// that hold the socket, and where those processes were started from.

#include "agent/proof/port_owner.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agent/proof/dev_server_launch.hpp"
#include "platform/program_lookup.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::proof {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;
using test_support::write_file;

TEST(UrlPort, ExplicitOrTheSchemesOwn) {
  EXPECT_EQ(url_port("http://localhost:5173/app"), 5173);
  EXPECT_EQ(url_port("http://127.0.0.1"), 80);
  EXPECT_EQ(url_port("https://example.test/x"), 443);
  // No port is written and the scheme is neither http nor https, so there is no default to fall
  // back on.
  EXPECT_EQ(url_port("ftp://host"), std::nullopt);
  EXPECT_EQ(url_port("localhost"), std::nullopt);
}

TEST(ListeningSocketInodes, OnlyListeningSocketsOfThePortFromBothTables) {
  TempDir proc;
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  // Ports are in hex: 0BB8 is 3000 and 0BB9 is 3001. State 0A is listening and 01 is established,
  // so row 1 has the right port but must be dropped. Row 3 is too short to parse and must be
  // skipped without losing the rows before it.
  write_file(proc.path() / "net/tcp",
             header +
                 "   0: 0100007F:0BB8 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1\n"
                 "   1: 0100007F:0BB8 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        0 5151 1\n"
                 "   2: 00000000:0BB9 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 6161 1\n"
                 "   3: garbage\n");
  write_file(proc.path() / "net/tcp6",
             header + "   0: 00000000000000000000000000000000:0BB8 00000000000000000000000000000000:0000 0A "
                      "00000000:00000000 00:00000000 00000000  1000        0 7373 1\n");
  // The vectors are compared in order: the inode from net/tcp comes first, then the one from
  // net/tcp6.
  EXPECT_EQ(listening_socket_inodes(3000, proc.path()), (std::vector<unsigned long>{4242, 7373}));
  EXPECT_EQ(listening_socket_inodes(3001, proc.path()), (std::vector<unsigned long>{6161}));
  EXPECT_TRUE(listening_socket_inodes(3002, proc.path()).empty());
  // With neither table present the answer is an empty list, not an error.
  TempDir empty;
  EXPECT_TRUE(listening_socket_inodes(3000, empty.path()).empty());
}

// A server started by a real process in a folder of its own: it belongs to
// that folder's project, by its working folder or by its command line.
class ListeningServer {
 public:
  // Blocks until the child prints its port or the deadline passes. Without python3, or without a
  // line in time, port_ stays 0 and running() is false.
  ListeningServer(const fs::path& cwd, std::vector<std::string> args) {
    const auto python = platform::find_on_path("python3");
    if (!python) return;
    platform::SpawnOptions options;
    options.program = *python;
    options.args = std::move(args);
    options.cwd = cwd;
    options.stderr_mode = platform::Stdio::Null;
    child_.emplace(platform::Child::spawn(options));
    DevOutputLines lines(std::move(child_->stdout_pipe()), {});
    if (auto line = lines.channel().pop(platform::Deadline::after(2 * test_support::kEventWait)))
      port_ = static_cast<std::uint16_t>(std::stoi(*line));
  }
  bool running() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  // Valid only once running() is true, since child_ is empty when python3 was not found.
  pid_t pid() const { return child_->pid(); }

 private:
  std::optional<platform::Child> child_;
  std::uint16_t port_ = 0;
};

// Binding port 0 lets the kernel pick a free port. The port is printed after listen(), so a reader
// who has it can already find the socket in the listening table. The flush matters because stdout
// is a pipe and the loop never ends to empty the buffer.
constexpr const char* kPortOwnerServer =
    "import socket\n"
    "s = socket.socket()\n"
    "s.bind(('127.0.0.1', 0))\n"
    "s.listen()\n"
    "print(s.getsockname()[1], flush=True)\n"
    "while True: s.accept()[0].close()\n";

TEST(PortOwner, TheProjectsOwnServerAndSomeoneElses) {
  TempDir dir;
  const fs::path project = dir.path() / "shop";
  const fs::path other = dir.path() / "other";
  write_file(project / "server.py", kPortOwnerServer);
  write_file(other / "server.py", kPortOwnerServer);
  fs::create_directories(dir.path() / "outside");

  // The relative argument names no folder, so only the working folder ties this process to the
  // project.
  ListeningServer by_folder(project, {"server.py"});
  // Started from outside, with the project's file named on its command line.
  ListeningServer by_argument(dir.path() / "outside", {(project / "server.py").string()});
  // Has the same command line as by_folder; only its working folder differs.
  ListeningServer stranger(other, {"server.py"});
  if (!by_folder.running() || !by_argument.running() || !stranger.running())
    GTEST_SKIP() << "python3 could not start the servers";

  // Follows the whole chain from port to inode to pid. Exactly one pid is expected, as the script
  // starts no other process.
  EXPECT_EQ(processes_holding(listening_socket_inodes(by_folder.port())), std::vector<pid_t>{by_folder.pid()});
  EXPECT_EQ(port_owner(by_folder.port(), project), ServerOwner::Project);
  EXPECT_EQ(port_owner(by_argument.port(), project), ServerOwner::Project);
  EXPECT_EQ(port_owner(stranger.port(), project), ServerOwner::Foreign);
  // The same server changes owner with the folder asked about.
  EXPECT_EQ(port_owner(by_folder.port(), other), ServerOwner::Foreign);
  // A folder below the project counts as the project.
  EXPECT_TRUE(process_belongs_to(by_folder.pid(), dir.path()));
  EXPECT_FALSE(process_belongs_to(by_folder.pid(), dir.path() / "missing"));

  // A port without a listener has no process to judge, so the result is neither Project nor
  // Foreign.
  const std::optional<std::uint16_t> idle = free_loopback_port();
  ASSERT_TRUE(idle);
  EXPECT_EQ(port_owner(*idle, project), ServerOwner::Unknown);  // nobody listens
}

}  // namespace
}  // namespace tolvar::agent::proof
