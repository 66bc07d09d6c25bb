#pragma once

// The compliance mapping: the clauses that produced governance evidence,
// mapped to SOC 2, ISO/IEC 27001:2022 and EU AI Act references, written to
// `output/<slug>-compliance-mapping.json` at delivery.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/codec.hpp"
#include "governance/audit_log.hpp"

namespace tolvar::governance {

struct FrameworkRefs {
  std::vector<std::string> soc2_cc;
  std::vector<std::string> iso27001_annex_a;
  std::vector<std::string> eu_ai_act_article;
};

// The references of one of the 32 mapped clauses (exact id); empty lists otherwise.
FrameworkRefs framework_refs_for_clause(std::string_view clause);

struct ClauseMapping {
  std::string id;
  std::uint64_t fired_count = 0;
  std::map<std::string, std::uint64_t> decisions;  // byte order of the words
  std::vector<std::string> soc2_cc;
  std::vector<std::string> iso27001_annex_a;
  std::vector<std::string> eu_ai_act_article;
  std::vector<std::string> evidence;        // distinct, first added first
  std::vector<std::string> content_hashes;  // "name:sha256hex", distinct

  static ClauseMapping for_clause(std::string_view id);
  void record_decision(std::string_view word);
  void add_evidence(std::string_view file);
  void add_content_hash(std::string_view file, std::string_view digest);

  static constexpr std::string_view json_name = "ClauseMapping";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("id", &ClauseMapping::id), field("fired_count", &ClauseMapping::fired_count),
                           field("decisions", &ClauseMapping::decisions), field("soc2_cc", &ClauseMapping::soc2_cc),
                           field("iso27001_annex_a", &ClauseMapping::iso27001_annex_a),
                           field("eu_ai_act_article", &ClauseMapping::eu_ai_act_article),
                           field("evidence", &ClauseMapping::evidence),
                           field("content_hashes", &ClauseMapping::content_hashes));
  }
};

struct ComplianceSummary {
  std::uint64_t total_clauses_fired = 0;
  std::uint64_t total_tool_calls = 0;
  std::uint64_t total_api_audit_rows = 0;
  // Lines of the two audit logs that could not be read (left out when none).
  std::optional<std::uint64_t> total_damaged_audit_rows;
  std::vector<std::string> frameworks;

  static constexpr std::string_view json_name = "ComplianceSummary";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("total_clauses_fired", &ComplianceSummary::total_clauses_fired),
                           field("total_tool_calls", &ComplianceSummary::total_tool_calls),
                           field("total_api_audit_rows", &ComplianceSummary::total_api_audit_rows),
                           field("total_damaged_audit_rows", &ComplianceSummary::total_damaged_audit_rows,
                                 json::kOmitEmpty),
                           field("frameworks", &ComplianceSummary::frameworks));
  }
};

struct ComplianceMap {
  std::string spec_version;
  std::string slug;
  std::string generated_at;
  std::string declared_by;
  std::optional<bool> quality_gate_passed;  // written as null when absent
  std::vector<ClauseMapping> clauses;       // ascending id
  ComplianceSummary summary;

  static constexpr std::string_view json_name = "ComplianceMap";
  static constexpr auto json_fields() {
    using json::field;
    return std::make_tuple(field("spec_version", &ComplianceMap::spec_version), field("slug", &ComplianceMap::slug),
                           field("generated_at", &ComplianceMap::generated_at),
                           field("declared_by", &ComplianceMap::declared_by),
                           field("quality_gate_passed", &ComplianceMap::quality_gate_passed),
                           field("clauses", &ComplianceMap::clauses), field("summary", &ComplianceMap::summary));
  }
};

// Builds the document from already-read rows; `project_root` is where the
// hashed files are read. Reads the clock for `generated_at`.
ComplianceMap build_compliance_map(std::string_view safe_slug, const std::vector<ToolCallRecord>& tool_calls,
                                   const std::vector<ApiCallRecord>& api_calls,
                                   const std::optional<json::Value>& quality_gate,
                                   const std::filesystem::path& project_root);

// The mapping as written: where, what, and why the write failed if it did
// (the file then keeps its earlier content whole).
struct WrittenComplianceMap {
  std::filesystem::path path;
  ComplianceMap map;
  std::optional<std::string> write_error;
};

// Reads the project's evidence, builds the mapping and writes it (through a
// temporary file). Nothing when there is no evidence at all; otherwise the
// target path and the document, with the error when writing failed.
std::optional<WrittenComplianceMap> write_compliance_map(const std::filesystem::path& project_root, std::string_view slug);

}  // namespace tolvar::governance
