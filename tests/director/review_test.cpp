/*
 * Checks which members of a team review a build and how their verdicts are gathered. Each
 * reviewing seat gets its own fork of the live session, custom agents from the project folder
 * follow the team, and blocking points come back tagged with the role. A review without reviewing
 * seats must leave no trace: no forks and no events.
 */
#include "agent/director/review.hpp"

#include <gtest/gtest.h>

#include "consult_fixture.hpp"

namespace tolvar::agent::director {
namespace {

using namespace std::chrono_literals;
using plan::Seat;
using test_support::FakeSession;
using test_support::RunFixture;
namespace script = test_support::script;

// Every fork answers with an accepting verdict.
void accepting_forks(RunFixture& fx) {
  // The handler keeps a reference to fx, which therefore has to outlive every review that forks
  // from it.
  fx.live.forks([&fx] {
    auto fork = std::make_unique<FakeSession>(fx.clock);
    fork->then({script::text(R"({"accepts": true})"), script::done()});
    return fork;
  });
}

// The file is a11y.md, but the role expected later is "accessibility-auditor": it derives from the
// name in the front matter, lower-cased and hyphenated.
void write_custom_agent(const RunFixture& fx) {
  test_support::write_file(fx.root.path() / ".tolvar" / "agents" / "a11y.md",
                           "---\nname: Accessibility Auditor\nfocus: keyboard and screen-reader access\n---\n"
                           "Check every control for a label.\n");
}

TEST(DirectorReview, EmptyTeamReviewsNothing) {
  RunFixture fx;
  accepting_forks(fx);
  const TeamReview review = director_review(fx.run(), team::ReviewTeam{});
  EXPECT_TRUE(review.findings.empty());
  EXPECT_EQ(review.seats, 0u);
  EXPECT_EQ(fx.live.record()->forks, 0);
  EXPECT_TRUE(fx.events().empty());
}

TEST(DirectorReview, DocumentSeatsOnlyGiveNoReviewAndNoCustomAgents) {
  RunFixture fx;
  accepting_forks(fx);
  write_custom_agent(fx);
  // A custom agent is on disk, yet it does not run: custom agents do not review alone when no seat
  // of the team does.
  const TeamReview review =
      director_review_seats(fx.run(), {Seat::ProductManager, Seat::Architect, Seat::UiuxDesigner});
  EXPECT_TRUE(review.findings.empty());
  EXPECT_EQ(review.seats, 0u);
  EXPECT_EQ(fx.live.record()->forks, 0);
  EXPECT_TRUE(fx.events().empty());
}

TEST(DirectorReview, EngineeringSeatsInTeamOrderThenTheCustomAgents) {
  RunFixture fx;
  write_custom_agent(fx);
  fx.live.forks([&fx] {
    auto fork = std::make_unique<FakeSession>(fx.clock);
    // The first seat to get a fork raises one finding; the others accept.
    const bool first = fx.live.record()->forks == 0;
    fork->then({script::text(first ? R"({"blocking": ["the API has no rate limit"]})" : R"({"accepts": true})"),
                script::done()});
    return fork;
  });
  // The product manager and architect are dropped, while the repeated QA seat is kept and reviews
  // twice: qa, backend, qa and the custom agent make 4.
  const TeamReview review = director_review_seats(
      fx.run(), {Seat::ProductManager, Seat::QaEngineer, Seat::Architect, Seat::BackendEngineer, Seat::QaEngineer});
  EXPECT_EQ(review.seats, 4u);
  EXPECT_EQ(fx.live.record()->forks, 4);
  // The first fork goes to the first reviewing seat, so the finding carries the qa-engineer tag.
  EXPECT_EQ(review.findings, std::vector<std::string>{"[qa-engineer] the API has no rate limit"});
  // Verdicts follow team order, with the custom agent last.
  const auto verdicts = fx.verdicts();
  ASSERT_EQ(verdicts.size(), 4u);
  EXPECT_EQ(verdicts[0].role, "qa-engineer");
  EXPECT_EQ(verdicts[1].role, "backend-engineer");
  EXPECT_EQ(verdicts[2].role, "qa-engineer");
  EXPECT_EQ(verdicts[3].role, "accessibility-auditor");
  // The review also leaves an entry in the team ledger on disk, under the quality phase.
  EXPECT_NE(test_support::read_file(fx.root.path() / ".tolvar" / "team-ledger.jsonl").find("\"phase\":\"quality\""),
            std::string::npos);
}

}  // namespace
}  // namespace tolvar::agent::director
