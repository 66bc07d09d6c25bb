#include "agent/proof/objective_floor.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "agent/proof/runtime_proof_record.hpp"
#include "agent/quality/coverage.hpp"
#include "agent/quality/planned_endpoints.hpp"
#include "agent/quality/slug.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/quality/spec_gaps.hpp"
#include "core/regular_file.hpp"
#include "core/text.hpp"

namespace tolvar::agent::proof {
namespace fs = std::filesystem;

namespace {

void add_contract_drift(std::string_view gap_list, std::vector<std::string>& findings) {
  while (!gap_list.empty()) {
    const std::size_t newline = gap_list.find('\n');
    std::string_view piece = text::trim(gap_list.substr(0, newline));
    while (piece.starts_with("- ")) piece.remove_prefix(2);
    piece = text::trim(piece);
    if (piece.starts_with("contract drift:")) findings.emplace_back(piece);
    if (newline == std::string_view::npos) break;
    gap_list.remove_prefix(newline + 1);
  }
}

// A proof that failed because a tool or a server is missing says nothing
// about the build itself.
bool blames_the_environment(const RuntimeProof& proof) {
  const std::string lowered = text::to_lower_ascii("runtime not verified: " + proof.reason);
  constexpr std::array<std::string_view, 4> kPhrases = {"not found", "no dev server", "not detected", "skipped"};
  for (std::string_view phrase : kPhrases)
    if (lowered.find(phrase) != std::string::npos) return true;
  return false;
}

void add_runtime_finding(const fs::path& root, std::vector<std::string>& findings) {
  const std::optional<RuntimeProof> proof = read_runtime_proof(root);
  if (!proof || proof->verified || blames_the_environment(*proof)) return;
  findings.push_back(fmt::format(
      "runtime-proof: the app did not boot + answer its routes — {} (fix the cause so it actually runs, then "
      "re-verify)",
      runtime_proof_summary(*proof)));
}

bool is_test_file_by_name(const fs::path& file) {
  const std::string name = text::to_lower_ascii(file.filename().string());
  std::string path = text::to_lower_ascii(text::decode_utf8_lossy(file.string()));
  if (name.find(".test.") != std::string::npos || name.find(".spec.") != std::string::npos) return true;
  if (name.size() >= 5 && name.starts_with("test_")) return true;
  if (name.size() >= 8 && (name.ends_with("_test.go") || name.ends_with("_test.py"))) return true;
  for (std::string_view dir : {"/tests/", "/__tests__/", "/test/", "/spec/"})
    if (path.find(dir) != std::string::npos) return true;
  return false;
}

bool is_rust_test_file(const fs::path& file) {
  if (!text::to_lower_ascii(file.filename().string()).ends_with(".rs")) return false;
  const auto read = files::read_regular_file(file, files::LinkPolicy::Follow);
  if (read.outcome != files::ReadOutcome::Read) return false;
  return read.bytes.find("#[test]") != std::string::npos || read.bytes.find("#[tokio::test]") != std::string::npos;
}

bool has_any_test(const fs::path& root) {
  std::vector<fs::path> sources;
  quality::walk_real_source_files(root, sources, 0);
  for (const fs::path& file : sources)
    if (is_test_file_by_name(file) || is_rust_test_file(file)) return true;
  return false;
}

}  // namespace

std::vector<std::string> acceptance_floor_blocking(const state::RunContext& run,
                                                   const std::optional<team::TaskKind>& triage) {
  const fs::path& root = run.project_root;
  const std::string slug = quality::resolve_slug(run);
  std::vector<std::string> findings;
  for (const std::string& requirement : quality::requirement_coverage(root, slug))
    findings.push_back(fmt::format(
        "coverage gap: requirement {} is declared in the PRD but no task implements it — build it, or remove it "
        "from scope honestly",
        requirement));
  for (const std::string& endpoint : quality::planned_endpoint_status(root, slug))
    findings.push_back("acceptance gap: planned endpoint not implemented — " + endpoint);
  add_contract_drift(quality::collect_spec_gaps(run).gaps, findings);
  add_runtime_finding(root, findings);
  if (triage == team::TaskKind::Bugfix && !has_any_test(root))
    findings.emplace_back(
        "bugfix without a reproduction test: add a test that FAILS on the bug before the fix and PASSES after "
        "(red→green), and keep the rest of the suite green — a fix with no test asserting the bug can silently "
        "regress");
  return findings;
}

}  // namespace tolvar::agent::proof
