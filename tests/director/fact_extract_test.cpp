/*
 * After certain turns, maybe_extract_facts forks the main session, puts one fixed question to the
 * fork and stores the facts it answers with in the project's facts.jsonl. The tests script the
 * fork's reply through forks_answering, run the extraction for a given turn count and route, then
 * look at the fork count, the notices, the file and the log of the fork's life. They pin down when
 * no fork may be made, and that a fork is ended whether it answers or stays silent.
 */
#include "agent/director/fact_extract.hpp"

#include <gtest/gtest.h>

#include "consult_fixture.hpp"

namespace tolvar::agent::director {
namespace {

using namespace std::chrono_literals;
using test_support::FakeSession;
using test_support::ForkLog;
using test_support::RunFixture;
using test_support::TrackedSession;
namespace script = test_support::script;

std::filesystem::path facts_file(const RunFixture& fx) { return fx.root.path() / ".tolvar" / "memory" / "facts.jsonl"; }

// Every fork answers the extraction with `reply` (none: it never answers).
std::shared_ptr<ForkLog> forks_answering(RunFixture& fx, std::optional<std::string> reply) {
  // The log is shared by the caller and the tracked fork, so a test can still read it once the
  // fork is destroyed. The lambda holds fx by reference and therefore must not be called after the
  // fixture is gone.
  auto log = std::make_shared<ForkLog>();
  fx.live.forks([&fx, log, reply] {
    auto fork = std::make_unique<FakeSession>(fx.clock);
    if (reply) fork->then({script::text(*reply, 2s), script::done()});
    return std::make_unique<TrackedSession>(std::move(fork), log);
  });
  return log;
}

phases::RoutePlan route_of(phases::RequestClass request_class) {
  phases::RoutePlan route;
  route.request_class = request_class;
  return route;
}

TEST(FactExtract, PromptIsTheFixedQuestion) {
  // The checks below pin the opening, the examples and the ending; a change to the wording
  // elsewhere shows up here if it alters the length.
  EXPECT_EQ(kFactExtractionPrompt.size(), 807u);
  EXPECT_TRUE(kFactExtractionPrompt.starts_with("You are wrapping up a work turn on a software project."));
  EXPECT_NE(kFactExtractionPrompt.find("For example:\nbuild: pnpm -w build\ntest: pnpm -w test\napi_port: 8787\n"
                                       "jdk: /usr/lib/jvm/jdk-17\n\nDo NOT include"),
            std::string_view::npos);
  EXPECT_TRUE(kFactExtractionPrompt.ends_with("reply with exactly: none"));
}

TEST(FactExtract, OnlyTurnsOneThreeSixNineAndOnExtract) {
  // Turn 1 and multiples of three are due, with no upper end: 12 and 300 fork just as 3 does.
  for (std::size_t turns : {1u, 3u, 6u, 9u, 12u, 300u}) {
    RunFixture fx;
    forks_answering(fx, "none");
    maybe_extract_facts(fx.run(), std::nullopt, turns, {});
    EXPECT_EQ(fx.live.record()->forks, 1) << turns;
  }
  // Zero is a multiple of three but must not fork. The scripted reply holds a valid fact, so a
  // missing file shows that the question was not asked, not that the answer was empty.
  for (std::size_t turns : {0u, 2u, 4u, 5u, 7u, 8u, 10u}) {
    RunFixture fx;
    auto log = forks_answering(fx, "build: make");
    maybe_extract_facts(fx.run(), std::nullopt, turns, {});
    EXPECT_EQ(fx.live.record()->forks, 0) << turns;
    EXPECT_TRUE(fx.events().empty()) << turns;
    EXPECT_FALSE(std::filesystem::exists(facts_file(fx))) << turns;
  }
}

TEST(FactExtract, ChatAndExplainRoutesNeverFork) {
  for (auto request_class : {phases::RequestClass::Chat, phases::RequestClass::Explain}) {
    RunFixture fx;
    forks_answering(fx, "build: make");
    // Turn 1 is due for extraction, so it is the route alone that holds the fork back here.
    maybe_extract_facts(fx.run(), route_of(request_class), 1, {});
    EXPECT_EQ(fx.live.record()->forks, 0);
    EXPECT_TRUE(fx.events().empty());
  }
  EXPECT_TRUE(route_warrants_extraction(route_of(phases::RequestClass::Build)));
  EXPECT_TRUE(route_warrants_extraction(route_of(phases::RequestClass::QuickEdit)));
  // A turn without a route counts as one worth extracting from, which is why the other tests can
  // pass nullopt.
  EXPECT_TRUE(route_warrants_extraction(std::nullopt));
}

TEST(FactExtract, ThreeFactsAreRecordedAndAnnouncedAndTheForkIsEnded) {
  RunFixture fx;
  // The reply mixes a bullet, a numbered item, a CRLF ending and a bare line, and all must parse.
  // The last line, "hello", has no key and value, so the count is 3 and not 4.
  auto log = forks_answering(fx, "- build: cargo build --release\n2. test: cargo test\r\napi_port: 8787\nhello\n");
  maybe_extract_facts(fx.run(), route_of(phases::RequestClass::Build), 3, {});
  EXPECT_EQ(fx.notices(), std::vector<std::string>{
                              "memory · recorded 3 durable project fact(s) → .tolvar/memory/facts.jsonl"});
  const std::string stored = test_support::read_file(facts_file(fx));
  EXPECT_NE(stored.find("cargo test"), std::string::npos);
  EXPECT_NE(stored.find("8787"), std::string::npos);
  EXPECT_EQ(log->ends, 1);
  EXPECT_TRUE(log->freed);
  EXPECT_TRUE(fx.live.record()->sent.empty());  // the main session is only forked
}

TEST(FactExtract, NoneRecordsNothingAndSaysNothing) {
  RunFixture fx;
  auto log = forks_answering(fx, "none");
  maybe_extract_facts(fx.run(), std::nullopt, 1, {});
  EXPECT_TRUE(fx.events().empty());
  EXPECT_FALSE(std::filesystem::exists(facts_file(fx)));
  EXPECT_EQ(log->ends, 1);
}

TEST(FactExtract, BaseWithoutForksIsQuiet) {
  RunFixture fx;
  // No fork factory was installed on the live session, so the fork cannot be had; the extraction
  // gives up without a notice.
  maybe_extract_facts(fx.run(), std::nullopt, 1, {});
  EXPECT_TRUE(fx.events().empty());
  EXPECT_FALSE(std::filesystem::exists(facts_file(fx)));
}

TEST(FactExtract, SilentForkTimesOutAndIsEnded) {
  RunFixture fx;
  auto log = forks_answering(fx, std::nullopt);
  const auto start = fx.clock.now();
  maybe_extract_facts(fx.run(), std::nullopt, 6, {});
  // Turn 6 is due, so the fork is made and waited for. The full 120 s must pass on the fake clock
  // before it is given up, and it is still ended once.
  EXPECT_EQ(fx.clock.now() - start, 120s);
  EXPECT_TRUE(fx.events().empty());
  EXPECT_EQ(log->ends, 1);
  EXPECT_FALSE(std::filesystem::exists(facts_file(fx)));
}

}  // namespace
}  // namespace tolvar::agent::director
