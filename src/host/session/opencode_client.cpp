#include "host/session/opencode_client.hpp"

#include <cerrno>

#include "core/base64.hpp"
#include "core/env.hpp"
#include "core/ids.hpp"
#include "core/text.hpp"
#include "host/base_floor.hpp"
#include "host/child_run.hpp"
#include "host/session/pipe_io.hpp"
#include "host/session/session.hpp"

namespace tolvar::host::session::opencode {

std::uint64_t opencode_serve_timeout() { return env::seconds_trimmed("TOLVAR_OPENCODE_SERVE_TIMEOUT_SECS", 30); }

std::string make_server_password() { return ids::random_hex(16); }

std::optional<std::string> extract_listen_url(std::string_view line) {
  std::size_t start = line.find("http://");
  if (start == std::string_view::npos) start = line.find("https://");
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(start);
  std::size_t pos = 0, end = rest.size();
  while (pos < rest.size()) {
    const std::size_t at = pos;
    const char32_t c = text::next_code_point(rest, pos);
    if (text::trim(rest.substr(at, pos - at)).empty() && c != 0) {
      end = at;
      break;
    }
  }
  std::string url(rest.substr(0, end));
  while (!url.empty() && std::string_view(",.\"')").find(url.back()) != std::string_view::npos) url.pop_back();
  if (url.size() < 8) return std::nullopt;
  return url;
}

std::string percent_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '/' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

OpenCodeClient::OpenCodeClient(std::string base_url, const std::string& password,
                               const std::filesystem::path& directory)
    : base_url_(std::move(base_url)),
      authorization_("Basic " + base64_encode("opencode:" + password)),
      directory_(percent_encode(text::decode_utf8_lossy(directory.native()))) {}

http::Headers OpenCodeClient::headers() const {
  return {{"Authorization", authorization_}, {"x-opencode-directory", directory_}};
}

http::Response OpenCodeClient::request(const std::string& method, const std::string& path,
                                       const std::optional<std::string>& body) const {
  return http::request(method, base_url_ + path, headers(), body,
                       std::chrono::duration_cast<std::chrono::milliseconds>(kRequestTimeout));
}

ServerProcess::ServerProcess(platform::Child child, std::shared_ptr<StderrTail> tail, std::jthread stderr_thread)
    : child_(std::make_unique<BaseChild>(std::move(child))),
      tail_(std::move(tail)),
      stderr_thread_(std::move(stderr_thread)) {}

// Stops the drain before the threads are joined and the server is killed.
ServerProcess::~ServerProcess() {
  stop_.request_stop();
  drain_thread_ = {};
  stderr_thread_ = {};
  child_.reset();
}

void ServerProcess::start_drain(std::unique_ptr<LineReader> reader) {
  drain_thread_ = std::jthread([reader = std::move(reader)] { reader->drain(); });
}

LaunchedServer launch_server(const std::string& program, const std::filesystem::path& workspace,
                             const std::string& password, std::uint64_t timeout_secs) {
  SpawnParts parts = spawn_parts(program);
  platform::SpawnOptions options;
  options.program = parts.program;
  options.args = std::move(parts.leading_args);
  options.args.insert(options.args.end(), {"serve", "--hostname", "127.0.0.1", "--port", "0"});
  options.cwd = workspace;
  options.env.emplace_back("OPENCODE_SERVER_PASSWORD", password);
  options.stdin_mode = platform::Stdio::Null;
  options.stdout_mode = platform::Stdio::Pipe;
  options.stderr_mode = platform::Stdio::Pipe;
  std::optional<platform::Child> child;
  try {
    child.emplace(spawn_base(options, workspace));
  } catch (const platform::SpawnError& e) {
    if (e.not_found()) throw SessionError::start("`" + program + "` not found on PATH");
    throw SessionError::start("failed to spawn `" + program + "`: " + e.message());
  }
  auto out = std::move(child->stdout_pipe());
  if (!out) throw SessionError::start("opencode serve: no stdout pipe");
  auto tail = std::make_shared<StderrTail>();
  auto err = std::move(child->stderr_pipe());
  auto server = std::make_unique<ServerProcess>(std::move(*child), tail, start_stderr_reader(std::move(err), tail));
  const auto deadline = platform::Deadline::after(platform::saturating_seconds(timeout_secs));
  auto reader = std::make_unique<LineReader>(std::move(out), server->stop_token(),
                                             LineReader::Limits{.what = "opencode serve stdout"});
  std::string line;
  for (;;) {
    const auto result = reader->read_line(line, deadline);
    if (result == LineReader::Result::Line) {
      if (auto url = extract_listen_url(text::decode_utf8_lossy(line))) {
        server->start_drain(std::move(reader));
        return {std::move(server), std::move(*url)};
      }
      continue;
    }
    // The server is killed when `server` goes out of scope.
    if (result == LineReader::Result::End)
      throw SessionError::start("opencode serve exited before announcing a listen address");
    if (result == LineReader::Result::Timeout)
      throw SessionError::start("opencode serve did not announce a listen address within " +
                                std::to_string(timeout_secs) + "s");
    throw SessionError::start("opencode serve stdout read error: " + errno_text(errno));
  }
}

}  // namespace tolvar::host::session::opencode
