/*
 * Checks how a run's options are put together from the app's state, the launch arguments and the
 * environment, and how the trust tier is settled. effective_trust_tier stores what it reads from
 * the project's configuration in the TrustChoice it is given, so the order of calls on one such
 * object matters.
 */
#include "tui/services/run_options.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "tui/services/env_map.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using agent::state::TrustMode;
using test_support::TempDir;
using test_support::write_file;
using testing::env_of;

TEST(RunOptionsFromApp, CopiesTheLaunchAndTheAppsChoicesWithEmptyTextsForUnset) {
  TempDir dir;
  AppRunFields app{.project_root = dir.path(),
                   .requirement = "build a shop",
                   .active_backend = "codex",
                   .design_system = "material",
                   .seed_template = std::nullopt,
                   .trust = {.trust_mode = TrustMode::Plan}};
  // The app's root and the launch directory differ on purpose, to show that the launch directory
  // is the one used.
  const RunOptions options = run_options_from_app(app, dir.path() / "launch", "shop", env_of({}));
  EXPECT_EQ(options.project_root, dir.path() / "launch");
  EXPECT_EQ(options.slug, "shop");
  EXPECT_EQ(options.requirement, "build a shop");
  EXPECT_EQ(options.backend, "codex");
  EXPECT_EQ(options.design_system, "material");
  EXPECT_EQ(options.seed_template, "");
  EXPECT_EQ(options.model, "");
  EXPECT_EQ(options.trust, TrustMode::Plan);
  EXPECT_FALSE(options.strict_coverage);

  app.active_backend.reset();
  EXPECT_EQ(run_options_from_app(app, dir.path(), "", env_of({})).backend, "");
}

TEST(RunOptionsFromApp, StrictCoverageOnlyForExactlyOne) {
  TempDir dir;
  AppRunFields app{.project_root = dir.path(), .trust = {.trust_mode = TrustMode::Auto}};
  EXPECT_TRUE(run_options_from_app(app, dir.path(), "s", env_of({{"TOLVAR_STRICT_COVERAGE", "1"}})).strict_coverage);
  // Nothing is trimmed and no other word for true counts, so a stray space leaves strict coverage
  // off.
  for (const char* value : {"true", "yes", " 1", "1 ", ""})
    EXPECT_FALSE(
        run_options_from_app(app, dir.path(), "s", env_of({{"TOLVAR_STRICT_COVERAGE", value}})).strict_coverage)
        << value;
}

TEST(EffectiveTrustTier, SessionChoiceThenGateSwitchThenTheProjectConfigurationReadOnce) {
  TempDir dir;
  write_file(dir.path() / ".tolvarrc", "[pipeline]\nauto_approve_gates = false\n");
  TrustChoice trust;
  EXPECT_EQ(effective_trust_tier(trust, dir.path()), TrustMode::Guarded);
  // The call above filled this field. Empty means not read yet, while false is a stored answer
  // that stops a second read.
  EXPECT_EQ(trust.config_auto_approve, false);

  // The cached value holds even after the file changes.
  write_file(dir.path() / ".tolvarrc", "[pipeline]\nauto_approve_gates = true\n");
  EXPECT_EQ(effective_trust_tier(trust, dir.path()), TrustMode::Guarded);
  // Emptying the field forces a new read, which now finds true and moves the tier from Guarded to
  // Auto.
  trust.config_auto_approve.reset();
  EXPECT_EQ(effective_trust_tier(trust, dir.path()), TrustMode::Auto);

  // The stored configuration still says true here, so Guarded can only come from the gate switch;
  // the session's own mode then outranks both.
  trust.gate_auto_approve = false;
  EXPECT_EQ(effective_trust_tier(trust, dir.path()), TrustMode::Guarded);
  trust.trust_mode = TrustMode::Plan;
  EXPECT_EQ(effective_trust_tier(trust, dir.path()), TrustMode::Plan);
}

TEST(EffectiveTrustTier, WithoutAConfigurationTheDefaultApprovesGates) {
  TempDir dir;
  TrustChoice trust;
  // A missing file gives the same tier as `auto_approve_gates = true`.
  EXPECT_EQ(effective_trust_tier(trust, dir.path()), TrustMode::Auto);
}

}  // namespace
}  // namespace tolvar::tui
