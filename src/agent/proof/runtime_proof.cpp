#include "agent/proof/runtime_proof.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <limits>

#include <unistd.h>

#include <fmt/format.h>

#include "agent/proof/app_words.hpp"
#include "agent/proof/dev_server_launch.hpp"
#include "agent/proof/dev_signal.hpp"
#include "agent/proof/elapsed.hpp"
#include "agent/proof/preview_record.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/quality/verify_tree.hpp"
#include "core/log.hpp"
#include "core/overload.hpp"
#include "core/text.hpp"
#include "host/base_floor.hpp"
#include "platform/collected_run.hpp"
#include "platform/program_lookup.hpp"
#include "core/time.hpp"
#include "i18n/catalog.hpp"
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

constexpr std::string_view kStaticForApiReason =
    "the project declares API routes but has no server entry of its own to start — a static file server cannot "
    "verify an API";

// Whether the routes to probe go beyond the root page.
bool declares_api(const fs::path& root) {
  const std::vector<ContractOperation> operations = proof_operations(root);
  return std::any_of(operations.begin(), operations.end(),
                     [](const ContractOperation& operation) { return operation.path != "/"; });
}

bool curl_answers(const std::string& url, std::uint64_t max_secs) { return curl_status(url, max_secs).has_value(); }

// Whether the server answering at `url` is the project's own: its process
// was started from the project, or, when that cannot be seen, it serves a
// route the project declares.
bool is_projects_server(const std::string& url, const fs::path& root, const RuntimeProofOptions& options) {
  const std::optional<std::uint16_t> port = url_port(url);
  if (!port) return false;
  switch (options.owner ? options.owner(*port, root) : ServerOwner::Unknown) {
    case ServerOwner::Project:
      return true;
    case ServerOwner::Foreign:
      return false;
    case ServerOwner::Unknown:
      break;
  }
  return serves_declared_route(url, root, options.probes.route_max_secs);
}

// Lines of the server's output kept for telling why it did not answer.
constexpr std::size_t kKeptOutputLines = 200;

std::string not_bound_reason(const NotBound& outcome, const adopt::DevServer& server,
                             const RuntimeProofOptions& options) {
  if (outcome.refused)
    return fmt::format("the dev server's port is held by a server that is not this project's ({})", *outcome.refused);
  const std::string words = app_error_line(outcome.output);
  const std::string said = words.empty() ? std::string("it printed nothing") : words;
  if (outcome.ended) return fmt::format("the app ended before it answered (`{}`): {}", server.start_command, said);
  return fmt::format("the app did not answer at {} within {}s (`{}`): {}", server.url,
                     std::chrono::duration_cast<std::chrono::seconds>(options.boot.ready_timeout).count(),
                     server.start_command, said);
}

// Everything after the dev server is up: the wait, the probes, the clean-up.
RuntimeProof prove_started_server(const fs::path& root, const adopt::DevServer& server, StartedDevServer& started,
                                  const RuntimeProofOptions& options) {
  write_preview_pid(root, started.child.pid(), started.launch.program);
  RuntimeProof proof;
  {
    DevOutputLines lines(std::move(started.child.stdout_pipe()), std::move(started.child.stderr_pipe()));
    const ReusePolicy ours = [&](const std::string& url) { return is_projects_server(url, root, options); };
    const pid_t group = started.child.pid();
    const ReusePolicy bound_here = [group](const std::string& url) {
      const std::optional<std::uint16_t> port = url_port(url);
      if (!port) return false;
      for (const pid_t holder : processes_holding(listening_socket_inodes(*port)))
        if (::getpgid(holder) == group) return true;
      return false;
    };
    const BootOutcome outcome =
        wait_for_boot(server.url, lines.channel(), options.boot, curl_answers, ours, bound_here);
    // The server keeps talking while its routes are probed: read and drop it.
    lines.discard();
    proof = std::visit(
        Overload{
            [&](const Booted& booted) {
              // Started for this proof: its records may be exercised.
              ProbeLimits probes = options.probes;
              probes.exercise_records = true;
              return probe_running_app(booted.ms, booted.url, root, server, probes);
            },
            [&](const Reused& reused) {
              return probe_running_app(std::uint64_t{0}, reused.url, root, server, options.probes);
            },
            [&](const NotBound& not_bound) {
              return about_server(not_verified_proof(not_bound_reason(not_bound, server, options)), server);
            },
        },
        outcome);
    started.child.kill_tree();
    (void)started.child.wait_until(platform::Deadline::after(options.child_exit_wait));
    // The server's whole tree ends here, and what it changed is put back.
    (void)started.finish();
  }
  remove_preview_pid(root);
  return proof;
}

RuntimeProof start_and_prove(const fs::path& root, const adopt::DevServer& server,
                             const std::vector<std::pair<std::string, std::string>>& env,
                             const RuntimeProofOptions& options) {
  auto started = spawn_dev_server(server.start_command, root, env);
  if (auto* error = std::get_if<std::string>(&started))
    return about_server(not_verified_proof("failed to start dev server: " + *error), server);
  return prove_started_server(root, server, std::get<StartedDevServer>(started), options);
}

// How long the app's own build may take before it is started.
constexpr std::chrono::seconds kShipBuildTimeout{600};

std::vector<std::string> output_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const std::size_t cut = std::min(rest.find('\n'), rest.size());
    lines.emplace_back(rest.substr(0, cut));
    rest.remove_prefix(std::min(cut + 1, rest.size()));
  }
  return lines;
}

// The recorded build step that passed, by `command`, in the latest verify
// run taken on the tree as it is now: that build's outputs are the ones this
// tree makes, so the same command is not run again on it.
std::optional<quality::VerifyRecord> passed_build_of_this_tree(const fs::path& root, const std::string& command) {
  const std::optional<quality::TreeKeys> keys = quality::step_inputs_keys(root);
  if (!keys) return std::nullopt;
  for (quality::VerifyRecord& row : quality::latest_verify_run(root))
    if (row.step == "build" && row.command == command && row.status() == quality::StepStatus::Passed &&
        !row.run.empty() && row.tree == keys->full)
      return std::move(row);
  return std::nullopt;
}

// Builds the app the way it ships before it is started; the reason it could
// not be built, in the build's own words, otherwise.
std::optional<std::string> build_as_shipped(const fs::path& root) {
  const std::optional<ProjectCommandWords> build = ship_build_command(root);
  if (!build) return std::nullopt;
  const std::string shown = fmt::format("{} {}", build->program, fmt::join(build->args, " "));
  if (const std::optional<quality::VerifyRecord> built = passed_build_of_this_tree(root, shown)) {
    log::info("tolvar_agent::proof", fmt::format("`{}` not run again before the start: the {} check at {} built this "
                                                 "same tree",
                                                 shown, built->phase, built->timestamp));
    return std::nullopt;
  }
  const platform::LocatedProgram located = platform::locate_executable(build->program);
  platform::SpawnOptions spawn;
  spawn.program = located.program;
  spawn.args = located.leading_args;
  spawn.args.insert(spawn.args.end(), build->args.begin(), build->args.end());
  spawn.cwd = root;
  host::ProjectToolWatch watch = host::put_on_project_floor(spawn, root);
  platform::CollectLimits limits;
  limits.keep_bytes = 64 * 1024;
  limits.keep_tail = true;
  platform::CollectedRun run;
  try {
    run = platform::run_collected(std::move(spawn), platform::Deadline::after(kShipBuildTimeout), limits);
  } catch (const std::exception& error) {
    return fmt::format("the app's build could not start (`{}`): {}", shown, error.what());
  }
  // The tool's whole tree has ended: what it changed is put back now.
  (void)watch.finish();
  if (run.end == platform::CollectedRun::End::Exited && run.exit_code == 0) return std::nullopt;
  std::vector<std::string> lines = output_lines(text::decode_utf8_lossy(run.out));
  for (std::string& line : output_lines(text::decode_utf8_lossy(run.err))) lines.push_back(std::move(line));
  const std::string words = app_error_line(lines);
  if (run.end == platform::CollectedRun::End::TimedOut)
    return fmt::format("the app's build did not finish within {}s (`{}`)", kShipBuildTimeout.count(), shown);
  return fmt::format("the app's build failed (`{}`): {}", shown, words.empty() ? "it printed nothing" : words);
}

// Started on a port it is told: that port alone is probed.
RuntimeProof start_on_free_port(const fs::path& root, const adopt::DevServer& server, std::uint16_t port,
                                const RuntimeProofOptions& options) {
  const RelocatedDevServer relocated = relocate_dev_server(server, port);
  RuntimeProofOptions told = options;
  told.boot.told_port = true;
  return start_and_prove(root, relocated.server, relocated.env, told);
}

// The command with every word that is the old port after "--port", or
// "<host>:<old port>", given the new port.
std::string with_port_words(std::string_view command, const std::string& old_port, const std::string& port) {
  std::string out;
  bool after_port_flag = false;
  std::size_t at = 0;
  while (at < command.size()) {
    const std::size_t end = std::min(command.find(' ', at), command.size());
    std::string word(command.substr(at, end - at));
    if (after_port_flag && word == old_port) word = port;
    else if (word.ends_with(":" + old_port)) word = word.substr(0, word.size() - old_port.size()) + port;
    after_port_flag = word == "--port";
    if (!out.empty()) out += ' ';
    out += word;
    at = end + 1;
  }
  return out;
}

}  // namespace

RelocatedDevServer relocate_dev_server(const adopt::DevServer& server, std::uint16_t port) {
  const std::string number = std::to_string(port);
  RelocatedDevServer relocated{server, {{"PORT", number}}};
  relocated.server.url = replace_port(server.url, port);
  std::string& command = relocated.server.start_command;
  if (server.label == kStaticServerLabel) {
    // The port is the command's own argument.
    if (const std::size_t at = command.find(" 8000"); at != std::string::npos) command.replace(at + 1, 4, number);
  } else if (server.label == kProjectServerLabel) {
    // Entries that name their port on the command line (flask, uvicorn,
    // Django's runserver) get the new one there too.
    const std::optional<std::uint16_t> old_port = url_port(server.url);
    if (old_port) command = with_port_words(command, std::to_string(*old_port), number);
  } else if (server.label == "Vite dev server" || server.label == "Astro dev server") {
    // These read their port from the command line, not from PORT; npm hands
    // on only what follows "--".
    command += command.ends_with("npm run dev") ? " -- --port " + number : " --port " + number;
  }
  return relocated;
}

RuntimeProof not_verified_proof(std::string reason) {
  RuntimeProof proof;
  proof.timestamp = timefmt::utc_now();
  proof.verified = false;
  proof.reason = std::move(reason);
  return proof;
}

bool loopback_url_listens(const std::string& url) {
  const std::string_view rest = std::string_view(url).substr(std::min(url.find("://"), url.size()));
  const std::string_view host = rest.size() > 3 ? rest.substr(3) : std::string_view();
  const bool loopback = host.starts_with("localhost:") || host.starts_with("127.0.0.1:") || host.starts_with("[::1]:");
  if (!loopback) return false;
  const std::optional<std::uint16_t> port = url_port(url);
  return port && !listening_socket_inodes(*port).empty();
}

BootOutcome wait_for_boot(const std::string& base_url, platform::Channel<std::string>& lines, const BootLimits& limits,
                          const UrlProbe& probe, const ReusePolicy& may_reuse, const ReusePolicy& bound_by_server,
                          const ListenCheck& listens) {
  const auto start = SteadyClock::now();
  const auto tick = std::max<SteadyClock::duration>(limits.tick, std::chrono::milliseconds(1));
  // A silent server is looked at soon after its start, then less and less
  // often up to the tick; nothing tells when it binds (no line, no event for
  // a port that listens), but the kernel's socket table shows it cheaply, so
  // that is read between the looks and the address probed once it listens.
  SteadyClock::duration interval =
      std::min<SteadyClock::duration>(std::max(limits.first_look, std::chrono::milliseconds(1)), tick);
  std::string probed_on_listen;  // the address last probed because its port listened
  const platform::Deadline deadline = platform::Deadline::after(limits.ready_timeout);
  std::string current = base_url;
  std::optional<std::uint16_t> announced;
  std::optional<std::string> refused;
  std::deque<std::string> said;
  auto next_tick = start;
  auto not_bound = [&](bool ended) {
    return NotBound{refused, std::vector<std::string>(said.begin(), said.end()), ended};
  };

  auto answers = [&] { return probe(current, limits.probe_secs); };
  for (;;) {
    if (deadline.expired()) return not_bound(false);
    if (SteadyClock::now() >= next_tick) {
      if (answers()) return Booted{current, elapsed_ms(start)};
      // Ticks missed while the probe ran are skipped, not made up in a burst.
      const auto now = SteadyClock::now();
      while (next_tick <= now) {
        next_tick += interval;
        interval = std::min<SteadyClock::duration>(interval * 2, tick);
      }
      continue;
    }
    const bool watch_listen = listens && probed_on_listen != current && SteadyClock::now() - start < kListenWatch;
    if (watch_listen && listens(current)) {
      probed_on_listen = current;
      if (answers()) return Booted{current, elapsed_ms(start)};
      continue;
    }
    const auto wake = watch_listen ? std::min(next_tick, SteadyClock::now() + kListenLook) : next_tick;
    std::optional<std::string> line = lines.pop(deadline.earlier(platform::Deadline::at(wake)));
    if (!line) {
      if (!lines.is_finished()) continue;
      // The server closed its output (it has ended): one last look.
      if (answers()) return Booted{current, elapsed_ms(start)};
      return not_bound(true);
    }
    said.push_back(*line);
    if (said.size() > kKeptOutputLines) said.pop_front();
    const std::optional<DevSignal> signal = scan_dev_line(*line);
    if (!signal) continue;
    if (limits.told_port) {
      // Only a port the started server holds is its own; the one it was told is always.
      const std::optional<std::uint16_t> named = std::visit(
          Overload{[](const DevPortFallback& moved) -> std::optional<std::uint16_t> { return moved.port; },
                   [](const DevConflict& conflict) { return conflict.port; },
                   [](const DevReady& ready) { return ready.port; }},
          *signal);
      if (named) {
        const std::string elsewhere = replace_port(base_url, *named);
        if (bound_by_server && bound_by_server(elsewhere)) current = elsewhere;
      }
      if (answers()) return Booted{current, elapsed_ms(start)};
      continue;
    }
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
              if (!answers()) return std::nullopt;
              // Whoever holds the port answers; it stands in for our server
              // only when it is the project's own.
              if (!may_reuse || may_reuse(current)) return Reused{current};
              refused = current;
              current = base_url;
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

    if (server->label == kStaticServerLabel && declares_api(root))
      return about_server(not_verified_proof(std::string(kStaticForApiReason)), *server);
    if (server->label == kProjectServerLabel) {
      if (std::optional<std::string> failed = build_as_shipped(root))
        return about_server(not_verified_proof(std::move(*failed)), *server);
    }
    if (server->label == kProjectServerLabel || options.fresh_port) {
      // Started afresh where nobody listens: a server already up may run an older build.
      const std::optional<std::uint16_t> port = free_loopback_port();
      if (!port) return about_server(not_verified_proof("no free port was found to start the project's server"), *server);
      return start_on_free_port(root, *server, *port, options);
    }

    if (curl_answers(server->url, options.boot.probe_secs)) {
      // A server already answering at the address is used as it is only when
      // it is the project's own: someone else's server proves nothing.
      if (is_projects_server(server->url, root, options))
        return probe_running_app(std::uint64_t{0}, server->url, root, *server, options.probes);
      const std::optional<std::uint16_t> port = free_loopback_port();
      if (!port)
        return about_server(
            not_verified_proof("a server that is not this project's answers at the dev server's address, and no "
                               "free port was found to start the project's own"),
            *server);
      return start_on_free_port(root, *server, *port, options);
    }
    return start_and_prove(root, *server, {}, options);
  } catch (const std::exception& e) {
    // Nothing escapes a proof; whatever was started has been ended on the way out.
    return not_verified_proof(std::string("runtime proof failed: ") + e.what());
  }
}

// A stored reason in the reader's language. The record keeps the proof's own
// English words (the base and older readers read them); the fixed reasons are
// shown through the catalog, and one with details behind a known opening
// keeps its details as they were recorded.
std::string shown_runtime_reason(std::string_view stored) {
  struct Known {
    std::string_view opening;
    std::string_view key;
    bool has_detail;
  };
  static constexpr Known kKnown[] = {
      {"no dev server detected", "review_claim.rt_reason_no_server", false},
      {"curl not found on PATH", "review_claim.rt_reason_no_curl", false},
      {"no free port was found to start the project's server", "review_claim.rt_reason_no_port", false},
      {"the project declares API routes but has no server entry of its own", "review_claim.rt_reason_static_api",
       false},
      {"failed to start dev server: ", "review_claim.rt_reason_start_failed", true},
  };
  for (const Known& known : kKnown) {
    if (!stored.starts_with(known.opening)) continue;
    if (!known.has_detail) return std::string(i18n::t(known.key));
    return i18n::t_args(known.key, {std::string(stored.substr(known.opening.size()))});
  }
  return std::string(stored);
}

}  // namespace tolvar::agent::proof
