/*
 * Pins three small pieces of routing with literal inputs: which seats a request gets, which
 * knowledge hits a seat sees, and what an advisory model request holds. The tests share no state;
 * hit builds sample hits and paths reduces the filter's pointers to path strings that can be
 * compared.
 */
#include "agent/phases/advisory.hpp"
#include "agent/phases/route_team.hpp"
#include "agent/phases/seat_filter.hpp"

#include <gtest/gtest.h>

namespace tolvar::agent::phases {
namespace {

using plan::Seat;
using team::TaskKind;

TEST(Tier0Team, SizingTable) {
  const std::vector<Seat> trio{Seat::UiuxDesigner, Seat::FrontendEngineer, Seat::QaEngineer};
  struct Case {
    TaskKind kind;
    RequestClass cls;
    Depth depth;
    std::string requirement;
    std::vector<Seat> expected;
  };
  // Wording matters for Light builds: "Landing Page" matches in mixed case and gives the trio, but
  // a README about a landing page gives nobody. Depth matters too: Greenfield Debug is empty at
  // Fast and gets the full Greenfield team at Standard.
  const std::vector<Case> cases{
      {TaskKind::Greenfield, RequestClass::Chat, Depth::Deep, "build a shop", {}},
      {TaskKind::Greenfield, RequestClass::Explain, Depth::Standard, "x", {}},
      {TaskKind::Greenfield, RequestClass::Debug, Depth::Fast, "x", {}},
      {TaskKind::Greenfield, RequestClass::Debug, Depth::Standard, "x", team_for_task_kind(TaskKind::Greenfield)},
      {TaskKind::Refactor, RequestClass::Build, Depth::Deep, "x", {}},
      {TaskKind::Light, RequestClass::Build, Depth::Fast, "Make a Landing Page for my café", trio},
      {TaskKind::Light, RequestClass::Build, Depth::Fast, "Write a README for the landing page", {}},
      {TaskKind::Light, RequestClass::Build, Depth::Fast, "rename a variable", {}},
      {TaskKind::FrontendOnly, RequestClass::Build, Depth::Fast, "x", trio},
      {TaskKind::BackendOnly, RequestClass::Build, Depth::Fast, "x", {}},
      {TaskKind::BackendOnly, RequestClass::QuickEdit, Depth::Deep, "x",
       {Seat::Architect, Seat::BackendEngineer, Seat::QaEngineer, Seat::SecurityEngineer}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tier0_team(c.kind, c.cls, c.depth, c.requirement), c.expected) << c.requirement;
  // Order is part of the result, so the first seat is checked as well as the team size.
  EXPECT_EQ(team_for_task_kind(TaskKind::FrontendOnly).front(), Seat::ProductManager);
  EXPECT_EQ(team_for_task_kind(TaskKind::Greenfield).size(), 7u);
}

knowledge::KnowledgeHit hit(std::string path, bool learned = false) {
  knowledge::KnowledgeHit out;
  out.chunk.meta.path = std::move(path);
  out.chunk.meta.is_learned = learned;
  return out;
}

std::vector<std::string> paths(const std::vector<const knowledge::KnowledgeHit*>& kept) {
  std::vector<std::string> out;
  for (const auto* h : kept) out.push_back(h->chunk.meta.path);
  return out;
}

TEST(SeatFilter, KeepsTheSeatsOwnHitsInRankOrder) {
  const std::vector<std::string> dirs{"frontend"};
  // With a limit of 4, backend/a.md is dropped, and so is frontend-extra/b.md, because a directory
  // must match as a whole path part. x/y.md stays through its learned flag, the lesson and
  // learned/ files through their paths. The limit is then used up, so frontend/c.md and
  // frontend/d.md fall away.
  const std::vector<knowledge::KnowledgeHit> hits{hit("backend/a.md"),  hit("frontend-extra/b.md"), hit("frontend"),
                                                  hit("x/y.md", true),   hit("notes/lesson-1.md"),   hit("learned/z.md"),
                                                  hit("frontend/c.md"), hit("frontend/d.md")};
  EXPECT_EQ(paths(seat_experience_hits(hits, dirs, 4)),
            (std::vector<std::string>{"frontend", "x/y.md", "notes/lesson-1.md", "learned/z.md"}));
}

TEST(SeatFilter, FallsBackToTheBestHits) {
  // No hit belongs to qa, so the first hits are taken in the given order up to the limit: 4 of
  // ten, both of two, none of none.
  const std::vector<std::string> dirs{"qa"};
  std::vector<knowledge::KnowledgeHit> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(hit("other/" + std::to_string(i) + ".md"));
  EXPECT_EQ(paths(seat_experience_hits(ten, dirs, 4)),
            (std::vector<std::string>{"other/0.md", "other/1.md", "other/2.md", "other/3.md"}));
  const std::vector<knowledge::KnowledgeHit> two{hit("a"), hit("b")};
  EXPECT_EQ(seat_experience_hits(two, dirs, 4).size(), 2u);
  EXPECT_TRUE(seat_experience_hits({}, dirs, 4).empty());
}

TEST(AdvisoryRequest, OneUserMessageAndFixedLimits) {
  std::string model = "m-1";
  auto request = build_advisory_request(model, PromptPair{"  sys  ", ""});
  // Changing the caller's string after the call proves that the request holds its own copy of the
  // model name.
  model = "changed";
  EXPECT_EQ(request.model, "m-1");
  ASSERT_EQ(request.messages.size(), 1u);
  EXPECT_EQ(request.messages[0].role, "user");
  // An empty user prompt still produces one message, and the system text keeps its outer spaces.
  EXPECT_EQ(request.messages[0].content, "");
  EXPECT_EQ(request.system, "  sys  ");
  EXPECT_EQ(request.max_tokens, 1500u);
  EXPECT_EQ(request.temperature, 0.2F);
  EXPECT_EQ(build_advisory_request("", PromptPair{}).model, "");
}

}  // namespace
}  // namespace tolvar::agent::phases
