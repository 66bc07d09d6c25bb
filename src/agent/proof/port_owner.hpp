#pragma once

// Whose server answers at a local port. A runtime proof may only reuse a
// server that is the project's own: one whose process was started from the
// project's folder (its working directory, or a path on its command line,
// lies in the project). The owner is found through /proc: the listening
// socket of the port, the processes that hold it, their folders. Nothing is
// started; a port whose owner cannot be seen (another user's process, no
// /proc) is reported as unknown, never as the project's.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tolvar::agent::proof {

enum class ServerOwner : std::uint8_t { Project, Foreign, Unknown };

// The port a URL names: its explicit port, else 80 for "http" and 443 for
// "https"; none for anything else.
std::optional<std::uint16_t> url_port(std::string_view url);

// The socket inodes listening on TCP `port` (IPv4 and IPv6), read from the
// kernel's tables under `proc_root` (normally "/proc").
std::vector<unsigned long> listening_socket_inodes(std::uint16_t port,
                                                   const std::filesystem::path& proc_root = "/proc");

// The processes that hold one of `inodes` open, as far as they can be seen.
std::vector<pid_t> processes_holding(const std::vector<unsigned long>& inodes,
                                     const std::filesystem::path& proc_root = "/proc");

// Whether process `pid` belongs to the project at `root`: its working folder
// is the root or lies below it, or an argument of its command line names a
// path that does. False when neither can be read.
bool process_belongs_to(pid_t pid, const std::filesystem::path& root,
                        const std::filesystem::path& proc_root = "/proc");

// Who listens on `port`: Project when any holder of its socket belongs to
// the project, Foreign when holders are seen and none does, Unknown when no
// holder can be seen.
ServerOwner port_owner(std::uint16_t port, const std::filesystem::path& root);

// A TCP port on the loopback host that was free a moment ago (the system's
// choice); none when no socket could be bound.
std::optional<std::uint16_t> free_loopback_port();

}  // namespace tolvar::agent::proof
