#pragma once

// Starting the per-run `opencode serve` on the loopback interface and the
// authorised client through which every request to it goes.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "host/session/base_child.hpp"
#include "host/session/http.hpp"
#include "host/session/pipe_io.hpp"

namespace tolvar::host::session::opencode {

inline constexpr auto kRequestTimeout = std::chrono::seconds(45);

// TOLVAR_OPENCODE_SERVE_TIMEOUT_SECS, trimmed (optional "+", not 0); else 30.
std::uint64_t opencode_serve_timeout();
// 128 bits from the operating system's random source as 32 lower-case hex digits.
std::string make_server_password();
// The first "http://" (else "https://") URL of a line, or nothing.
std::optional<std::string> extract_listen_url(std::string_view line);
// Every byte but A-Z a-z 0-9 - . / _ ~ as %XX.
std::string percent_encode(std::string_view text);

class OpenCodeClient {
 public:
  OpenCodeClient(std::string base_url, const std::string& password, const std::filesystem::path& directory);

  const std::string& base_url() const { return base_url_; }
  const std::string& directory() const { return directory_; }
  // Authorization and x-opencode-directory.
  http::Headers headers() const;
  // One request on `path` (starting with "/") with the 45-second time-out.
  // Throws http::TransportError.
  http::Response request(const std::string& method, const std::string& path,
                         const std::optional<std::string>& body = std::nullopt) const;

 private:
  std::string base_url_;
  std::string authorization_;
  std::string directory_;
};

// The running server: its process, the tail of its standard error and the
// thread that keeps draining its standard output.
class ServerProcess {
 public:
  ServerProcess(platform::Child child, std::shared_ptr<StderrTail> tail, std::jthread stderr_thread);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  BaseChild& child() { return *child_; }
  const std::shared_ptr<StderrTail>& tail() const { return tail_; }
  void start_drain(std::unique_ptr<LineReader> reader);
  std::stop_token stop_token() const { return stop_.get_token(); }

 private:
  std::stop_source stop_;
  std::unique_ptr<BaseChild> child_;
  std::shared_ptr<StderrTail> tail_;
  std::jthread stderr_thread_;
  std::jthread drain_thread_;
};

struct LaunchedServer {
  std::unique_ptr<ServerProcess> server;
  std::string url;
};

// Starts `program serve --hostname 127.0.0.1 --port 0` in `workspace` with the
// password in its environment and waits for the line announcing its URL.
// Throws SessionError::Start with the launch texts; the server is stopped.
LaunchedServer launch_server(const std::string& program, const std::filesystem::path& workspace,
                             const std::string& password, std::uint64_t timeout_secs);

}  // namespace tolvar::host::session::opencode
