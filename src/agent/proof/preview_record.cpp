#include "agent/proof/preview_record.hpp"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "platform/process_tree.hpp"

namespace tolvar::agent::proof {
namespace fs = std::filesystem;

namespace {

// How long a reaped group gets to disappear before the proof goes on.
constexpr std::chrono::seconds kReapWait{3};

std::optional<pid_t> parse_record_pid(std::string_view line) {
  line = text::trim(line);
  if (line.starts_with('+')) line.remove_prefix(1);
  if (line.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xffffffffULL) return std::nullopt;
  }
  // A pid beyond the kernel's range cannot name a process of ours.
  if (value == 0 || value > 0x3fffffffULL) return std::nullopt;
  return static_cast<pid_t>(value);
}

std::optional<std::string> read_small_file(const fs::path& path) {
  auto read = files::read_regular_file(path, files::LinkPolicy::Refuse);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return std::move(read.bytes);
}

// The process state letter of /proc/<pid>/stat; none when it is gone.
std::optional<char> process_state(pid_t pid) {
  const auto stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return std::nullopt;
  return (*stat)[close + 2];
}

bool alive(pid_t pid) {
  const auto state = process_state(pid);
  return state && *state != 'Z' && *state != 'X';
}

std::string base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The process runs `program`: its executable is that file, or one of the
// first words of its command line names it (a script's interpreter puts the
// script in the second or third place; a runner may rename itself to
// "npm run dev").
bool runs_program(pid_t pid, const std::string& program) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  const fs::path exe = fs::read_symlink(proc + "/exe", ec);
  if (!ec) {
    const fs::path wanted = fs::canonical(program, ec);
    if (!ec && exe == wanted) return true;
  }
  const auto cmdline = read_small_file(proc + "/cmdline");
  if (!cmdline) return false;
  const std::string wanted_name = base_name(program);
  if (wanted_name.empty()) return false;
  std::size_t words = 0;
  std::size_t start = 0;
  while (start < cmdline->size() && words < 4) {
    std::size_t end = cmdline->find_first_of(std::string_view("\0 ", 2), start);
    if (end == std::string::npos) end = cmdline->size();
    if (end > start) {
      ++words;
      const std::string_view word(cmdline->data() + start, end - start);
      if (word == program || base_name(word) == wanted_name) return true;
    }
    start = end + 1;
  }
  return false;
}

// The parent id of /proc/<pid>/stat; none when it is gone.
std::optional<pid_t> parent_of(pid_t pid) {
  const auto stat = read_small_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 4 >= stat->size()) return std::nullopt;
  return parse_record_pid(std::string_view(*stat).substr(close + 4, stat->find(' ', close + 4) - (close + 4)));
}

// The recorded process is the server: it runs `program` and leads its
// group, or it is the keeper a project tool runs under (see
// platform/floored_spawn.cpp), whose own child runs `program` and leads the
// group named after the keeper.
bool is_recorded_server(pid_t pid, const std::string& program) {
  if (::getpgid(pid) == pid && runs_program(pid, program)) return true;
  for (const pid_t below : platform::descendants_of(pid))
    if (parent_of(below) == pid && ::getpgid(below) == pid && runs_program(below, program)) return true;
  return false;
}

void end_recorded_group(pid_t pid, const std::string& program) {
  if (program.empty() || !alive(pid) || !is_recorded_server(pid, program)) return;
  platform::kill_process_tree(pid, pid, false);
  const auto until = std::chrono::steady_clock::now() + kReapWait;
  while (alive(pid) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

}  // namespace

fs::path preview_record_path(const fs::path& root) { return root / ".tolvar" / "preview.pid"; }

void write_preview_pid(const fs::path& root, pid_t pid, std::string_view program) {
  std::error_code ec;
  fs::create_directories(root / ".tolvar", ec);
  const std::string text = std::to_string(pid) + "\n" + std::string(program);
  const int fd = ::open(preview_record_path(root).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void remove_preview_pid(const fs::path& root) {
  std::error_code ec;
  fs::remove(preview_record_path(root), ec);
}

void reap_stale_preview(const fs::path& root) {
  const auto record = read_small_file(preview_record_path(root));
  if (!record) return;
  const std::string_view text = *record;
  const std::size_t newline = text.find('\n');
  std::string_view first = text.substr(0, newline);
  if (first.ends_with('\r')) first.remove_suffix(1);
  const auto pid = parse_record_pid(first);
  if (!pid) return;
  std::string program;
  if (newline != std::string_view::npos) {
    std::string_view second = text.substr(newline + 1);
    second = second.substr(0, second.find('\n'));
    if (second.ends_with('\r')) second.remove_suffix(1);
    program = std::string(second);
  }
  end_recorded_group(*pid, program);
  remove_preview_pid(root);
}

}  // namespace tolvar::agent::proof
