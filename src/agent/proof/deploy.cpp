/*
 * Works out where a project deploys, runs the deploy command and turns the outcome into a proof
 * that can be stored as JSON. The caller's command, or else the target's default, is checked for
 * its program and then run through the shell, and exit code, duration, URL and log tail are filled
 * in from the result. The proof is handed by value from step to step, and a failed deploy comes
 * back as a not-deployed status with a reason. Writing the proof is a separate call, which throws
 * when the file cannot be written.
 */
#include "agent/proof/deploy.hpp"

#include <cstdint>
#include <exception>
#include <fstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "agent/proof/elapsed.hpp"
#include "core/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/collected_run.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::agent::proof {

namespace fs = std::filesystem;
using Platform = DeployTarget::Platform;

namespace {

// --- detection -------------------------------------------------------------

// Something that exists and is not a folder; an error looking counts as no.
bool is_file(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec) && !ec;
}

// A `next` key in package.json's dependencies or devDependencies (only when
// each is an object). A missing, unreadable or broken file is passed over.
bool package_json_names_next(const fs::path& root) {
  const auto read = files::read_regular_file(root / "package.json", files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read || !text::is_valid_utf8(read.bytes)) return false;
  try {
    // Our own reader: a hostile file's nesting is bounded before anything is built.
    json::JsonReader reader(read.bytes);
    const json::Value top = reader.read_any();
    reader.finish();
    if (!top.is_object()) return false;
    for (const char* section : {"dependencies", "devDependencies"}) {
      const auto it = top.find(section);
      // Only the key's presence counts; its version value is not looked at.
      if (it != top.end() && it->is_object() && it->contains("next")) return true;
    }
  } catch (const json::JsonError&) {
  }
  return false;
}

// --- output ------------------------------------------------------------------

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// `text` (valid UTF-8) without its trailing Unicode white space.
std::string_view trim_end(std::string_view text) {
  // The text is decoded forwards, and `end` moves past each character that is not white space. For
  // "ok" followed by a space and a newline it stays at 2; for all white space it stays at 0 and
  // the result is empty.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = text::next_code_point(text, pos);
    if (!is_white_space(c)) end = pos;
  }
  return text.substr(0, end);
}

// `text` (valid UTF-8) up to its first Unicode white-space character.
std::string_view until_white_space(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // next_code_point moves `pos` past the character, so its start is kept to cut before the white
    // space.
    const std::size_t start = pos;
    if (is_white_space(text::next_code_point(text, pos))) return text.substr(0, start);
  }
  return text;
}

// Bytes that are not UTF-8 are decoded lossily, which gives the trimming helpers the valid text
// they need.
std::string as_text(std::string_view bytes) {
  return text::is_valid_utf8(bytes) ? std::string(bytes) : text::decode_utf8_lossy(bytes);
}

bool is_url_trailer(char c) {
  return c == ',' || c == '.' || c == '"' || c == '\'' || c == ')' || c == '>' || c == ']' || c == '`';
}

// --- the run -----------------------------------------------------------------

// Whether the shell will find the command's program: on PATH for a bare
// word; for a word with a path part, as the shell sees it from the root.
bool program_present(const fs::path& root, const std::string& word) {
  if (word.find('/') == std::string::npos) return platform::find_on_path(word).has_value();
  // The command runs with the root as its working directory, so "./deploy.sh" is looked for there.
  // An absolute path replaces the root when joined, so it is checked as given.
  return platform::is_executable_file(root / word);
}

DeployProof not_deployed(DeployProof proof, std::string reason) {
  proof.status = DeployStatus{false, std::move(reason)};
  return proof;
}

// proof.command must hold a value; run_deploy sets it before calling.
DeployProof run_command(const fs::path& root, DeployProof proof, const DeployRunOptions& options) {
  const std::string& command = *proof.command;
  platform::SpawnOptions spawn;
  // Running the user's (or the detected default) command is the job, so it
  // goes through the shell as typed.
  spawn.program = "/bin/sh";
  spawn.args = {"-c", command};
  spawn.cwd = root;
  platform::CollectLimits limits;
  // The limit is applied while collecting, so the log tail and the URL search see only what was
  // kept of each stream.
  limits.keep_bytes = options.stream_tail_bytes;
  limits.keep_tail = true;
  limits.reap_grace = options.reap_grace;
  limits.drain_grace = options.drain_grace;

  // The clock starts before the launch, so the duration includes starting the shell.
  const auto started = std::chrono::steady_clock::now();
  platform::CollectedRun run;
  try {
    run = platform::run_collected(std::move(spawn), platform::Deadline::after(options.time_limit), limits);
  } catch (const std::exception& error) {
    // -1 stands for a run that gave no exit code of its own: it could not start, the wait failed
    // or the time ran out.
    proof.exit_code = -1;
    return not_deployed(std::move(proof), fmt::format("could not run deploy command: {}", error.what()));
  }

  using End = platform::CollectedRun::End;
  if (run.end == End::WaitFailed) {
    proof.exit_code = -1;
    return not_deployed(std::move(proof), fmt::format("could not run deploy command: {}", run.wait_error));
  }
  const std::string out = as_text(run.out);
  const std::string err = as_text(run.err);
  // Set before the timeout check, so a command that ran out of time still leaves its log in the
  // proof.
  proof.log_tail = deploy_log_tail(out, err, options.log_tail_bytes);
  if (run.end == End::TimedOut) {
    proof.exit_code = -1;
    const auto limit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(options.time_limit).count();
    // A timed-out run records the limit, not the measured time: 60 seconds gives 60000. A negative
    // limit becomes 0, as the cast to unsigned would turn it into a huge number.
    proof.duration_ms = limit_ms < 0 ? 0 : static_cast<std::uint64_t>(limit_ms);
    return not_deployed(std::move(proof), fmt::format("timed out after {}s", options.time_limit.count()));
  }
  proof.exit_code = run.exit_code;
  proof.duration_ms = elapsed_ms(started);
  proof.url = extract_deploy_url(out);
  // Standard error is searched only when standard output had no URL. Both searches come before the
  // exit code check, so a failed deploy can carry a URL as well.
  if (!proof.url) proof.url = extract_deploy_url(err);
  if (run.exit_code != 0) return not_deployed(std::move(proof), fmt::format("deploy command exited {}", run.exit_code));
  // Exit code 0 alone decides success; a run that printed no URL still counts as deployed.
  proof.status = DeployStatus{true, ""};
  return proof;
}

json::Value optional_text(const std::optional<std::string>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

}  // namespace

std::string_view deploy_target_display_name(Platform platform) {
  switch (platform) {
    case Platform::Vercel: return "Vercel";
    case Platform::Netlify: return "Netlify";
    case Platform::Fly: return "Fly.io";
    case Platform::CloudflarePages: return "Cloudflare Pages";
    case Platform::Docker: return "Docker image";
    case Platform::StaticHost: return "static host";
    case Platform::None: return "none";
  }
  return "none";
}

std::string_view static_dir_name(StaticDir dir) {
  switch (dir) {
    case StaticDir::Dist: return "dist";
    case StaticDir::Out: return "out";
    case StaticDir::Build: return "build";
    case StaticDir::Public: return "public";
  }
  return "dist";
}

DeployTarget detect_deploy_target(const fs::path& root) {
  for (const char* name : {"vercel.json", "next.config.js", "next.config.mjs", "next.config.ts"})
    if (is_file(root / name)) return DeployTarget{Platform::Vercel, StaticDir::Dist};
  if (package_json_names_next(root)) return DeployTarget{Platform::Vercel, StaticDir::Dist};
  static constexpr std::pair<const char*, Platform> kConfigFiles[] = {
      {"netlify.toml", Platform::Netlify},         {"fly.toml", Platform::Fly},
      {"wrangler.toml", Platform::CloudflarePages}, {"wrangler.json", Platform::CloudflarePages},
      {"Dockerfile", Platform::Docker},
  };
  for (const auto& [name, platform] : kConfigFiles)
    if (is_file(root / name)) return DeployTarget{platform, StaticDir::Dist};
  for (const StaticDir dir : {StaticDir::Dist, StaticDir::Out, StaticDir::Build, StaticDir::Public})
    if (is_dir(root / static_dir_name(dir))) return DeployTarget{Platform::StaticHost, dir};
  return DeployTarget{};
}

std::optional<std::string> deploy_command(const DeployTarget& target) {
  switch (target.platform) {
    case Platform::Vercel: return "npx vercel --prod --yes";
    case Platform::Netlify: return "npx netlify deploy --prod";
    case Platform::Fly: return "flyctl deploy";
    case Platform::CloudflarePages: return "npx wrangler pages deploy dist";
    case Platform::Docker: return "docker build -t app:latest .";
    // A target found through the "out" folder gives "npx surge ./out".
    case Platform::StaticHost: return fmt::format("npx surge ./{}", static_dir_name(target.static_dir));
    case Platform::None: return std::nullopt;
  }
  return std::nullopt;
}

DeployProof run_deploy(const fs::path& root, const std::optional<std::string>& command_override,
                       const DeployRunOptions& options) {
  DeployProof proof;
  proof.platform = detect_deploy_target(root);
  std::optional<std::string> command;
  if (command_override) {
    const std::string text = as_text(*command_override);
    // A blank override is treated like none, and the detected target's default is used. The
    // trimmed view points into `text`, so it is copied before that string goes away.
    if (const std::string_view trimmed = text::trim(text); !trimmed.empty()) command = std::string(trimmed);
  }
  if (!command) command = deploy_command(proof.platform);

  if (!command) {
    proof = not_deployed(std::move(proof), "no deploy target detected");
  } else {
    proof.command = command;
    // Only the program is looked up, "npx" for the Vercel default, so a missing tool is reported
    // by name without starting the shell.
    const std::string word = platform::split_program_args(*command).program;
    if (!program_present(root, word)) proof = not_deployed(std::move(proof), word + " not found on PATH");
    else proof = run_command(root, std::move(proof), options);
  }
  // Taken after the run and on every path, so it marks when the attempt ended, even if nothing was
  // run.
  proof.timestamp = timefmt::utc_now();
  return proof;
}

// Lines are read from the top and the first usable URL is returned. Each line offers one
// candidate, and an https address is preferred even when an http one stands earlier in the same
// line.
std::optional<std::string> extract_deploy_url(std::string_view raw) {
  const std::string all = as_text(raw);
  const std::string_view text(all);
  std::size_t line_start = 0;
  // `<=` lets the last line be empty, after a closing newline or in empty text; the break below
  // ends the loop once no newline is left.
  while (line_start <= text.size()) {
    const std::size_t newline = text.find('\n', line_start);
    const std::size_t line_end = newline == std::string_view::npos ? text.size() : newline;
    const std::string_view line = text.substr(line_start, line_end - line_start);
    std::size_t at = line.find("https://");
    if (at == std::string_view::npos) at = line.find("http://");
    if (at != std::string_view::npos) {
      std::string_view url = until_white_space(line.substr(at));
      while (!url.empty() && is_url_trailer(url.back())) url.remove_suffix(1);
      if (url.size() > 8) return std::string(url);
    }
    if (newline == std::string_view::npos) break;
    line_start = newline + 1;
  }
  return std::nullopt;
}

// Standard output comes first and standard error after it on a new line, whatever order they were
// printed in. A blank stream adds nothing, not even the newline.
std::string deploy_log_tail(std::string_view out, std::string_view err, std::size_t max_bytes) {
  const std::string out_text = as_text(out);
  const std::string err_text = as_text(err);
  std::string tail;
  if (!text::trim(out_text).empty()) tail.append(trim_end(out_text));
  if (!text::trim(err_text).empty()) {
    if (!tail.empty()) tail.push_back('\n');
    tail.append(trim_end(err_text));
  }
  // The limit covers the kept text only; the marker line adds 15 bytes on top. Cutting from the
  // front means that standard output is lost before standard error.
  if (tail.size() <= max_bytes) return tail;
  return fmt::format("...[truncated]\n{}", text::tail_bytes(tail, max_bytes));
}

std::string render_deploy_proof(const DeployProof& proof) {
  try {
    json::Value doc = json::Value::object();
    doc["timestamp"] = proof.timestamp;
    doc["platform"] = json::Codec<DeployTarget>::write(proof.platform);
    doc["status"] = json::Codec<DeployStatus>::write(proof.status);
    // Absent values are written as null, so the keys are there for every proof.
    doc["command"] = optional_text(proof.command);
    doc["exit_code"] = proof.exit_code ? json::Value(*proof.exit_code) : json::Value(nullptr);
    doc["url"] = optional_text(proof.url);
    doc["duration_ms"] = proof.duration_ms ? json::Value(*proof.duration_ms) : json::Value(nullptr);
    doc["log_tail"] = proof.log_tail;
    return json::dump_pretty(doc);
  } catch (const std::exception&) {
    // A text that cannot be written as JSON (not UTF-8): an empty object,
    // which no reader takes for a proof.
    return "{}";
  }
}

fs::path write_deploy_proof(const fs::path& root, const DeployProof& proof) {
  const fs::path dir = root / ".tolvar" / "audit";
  // With an error code, a folder that cannot be made is reported as an Error naming the path, not
  // as a filesystem exception.
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw Error(fmt::format("create {}", dir.string()), {ec.message()});
  const fs::path path = dir / "deploy-proof.json";
  const std::string text = render_deploy_proof(proof);
  // An earlier proof at this path is overwritten.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes the buffer, so a write that fails only then, on a full disk for instance, is
  // still caught by the check below.
  file.close();
  if (!file) throw Error(fmt::format("write {}", path.string()), {"the file could not be written"});
  return path;
}

}  // namespace tolvar::agent::proof

namespace tolvar::json {

using agent::proof::DeployStatus;

// The stored form has a kind where this one has a flag: Deployed reads as true and another kind as
// false, with the reason carried over.
void Codec<DeployStatus>::read(JsonReader& reader, DeployStatus& out) {
  records::DeployStatus stored;
  Codec<records::DeployStatus>::read(reader, stored);
  out = DeployStatus{stored.kind == records::DeployStatus::Kind::Deployed, std::move(stored.reason)};
}

Value Codec<DeployStatus>::write(const DeployStatus& value) {
  using Kind = records::DeployStatus::Kind;
  return Codec<records::DeployStatus>::write(
      records::DeployStatus{value.deployed ? Kind::Deployed : Kind::NotDeployed, value.reason});
}

}  // namespace tolvar::json
