#include "agent/director/director_verify.hpp"
#include "i18n/catalog.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/director/authoring_checks.hpp"
#include "agent/phases/director_verify.hpp"
#include "agent/quality/source_walk.hpp"
#include "agent/quality/spec_gaps.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/verify/tree_check.hpp"
#include "agent/verify/verification.hpp"

namespace tolvar::agent::director {
namespace fs = std::filesystem;

namespace {

AcceptanceCheck build_test_check(const fs::path& root) {
  // A tree checked already is taken from the log, not built again.
  const std::vector<quality::VerifyOutcome> outcomes = verify::check_tree(root);
  try {
    // Every build/test run is evidence the gate and the review read later.
    quality::append_verify_run(root, "verify", outcomes);
  } catch (const std::exception&) {
    // A lost log row changes nothing of this verdict.
  }
  AcceptanceCheck check;
  check.passed = true;
  check.ran = !outcomes.empty();
  if (const std::optional<std::string> line = verify::recalled_line(outcomes)) check.lines.push_back(*line);
  for (const quality::VerifyOutcome& outcome : outcomes) {
    if (verify::tests_not_verified(outcome)) {
      // Tests that did not run prove nothing: no pass.
      const std::string why = outcome.stderr_text.starts_with("skipped: ")
                                  ? outcome.stderr_text.substr(9)
                                  : outcome.stderr_text.substr(verify::kNotVerifiedPrefix.size());
      check.lines.push_back(fmt::format("{}: NOT VERIFIED — {}", outcome.step, why));
      check.passed = false;
      continue;
    }
    if (outcome.status() == quality::StepStatus::NotChecked) {
      // Named, so the step's record never reads as if this had passed.
      const std::string why = outcome.stderr_text.substr(outcome.stderr_text.starts_with("skipped: ") ? 9 : 0);
      check.lines.push_back(fmt::format("{}: not checked — {}", outcome.step, why));
      continue;
    }
    if (outcome.status() == quality::StepStatus::Passed) {
      check.lines.push_back(outcome.step + ": ok");
      continue;
    }
    check.passed = false;
    check.lines.push_back(verify::failed_step_line(outcome));
  }
  if (outcomes.empty()) check.lines = {"no project manifest — build/test skipped"};
  // A build with nothing to test did not check what the step is for: the
  // check did not run, whatever the other steps said.
  const bool tests_taken = std::any_of(outcomes.begin(), outcomes.end(),
                                       [](const quality::VerifyOutcome& outcome) { return outcome.step == "test"; });
  if (check.ran && check.passed && !tests_taken) {
    check.ran = false;
    check.lines.push_back("test: not checked — the project has no test command");
  }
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
    case VerifyKind::ContractWritten:
      return "contract-written";
    case VerifyKind::TestsLoad:
      return "tests-load";
  }
  return "build-test";
}

AcceptanceCheck director_verify(const state::RunContext& context, const events::EventSink& sink, VerifyKind kind) {
  sink.emit(events::Log{i18n::t_args("director_notice.verify", {verify_kind_label(kind)})});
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
    case VerifyKind::ContractWritten:
      return contract_written_check(context);
    case VerifyKind::TestsLoad:
      return tests_load_check(root);
  }
  return {};
}

}  // namespace tolvar::agent::director
