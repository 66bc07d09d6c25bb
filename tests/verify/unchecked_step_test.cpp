// A step whose tool is missing did not run: the real npm project below has a
// `tsconfig.json` and no type checker anywhere, and every surface that reads
// the recorded run (the gate's build check, the review's claim) names the
// type check as not checked instead of counting it as passed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/quality/gate_checks.hpp"
#include "agent/quality/verify_log.hpp"
#include "agent/state/phase.hpp"
#include "agent/verify/review_report.hpp"
#include "agent/verify/verification.hpp"
#include "platform/program_lookup.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::verify {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

TEST(UncheckedStep, AMissingTypeCheckerIsNotCheckedInTheGateAndTheReview) {
  // Both lookups use the PATH the test was started with, so they have to come before the ScopedEnv
  // that narrows PATH to `bin`.
  const auto node = platform::find_on_path("node");
  const auto npm = platform::find_on_path("npm");
  if (!node || !npm) GTEST_SKIP() << "node and npm are needed";
  TempDir dir;
  const fs::path root = dir.path() / "project";
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  // fs::canonical resolves links first, so each entry in `bin` points at a real file. `sh` is
  // linked too because npm runs package scripts through a shell.
  fs::create_symlink(fs::canonical(*node), bin / "node");
  fs::create_symlink(fs::canonical(*npm), bin / "npm");
  fs::create_symlink(fs::canonical("/bin/sh"), bin / "sh");
  write_file(root / "package.json", R"({"name":"unchecked","version":"1.0.0","private":true,
  "scripts":{"lint":"node -e 0","test":"node -e \"console.log('tests ok')\"","build":"node -e 0"}})");
  // This file brings the typecheck step into the run. Without it the list would be install, lint,
  // test and build, and the search below would find nothing.
  write_file(root / "tsconfig.json", "{}\n");
  ScopedEnv home("HOME", (dir.path() / "home").string());
  ScopedEnv path("PATH", bin.string());
  ScopedEnv cache("npm_config_cache", (dir.path() / "npm-cache").string());
  ScopedEnv offline("npm_config_offline", "true");
  ScopedEnv notifier("npm_config_update_notifier", "false");
  // The gate's details and the review's claim are compared as English text, so the language is
  // pinned until the test ends.
  test_support::ScopedLang lang(i18n::Lang::En);

  const std::vector<quality::VerifyOutcome> outcomes = run_verification(root);
  const auto typecheck = std::find_if(outcomes.begin(), outcomes.end(),
                                      [](const quality::VerifyOutcome& o) { return o.step == "typecheck"; });
  ASSERT_NE(typecheck, outcomes.end());
  ASSERT_EQ(typecheck->status(), quality::StepStatus::NotChecked) << typecheck->stderr_text;
  for (const quality::VerifyOutcome& o : outcomes) {
    // The other four steps must really have passed: a failed install would leave the later ones
    // unchecked as well and change the counts expected below.
    if (o.step != "typecheck") {
      ASSERT_EQ(o.status(), quality::StepStatus::Passed) << o.step << ": " << o.stderr_text;
    }
  }
  // The gate and the review get the project root, not these outcomes, so the run must be in the
  // log before either is called.
  quality::append_verify_run(root, "verify", outcomes);

  const std::vector<quality::QualityCheck> checks =
      quality::artefact_evidence_checks(quality::GateInputs{root, "app", "build an app", {state::Phase::Backend, state::Phase::Quality}});
  const auto build = std::find_if(checks.begin(), checks.end(),
                                  [](const quality::QualityCheck& c) { return c.name == "Build & test results"; });
  ASSERT_NE(build, checks.end());
  // Five steps were recorded, but the unchecked one leaves both numbers: 4 of 4, not 4 of 5.
  EXPECT_EQ(build->details, "4 of 4 steps passed; not checked: typecheck");

  // The claim is picked by position, so adding or moving a claim before it makes this test look at
  // another one.
  const ReviewClaim claim = build_review_report(root, "app").claims.at(4);
  EXPECT_EQ(claim.status, ClaimStatus::Caveat);
  EXPECT_NE(claim.detail.find("passed: `install`, `lint`, `test`, `build`; not checked (did not run): `typecheck`"),
            std::string::npos)
      << claim.detail;
}

}  // namespace
}  // namespace tolvar::agent::verify
