// The role team's concurrent seat reviews and the hand-off gap findings.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agent/phases/base_gate.hpp"
#include "agent/pipeline/seat_reviews.hpp"
#include "support/scripted_runtime.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::pipeline {
namespace {

using records::ArtifactKind;
using records::Provenance;
using test_support::TempDir;
using testing::ScriptedRuntime;

// These notes go into provenance entries and use ASCII brackets and commas, whereas the advisory
// texts built by input_gap and output_gap use full-width ones. The two sets are compared exactly,
// so they must not be unified.
constexpr std::string_view kInputNote = "缺少声明的契约输入(交接处发现,非下游)";
constexpr std::string_view kOutputNote = "未产出其负责的契约产出(规格缺口)";

// A seat whose review is a plain function of the consult.
class FakeCritic final : public RoleCritic {
 public:
  using Review = std::function<team::RoleVerdict(const ForkConsult&)>;
  FakeCritic(std::string name, Review review) : name_(std::move(name)), review_(std::move(review)) {}
  std::string name() const override { return name_; }
  // The artifacts and the stop token are ignored, so a fake seat's answer depends on its function
  // alone. Seats may be reviewed at the same time, so a function that touches state shared between
  // seats has to guard it.
  team::RoleVerdict review(const ForkConsult& consult, const CriticArtifacts&, std::stop_token) const override {
    return review_(consult);
  }

 private:
  std::string name_;
  Review review_;
};

// The name is copied into both the critic and the lambda. Moving it into one of them could leave
// the other empty, as the order in which arguments are evaluated is not fixed.
std::shared_ptr<const RoleCritic> accepting(std::string name) {
  return std::make_shared<FakeCritic>(name, [name](const ForkConsult&) {
    team::RoleVerdict verdict;
    verdict.role = name;
    verdict.accepts = true;
    return verdict;
  });
}

CriticSeats seats_named(const std::vector<std::string>& names) {
  CriticSeats seats;
  for (const auto& name : names) seats.push_back(accepting(name));
  return seats;
}

// The kinds arrive as finished text with their brackets, such as "[Code, QaFloor]", so one finding
// names all the missing inputs of a seat.
std::string input_gap(std::string_view seat, std::string_view kinds) {
  return "契约缺口（输入）：座位 " + std::string(seat) + " 缺少声明输入 " + std::string(kinds) + "（交接处发现，非下游）";
}
std::string output_gap(std::string_view seat, std::string_view kinds) {
  return "契约缺口（产出）：座位 " + std::string(seat) + " 未产出其负责的 artifact " + std::string(kinds) +
         "（规格缺口，交接处发现）";
}

// Provenance has one entry per kind, unlike the advisory text, which puts all kinds into one line.
// Two missing kinds therefore mean one advisory and two entries, in the same order.
std::vector<Provenance> entries(std::string_view seat, std::vector<ArtifactKind> kinds, std::string_view note) {
  std::vector<Provenance> out;
  for (auto kind : kinds) out.push_back(Provenance{std::string(seat), kind, std::string(note)});
  return out;
}

std::vector<Provenance> concat(std::vector<Provenance> a, const std::vector<Provenance>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Compares field by field and prints the index on a mismatch. A failed size check leaves only this
// helper, which keeps the loop in range, but the calling test goes on.
void expect_provenance(const std::vector<Provenance>& actual, const std::vector<Provenance>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].seat, expected[i].seat) << i;
    EXPECT_EQ(actual[i].artifact, expected[i].artifact) << i;
    EXPECT_EQ(actual[i].note, expected[i].note) << i;
  }
}

class PreviewSeatReviews : public ::testing::Test {
 protected:
  // The runtime has no scripted rules because the fake seats answer from plain functions and never
  // ask it anything. It is made cloneable so that each seat can be given a copy.
  PreviewSeatReviews() {
    runner_.project_root = dir_.path();
    runner_.requirement = "a notes app";
    ScriptedRuntime::Options options;
    options.cloneable = true;
    runtime_ = std::make_shared<ScriptedRuntime>(std::vector<ScriptedRuntime::Rule>{}, options);
    runner_.runtime = runtime_;
  }
  // Leaves code and the floor results unset. These documents also settle the DesignTokens and
  // ApiContract inputs: the frontend seat lacks both when only the requirement is given, but not
  // when it gets this set.
  static CriticArtifacts core_documents() {
    CriticArtifacts artifacts;
    artifacts.requirement = "a notes app";
    artifacts.prd = "# PRD";
    artifacts.architecture = "# Architecture";
    artifacts.uiux = "# UI/UX";
    return artifacts;
  }

  // Declared first and so destroyed last, which keeps the directory in place while the runner that
  // points to it still exists.
  TempDir dir_;
  AgentRunner runner_;
  // The same object the runner holds, kept under its concrete type so that tests can read the
  // clone count.
  std::shared_ptr<ScriptedRuntime> runtime_;
};

// The same missing Code is reported from two sides. For the two engineers who own it, it is an
// output they did not produce; for the QA, security and devops seats it is an input they did not
// receive.
TEST_F(PreviewSeatReviews, EightSeatsOnTheThreeCoreDocuments) {
  const std::vector<std::string> names{"product-manager",  "architect",         "uiux-designer",
                                       "frontend-engineer", "backend-engineer", "qa-engineer",
                                       "security-engineer", "devops-engineer"};
  const auto verdicts = find_contract_gaps(runner_, seats_named(names), core_documents());
  // The checks below index into the result, so a wrong size has to stop the test here.
  ASSERT_EQ(verdicts.size(), 8U);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(verdicts[i].role, names[i]);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(verdicts[i].advisory.empty()) << names[i];
    EXPECT_TRUE(verdicts[i].provenance.empty()) << names[i];
  }
  EXPECT_EQ(verdicts[3].advisory, (std::vector<std::string>{output_gap("frontend-engineer", "[Code]")}));
  expect_provenance(verdicts[3].provenance, entries("frontend-engineer", {ArtifactKind::Code}, kOutputNote));
  EXPECT_EQ(verdicts[4].advisory, (std::vector<std::string>{output_gap("backend-engineer", "[Code]")}));
  expect_provenance(verdicts[4].provenance, entries("backend-engineer", {ArtifactKind::Code}, kOutputNote));
  // QaFloor is missing as well as Code, and both share one advisory line. The security seat has
  // the same pattern with its own floor, while the devops seat needs only Code.
  EXPECT_EQ(verdicts[5].advisory, (std::vector<std::string>{input_gap("qa-engineer", "[Code, QaFloor]")}));
  expect_provenance(verdicts[5].provenance,
                    entries("qa-engineer", {ArtifactKind::Code, ArtifactKind::QaFloor}, kInputNote));
  EXPECT_EQ(verdicts[6].advisory, (std::vector<std::string>{input_gap("security-engineer", "[Code, SecurityFloor]")}));
  expect_provenance(verdicts[6].provenance,
                    entries("security-engineer", {ArtifactKind::Code, ArtifactKind::SecurityFloor}, kInputNote));
  EXPECT_EQ(verdicts[7].advisory, (std::vector<std::string>{input_gap("devops-engineer", "[Code]")}));
  for (const auto& verdict : verdicts) {
    EXPECT_TRUE(verdict.accepts) << "findings never reject";
    EXPECT_TRUE(verdict.blocking.empty()) << "findings never block";
  }
}

// The parameter interface is added alone because the base fixture already derives from
// testing::Test. Using TestWithParam here would bring in a second Test base.
class PreviewSeatReviewsBlankPrd : public PreviewSeatReviews, public ::testing::WithParamInterface<std::string> {};

// A PRD that is empty or only white space is treated as not delivered. The product manager then
// owes both Prd and Acceptance, and the two seats that read the PRD lack an input. Their own
// documents are present, so they get no output finding.
TEST_P(PreviewSeatReviewsBlankPrd, PrdCountsAsAbsent) {
  CriticArtifacts artifacts = core_documents();
  artifacts.prd = GetParam();
  const auto verdicts =
      find_contract_gaps(runner_, seats_named({"product-manager", "architect", "uiux-designer"}), artifacts);
  ASSERT_EQ(verdicts.size(), 3U);
  EXPECT_EQ(verdicts[0].advisory, (std::vector<std::string>{output_gap("product-manager", "[Prd, Acceptance]")}));
  expect_provenance(verdicts[0].provenance,
                    entries("product-manager", {ArtifactKind::Prd, ArtifactKind::Acceptance}, kOutputNote));
  EXPECT_EQ(verdicts[1].advisory, (std::vector<std::string>{input_gap("architect", "[Prd]")}));
  EXPECT_EQ(verdicts[2].advisory, (std::vector<std::string>{input_gap("uiux-designer", "[Prd]")}));
}

INSTANTIATE_TEST_SUITE_P(PreviewSeatReviews, PreviewSeatReviewsBlankPrd, ::testing::Values("", " \n\t  "));

// Short names and other letter case still find the seat's contract, but the findings repeat the
// name as given: "fe" stays "fe". A name that matches no seat has no contract, so nothing can be
// missing for it.
TEST_F(PreviewSeatReviews, AliasesMapToSeatsAndCustomAgentsGetNothing) {
  const auto verdicts = find_contract_gaps(runner_, seats_named({"fe", "QA", "brand-voice"}), core_documents());
  ASSERT_EQ(verdicts.size(), 3U);
  EXPECT_EQ(verdicts[0].advisory, (std::vector<std::string>{output_gap("fe", "[Code]")}));
  expect_provenance(verdicts[0].provenance, entries("fe", {ArtifactKind::Code}, kOutputNote));
  EXPECT_EQ(verdicts[1].advisory, (std::vector<std::string>{input_gap("QA", "[Code, QaFloor]")}));
  EXPECT_TRUE(verdicts[2].advisory.empty());
  EXPECT_TRUE(verdicts[2].provenance.empty());
}

TEST_F(PreviewSeatReviews, MissingInputsComeBeforeMissingOutputsAfterTheSeatsOwnEntries) {
  auto seat = std::make_shared<FakeCritic>("frontend-engineer", [](const ForkConsult&) {
    team::RoleVerdict verdict;
    verdict.role = "frontend-engineer";
    verdict.advisory = {"own note"};
    // This entry names the same seat and kind as the output gap found later. Both must remain, so
    // entries are appended and not merged: one of its own, four inputs and one output make six.
    verdict.provenance = {Provenance{"frontend-engineer", ArtifactKind::Code, "own"}};
    return verdict;
  });
  CriticArtifacts artifacts;
  // With only the requirement set, the frontend seat lacks all of its declared inputs as well as
  // its output.
  artifacts.requirement = "x";
  const auto verdicts = find_contract_gaps(runner_, {seat}, artifacts);
  ASSERT_EQ(verdicts.size(), 1U);
  EXPECT_EQ(verdicts[0].advisory,
            (std::vector<std::string>{"own note",
                                      input_gap("frontend-engineer", "[Prd, Uiux, DesignTokens, ApiContract]"),
                                      output_gap("frontend-engineer", "[Code]")}));
  expect_provenance(
      verdicts[0].provenance,
      concat(concat({Provenance{"frontend-engineer", ArtifactKind::Code, "own"}},
                    entries("frontend-engineer",
                            {ArtifactKind::Prd, ArtifactKind::Uiux, ArtifactKind::DesignTokens, ArtifactKind::ApiContract},
                            kInputNote)),
             entries("frontend-engineer", {ArtifactKind::Code}, kOutputNote)));
}

// An exception in one review must not reach the caller or disturb the other seats. The failed seat
// gets a verdict under its own name that does not accept, says why it was not reviewed and blocks
// nothing.
TEST_F(PreviewSeatReviews, ThrowingSeatGetsTheFallbackVerdictInItsSlot) {
  auto failing = std::make_shared<FakeCritic>("qa-engineer", [](const ForkConsult&) -> team::RoleVerdict {
    throw std::runtime_error("review broke");
  });
  auto rejecting = std::make_shared<FakeCritic>("architect", [](const ForkConsult&) {
    team::RoleVerdict verdict;
    verdict.role = "architect";
    verdict.accepts = false;
    verdict.blocking = {"no data model"};
    return verdict;
  });
  const auto verdicts = find_contract_gaps(runner_, {rejecting, failing, accepting("custom-seat")}, core_documents());
  ASSERT_EQ(verdicts.size(), 3U);
  // A seat's own refusal and blocking items pass through unchanged, as the gap check only adds
  // advisory and provenance entries.
  EXPECT_EQ(verdicts[0].role, "architect");
  EXPECT_FALSE(verdicts[0].accepts);
  EXPECT_EQ(verdicts[0].blocking, (std::vector<std::string>{"no data model"}));
  EXPECT_EQ(verdicts[1].role, "qa-engineer");
  EXPECT_FALSE(verdicts[1].accepts);
  EXPECT_EQ(verdicts[1].not_reviewed, (state::NotReviewed{state::NotReviewedReason::ReviewFailed, {}}));
  EXPECT_TRUE(verdicts[1].blocking.empty());
  // Gap findings come from the artifacts and not from the review, so a seat whose review failed
  // still gets them.
  EXPECT_EQ(verdicts[1].advisory, (std::vector<std::string>{input_gap("qa-engineer", "[Code, QaFloor]")}));
  EXPECT_EQ(verdicts[2].role, "custom-seat");
}

// With no seats there is nobody to make a copy for, so the runtime must not be cloned at all.
TEST_F(PreviewSeatReviews, EmptyTeamMakesNoCopies) {
  EXPECT_TRUE(find_contract_gaps(runner_, {}, core_documents()).empty());
  EXPECT_EQ(runtime_->clones(), 0);
}

TEST_F(PreviewSeatReviews, EverySeatWorksOnItsOwnRuntimeCopy) {
  std::mutex mutex;
  std::set<const runtime::Runtime*> seen;
  CriticSeats seats;
  for (const char* name : {"architect", "uiux-designer", "qa-engineer"}) {
    // The seat name is captured by value because the loop variable has changed or ended by the
    // time the review runs. The lock is needed since the seats insert into one set.
    seats.push_back(std::make_shared<FakeCritic>(name, [&, name](const ForkConsult& consult) {
      std::lock_guard lock(mutex);
      seen.insert(consult.runtime_copy());
      EXPECT_NE(consult.runtime_copy(), runtime_.get());
      // When a copy exists, runtime() returns that copy, so a seat that simply uses runtime() does
      // not touch the runner's own.
      EXPECT_EQ(consult.runtime(), consult.runtime_copy());
      team::RoleVerdict verdict;
      verdict.role = name;
      return verdict;
    }));
  }
  (void)find_contract_gaps(runner_, seats, core_documents());
  EXPECT_EQ(runtime_->clones(), 3);
  EXPECT_EQ(seen.size(), 3U);
  // Three distinct pointers could still include a null one, so this is checked separately.
  EXPECT_EQ(seen.count(nullptr), 0U);
}

TEST_F(PreviewSeatReviews, OfflineRuntimeGivesNoCopyAndTheRunnersRuntimeAnswers) {
  ScriptedRuntime::Options options;
  options.offline = true;
  auto offline = std::make_shared<ScriptedRuntime>(std::vector<ScriptedRuntime::Rule>{}, options);
  runner_.runtime = offline;
  // Both pointers start with the opposite of what is expected, one set and one null. If the seat
  // were never called, the two checks at the end would fail instead of passing by accident.
  const runtime::Runtime* copy = runtime_.get();
  const runtime::Runtime* answering = nullptr;
  auto seat = std::make_shared<FakeCritic>("architect", [&](const ForkConsult& consult) {
    copy = consult.runtime_copy();
    answering = consult.runtime();
    return team::RoleVerdict{};
  });
  (void)find_contract_gaps(runner_, {seat}, core_documents());
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(answering, offline.get());
}

TEST_F(PreviewSeatReviews, ReviewsHoldABaseGatePermitAndKeepSeatOrder) {
  std::atomic<int> in_review{0};
  std::atomic<int> most{0};
  CriticSeats seats;
  const std::vector<std::string> names{"architect", "uiux-designer", "frontend-engineer", "qa-engineer"};
  // With four names the reviews hold for 20, 15, 10 and 5 ms. The result must follow the order of
  // the seats and not the order in which they finish.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string name = names[i];
    // Earlier seats take longer, so seats finish out of order when the gate allows it.
    const auto hold = std::chrono::milliseconds(5 * (names.size() - i));
    seats.push_back(std::make_shared<FakeCritic>(name, [&, name, hold](const ForkConsult&) {
      // The value after the increment includes this review, so it is the number running at this
      // moment.
      const int now = ++in_review;
      int seen = most.load();
      // Raises the maximum to now unless another thread has already stored as much. A failed
      // exchange reloads seen: with now at 3 and seen at 1, a rival's 2 leads to another try,
      // while a rival's 4 ends the loop.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(hold);
      --in_review;
      team::RoleVerdict verdict;
      verdict.role = name;
      verdict.evidence = {"reviewed"};  // tells a real verdict from the fallback
      return verdict;
    }));
  }
  const auto verdicts = find_contract_gaps(runner_, seats, core_documents());
  ASSERT_EQ(verdicts.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(verdicts[i].role, names[i]);
    // Every seat waiting for the gate still gets its turn.
    EXPECT_EQ(verdicts[i].evidence, (std::vector<std::string>{"reviewed"})) << names[i];
  }
  // The lower bound shows that the counting reviews ran at all. The upper bound ties the peak to
  // the permits of the shared gate, and the cast avoids comparing signed with unsigned.
  EXPECT_GE(most.load(), 1);
  EXPECT_LE(static_cast<std::uint64_t>(most.load()), phases::base_gate().capacity());
}

// The list keeps the order given and uses names such as ApiContract, not the "api-contract"
// spelling found in verdict JSON.
TEST(PreviewContractKinds, ListUsesDisplayNames) {
  EXPECT_EQ(contract_kind_list({}), "[]");
  EXPECT_EQ(contract_kind_list({ArtifactKind::ApiContract, ArtifactKind::DataModel, ArtifactKind::SecurityFloor}),
            "[ApiContract, DataModel, SecurityFloor]");
}

}  // namespace
}  // namespace tolvar::agent::pipeline
