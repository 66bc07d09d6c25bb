/*
 * Turns the audit logs and the quality gate report into one JSON document of clause counts,
 * framework references, evidence names and file hashes. write_compliance_map reads the inputs,
 * passes them to build_compliance_map and writes the result. The builder collects entries in a map
 * keyed by clause id, and hashes are attached only to clauses that the earlier steps have already
 * put there. Its order therefore matters: count first, hash next, then move the entries into the
 * document.
 */
#include "governance/compliance_map.hpp"

#include "core/slug.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include <unicode/uchar.h>

#include "core/atomic_write.hpp"
#include "core/error.hpp"
#include "core/json/writer.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "governance/clauses.hpp"
#include "platform/sha256.hpp"

namespace tolvar::governance {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kToolCallLog = ".tolvar/audit/tool-calls.jsonl";
constexpr std::string_view kApiCallLog = ".tolvar/audit/frontend-api-calls.jsonl";

std::vector<std::string> to_strings(const std::vector<std::string_view>& items) {
  return std::vector<std::string>(items.begin(), items.end());
}

// Linear search that keeps first-added order; adding the same log name for each row leaves one
// entry.
void push_distinct(std::vector<std::string>& list, std::string item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

// The whole file when it can be read and is UTF-8.
std::optional<std::string> read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The stream iterators stop silently on a read error as well as at the end of the file, so bad()
  // is tested after the read to tell a cut-off text from a whole one.
  if (in.bad() || !text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// A log's bytes as they are: its readers judge each line alone, so one line
// that is not UTF-8 never voids the rest.
std::optional<std::string> read_log_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Finds or creates the entry, looking up the framework references only on creation. std::map never
// moves its nodes, so the reference stays valid while other clauses are added.
ClauseMapping& mapping_for(std::map<std::string, ClauseMapping>& clauses, std::string_view id) {
  auto it = clauses.find(std::string(id));
  if (it == clauses.end()) it = clauses.emplace(std::string(id), ClauseMapping::for_clause(id)).first;
  return it->second;
}

}  // namespace

FrameworkRefs framework_refs_for_clause(std::string_view clause) {
  for (const Clause& row : host_spec_clauses())
    if (row.id == clause)
      return FrameworkRefs{to_strings(row.soc2_cc), to_strings(row.iso27001_annex_a),
                           to_strings(row.eu_ai_act_article)};
  // An unknown id is not an error: build_compliance_map takes three empty lists as the sign of an
  // unmapped clause.
  return {};
}

ClauseMapping ClauseMapping::for_clause(std::string_view id) {
  ClauseMapping m;
  m.id = std::string(id);
  FrameworkRefs refs = framework_refs_for_clause(id);
  m.soc2_cc = std::move(refs.soc2_cc);
  m.iso27001_annex_a = std::move(refs.iso27001_annex_a);
  m.eu_ai_act_article = std::move(refs.eu_ai_act_article);
  return m;
}

// Raises the total and the per-word count together, so the counts in decisions add up to
// fired_count. The bulk update for API calls has to keep the same balance.
void ClauseMapping::record_decision(std::string_view word) {
  ++fired_count;
  ++decisions[std::string(word)];
}

void ClauseMapping::add_evidence(std::string_view file) { push_distinct(evidence, std::string(file)); }

void ClauseMapping::add_content_hash(std::string_view file, std::string_view digest) {
  std::string entry(file);
  entry.push_back(':');
  entry.append(digest);
  push_distinct(content_hashes, std::move(entry));
}

// Expects a slug that is already sanitized, since it goes into file names unchanged. Missing files
// do not stop the build; they only leave hashes out.
ComplianceMap build_compliance_map(std::string_view safe_slug, const std::vector<ToolCallRecord>& tool_calls,
                                   const std::vector<ApiCallRecord>& api_calls,
                                   const std::optional<json::Value>& quality_gate, const fs::path& project_root) {
  std::map<std::string, ClauseMapping> clauses;

  for (const ToolCallRecord& row : tool_calls) {
    if (row.clause.empty()) continue;
    const FrameworkRefs refs = framework_refs_for_clause(row.clause);
    // Rows with an unmapped clause create no entry, yet they still count in total_tool_calls,
    // which is taken from the full row list.
    if (refs.soc2_cc.empty() && refs.iso27001_annex_a.empty() && refs.eu_ai_act_article.empty()) continue;
    ClauseMapping& m = mapping_for(clauses, row.clause);
    m.record_decision(row.decision);
    m.add_evidence(kToolCallLog);
  }

  if (!api_calls.empty()) {
    std::uint64_t events = 0;
    for (const ApiCallRecord& row : api_calls) events += row.urls.size();
    // Events are counted per URL, with the row count as fallback when no row lists any. Rows with
    // 2 and 0 URLs give 2 events; three rows without URLs give 3.
    if (events == 0) events = api_calls.size();
    // The same events are credited to both clauses, so the fired counts of different clauses must
    // not be summed as distinct events.
    for (std::string_view id : {"QK-CODE-003", "QK-EVID-001"}) {
      ClauseMapping& m = mapping_for(clauses, id);
      m.fired_count += events;
      m.decisions["audit"] += events;
      m.add_evidence(kApiCallLog);
    }
  }

  const std::string gate_json = "output/" + std::string(safe_slug) + "-quality-gate.json";
  const std::string gate_md = "output/" + std::string(safe_slug) + "-quality-gate.md";
  // Three states: true, false, or unset when there is no report or its "passed" is missing or not
  // a boolean.
  std::optional<bool> passed;
  if (quality_gate) {
    if (quality_gate->is_object()) {
      const auto it = quality_gate->find("passed");
      if (it != quality_gate->end() && it->is_boolean()) passed = it->get<bool>();
    }
    ClauseMapping& m = mapping_for(clauses, "QK-EVID-003");
    // A report without a usable verdict counts as "failed" here, while quality_gate_passed in the
    // document stays null.
    m.record_decision(passed.value_or(false) ? "passed" : "failed");
    m.add_evidence(gate_json);
    m.add_evidence(gate_md);
  }

  const std::string architecture = "output/" + std::string(safe_slug) + "-architecture.md";
  // The array holds views, so gate_json and architecture must be named strings that outlive the
  // loop.
  const std::array<std::pair<std::string_view, std::string_view>, 3> hashed = {{
      {gate_json, "QK-EVID-003"},
      {architecture, "QK-CODE-003"},
      {kToolCallLog, "QK-EVID-002"},
  }};
  for (const auto& [file, clause] : hashed) {
    const auto it = clauses.find(std::string(clause));
    // A file is hashed only when its clause has fired. Without API call rows or a tool call under
    // QK-CODE-003, for example, the architecture file is not even opened.
    if (it == clauses.end()) continue;
    if (auto digest = platform::sha256_file_hex(project_root / fs::path(std::string(file))))
      it->second.add_content_hash(file, *digest);
  }

  ComplianceMap doc;
  doc.spec_version = "TOLVAR_HOST_SPEC_V1";
  doc.slug = std::string(safe_slug);
  doc.generated_at = timefmt::utc_now();
  doc.declared_by = "tolvar@1.0.40";
  doc.quality_gate_passed = passed;
  // Map iteration gives the ascending id order. The entries are moved from, so nothing may read or
  // extend the map after this loop.
  for (auto& [id, mapping] : clauses) doc.clauses.push_back(std::move(mapping));
  doc.summary.total_clauses_fired = doc.clauses.size();
  doc.summary.total_tool_calls = tool_calls.size();
  doc.summary.total_api_audit_rows = api_calls.size();
  doc.summary.frameworks = {"SOC 2 (2017 TSC)", "ISO/IEC 27001:2022", "EU AI Act"};
  return doc;
}

std::optional<WrittenComplianceMap> write_compliance_map(const fs::path& project_root,
                                                                       std::string_view slug) {
  // The sanitized slug names both the report read and the mapping written, so the two always
  // match.
  const std::string safe = sanitize_slug(slug);
  std::optional<json::Value> gate;
  if (auto text = read_text(project_root / "output" / (safe + "-quality-gate.json"))) {
    try {
      gate = json::read_document<json::Value>(*text);
    } catch (const std::exception&) {
      // An unparsable report counts as absent.
    }
  }
  LogRead<ToolCallRecord> tool_calls;
  if (auto bytes = read_log_bytes(tool_call_log_path(project_root))) tool_calls = read_tool_call_log(*bytes);
  LogRead<ApiCallRecord> api_calls;
  if (auto bytes = read_log_bytes(api_call_log_path(project_root))) api_calls = read_api_call_log(*bytes);
  // Damaged log lines alone do not count as evidence: without a gate or a readable row, nothing is
  // written and an existing mapping stays untouched.
  if (!gate && tool_calls.records.empty() && api_calls.records.empty()) return std::nullopt;

  ComplianceMap doc = build_compliance_map(safe, tool_calls.records, api_calls.records, gate, project_root);
  // The builder sees only readable rows, so the damage count is added here. With 1 bad line in one
  // log and 2 in the other it is 3; at zero the field stays unset and is left out of the JSON.
  if (const std::size_t damaged = tool_calls.damaged + api_calls.damaged; damaged > 0)
    doc.summary.total_damaged_audit_rows = damaged;
  const fs::path target = project_root / "output" / (safe + "-compliance-mapping.json");
  std::optional<std::string> write_error;
  try {
    std::error_code ec;
    // The error code overload reports failure without throwing, and the write is tried either way.
    fs::create_directories(target.parent_path(), ec);
    // Through a temporary file only: a write that fails (a full disk, a
    // read-only folder) must leave the last good mapping whole.
    write_atomic(target, json::write_pretty(doc));
  } catch (const Error& error) {
    // Only the first cause is appended, giving "message: cause".
    write_error = error.causes().empty() ? error.message() : error.message() + ": " + error.causes().front();
  } catch (const std::exception& error) {
    write_error = error.what();
  }
  // A failed write still returns the document, so callers must look at write_error and not take a
  // returned value as proof of a new file.
  return WrittenComplianceMap{target, std::move(doc), std::move(write_error)};
}

}  // namespace tolvar::governance
