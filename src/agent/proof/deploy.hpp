#pragma once

// Deploying the built project through the platform's own command-line tool,
// which the user installed and logged in to; we hold no credentials. Where it
// goes is read from the workspace's files alone; the run is fail-open: every
// way a deploy can fail becomes a not-deployed proof with a one-line reason,
// never an error. The proof is stored as `.tolvar/audit/deploy-proof.json`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json/codec.hpp"
#include "core/records/evidence.hpp"

namespace tolvar::agent::proof {

// --- where the project deploys to ---------------------------------------------

using records::DeployTarget;
using records::StaticDir;

// "Vercel", "Netlify", "Fly.io", "Cloudflare Pages", "Docker image", "static host", "none".
std::string_view deploy_target_display_name(DeployTarget::Platform platform);

// The build-output folder a static host publishes: "dist", "out", "build", "public".
std::string_view static_dir_name(StaticDir dir);

// The first of these that holds, in this order: vercel.json, next.config.js,
// next.config.mjs, next.config.ts, a `next` key in package.json's
// dependencies or devDependencies (Vercel); netlify.toml (Netlify); fly.toml
// (Fly); wrangler.toml, wrangler.json (Cloudflare Pages); a Dockerfile that
// tolvar did not generate (Docker); a dist, out, build or public folder with
// an index.html (static host), unless the project is a server (a server
// framework among its package.json dependencies, or routes its backend
// registers); else None. Files tolvar wrote or the build made are no sign of
// where the user deploys; a path that cannot be looked at does not count.
DeployTarget detect_deploy_target(const std::filesystem::path& root);

// Whether the root's Dockerfile is one tolvar generated from a template (it
// opens with tolvar's mark), which `detect_deploy_target` does not take as a
// target: callers say so rather than "no Dockerfile".
bool generated_dockerfile_present(const std::filesystem::path& root);

// The target's default deploy command; none for None.
std::optional<std::string> deploy_command(const DeployTarget& target);

// --- the proof ----------------------------------------------------------------

struct DeployStatus {
  bool deployed = false;
  std::string reason;  // not deployed only
};

struct DeployProof {
  std::string timestamp;  // UTC, "%Y-%m-%dT%H:%M:%SZ", when the attempt ended
  DeployTarget platform;  // the detected target, also when an override ran
  DeployStatus status;
  std::optional<std::string> command;
  std::optional<std::int32_t> exit_code;  // -1: could not start or wait, or stopped at the limit
  std::optional<std::string> url;
  std::optional<std::uint64_t> duration_ms;
  std::string log_tail;

  static constexpr std::string_view json_name = "DeployProof";
  static constexpr auto json_fields() {
    using json::field;
    using json::kRequired;
    return std::make_tuple(
        field("timestamp", &DeployProof::timestamp, kRequired), field("platform", &DeployProof::platform, kRequired),
        field("status", &DeployProof::status, kRequired), field("command", &DeployProof::command),
        field("exit_code", &DeployProof::exit_code), field("url", &DeployProof::url),
        field("duration_ms", &DeployProof::duration_ms), field("log_tail", &DeployProof::log_tail, kRequired));
  }
};

// The file's text: eight keys in order, absent values as null, two-space
// indent; "{}" should the proof not serialise.
std::string render_deploy_proof(const DeployProof& proof);
// Writes `.tolvar/audit/deploy-proof.json` in place (created or truncated);
// the path, or throws `Error`.
std::filesystem::path write_deploy_proof(const std::filesystem::path& root, const DeployProof& proof);

// --- the run ------------------------------------------------------------------

struct DeployRunOptions {
  // The deploy command is stopped with its whole process group after this.
  std::chrono::seconds time_limit{600};
  // Bytes of each output stream kept (its end) while the command runs.
  std::size_t stream_tail_bytes = 262144;
  // Bytes of the combined output kept in the proof.
  std::size_t log_tail_bytes = 8192;
  // After a time-out kill: how long to wait for the command to end.
  std::chrono::milliseconds reap_grace{5000};
  // After the command ended: how long its output streams may take to close.
  std::chrono::milliseconds drain_grace{5000};
};

// Detects the target, chooses the command (the override trimmed, when any
// text is left, else the target's default), checks that its program word is
// an executable on PATH, runs it through `/bin/sh -c` in the project root
// (input from /dev/null, its own process group) under the time limit, and
// judges it: exit 0 is deployed, anything else not deployed. Never fails.
DeployProof run_deploy(const std::filesystem::path& root, const std::optional<std::string>& command_override,
                       const DeployRunOptions& options = {});

// The first usable address in the text: per line, the first "https://" (else
// "http://") up to white space, without trailing , . " ' ) > ] or backquote,
// longer than 8 bytes. The first line that holds one wins.
std::optional<std::string> extract_deploy_url(std::string_view text);

// Standard output and standard error, each without trailing white space,
// joined by a line feed (a blank stream is left out); when longer than
// `max_bytes`, its last `max_bytes` (cut forward to a character) behind
// "...[truncated]\n".
std::string deploy_log_tail(std::string_view out, std::string_view err, std::size_t max_bytes = 8192);

}  // namespace tolvar::agent::proof

namespace tolvar::json {

template <>
struct Codec<agent::proof::DeployStatus> {
  static void read(JsonReader& reader, agent::proof::DeployStatus& out);
  static Value write(const agent::proof::DeployStatus& value);
  static bool empty(const agent::proof::DeployStatus&) { return false; }
};

}  // namespace tolvar::json
