#include "agent/proof/runtime_proof.hpp"

#include <algorithm>
#include <exception>
#include <limits>

#include <fmt/format.h>

#include "agent/proof/dev_server_launch.hpp"
#include "agent/proof/dev_signal.hpp"
#include "agent/proof/elapsed.hpp"
#include "agent/proof/preview_record.hpp"
#include "core/overload.hpp"
#include "core/time.hpp"
#include "platform/deadline.hpp"

namespace tolvar::agent::proof {
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

RuntimeProof about_server(RuntimeProof proof, const adopt::DevServer& server) {
  proof.dev_server = server.label;
  proof.command = server.start_command;
  proof.base_url = server.url;
  return proof;
}

bool curl_answers(const std::string& url, std::uint64_t max_secs) { return curl_status(url, max_secs).has_value(); }

// Everything after the dev server is up: the wait, the probes, the clean-up.
RuntimeProof prove_started_server(const fs::path& root, const adopt::DevServer& server, StartedDevServer& started,
                                  const RuntimeProofOptions& options) {
  write_preview_pid(root, started.child.pid(), started.launch.program);
  RuntimeProof proof;
  {
    DevOutputLines lines(std::move(started.child.stdout_pipe()), std::move(started.child.stderr_pipe()));
    const BootOutcome outcome = wait_for_boot(server.url, lines.channel(), options.boot, curl_answers);
    // The server keeps talking while its routes are probed: read and drop it.
    lines.discard();
    proof = std::visit(
        Overload{
            [&](const Booted& booted) {
              return probe_running_app(booted.ms, booted.url, root, server, options.probes);
            },
            [&](const Reused& reused) {
              return probe_running_app(std::uint64_t{0}, reused.url, root, server, options.probes);
            },
            [&](const NotBound&) {
              return about_server(
                  not_verified_proof(fmt::format(
                      "dev server did not bind within {}s — a leftover process may hold the port",
                      std::chrono::duration_cast<std::chrono::seconds>(options.boot.ready_timeout).count())),
                  server);
            },
        },
        outcome);
    started.child.kill_tree();
    (void)started.child.wait_until(platform::Deadline::after(options.child_exit_wait));
  }
  remove_preview_pid(root);
  return proof;
}

}  // namespace

RuntimeProof not_verified_proof(std::string reason) {
  RuntimeProof proof;
  proof.timestamp = timefmt::utc_now();
  proof.verified = false;
  proof.reason = std::move(reason);
  return proof;
}

BootOutcome wait_for_boot(const std::string& base_url, platform::Channel<std::string>& lines, const BootLimits& limits,
                          const UrlProbe& probe) {
  const auto start = SteadyClock::now();
  const auto tick = std::max<SteadyClock::duration>(limits.tick, std::chrono::milliseconds(1));
  const platform::Deadline deadline = platform::Deadline::after(limits.ready_timeout);
  std::string current = base_url;
  std::optional<std::uint16_t> announced;
  auto next_tick = start;

  auto answers = [&] { return probe(current, limits.probe_secs); };
  for (;;) {
    if (deadline.expired()) return NotBound{};
    if (SteadyClock::now() >= next_tick) {
      if (answers()) return Booted{current, elapsed_ms(start)};
      // Ticks missed while the probe ran are skipped, not made up in a burst.
      const auto now = SteadyClock::now();
      while (next_tick <= now) next_tick += tick;
      continue;
    }
    std::optional<std::string> line = lines.pop(deadline.earlier(platform::Deadline::at(next_tick)));
    if (!line) {
      if (!lines.is_finished()) continue;
      // The server closed its output (it has ended): one last look.
      if (answers()) return Booted{current, elapsed_ms(start)};
      return NotBound{};
    }
    const std::optional<DevSignal> signal = scan_dev_line(*line);
    if (!signal) continue;
    std::optional<BootOutcome> outcome = std::visit(
        Overload{
            [&](const DevPortFallback& moved) -> std::optional<BootOutcome> {
              announced = moved.port;
              current = replace_port(base_url, moved.port);
              return std::nullopt;
            },
            [&](const DevConflict& conflict) -> std::optional<BootOutcome> {
              if (!conflict.port) return std::nullopt;
              current = replace_port(base_url, *conflict.port);
              if (answers()) return Reused{current};
              return std::nullopt;
            },
            [&](const DevReady& ready) -> std::optional<BootOutcome> {
              if (ready.port) announced = ready.port;
              if (announced) current = replace_port(base_url, *announced);
              if (answers()) return Booted{current, elapsed_ms(start)};
              return std::nullopt;
            },
        },
        *signal);
    if (outcome) return *outcome;
  }
}

RuntimeProof run_runtime_proof(const fs::path& root, const RuntimeProofOptions& options) {
  try {
    if (!curl_on_path()) return not_verified_proof("curl not found on PATH");
    const std::optional<adopt::DevServer> server = options.detect ? options.detect(root) : std::nullopt;
    if (!server) return not_verified_proof("no dev server detected");
    reap_stale_preview(root);

    // A server already answering at the address is used as it is.
    if (curl_answers(server->url, options.boot.probe_secs))
      return probe_running_app(std::uint64_t{0}, server->url, root, *server, options.probes);

    auto started = spawn_dev_server(server->start_command, root);
    if (auto* error = std::get_if<std::string>(&started))
      return about_server(not_verified_proof("failed to start dev server: " + *error), *server);
    return prove_started_server(root, *server, std::get<StartedDevServer>(started), options);
  } catch (const std::exception& e) {
    // Nothing escapes a proof; whatever was started has been ended on the way out.
    return not_verified_proof(std::string("runtime proof failed: ") + e.what());
  }
}

}  // namespace tolvar::agent::proof
