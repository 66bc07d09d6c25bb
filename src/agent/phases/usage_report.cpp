/*
 * Turns the token-usage log into two results: a summary split into runs, and a short localized
 * text of call counts. Both read the whole log into one string, cut it into views of its non-blank
 * lines and search those lines for their keys. The summary then sorts the records by time stamp
 * and feeds them to a builder, which is closed into a run at a long gap, while the text report
 * adds up calls and tokens directly. The overloads without a path use the log path from the state
 * module.
 */
#include "agent/phases/usage_report.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "agent/state/usage_log.hpp"
#include "core/env.hpp"
#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::phases {
namespace fs = std::filesystem;
namespace {

constexpr std::array<std::string_view, 9> kPhaseOrder{"research", "docs",    "docs_confirm", "spec",    "frontend",
                                                      "preview_confirm", "backend", "quality", "delivery"};

// Bytes that are not valid UTF-8 are decoded lossily instead of failing the read, so the other
// fields of a damaged line can still be found.
std::optional<std::string> read_log(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return text::decode_utf8_lossy(content);
}

// Non-blank lines, split at "\n" with a "\r" before it dropped.
std::vector<std::string_view> non_blank_lines(std::string_view text) {
  // The views point into `text`, so the caller's string must outlive them; both callers hold it in
  // a local.
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!text::trim(line).empty()) lines.push_back(line);
    // The last line had no newline. Without this stop, nl + 1 would wrap to 0 and the scan would
    // start over.
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

std::size_t phase_rank(std::string_view phase) {
  const auto it = std::find(kPhaseOrder.begin(), kPhaseOrder.end(), phase);
  return static_cast<std::size_t>(it - kPhaseOrder.begin());  // others: 9
}

struct RunBuilder {
  std::uint32_t calls = 0;
  std::uint64_t tokens = 0;
  std::uint64_t prompt_bytes = 0;
  std::map<std::string, PhaseUsage> phases;
  std::set<std::string> backends;
};

// Leaves the builder empty, so the caller can go on filling the same object for the next run.
RunUsage close_run(RunBuilder& builder, std::uint32_t number) {
  RunUsage run{number, builder.calls, builder.tokens, {}, {builder.backends.begin(), builder.backends.end()},
               builder.prompt_bytes};
  for (auto& [name, usage] : builder.phases) run.phases.push_back(usage);
  // Known phases come first by rank, the rest share rank 9 and fall back to byte order: "alpha",
  // "backend", "docs" become "docs" (1), "backend" (6), "alpha" (9).
  std::stable_sort(run.phases.begin(), run.phases.end(), [](const PhaseUsage& a, const PhaseUsage& b) {
    const auto ra = phase_rank(a.phase), rb = phase_rank(b.phase);
    if (ra != rb) return ra < rb;
    return a.phase < b.phase;
  });
  builder = RunBuilder{};
  return run;
}

}  // namespace

std::optional<std::uint64_t> usage_number_field(std::string_view line, std::string_view key) {
  const std::string pattern = "\"" + std::string(key) + "\":";
  const auto at = line.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + pattern.size());
  // In a damaged line that holds the key twice, the value must end before the second one.
  if (const auto next = rest.find(pattern); next != std::string_view::npos) rest = rest.substr(0, next);
  const auto first = rest.find_first_not_of(" \t\r\n\v\f");
  rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
  // For "tokens", {"tokens":120,"ts":5} leaves "120". With neither mark present the rest of the
  // line is taken, so a line cut off after "tokens":12 still reads as 12.
  rest = rest.substr(0, rest.find_first_of(",}"));
  return env::parse_u64(text::trim(rest));
}

std::optional<std::string> usage_text_field(std::string_view line, std::string_view key) {
  // The opening quote is part of the pattern, so a value that is not text, such as "phase":3,
  // gives nothing.
  const std::string pattern = "\"" + std::string(key) + "\":\"";
  const auto at = line.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(at + pattern.size());
  return std::string(rest.substr(0, rest.find('"')));
}

std::optional<UsageLine> parse_usage_line(std::string_view line) {
  if (text::trim(line).empty()) return std::nullopt;
  return UsageLine{usage_text_field(line, "backend").value_or(""), usage_text_field(line, "phase").value_or(""),
                   usage_number_field(line, "tokens").value_or(0), usage_number_field(line, "ts").value_or(0),
                   usage_text_field(line, "kind") == "build", usage_number_field(line, "prompt_bytes").value_or(0)};
}

UsageSummary summarize_token_usage(const fs::path& log) {
  const auto content = read_log(log);
  if (!content) return {};
  std::vector<UsageLine> records;
  for (std::string_view line : non_blank_lines(*content))
    if (auto record = parse_usage_line(line)) records.push_back(std::move(*record));
  if (records.empty()) return {};
  // The gap test below needs ascending stamps; stable sorting keeps file order among equal ones. A
  // line without a readable stamp counts as 0 and so sorts to the front.
  std::stable_sort(records.begin(), records.end(), [](const UsageLine& a, const UsageLine& b) { return a.ts < b.ts; });

  UsageSummary summary;
  std::set<std::string> all_backends;
  RunBuilder current;
  std::uint64_t previous_ts = 0;
  for (const auto& record : records) {
    // After a record at 1000, one at 2800 stays in the run (gap 1800) and one at 2801 starts the
    // next.
    if ((current.calls > 0 || current.prompt_bytes > 0) && record.ts > previous_ts &&
        record.ts - previous_ts > kRunGapSecs)
      summary.runs.push_back(close_run(current, static_cast<std::uint32_t>(summary.runs.size() + 1)));
    // Build lines move this stamp too, so a build between two distant calls can hold them in one
    // run.
    previous_ts = record.ts;
    if (!record.backend.empty()) {
      current.backends.insert(record.backend);
      all_backends.insert(record.backend);
    }
    // A build adds its backend and bytes but no call, so a run of builds alone has zero calls and
    // no phases.
    if (record.build) {
      current.prompt_bytes += record.prompt_bytes;
      continue;
    }
    ++current.calls;
    current.tokens += record.tokens;
    auto& phase = current.phases[record.phase];
    phase.phase = record.phase;
    ++phase.calls;
    phase.tokens += record.tokens;
  }
  // The loop closes a run only when a later record arrives, so the last one is still in the
  // builder here.
  summary.runs.push_back(close_run(current, static_cast<std::uint32_t>(summary.runs.size() + 1)));
  for (const auto& run : summary.runs) {
    summary.total_calls += run.calls;
    summary.total_tokens += run.tokens;
  }
  summary.backends.assign(all_backends.begin(), all_backends.end());
  return summary;
}

std::string render_token_usage(const fs::path& log) {
  const auto content = read_log(log);
  if (!content) return std::string(i18n::t("usage.log_empty"));
  std::uint64_t calls = 0;
  std::uint64_t total = 0;
  std::map<std::string, std::uint64_t> per_phase;  // byte order of the names
  for (std::string_view line : non_blank_lines(*content)) {
    if (usage_text_field(line, "kind") == "build") continue;
    ++calls;
    // A line without a phase counts in the title but gets no phase row.
    if (auto phase = usage_text_field(line, "phase")) ++per_phase[*phase];
    if (auto tokens = usage_number_field(line, "tokens")) total += *tokens;
  }
  std::string report = i18n::t_args("usage.log_title", {std::to_string(calls)});
  for (const auto& [phase, count] : per_phase) report += i18n::t_args("usage.log_phase", {phase, std::to_string(count)});
  if (total > 0) report += i18n::t_args("usage.log_total", {std::to_string(total)});
  return report;
}

UsageSummary summarize_token_usage() { return summarize_token_usage(state::usage_log_path()); }

std::string render_token_usage() { return render_token_usage(state::usage_log_path()); }

}  // namespace tolvar::agent::phases
