/*
 * Prints a report on a workspace, section by section: manifest, workflow state, verification
 * steps, audit logs, quality gate, proof packs, security scan, review, deployment and, on request,
 * a runtime proof. `run_verify` resolves the root and calls one `print_*` function per section;
 * most of them read recorded files and print a placeholder when there is nothing to show. The
 * verification steps and the runtime proof are run through `VerifyServices`, and their results are
 * recorded as well. These two alone decide the outcome: their verdicts are held back until the
 * sections are printed, then a bad one is thrown as `Error`.
 */
#include "app/commands/verify.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>

#include "agent/proof/runtime_proof.hpp"
#include "agent/proof/tree_proof.hpp"
#include "agent/quality/gate_details.hpp"
#include "agent/quality/judged_scan.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/state/manifest.hpp"
#include "agent/state/next_step.hpp"
#include "agent/state/workflow_state.hpp"
#include "agent/verify/review_report.hpp"
#include "agent/verify/tree_check.hpp"
#include "agent/verify/verification.hpp"
#include "app/commands/command_helpers.hpp"
#include "core/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/regular_file.hpp"
#include "core/slug.hpp"
#include "core/text.hpp"
#include "core/version.hpp"
#include "governance/audit_log_seal.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::app::commands {
namespace fs = std::filesystem;

namespace {

// Every outcome other than a completed read becomes none, so callers can't tell a missing file
// from an unreadable one and show the same placeholder for both.
std::optional<std::string> read_text_file(const fs::path& path) {
  auto read = files::read_regular_file(path, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return std::nullopt;
  return std::move(read.bytes);
}

// `stat` follows links, so a link to a regular file counts, while a directory of that name or a
// dangling link does not.
bool regular_file_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void heading(std::ostream& out, std::string_view title) { out << "\n" << title << "\n"; }

// The entries of `dir` whose names pass `wanted`, in ascending path order.
std::vector<fs::path> sorted_entries(const fs::path& dir, const std::function<bool(const std::string&)>& wanted) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A directory that is missing or cannot be opened yields an empty list, which the sections
  // report as nothing found.
  if (ec) return found;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (wanted(name)) found.push_back(entry.path());
  }
  // Directory iteration comes in no defined order. Callers take entries from the end of this list,
  // so they rely on the sort.
  std::sort(found.begin(), found.end());
  return found;
}

bool is_quality_gate_report_name(const std::string& name) {
  return text::is_valid_utf8(name) && name.ends_with("-quality-gate.json");
}

// Unlike the gate reports, a pack whose name is not valid UTF-8 still counts: the name is decoded
// lossily for this test only, and the entry keeps its real path.
bool is_proof_pack_name(const std::string& name) {
  const std::string shown = text::decode_utf8_lossy(name);
  return shown.starts_with("proof-pack-") && shown.ends_with(".zip");
}

struct GateScore {
  bool passed = false;
  std::int64_t score = 0;
};

// None when the file can't be read or parsed, or when either key is missing. A key of the wrong
// type does not reject the report but falls back to the strict default: `{"passed": "yes",
// "total_score": 91.5}` reads as not passed with score 0.
std::optional<GateScore> read_gate_score(const fs::path& path) {
  const auto text = read_text_file(path);
  if (!text) return std::nullopt;
  json::Value value;
  try {
    value = json::read_document<json::Value>(*text);
  } catch (const json::JsonError&) {
    return std::nullopt;
  }
  if (!value.is_object() || !value.contains("passed") || !value.contains("total_score")) return std::nullopt;
  GateScore gate;
  const json::Value& passed = value["passed"];
  gate.passed = passed.is_boolean() && passed.get<bool>();
  const json::Value& score = value["total_score"];
  if (score.is_number_integer() && !score.is_number_unsigned()) {
    gate.score = score.get<std::int64_t>();
  } else if (score.is_number_unsigned()) {
    const auto u = score.get<std::uint64_t>();
    // An unsigned score above the signed maximum would not survive the cast, so
    // 9223372036854775808 becomes 0.
    gate.score = u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                     ? static_cast<std::int64_t>(u)
                     : 0;
  }
  return gate;
}

std::string deploy_platform_name(const DeployPlatform& platform) {
  return std::string(deploy_target_display_name(platform.platform));
}

void print_manifest(std::ostream& out, const fs::path& root) {
  heading(out, i18n::t("verify.h_manifest"));
  const auto manifest = agent::state::load_manifest(root);
  if (!manifest) {
    out << i18n::t("verify.no_manifest") << "\n";
    return;
  }
  out << fmt::format("  tolvar.yaml: version={} level={} profile={} declared_by={}\n", manifest->version,
                     agent::state::spec_level_name(manifest->level),
                     agent::state::spec_profile_name(manifest->profile), manifest->declared_by);
}

// The pieces of `text` that fill the "{}" of `shape`, left to right, when
// the text has that shape (every piece non-empty); nothing otherwise.
std::optional<std::vector<std::string_view>> match_shape(std::string_view text, std::string_view shape) {
  std::vector<std::string_view> literals;
  // Cuts the shape at its holes, so n holes leave n + 1 literals, some of them possibly empty.
  // "Advanced to {} (worker: {})" gives "Advanced to ", " (worker: " and ")".
  for (std::size_t at = 0;;) {
    const std::size_t hole = shape.find("{}", at);
    literals.push_back(shape.substr(at, hole == std::string_view::npos ? std::string_view::npos : hole - at));
    if (hole == std::string_view::npos) break;
    at = hole + 2;
  }
  const std::string_view last = literals.back();
  if (!text.starts_with(literals.front()) || !text.ends_with(last) ||
      text.size() < literals.front().size() + last.size()) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(literals.front().size(), text.size() - literals.front().size() - last.size());
  std::vector<std::string_view> pieces;
  // Only the literals between the first and the last are searched for, each at its leftmost place
  // in what is left. For "Advanced to spec (worker: w)" the rest is "spec (worker: w"; finding "
  // (worker: " at 4 yields "spec" and leaves "w" for the last hole. A literal found at 0 would
  // mean an empty piece, so there is no match.
  for (std::size_t i = 1; i + 1 < literals.size(); ++i) {
    const std::size_t found = rest.find(literals[i]);
    if (found == std::string_view::npos || found == 0) return std::nullopt;
    pieces.push_back(rest.substr(0, found));
    rest.remove_prefix(found + literals[i].size());
  }
  if (literals.size() > 1) {
    if (rest.empty()) return std::nullopt;
    pieces.push_back(rest);
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  return pieces;
}

// The state's note is stored in English, as the program's own record (other
// commands read it back); the shapes the program writes are shown in the
// interface language, anything else as it was written.
std::string shown_note(std::string_view note) {
  static constexpr std::pair<std::string_view, std::string_view> kShapes[] = {
      {"Pipeline complete.", "verify.note_complete"},
      {"Light pipeline complete.", "verify.note_light_complete"},
      {"Advanced to {} (director loop)", "verify.note_advanced_director"},
      {"Advanced to {} (continuous session)", "verify.note_advanced_continuous"},
      {"Advanced to {} (worker: {})", "verify.note_advanced"},
      {"Started run with worker {}: {}", "verify.note_started"},
      {"Resumed at gate {} ({}) with worker {}", "verify.note_resumed"},
  };
  // The first shape that matches wins, and its pieces become the message arguments in the order of
  // the holes. A translation thus has to take them in that order: for "Started run with worker w:
  // x" they are "w" and then "x".
  for (const auto& [shape, key] : kShapes) {
    if (const auto parts = match_shape(note, shape)) {
      std::vector<std::string_view> args(parts->begin(), parts->end());
      return i18n::t_args(key, std::span<const std::string_view>(args));
    }
  }
  return std::string(note);
}

// A scanner's detail is evidence in English; the two the program writes
// itself are shown in the interface language.
std::string shown_scan_detail(std::string_view detail) {
  if (detail == "no security defects in source (Tolvar baseline SAST)") return std::string(i18n::t("verify.scan_sast_clean"));
  // The piece must be a single word. "semgrep not installed" is translated with "semgrep" as its
  // argument, while "rule pack not installed" has a space in the piece and stays as written.
  if (const auto parts = match_shape(detail, "{} not installed"); parts && parts->front().find(' ') == std::string::npos) {
    return i18n::t_args("verify.scan_not_installed", {(*parts)[0]});
  }
  return std::string(detail);
}

std::string_view scan_status_word(ScanStatus status) {
  switch (status) {
    case ScanStatus::Clean: return i18n::t("verify.scan_status_clean");
    case ScanStatus::Findings: return i18n::t("verify.scan_status_findings");
    case ScanStatus::Skipped: return i18n::t("verify.scan_status_skipped");
    case ScanStatus::Error: return i18n::t("verify.scan_status_error");
  }
  // Reached only by a value outside the cases above. With no `default` in the switch, a compiler
  // that warns about unhandled enumerators can point here when a status is added.
  return json::enum_name(status);
}

void print_workflow_state(std::ostream& out, const fs::path& root) {
  heading(out, i18n::t("verify.h_state"));
  const auto state = agent::state::read_workflow_state(root);
  if (!state) {
    out << i18n::t("verify.no_state") << "\n";
    return;
  }
  // key=value data: the keys stay as they are in every language, so the
  // line reads the same to a script; only the placeholder is a word.
  out << fmt::format("workflow-state: phase={} active_gate={} worker={} last_transition_at={}\n", state->phase,
                     state->active_gate.empty() ? i18n::t("verify.no_gate") : state->active_gate,
                     state->backend.empty() ? "offline-templates" : state->backend, state->last_transition_at);
  if (!state->note.empty()) out << i18n::t_args("verify.note_line", {shown_note(state->note)}) << "\n";
}

// Returns true when a step failed.
bool print_verification(std::ostream& out, const fs::path& root, const VerifyServices& services) {
  heading(out, i18n::t("verify.h_verify"));
  const std::vector<VerifyStep> steps = services.run_verification(root);
  // No steps means there was nothing to verify: that is no failure, and no run is appended to the
  // log.
  if (steps.empty()) {
    out << i18n::t("verify.no_project") << "\n";
    return false;
  }
  bool failed = false;
  for (const VerifyStep& step : steps) {
    // Tests that did not run are no pass, whatever the reason.
    const bool unverified = agent::verify::tests_not_verified(step);
    const agent::quality::StepStatus status = step.status();
    // The order of the tests matters: unverified tests get their own tag whatever the step's
    // status, so even a passed status is not shown as "ok" for them. Whatever is neither
    // unverified, not checked nor passed is tagged as failed.
    const std::string_view tag = unverified ? i18n::t("verify.tag_not_verified")
                                 : status == agent::quality::StepStatus::NotChecked ? i18n::t("verify.tag_not_checked")
                                 : status == agent::quality::StepStatus::Passed     ? std::string_view("ok")
                                                                                    : i18n::t("verify.tag_fail");
    out << fmt::format("  [{}] {} — `{}` ({} ms)\n", tag, step.step, step.command, step.duration_ms);
    // Why a step was not checked ("tsc not found on PATH") is the user's next fix.
    if (status == agent::quality::StepStatus::NotChecked && !unverified)
      for (std::string_view line : last_lines(step.stderr_text, 1)) out << "      " << line << "\n";
    // Unverified tests fail the command, whereas another step that was merely not checked leaves
    // `failed` as it is.
    if (unverified) failed = true;
    if (status == agent::quality::StepStatus::Failed) {
      failed = true;
      for (const std::string& line : agent::verify::failed_test_lines(step)) out << "      " << line << "\n";
      // Standard output stands in only when the step wrote nothing to standard error; the two are
      // not mixed.
      const std::string_view tail = step.stderr_text.empty() ? step.stdout_text : step.stderr_text;
      for (std::string_view line : last_lines(tail, 3)) out << "      " << line << "\n";
    }
  }
  try {
    services.append_verify_run(root, "verify", steps);
  } catch (...) {
    // A lost log line changes nothing of the report.
  }
  return failed;
}

void print_evidence(std::ostream& out, const fs::path& root) {
  heading(out, i18n::t("verify.h_evidence"));
  const fs::path audit = root / ".tolvar" / "audit";
  bool any = false;
  // Damaged lines switch to a message that gives both counts, so a log with broken rows does not
  // look like a shorter intact one.
  const auto log_line = [&](std::string_view clause, std::string_view name) {
    const LogRowCount count = count_log_rows(audit / name);
    if (count.damaged == 0) {
      out << i18n::t_args("verify.log_rows", {clause, name, std::to_string(count.rows)}) << "\n";
    } else {
      out << i18n::t_args("verify.log_rows_damaged",
                          {clause, name, std::to_string(count.rows), std::to_string(count.damaged)})
          << "\n";
    }
  };
  // The file's presence is what counts as evidence here: an empty log is reported with 0 rows and
  // still suppresses the "no audit" line.
  if (regular_file_at(audit / "frontend-api-calls.jsonl")) {
    log_line("QK-EVID-001", "frontend-api-calls.jsonl");
    any = true;
  }
  if (regular_file_at(audit / "tool-calls.jsonl")) {
    log_line("QK-EVID-002", "tool-calls.jsonl");
    // Only this log gets a seal line; the frontend log above is just counted.
    out << audit_seal_line(audit / "tool-calls.jsonl") << "\n";
    any = true;
  }
  if (!any) out << i18n::t("verify.no_audit") << "\n";
}

void print_quality_gate(std::ostream& out, const fs::path& root) {
  heading(out, i18n::t("verify.h_quality"));
  const auto reports = sorted_entries(root / "output", is_quality_gate_report_name);
  // Takes the last report by path, not by modification time: of `a-quality-gate.json` and
  // `b-quality-gate.json` it reads the second. If that one can't be read, the section says there
  // is no report and does not fall back to an earlier one.
  const auto gate = reports.empty() ? std::nullopt : read_gate_score(reports.back());
  if (!gate) {
    out << i18n::t("verify.no_quality") << "\n";
    return;
  }
  out << fmt::format("  {} → {}/100 ({})\n", reports.back().string(), gate->score, i18n::t(gate->passed ? "verify.gate_passed" : "verify.gate_failed"));
}

void print_proof_packs(std::ostream& out, const fs::path& root) {
  heading(out, i18n::t("verify.h_packs"));
  const auto packs = sorted_entries(root / "release", is_proof_pack_name);
  if (packs.empty()) {
    out << i18n::t("verify.no_packs") << "\n";
    return;
  }
  std::size_t shown = 0;
  // Walks the sorted list backwards and stops after three, so the packs with the highest names
  // come first.
  for (auto it = packs.rbegin(); it != packs.rend() && shown < 3; ++it, ++shown) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(*it, ec);
    // The size is rounded down, so 1535 bytes show as 1 KiB; a size that can't be determined shows
    // as 0, and the pack is still listed.
    out << fmt::format("  - {} ({} KiB)\n", it->string(), ec ? 0 : size / 1024);
  }
}

void print_security_scan(std::ostream& out, const fs::path& root) {
  heading(out, i18n::t("verify.h_security"));
  const auto scan = records::read_security_scan(root);
  if (!scan) {
    out << i18n::t("verify.no_security") << "\n";
    return;
  }
  // The summary as the gate judged it; each scanner's row as it reported.
  const std::string slug = sanitize_slug(default_slug(root));
  // The set-aside records are looked up by the slug of this workspace. The judgement feeds the
  // summary line alone, as the rows below are taken from `scan->results`.
  const auto judged = agent::quality::judge_scan(root, scan->results, agent::quality::recorded_set_aside(root, slug));
  out << "  " << agent::quality::shown_gate_detail(judged.summary) << "\n";
  for (const ScanResult& r : scan->results)
    out << fmt::format("    [{}] {} ({}) — {}\n", scan_status_word(r.status), r.tool, r.category, shown_scan_detail(r.detail));
}

void print_review_report(std::ostream& out, const fs::path& root) {
  heading(out, i18n::t("verify.h_review"));
  const std::string slug = sanitize_slug(default_slug(root));
  const fs::path report = root / fmt::format("output/{}-review-report.md", slug);
  if (regular_file_at(report)) out << i18n::t_args("verify.review_present", {report.string()}) << "\n";
  else out << i18n::t_args("verify.no_review", {agent::state::shell_command(agent::state::NextStep::Review)}) << "\n";
}

// A recorded proof takes precedence over detection. If it says deployed, the platform and URL are
// shown; if not, the recorded reason is. Detection runs only without a readable proof, and then
// its command is printed, not run.
void print_deploy(std::ostream& out, const fs::path& root, const VerifyServices& services) {
  heading(out, i18n::t("verify.h_deploy"));
  std::optional<DeployProof> proof;
  if (const auto text = read_text_file(root / ".tolvar" / "audit" / "deploy-proof.json")) {
    try {
      proof = json::read_document<DeployProof>(*text);
    } catch (const json::JsonError&) {
    }
  }
  if (proof && proof->status.deployed) {
    out << i18n::t_args("verify.deployed", {deploy_platform_name(proof->platform),
                                            proof->url ? std::string_view(*proof->url) : i18n::t("verify.no_url")})
        << "\n";
    return;
  }
  if (proof) {
    out << i18n::t_args("verify.not_deployed", {deploy_platform_name(proof->platform), proof->status.reason}) << "\n";
    return;
  }
  const DetectedDeploy detected = services.detect_deploy(root);
  // `detect_deploy` hands over an empty command when it has none for the target. There would be
  // nothing to suggest, so this counts as no target.
  if (detected.target == DeployTargetKind::None || detected.command.empty()) {
    out << i18n::t("verify.no_target") << "\n";
    return;
  }
  out << i18n::t_args("verify.not_yet", {deploy_target_display_name(detected.target), detected.command}) << "\n";
}

// Returns whether the app was verified.
bool print_runtime(std::ostream& out, const fs::path& root, const VerifyServices& services) {
  const i18n::Lang lang = i18n::current_lang();
  auto line = [&](std::string_view key, std::initializer_list<std::string_view> args) {
    out << "  " << i18n::t_args_in(lang, key, args) << "\n";
  };
  heading(out, fmt::format("## {}", i18n::t_in(lang, "runtime.header")));
  out << "  " << i18n::t_in(lang, "runtime.running") << "\n";
  const RuntimeProof proof = services.run_runtime_proof(root);
  // The proof is written before its details are printed. A failed write is reported in its own
  // line and does not change the verdict; the first cause, when there is one, is shown in place of
  // the general message.
  try {
    const fs::path written = write_runtime_proof(root, proof);
    line("runtime.written", {written.string()});
  } catch (const Error& e) {
    line("runtime.write_failed", {e.causes().empty() ? e.message() : e.causes().front()});
  }
  if (proof.dev_server) line("runtime.dev_server", {*proof.dev_server});
  if (proof.base_url) line("runtime.base_url", {*proof.base_url});
  if (!proof.verified) {
    line("runtime.not_verified", {agent::proof::shown_runtime_reason(proof.reason)});
  } else if (proof.ready_ms == std::optional<std::uint64_t>(0)) {
    // Nothing was started: the project's own running server answered.
    line("runtime.verified_reused", {});
  } else {
    // A missing time is not equal to 0, so it lands here and is shown as "-" instead of being
    // taken for a reused server.
    const std::string ready = proof.ready_ms ? fmt::format("{}ms", *proof.ready_ms) : std::string("-");
    line("runtime.verified", {ready});
  }
  if (proof.routes.empty()) return proof.verified;
  // Counts the probes marked ok, for a line such as 2 of 3; the list below still shows every
  // probe.
  const auto answered = std::count_if(proof.routes.begin(), proof.routes.end(), [](const RouteProbe& r) { return r.ok; });
  line("runtime.routes", {std::to_string(answered), std::to_string(proof.routes.size())});
  for (const RouteProbe& r : proof.routes) {
    const std::string status =
        r.status == 0 ? std::string(i18n::t_in(lang, "runtime.no_response")) : std::to_string(r.status);
    out << fmt::format("    [{}] {} {} → {} ({}ms)\n", r.ok ? "ok" : "!!", r.method, r.path, status, r.ms);
  }
  if (proof.e2e) {
    line(proof.e2e->passed ? "runtime.e2e_passed" : "runtime.e2e_failed",
         {proof.e2e->command, std::to_string(proof.e2e->ms)});
  }
  // Failed routes or a failed e2e run are shown above but are not weighed here: the verdict is the
  // proof's own.
  return proof.verified;
}

}  // namespace

DetectedDeploy detect_deploy(const fs::path& root) {
  const records::DeployTarget target = agent::proof::detect_deploy_target(root);
  return DetectedDeploy{target.platform, agent::proof::deploy_command(target).value_or("")};
}

// Covers the parts that run something, write the log or detect a deploy target. The remaining
// sections read below the root directly, so a test that replaces these services still needs the
// files it wants reported.
VerifyServices default_verify_services() {
  VerifyServices services;
  // Asked for by name, the steps run again whatever the log holds; the run is
  // keyed by its tree so a later check of the same tree takes it.
  services.run_verification = [](const fs::path& root) {
    return agent::verify::check_tree(root, agent::verify::TreeReuse::Never);
  };
  services.append_verify_run = agent::quality::append_verify_run;
  services.detect_deploy = detect_deploy;
  // Likewise the runtime proof: asked for, it runs, keyed so a later proof of the same tree takes it.
  services.run_runtime_proof = [](const fs::path& root) {
    return agent::proof::prove_tree(root, {}, agent::proof::ProofReuse::Never).proof;
  };
  return services;
}

// Picks one of four messages: not checked, clean, clean with rows from the floor, or broken. Rows
// counted in `from_floor` do not break the seal by themselves: with `not_tolvars()` at 0 and
// `from_floor` at 2, the second clean message is used.
std::string audit_seal_line(const fs::path& log) {
  const governance::AuditChainCheck check = governance::check_audit_chain(log);
  if (!check.checked) return std::string(i18n::t("verify.audit_seal_not_checked"));
  if (check.not_tolvars() == 0 && check.from_floor == 0)
    return i18n::t_args("verify.audit_seal_clean", {std::to_string(check.sealed), std::to_string(check.before_chain)});
  if (check.not_tolvars() == 0)
    return i18n::t_args("verify.audit_seal_clean_floor", {std::to_string(check.sealed),
                                                          std::to_string(check.before_chain),
                                                          std::to_string(check.from_floor)});
  std::string line = i18n::t_args("verify.audit_seal_broken",
                                  {std::to_string(check.not_tolvars()), std::to_string(check.unsealed),
                                   std::to_string(check.altered), std::to_string(check.removed),
                                   std::to_string(check.moved)});
  // The broken message has no argument for the floor rows, so they are appended, and only when
  // there are some.
  if (check.from_floor > 0) line += i18n::t_args("verify.audit_seal_floor_rows", {std::to_string(check.from_floor)});
  return line;
}

// Each non-blank line counts once, either as a row or as damaged. A log of `{"a":1}`, a blank
// line, `oops` and a cut-off `{"b":` gives 1 row and 2 damaged. A file that can't be read gives 0
// and 0, the same as an empty one.
LogRowCount count_log_rows(const fs::path& path) {
  const auto text = read_text_file(path);
  LogRowCount count;
  if (!text) return count;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = text::trim(rest.substr(0, nl));
    if (!line.empty()) {
      // The test for '{' rejects valid JSON that is not an object, such as `[1]` or `7`. `front()`
      // needs the line to be non-empty, which the condition above ensures.
      const bool row = text::is_valid_utf8(line) && line.front() == '{' && json::parse_value(line).has_value();
      ++(row ? count.rows : count.damaged);
    }
    // The last line may lack its line feed; it has been counted by now, and `nl + 1` would wrap to
    // 0 and repeat it forever.
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return count;
}

// The results are views into `text`, so the caller must keep that text alive while using them. A
// closing line feed adds no empty line: "a\nb\nc\n" with a count of 2 gives "b" and "c". Blank
// lines in between do count.
std::vector<std::string_view> last_lines(std::string_view text, std::size_t count) {
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    // A '\r' is dropped only as part of a CRLF pair; at the end of an unfinished last line it
    // stays.
    if (line.ends_with('\r') && nl != std::string_view::npos) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  // The size test must come first: with fewer lines than `count`, the end of the erased range
  // would lie before the start of the vector.
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
  return lines;
}

void run_verify(const VerifyOptions& options, std::ostream& out) { run_verify(options, out, default_verify_services()); }

void run_verify(const VerifyOptions& options, std::ostream& out, const VerifyServices& services) {
  const fs::path root = workspace_root(options.project_root);
  out << i18n::t_args("verify.workspace_line", {root.string()}) << "\n"
      << i18n::t_args("verify.version_line", {kVersion, agent::state::kSpecVersion}) << "\n";
  print_manifest(out, root);
  print_workflow_state(out, root);
  const bool step_failed = print_verification(out, root, services);
  print_evidence(out, root);
  print_quality_gate(out, root);
  print_proof_packs(out, root);
  print_security_scan(out, root);
  print_review_report(out, root);
  print_deploy(out, root, services);
  // Without the runtime option the proof is not run at all and counts as verified, so it can't
  // fail the command.
  const bool runtime_verified = !options.runtime || print_runtime(out, root, services);
  // Pushes the whole report out before an error is thrown, so that the caller's error message does
  // not overtake it.
  out.flush();
  // When both checks fail, only the steps' error is thrown; the runtime result is then seen in the
  // report alone.
  if (step_failed) throw Error(std::string(i18n::t("cmd_error.verify_steps_failed")));
  if (!runtime_verified) throw Error(std::string(i18n::t("cmd_error.runtime_not_verified")));
}

}  // namespace tolvar::app::commands
