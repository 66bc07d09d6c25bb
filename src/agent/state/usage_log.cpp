/*
 * Appends JSON lines to a per-user log, one for a call's token count and one for a build's prompt
 * bytes. Both append functions build their line inside a try block, so an exception there or in
 * the write costs the record and not the run. BuildPromptBytes notes the tally's reading when it
 * is made and logs the difference when it is destroyed.
 */
#include "agent/state/usage_log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/json/writer.hpp"
#include "core/time.hpp"

namespace tolvar::agent::state {

namespace fs = std::filesystem;

// An empty HOME gives the same relative path as an unset one, since joining onto an empty path
// adds nothing in front.
fs::path usage_log_path() {
  // Any value of HOME counts, Unicode or not.
  if (const char* home = std::getenv("HOME")) return fs::path(home) / ".tolvar" / "usage.jsonl";
  return fs::path(".tolvar") / "usage.jsonl";
}

std::string usage_line(const TokenUsageRecord& record) { return json::write_compact(record) + "\n"; }

namespace {

void append_line(const std::string& line) {
  try {
    const fs::path path = usage_log_path();
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  } catch (const std::exception&) {
    // Usage accounting never disturbs a run.
  }
}

}  // namespace

void append_usage_record(std::string_view backend, Phase phase, std::uint32_t tokens) {
  try {
    append_line(usage_line(
        TokenUsageRecord{std::string(backend), std::string(phase_name(phase)), tokens, timefmt::unix_seconds_now()}));
  } catch (const std::exception&) {
  }
}

void append_build_usage_record(std::string_view backend, const runtime::PromptBytes& sent) {
  try {
    BuildUsageRecord record;
    record.backend = std::string(backend);
    record.prompt_bytes = sent.total();
    record.turn_bytes = sent.turns;
    record.fork_bytes = sent.forks;
    record.single_shot_bytes = sent.single_shot;
    record.ts = timefmt::unix_seconds_now();
    append_line(json::write_compact(record) + "\n");
  } catch (const std::exception&) {
  }
}

BuildPromptBytes::BuildPromptBytes(std::string backend)
    : BuildPromptBytes(std::move(backend), std::make_shared<runtime::PromptTally>()) {}

// Members initialise in declaration order: start_ and scope_ read tally_, so it must stay declared
// before them. A null tally is replaced by a fresh one first, because start_ dereferences it at
// once.
BuildPromptBytes::BuildPromptBytes(std::string backend, runtime::SharedPromptTally tally)
    : backend_(std::move(backend)),
      tally_(tally ? std::move(tally) : std::make_shared<runtime::PromptTally>()),
      start_(tally_->sent()),
      scope_(tally_) {}

BuildPromptBytes::~BuildPromptBytes() {
  const runtime::PromptBytes sent = tally_->sent().since(start_);
  if (sent.total() > 0) append_build_usage_record(backend_, sent);
}

}  // namespace tolvar::agent::state
