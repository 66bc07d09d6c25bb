#include "agent/director/director_verify.hpp"

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/phases/director_verify.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/quality/spec_gaps.hpp"
#include "agent/verify/verification.hpp"

namespace tolvar::agent::director {
namespace fs = std::filesystem;

namespace {

AcceptanceCheck build_test_check(const fs::path& root) {
  // A step check, not a phase: it writes no verification log rows.
  const std::vector<quality::VerifyOutcome> outcomes = verify::run_verification(root);
  AcceptanceCheck check;
  check.passed = true;
  check.ran = !outcomes.empty();
  for (const quality::VerifyOutcome& outcome : outcomes) {
    if (outcome.skipped) continue;
    if (outcome.passed) {
      check.lines.push_back(outcome.step + ": ok");
    } else {
      check.lines.push_back(fmt::format("{}: FAILED (exit {})", outcome.step, outcome.exit_code));
      check.passed = false;
    }
  }
  if (outcomes.empty()) check.lines = {"no project manifest — build/test skipped"};
  return check;
}

AcceptanceCheck design_tokens_check(const fs::path& root) {
  std::vector<fs::path> token_files;
  quality::find_design_token_files(root, token_files, 0);
  return phases::check_design_tokens_present(root, token_files);
}

}  // namespace

std::string_view verify_kind_label(VerifyKind kind) {
  switch (kind) {
    case VerifyKind::BuildTest:
      return "build-test";
    case VerifyKind::Contract:
      return "contract";
    case VerifyKind::SourcePresent:
      return "source-present";
    case VerifyKind::DesignTokensPresent:
      return "design-tokens-present";
  }
  return "build-test";
}

AcceptanceCheck director_verify(const state::RunContext& context, const events::EventSink& sink, VerifyKind kind) {
  sink.emit(events::Log{"team · verify " + std::string(verify_kind_label(kind))});
  const fs::path& root = context.project_root;
  switch (kind) {
    case VerifyKind::BuildTest:
      return build_test_check(root);
    case VerifyKind::Contract:
      return phases::floor_findings_lines(quality::collect_spec_gaps(context).gaps);
    case VerifyKind::SourcePresent:
      return phases::describe_source_presence(root, context.requirement);
    case VerifyKind::DesignTokensPresent:
      return design_tokens_check(root);
  }
  return {};
}

}  // namespace tolvar::agent::director
