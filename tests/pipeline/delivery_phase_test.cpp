// The delivery phase hands the delivery writer's list to phase completion,
// one artefact event per path in the writer's order, and ends the phase with
// the writer's error. The scan and the review report are fakes here.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/pipeline/delivery_phase.hpp"
#include "core/error.hpp"
#include "pipeline_support.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

namespace fs = std::filesystem;
using testing::EventLog;

// Runs the delivery phase on a temporary project with the security scan, the review report and the
// clock replaced, so the artefact names can be predicted. The constructor starts from the default
// services and overrides those three; the rest of the delivery writer stays real. Each test passes
// a fresh runner to the phase, whose events land in `log_`, and then compares the outcome or the
// error with what was logged.
class DeliveryPhase : public ::testing::Test {
 protected:
  DeliveryPhase() {
    services_.delivery.run_security_scan = [](const fs::path&) {
      records::SecurityScan scan;
      scan.timestamp = "2025-03-04T05:06:00Z";
      return scan;
    };
    // Really writes the file it reports; with the slug "shop" the path is
    // output/shop-review-report.md.
    services_.delivery.write_review_report = [](const fs::path& root, std::string_view slug) {
      const fs::path path = root / "output" / (std::string(slug) + "-review-report.md");
      test_support::write_file(path, "# Review\n");
      return path;
    };
    // 05:00 on 4 March 2025 becomes the stamp 20250304050000 in the expected release names; the
    // scan's own 05:06 does not appear there.
    services_.delivery.now = [] { return std::chrono::sys_days{std::chrono::year{2025} / 3 / 4} + std::chrono::hours{5}; };
  }

  const fs::path& root() const { return project_.root(); }
  AgentRunner runner() const { return testing::make_runner(root(), log_, nullptr, {.slug = "shop"}); }

  testing::TempProject project_;
  EventLog log_;
  StretchServices services_ = default_stretch_services();
};

TEST_F(DeliveryPhase, EveryArtefactOfTheWriterIsAnnouncedInOrder) {
  const PhaseOutcome outcome = run_delivery_phase(runner(), false, services_);
  // Compared as a whole vector, so a missing, extra or reordered path fails the test.
  const std::vector<fs::path> expected{root() / "output/shop-delivery-notes.md",
                                       root() / ".tolvar/audit/security-scan.json",
                                       root() / "output/shop-review-report.md",
                                       root() / "release/proof-pack-shop-20250304050000.zip",
                                       root() / "release/proof-pack-shop-20250304050000.manifest.txt",
                                       root() / "release/scorecard-shop-20250304050000.html"};
  EXPECT_EQ(outcome.artifacts, expected);
  std::vector<fs::path> announced;
  for (const auto& event : log_.of<events::ArtifactWritten>()) {
    EXPECT_EQ(event.phase, state::Phase::Delivery);
    announced.emplace_back(event.path);
  }
  EXPECT_EQ(announced, expected);
  EXPECT_FALSE(outcome.degraded);
}

TEST_F(DeliveryPhase, WriterErrorEndsThePhase) {
  // A regular file named release keeps a directory of that name from being created, which makes
  // the writer fail.
  test_support::write_file(root() / "release", "a file where the directory belongs");
  try {
    run_delivery_phase(runner(), false, services_);
    FAIL() << "the phase must fail";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "delivery phase");
    ASSERT_FALSE(error.causes().empty());
    // The outer message names the phase and the first cause holds the writer's error. Matching the
    // prefix leaves the rest of that text free.
    EXPECT_TRUE(error.causes()[0].starts_with("cannot create " + (root() / "release").string())) << error.causes()[0];
  }
  EXPECT_TRUE(log_.of<events::ArtifactWritten>().empty());
}

}  // namespace
}  // namespace tolvar::agent::pipeline
