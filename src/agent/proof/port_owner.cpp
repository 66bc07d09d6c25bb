#include "agent/proof/port_owner.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <system_error>

#include "agent/proof/dev_signal.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "platform/fd.hpp"

namespace tolvar::agent::proof {
namespace fs = std::filesystem;

namespace {

// The kernel writes the socket state "0A" for a listening socket.
constexpr std::string_view kListenState = "0A";
// A process's command line holds few arguments worth a look; a hostile one
// holds many.
constexpr std::size_t kMaxArguments = 64;

std::vector<std::string_view> whitespace_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

template <class Number>
std::optional<Number> parse_number(std::string_view text, int base) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::string> read_proc_file(const fs::path& path) {
  files::RegularFileRead read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return std::move(read.bytes);
}

// `path` lies at or below `root` (both already made canonical).
bool lies_within(const fs::path& path, const fs::path& root) {
  auto inside = path.begin();
  for (const fs::path& part : root) {
    if (inside == path.end() || *inside != part) return false;
    ++inside;
  }
  return true;
}

fs::path canonical_or_empty(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? fs::path() : canonical;
}

}  // namespace

std::optional<std::uint16_t> url_port(std::string_view url) {
  if (const auto port = port_from_url(url)) return port;
  const std::string lowered = text::to_lower_ascii(url.substr(0, url.find("://")));
  if (url.find("://") == std::string_view::npos) return std::nullopt;
  if (lowered == "http") return std::uint16_t{80};
  if (lowered == "https") return std::uint16_t{443};
  return std::nullopt;
}

std::vector<unsigned long> listening_socket_inodes(std::uint16_t port, const fs::path& proc_root) {
  std::vector<unsigned long> inodes;
  for (const char* table : {"net/tcp", "net/tcp6"}) {
    const auto text = read_proc_file(proc_root / table);
    if (!text) continue;
    std::string_view rest = *text;
    bool header = true;
    while (!rest.empty()) {
      const std::size_t cut = std::min(rest.find('\n'), rest.size());
      const std::string_view line = rest.substr(0, cut);
      rest.remove_prefix(std::min(cut + 1, rest.size()));
      if (header) {
        header = false;
        continue;
      }
      // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode …
      const auto fields = whitespace_fields(line);
      if (fields.size() < 10 || fields[3] != kListenState) continue;
      const std::size_t colon = fields[1].rfind(':');
      if (colon == std::string_view::npos) continue;
      const auto local_port = parse_number<unsigned>(fields[1].substr(colon + 1), 16);
      const auto inode = parse_number<unsigned long>(fields[9], 10);
      if (local_port && *local_port == port && inode && *inode != 0) inodes.push_back(*inode);
    }
  }
  return inodes;
}

std::vector<pid_t> processes_holding(const std::vector<unsigned long>& inodes, const fs::path& proc_root) {
  std::vector<pid_t> holders;
  if (inodes.empty()) return holders;
  std::vector<std::string> wanted;
  for (unsigned long inode : inodes) wanted.push_back("socket:[" + std::to_string(inode) + "]");
  std::error_code ec;
  for (fs::directory_iterator it(proc_root, ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = parse_number<pid_t>(it->path().filename().native(), 10);
    if (!pid || *pid <= 0) continue;
    std::error_code fd_ec;
    for (fs::directory_iterator fd(it->path() / "fd", fd_ec), fd_end; !fd_ec && fd != fd_end; fd.increment(fd_ec)) {
      std::error_code link_ec;
      const fs::path target = fs::read_symlink(fd->path(), link_ec);
      if (link_ec) continue;
      if (std::find(wanted.begin(), wanted.end(), target.native()) != wanted.end()) {
        holders.push_back(*pid);
        break;
      }
    }
  }
  return holders;
}

bool process_belongs_to(pid_t pid, const fs::path& root, const fs::path& proc_root) {
  const fs::path project = canonical_or_empty(root);
  if (project.empty()) return false;
  const fs::path proc = proc_root / std::to_string(pid);
  std::error_code ec;
  const fs::path cwd = fs::read_symlink(proc / "cwd", ec);
  if (!ec && lies_within(canonical_or_empty(cwd), project)) return true;
  // Started from elsewhere with the project's files named on its command
  // line ("node /work/shop/server/index.js").
  const auto cmdline = read_proc_file(proc / "cmdline");
  if (!cmdline) return false;
  std::size_t seen = 0;
  std::string_view rest = *cmdline;
  while (!rest.empty() && seen++ < kMaxArguments) {
    const std::size_t cut = std::min(rest.find('\0'), rest.size());
    const std::string_view argument = rest.substr(0, cut);
    rest.remove_prefix(std::min(cut + 1, rest.size()));
    if (argument.empty() || argument.starts_with('-')) continue;
    fs::path named(argument);
    if (named.is_relative()) {
      if (ec) continue;  // relative to a folder we could not read
      named = cwd / named;
    }
    const fs::path resolved = canonical_or_empty(named);
    if (!resolved.empty() && lies_within(resolved, project)) return true;
  }
  return false;
}

ServerOwner port_owner(std::uint16_t port, const fs::path& root) {
  const std::vector<pid_t> holders = processes_holding(listening_socket_inodes(port));
  if (holders.empty()) return ServerOwner::Unknown;
  const bool ours =
      std::any_of(holders.begin(), holders.end(), [&](pid_t pid) { return process_belongs_to(pid, root); });
  return ours ? ServerOwner::Project : ServerOwner::Foreign;
}

std::optional<std::uint16_t> free_loopback_port() {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return std::nullopt;
  socklen_t size = sizeof address;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
  return ntohs(address.sin_port);
}

}  // namespace tolvar::agent::proof
