/*
 * The constructor opens the socket and starts the server thread, so a client can connect as soon
 * as the object exists. That thread polls the sockets, gathers bytes per connection and lets
 * `serve` take complete requests off them, while the test thread queues replies and reads the
 * records. The two share the reply queue and the request list under one mutex. Replies go out in
 * the order requests are completed across all connections, so a test queues them before its client
 * sends.
 */
#pragma once

// A small scripted HTTP/1.1 server on 127.0.0.1 for tests of HTTP clients.
// It listens on a free port, serves every connection from one thread (keeping
// connections open between requests), answers each request with the next
// canned reply of its queue and records what each request carried. A request
// that finds the queue empty gets "500" with the body "no canned reply".

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tolvar::test_support {

struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: "/v1/embeddings"
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;
  int connection = 0;  // which accepted connection carried it, counted from 1

  // The value of the first header named `name` (any letter case).
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (same_name(key, name)) return value;
    return std::nullopt;
  }
  static bool same_name(std::string_view a, std::string_view b) {
    // Comparing sizes first keeps `std::equal` from reading past the end of `b`.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             // `std::tolower` is undefined for negative values other than EOF, which a plain char
             // above 127 can be, hence the casts.
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }
};

struct CannedReply {
  int status = 200;
  std::string body;
  bool hold = false;  // never answer (the request stays open until the client gives up)
};

class LoopbackHttp {
 public:
  LoopbackHttp() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("loopback server: socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; `getsockname` then writes the chosen one back into
    // `address`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(listener_);
      throw std::runtime_error("loopback server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
      ::close(listener_);
      throw std::runtime_error("loopback server: pipe failed");
    }
    // Started last, because `run` uses the listener and the pipe from its first round.
    thread_ = std::thread([this] { run(); });
  }

  ~LoopbackHttp() {
    // The byte makes the pipe readable, which ends a poll that otherwise has no time limit.
    const char byte = 'x';
    (void)!::write(wake_[1], &byte, 1);
    // The join comes before any close: `connections_` has no lock, and the thread must not poll
    // descriptors that are already closed.
    thread_.join();
    for (auto& [fd, connection] : connections_) ::close(fd);
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void reply(int status, std::string body) { push(CannedReply{status, std::move(body), false}); }
  void hold() { push(CannedReply{0, {}, true}); }

  // Returns a copy, so a test can inspect it while the server goes on recording.
  std::vector<RecordedRequest> requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
  }

  // Waits until at least `count` requests arrived; false when `limit` passed first.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // `count` is a total since the server started, not since this call, so requests that already
    // arrived satisfy it at once.
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }

  // A port on 127.0.0.1 that nothing listens on (bound, then closed again).
  static std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
  }

 private:
  // `input` keeps bytes not yet served, so a request may arrive split over several reads.
  struct Connection {
    int id = 0;
    std::string input;
    bool held = false;
  };

  void push(CannedReply reply) {
    std::lock_guard guard(mutex_);
    replies_.push_back(std::move(reply));
  }

  void run() {
    int next_id = 1;
    for (;;) {
      // Rebuilt each round, since connections come and go. Slots 0 and 1 are the pipe and the
      // listener; clients start at 2.
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const auto& [fd, connection] : connections_) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) return;
      if (fds[1].revents & POLLIN) {
        // A new connection is not in this round's `fds`; its first read happens in the next round.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) connections_[fd] = Connection{next_id++, {}, false};
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        const int fd = fds[i].fd;
        char buffer[65536];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Zero means the client closed its end, which is also how a held connection is cleaned up.
        if (got <= 0) {
          ::close(fd);
          // Erasing here is fine because the loop walks `fds`, not the map.
          connections_.erase(fd);
          continue;
        }
        Connection& connection = connections_[fd];
        connection.input.append(buffer, static_cast<std::size_t>(got));
        if (!serve(fd, connection)) {
          ::close(fd);
          connections_.erase(fd);
        }
      }
    }
  }

  // Answers every complete request in the connection's input; false when the
  // connection is to be closed.
  bool serve(int fd, Connection& connection) {
    // One read can bring several requests, so the loop runs until the input holds no complete one.
    while (!connection.held) {
      const std::size_t head_end = connection.input.find("\r\n\r\n");
      if (head_end == std::string::npos) return true;
      RecordedRequest request = parse_head(std::string_view(connection.input).substr(0, head_end));
      std::size_t body_length = 0;
      if (auto length = request.header("Content-Length")) body_length = std::stoul(*length);
      // The 4 is the blank-line separator. For "POST / HTTP/1.1", "Content-Length: 5" and the body
      // "hello", `head_end` is 34, so 43 bytes are needed; with fewer, the connection stays open
      // for more.
      if (connection.input.size() < head_end + 4 + body_length) return true;
      request.body = connection.input.substr(head_end + 4, body_length);
      request.connection = connection.id;
      connection.input.erase(0, head_end + 4 + body_length);
      // Read now, because `request` is moved into the record below.
      const auto close_after = request.header("Connection");
      CannedReply reply{500, "no canned reply", false};
      {
        std::lock_guard guard(mutex_);
        if (!replies_.empty()) {
          reply = std::move(replies_.front());
          replies_.pop_front();
        }
        // Recorded before the reply is sent, so a client that has its answer will find its request
        // in `requests()`. The lock is released before sending, so a slow client cannot block the
        // test thread.
        requests_.push_back(std::move(request));
      }
      arrived_.notify_all();
      if (reply.hold) {
        // Later bytes on this connection are still read but no longer answered; other connections
        // are served as usual.
        connection.held = true;
        return true;
      }
      // The connection stays open after a reply, so the client needs Content-Length to know where
      // the body ends.
      const std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Canned\r\nContent-Type: application/json\r\n" +
                              "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
      if (!send_all(fd, out)) return false;
      if (close_after && RecordedRequest::same_name(*close_after, "close")) return false;
    }
    return true;
  }

  static RecordedRequest parse_head(std::string_view head) {
    RecordedRequest request;
    std::size_t line_end = head.find("\r\n");
    const std::string_view first = head.substr(0, line_end);
    const std::size_t space = first.find(' ');
    const std::size_t space2 = first.find(' ', space + 1);
    request.method = std::string(first.substr(0, space));
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from position 4 give
    // "/a".
    request.target = std::string(first.substr(space + 1, space2 - space - 1));
    while (line_end != std::string_view::npos) {
      const std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      // The caller cut off the final blank line, so the last header has no line end: it runs to
      // the end of `head`, and the loop then stops.
      const std::string_view line = head.substr(start, line_end == std::string_view::npos ? head.npos : line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return request;
  }

  static bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      // `send` may take just part of the data, hence the loop. MSG_NOSIGNAL turns a client that
      // has gone into an error return instead of a SIGPIPE that would end the test process.
      const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::map<int, Connection> connections_;  // touched only by the server thread (and after it ended)
  // Mutable, so that the const readers can lock it.
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::deque<CannedReply> replies_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace tolvar::test_support
