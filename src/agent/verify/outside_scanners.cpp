#include "agent/verify/outside_scanners.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <initializer_list>
#include <limits>
#include <stop_token>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/text.hpp"
#include "agent/verify/npm_audit_once.hpp"
#include "host/own_npm.hpp"
#include "platform/collected_run.hpp"
#include "platform/program_lookup.hpp"

namespace tolvar::agent::verify {
namespace fs = std::filesystem;
using records::ScanResult;
using records::ScanStatus;

namespace {

// Scanners print their whole report; this much of each stream is plenty and
// keeps a runaway scanner from exhausting memory (the rest is read and dropped).
constexpr std::size_t kScannerStreamCap = std::size_t{64} << 20;

// The three dependency audits share one category, so a result is told from its neighbours by its
// tool name.
constexpr std::string_view kSecrets = "secrets";
constexpr std::string_view kDependencies = "dependencies";
// One advisory request; a registry that has not answered by then is not reachable.
constexpr const char* kNpmFetchTimeoutMs = "30000";

// Clamps instead of wrapping: 4294967296 becomes 4294967295, where a plain cast would give 0 and
// make a huge count look like no findings.
std::uint32_t saturate_u32(std::uint64_t n) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// The count defaults to 0 for the statuses that carry none: clean, skipped and error.
ScanResult make_result(std::string_view tool, std::string_view category, ScanStatus status, std::string detail,
                       std::uint32_t findings = 0) {
  return ScanResult{std::string(tool), std::string(category), status, findings, std::move(detail)};
}

// Unsigned is tested first so that a count above the signed 64-bit range is not read through the
// signed type. A negative number, a fraction such as 2.0 or a string such as "3" gives none, which
// the readers can tell from a real 0.
std::optional<std::uint64_t> non_negative_integer(const json::Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

// The member `key` of an object value, if the value is an object holding it.
const json::Value* member(const json::Value& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  // The pointer leads into `value` itself, so it is good only while that document is alive and
  // unchanged.
  return it == value.end() ? nullptr : &*it;
}

bool is_file_in_root(const fs::path& root, std::string_view name) {
  std::error_code ec;
  return fs::is_regular_file(root / name, ec);  // follows a link; an unreadable status counts as absent
}

bool any_file_in_root(const fs::path& root, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view name) { return is_file_in_root(root, name); });
}

// Splits at colons and drops empty pieces: "/a::/b:" gives /a and /b. By shell custom an empty
// piece of PATH means the current directory; here it is not searched.
std::vector<std::string> search_dirs(std::string_view search_path) {
  std::vector<std::string> dirs;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = search_path.find(':', start);
    // Without a further colon the length is npos, which takes the rest of the text; the loop then
    // ends after this piece.
    const std::string_view piece = search_path.substr(start, colon == std::string_view::npos ? colon : colon - start);
    if (!piece.empty()) dirs.emplace_back(piece);
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return dirs;
}

// Drops white space at the front only. The distance between the two data pointers is the number of
// characters to skip, 2 for "  7 x", so `text::trim` has to return a view into the same text and
// not a copy.
std::string_view trim_leading_space(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  // An all-blank text returns before the subtraction, since the data pointer of an empty view need
  // not lie within `text`.
  if (trimmed.empty()) return trimmed;
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

// The first white-space-separated word of `text` as a 32-bit count.
std::optional<std::uint32_t> leading_count(std::string_view text) {
  text = trim_leading_space(text);
  std::size_t end = 0;
  while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\v' && text[end] != '\f') ++end;
  const std::string_view word = text.substr(0, end);
  std::uint32_t n = 0;
  const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
  // The whole word must be a number that fits: "2" gives 2, while "2," leaves a character unread,
  // "two" does not parse and 4294967296 is out of range, so all three give none.
  if (word.empty() || ec != std::errc() || ptr != word.data() + word.size()) return std::nullopt;
  return n;
}

// Whether npm counted no dependencies at all: then a total of 0 needs no
// advisory (npm 7 and later count them under `dependencies.total`, npm 6 as a
// number).
bool no_dependencies(const json::Value& metadata) {
  const json::Value* dependencies = member(metadata, "dependencies");
  if (!dependencies) return false;
  const json::Value* total = dependencies->is_object() ? member(*dependencies, "total") : dependencies;
  const auto count = total ? non_negative_integer(*total) : std::nullopt;
  // A missing or unreadable count is not taken as zero; the caller then still asks for proof that
  // advisories were fetched.
  return count && *count == 0;
}

// Whether npm's request log shows an advisory request answered 200
// ("npm http fetch POST 200 https://…/-/npm/v1/security/advisories/bulk 81ms").
bool fetched_advisories(std::string_view stderr_text) {
  for (std::string_view line : text::split_lines(stderr_text)) {
    // Both marks must stand on the same line, so that some other POST answered 200 does not vouch
    // for an advisory request that failed. The lines exist only because npm is started with
    // `--loglevel http`; without that argument this would find nothing.
    if (line.find("http fetch POST 200 ") == std::string_view::npos) continue;
    if (line.find("/-/npm/v1/security/") != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

// A search path in the limits replaces the process's own PATH entirely: even an empty one is
// obeyed, and then nothing is found. The first directory holding the program wins.
std::optional<std::string> find_scanner(std::string_view name, const ScanLimits& limits) {
  if (!limits.search_path) return platform::find_on_path(name);
  for (const std::string& dir : search_dirs(*limits.search_path))
    if (auto hit = platform::find_in_dir(dir, name)) return hit;
  return std::nullopt;
}

bool scanner_available(std::string_view name, const ScanLimits& limits) {
  return find_scanner(name, limits).has_value();
}

namespace {

// The scanner's start as `run_scanner` makes it, not yet run.
std::optional<platform::SpawnOptions> scanner_start(std::string_view program, const std::vector<std::string>& args,
                                                    const fs::path& root, const ScanLimits& limits) {
  const auto located = find_scanner(program, limits);
  if (!located) return std::nullopt;
  platform::SpawnOptions options;
  options.program = *located;
  options.args = args;
  options.cwd = root;
  // The child gets the path it was found on, so that programs it starts by name itself, such as
  // node for npm's launcher line, are looked up there too.
  if (limits.search_path) options.env.emplace_back("PATH", *limits.search_path);
  return options;
}

// None covers a failed start, a timeout and a stop alike, which is why the callers' messages name
// more than one cause. A non-zero exit is still an answer, because audit tools use it to report
// findings.
std::optional<ScannerOutput> collect_scanner(platform::SpawnOptions options, const ScanLimits& limits,
                                            std::stop_token stop = {}) {
  platform::CollectLimits collect;
  collect.keep_bytes = kScannerStreamCap;
  try {
    platform::CollectedRun run = platform::run_collected(
        std::move(options), platform::Deadline::after(limits.scanner_timeout), collect, std::move(stop));
    // The output of a run that ended in any other way is dropped, since a report cut off in the
    // middle could pass for a shorter one.
    if (run.end != platform::CollectedRun::End::Exited) return std::nullopt;
    return ScannerOutput{text::decode_utf8_lossy(run.out), run.exit_code, text::decode_utf8_lossy(run.err)};
  } catch (const std::exception&) {
    return std::nullopt;  // could not be started
  }
}

}  // namespace

// A program that is not found and a run that failed both give none. The scans below therefore
// check `scanner_available` first, so that the one becomes Skipped and the other Error.
std::optional<ScannerOutput> run_scanner(std::string_view program, const std::vector<std::string>& args,
                                         const fs::path& root, const ScanLimits& limits) {
  std::optional<platform::SpawnOptions> options = scanner_start(program, args, root, limits);
  if (!options) return std::nullopt;
  return collect_scanner(std::move(*options), limits);
}

ScanResult skipped_scan_result(std::string_view tool, std::string_view category, std::string_view detail) {
  return make_result(tool, category, ScanStatus::Skipped, std::string(detail));
}

// A missing member counts as 0. In `read_npm_audit` these numbers only fill the detail text; the
// status rests on the total.
SeverityCounts npm_severity_counts(const json::Value& audit) {
  SeverityCounts counts;
  const json::Value* metadata = member(audit, "metadata");
  const json::Value* vulnerabilities = metadata ? member(*metadata, "vulnerabilities") : nullptr;
  if (!vulnerabilities) return counts;
  if (const json::Value* high = member(*vulnerabilities, "high")) counts.high = non_negative_integer(*high).value_or(0);
  if (const json::Value* critical = member(*vulnerabilities, "critical"))
    counts.critical = non_negative_integer(*critical).value_or(0);
  return counts;
}

// Takes the number from the summary line when there is one, else counts the "Finding:" lines. It
// is called after a non-zero exit, so that fallback gives at least 1: a Findings result with a
// count of 0 would contradict itself.
std::uint32_t gitleaks_leak_count(const ScannerOutput& output) {
  // gitleaks colours its summary even without a terminal ("ESC[1mleaks found: 2ESC[0m").
  const std::string joined = text::strip_ansi_escapes(output.stdout_text + "\n" + output.stderr_text);
  const auto lines = text::split_lines(joined);
  for (std::string_view line : lines) {
    const std::string lowered = text::to_lower_ascii(line);
    constexpr std::string_view kSummary = "leaks found:";
    const std::size_t at = lowered.find(kSummary);
    if (at == std::string::npos) continue;
    // The offset was found in the lowered copy but holds for the original line, as ASCII lowering
    // keeps the length. "leaks found: 2" returns 2; a summary without a readable number does not
    // end the search.
    if (const auto n = leading_count(line.substr(at + kSummary.size()))) return *n;
  }
  std::uint64_t findings = 0;
  for (std::string_view line : lines)
    if (trim_leading_space(line).starts_with("Finding:")) ++findings;
  return std::max<std::uint32_t>(1, saturate_u32(findings));
}

// Goes by the JSON and not by the exit code, which npm sets non-zero for findings as well as for
// failures.
ScanResult read_npm_audit(std::string_view stdout_text, std::string_view stderr_text) {
  constexpr std::string_view kTool = "npm-audit";
  const auto audit = json::parse_value(text::trim(stdout_text));
  if (!audit)
    return make_result(kTool, kDependencies, ScanStatus::Error,
                       "npm audit output was not JSON (no lockfile, or npm error)");
  const json::Value* metadata = member(*audit, "metadata");
  const json::Value* vulnerabilities = metadata ? member(*metadata, "vulnerabilities") : nullptr;
  const json::Value* total_value = vulnerabilities ? member(*vulnerabilities, "total") : nullptr;
  const auto total = total_value ? non_negative_integer(*total_value) : std::nullopt;
  if (!total)
    return make_result(kTool, kDependencies, ScanStatus::Error, "npm audit JSON lacked a vulnerability total");
  // A zero is believed only when npm had no dependencies to ask about or its log shows an advisory
  // request answered. `metadata` cannot be null here, because the total was reached through it.
  if (*total == 0) {
    // npm set to work offline answers "0 vulnerabilities" without asking anyone.
    if (!no_dependencies(*metadata) && !fetched_advisories(stderr_text))
      return make_result(kTool, kDependencies, ScanStatus::Error,
                         "npm audit fetched no advisories (npm is offline or the registry did not answer)");
    return make_result(kTool, kDependencies, ScanStatus::Clean, "no known vulnerable dependencies");
  }
  // With a total of 5, of which 2 high and 1 critical, the detail reads "5 vulnerable dependency
  // advisory(ies) (2 high, 1 critical)"; the other two show only in the total.
  const std::uint32_t findings = saturate_u32(*total);
  const SeverityCounts counts = npm_severity_counts(*audit);
  return make_result(kTool, kDependencies, ScanStatus::Findings,
                     fmt::format("{} vulnerable dependency advisory(ies) ({} high, {} critical)", findings, counts.high,
                                 counts.critical),
                     findings);
}

// Cargo may be installed without its audit subcommand, which the lookup by program name cannot
// notice. That case shows only in the text cargo prints, and becomes Skipped here just like a
// missing program.
ScanResult read_cargo_audit(const ScannerOutput& output) {
  constexpr std::string_view kTool = "cargo-audit";
  const auto audit = json::parse_value(text::trim(output.stdout_text));
  if (!audit) {
    // cargo reports a missing subcommand on standard error.
    for (std::string_view stream : {std::string_view(output.stdout_text), std::string_view(output.stderr_text)})
      if (stream.find("no such command") != std::string_view::npos ||
          stream.find("not installed") != std::string_view::npos)
        return skipped_scan_result(kTool, kDependencies, "cargo-audit subcommand not installed");
    return make_result(kTool, kDependencies, ScanStatus::Error, "cargo audit output was not JSON");
  }
  const json::Value* vulnerabilities = member(*audit, "vulnerabilities");
  const json::Value* count_value = vulnerabilities ? member(*vulnerabilities, "count") : nullptr;
  const auto count = count_value ? non_negative_integer(*count_value) : std::nullopt;
  if (count && *count > 0) {
    const std::uint32_t findings = saturate_u32(*count);
    return make_result(kTool, kDependencies, ScanStatus::Findings,
                       fmt::format("{} RustSec advisory(ies) against Cargo.lock", findings), findings);
  }
  if (vulnerabilities)
    return make_result(kTool, kDependencies, ScanStatus::Clean, "no RustSec advisories for locked dependencies");
  return make_result(kTool, kDependencies, ScanStatus::Error, "cargo audit JSON lacked a vulnerability count");
}

ScanResult read_pip_audit(std::string_view stdout_text) {
  constexpr std::string_view kTool = "pip-audit";
  const auto audit = json::parse_value(text::trim(stdout_text));
  if (!audit) return make_result(kTool, kDependencies, ScanStatus::Error, "pip-audit output was not JSON");
  // Two shapes are accepted: a bare array of dependencies, or an object holding that array under
  // "dependencies".
  const json::Value* dependencies = audit->is_array() ? &*audit : member(*audit, "dependencies");
  std::uint64_t advisories = 0;
  if (dependencies && dependencies->is_array()) {
    for (const json::Value& dependency : *dependencies) {
      const json::Value* vulns = member(dependency, "vulns");
      // Advisories are counted, not packages: one package with 3 and another with 1 give 4. An
      // entry without a `vulns` list adds nothing.
      if (vulns && vulns->is_array()) advisories += vulns->size();
    }
  }
  const std::uint32_t findings = saturate_u32(advisories);
  if (findings == 0)
    return make_result(kTool, kDependencies, ScanStatus::Clean, "no known vulnerable Python dependencies");
  return make_result(kTool, kDependencies, ScanStatus::Findings,
                     fmt::format("{} vulnerable Python dependency advisory(ies)", findings), findings);
}

// Unlike the dependency audits this needs no particular project file, so it gives a result for any
// root.
ScanResult run_gitleaks(const fs::path& root, const ScanLimits& limits) {
  constexpr std::string_view kTool = "gitleaks";
  if (!scanner_available("gitleaks", limits)) return skipped_scan_result(kTool, kSecrets, "gitleaks not installed");
  const auto output =
      run_scanner("gitleaks", {"detect", "--no-banner", "--redact", "--no-git", "--source", "."}, root, limits);
  if (!output)
    return make_result(kTool, kSecrets, ScanStatus::Error, "gitleaks did not complete (spawn error or timeout)");
  // The exit code decides the status; the output is read only for the number.
  if (output->exit_code == 0) return make_result(kTool, kSecrets, ScanStatus::Clean, "no leaked secrets detected");
  const std::uint32_t leaks = gitleaks_leak_count(*output);
  return make_result(kTool, kSecrets, ScanStatus::Findings,
                     fmt::format("gitleaks reported {} leaked secret(s) — see scanner output", leaks), leaks);
}

namespace {

// An audit of the lock as it is now, on a copy of the manifest and the lock
// in a folder of its own, so the project's .npmrc (a base could have written
// it) is not read. npm logs its requests (`--loglevel http`) so that a clean
// answer can be told from one that fetched nothing; the request is bounded
// and not retried, so an unreachable registry is reported at once. A stop
// ends npm's tree at once; an audit it cut short checked nothing.
KeyedAudit fresh_npm_audit(const fs::path& root, const std::string& npm, const ScanLimits& limits,
                           std::stop_token stop) {
  constexpr std::string_view kTool = "npm-audit";
  KeyedAudit audit;
  // Both uses come before `key_after` is set, so the copy returned carries none. `audit_once` then
  // finds no matching key, sees `stopped`, and hands this answer to waiting callers without
  // starting npm again.
  const auto cancelled = [&] {
    audit.result = make_result(kTool, kDependencies, ScanStatus::Error, "npm audit cancelled with the build: not checked");
    audit.stopped = true;
    return audit;  // no key: a cut-short audit is never reused
  };
  if (stop.stop_requested()) return cancelled();
  std::optional<platform::SpawnOptions> options = scanner_start("npm", {"audit", "--json"}, root, limits);
  // Declared outside the try block so that it outlives npm's run and can still be asked about the
  // project's .npmrc afterwards.
  std::optional<host::OwnNpmRun> own;
  try {
    if (options) own.emplace(root, *options);
  } catch (const std::exception&) {
    // Without the separate copy npm is not run at all: clearing the options leads to the Error
    // below, whereas going on would start npm in the project folder, where its .npmrc is read.
    options.reset();
  }
  if (options)
    options->args.insert(options->args.end(),
                         {"--loglevel", "http", "--fetch-retries", "0", "--fetch-timeout", kNpmFetchTimeoutMs});
  const auto output = options ? collect_scanner(std::move(*options), limits, stop) : std::nullopt;
  if (!output) {
    audit.result =
        make_result(kTool, kDependencies, ScanStatus::Error, "npm audit did not complete (spawn error or timeout)");
  } else {
    // Output exists only when the options survived, and then `own` was made too, so it can be used
    // here without a check.
    audit.result = read_npm_audit(output->stdout_text, output->stderr_text);
    if (own->project_npmrc_ignored()) audit.result.detail += " (the project's .npmrc was not read)";
  }
  // An answer npm gave in full stands; whatever the stop cut short (npm
  // killed, with or without a word) checked nothing.
  const bool answered = audit.result.status == ScanStatus::Clean || audit.result.status == ScanStatus::Findings;
  if (stop.stop_requested() && !answered) return cancelled();
  // Computed a second time, from the project and not from the copy. If an install rewrote
  // package-lock.json while npm ran, this key differs from the one the audit was filed under, and
  // `audit_once` runs a fresh audit for the next caller instead of reusing this one.
  audit.key_after = npm_audit_key(root, npm, limits);
  return audit;
}

}  // namespace

// Waits for or reuses an audit of the same key when the build has one, else runs npm on the
// calling thread.
std::optional<ScanResult> run_npm_audit(const fs::path& root, const ScanLimits& limits) {
  constexpr std::string_view kTool = "npm-audit";
  if (!any_file_in_root(root, {"package-lock.json", "package.json"})) return std::nullopt;
  const std::optional<std::string> npm = find_scanner("npm", limits);
  if (!npm) return skipped_scan_result(kTool, kDependencies, "npm not installed");
  const std::optional<std::string> key = npm_audit_key(root, *npm, limits);
  // Capturing by reference is enough here, because `audit_once` calls this before it returns and
  // does not store it. The background start below has to capture copies.
  const auto fresh = [&](std::stop_token stop) { return fresh_npm_audit(root, *npm, limits, std::move(stop)); };
  // Without a key the audit cannot be matched with another: it runs here, and neither takes nor
  // leaves a kept result.
  if (!key) return fresh({}).result;
  return audit_once(*key, fresh);
}

// Asks for a lock file, where `run_npm_audit` is content with a package.json. False means that
// this call started nothing, which is no failure: the later scan runs npm itself or finds an audit
// already kept. That scan meets this one only if it names the same npm and search path and the
// files and settings read are unchanged, since all of these go into the key.
bool start_npm_audit(const fs::path& root, const ScanLimits& limits) {
  if (!is_file_in_root(root, "package-lock.json") && !is_file_in_root(root, "npm-shrinkwrap.json")) return false;
  const std::optional<std::string> npm = find_scanner("npm", limits);
  if (!npm) return false;
  const std::optional<std::string> key = npm_audit_key(root, *npm, limits);
  if (!key) return false;
  // The lambda owns its root, npm path and limits, because it runs on a background thread after
  // this function and its arguments may be gone.
  return audit_in_background(*key, [root, npm = *npm, limits](std::stop_token stop) {
    return fresh_npm_audit(root, npm, limits, std::move(stop));
  });
}

std::optional<ScanResult> run_cargo_audit(const fs::path& root, const ScanLimits& limits) {
  constexpr std::string_view kTool = "cargo-audit";
  if (!is_file_in_root(root, "Cargo.lock")) return std::nullopt;
  const bool have_cargo = scanner_available("cargo", limits);
  // Without cargo an installed cargo-audit still runs, called as cargo would call it.
  const bool have_cargo_audit = !have_cargo && scanner_available("cargo-audit", limits);
  if (!have_cargo && !have_cargo_audit) return skipped_scan_result(kTool, kDependencies, "cargo-audit not installed");
  const auto output = run_scanner(have_cargo ? "cargo" : "cargo-audit", {"audit", "--json"}, root, limits);
  if (!output)
    return make_result(kTool, kDependencies, ScanStatus::Error,
                       "cargo audit did not complete (spawn error or timeout)");
  return read_cargo_audit(*output);
}

std::optional<ScanResult> run_pip_audit(const fs::path& root, const ScanLimits& limits) {
  constexpr std::string_view kTool = "pip-audit";
  if (!any_file_in_root(root, {"requirements.txt", "pyproject.toml", "poetry.lock"})) return std::nullopt;
  if (!scanner_available("pip-audit", limits))
    return skipped_scan_result(kTool, kDependencies, "pip-audit not installed");
  const auto output = run_scanner("pip-audit", {"--format", "json"}, root, limits);
  if (!output)
    return make_result(kTool, kDependencies, ScanStatus::Error, "pip-audit did not complete (spawn error or timeout)");
  // The exit code is not consulted: pip-audit also exits non-zero when it finds vulnerabilities,
  // so the JSON has to tell that from a failure.
  return read_pip_audit(output->stdout_text);
}

std::vector<ScanResult> run_outside_scanners(const fs::path& root, const ScanLimits& limits) {
  std::vector<ScanResult> results;
  results.push_back(run_gitleaks(root, limits));
  // The loop works on plain function pointers, so a further audit fits in here only with the same
  // signature, giving none when the project has nothing for it.
  for (auto* scanner : {run_npm_audit, run_cargo_audit, run_pip_audit})
    if (auto result = scanner(root, limits)) results.push_back(std::move(*result));
  return results;
}

}  // namespace tolvar::agent::verify
