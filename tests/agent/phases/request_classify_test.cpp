/*
 * Checks how request text is turned into a route: its class, depth, named files, team and budgets.
 * classify_request_intent may settle on chat or on a kind of work, while classify_request_scope
 * treats the request as a build whatever its wording. The inputs are plain strings, so no test
 * needs files or set-up.
 */
#include "agent/phases/request_classify.hpp"

#include <gtest/gtest.h>

namespace tolvar::agent::phases {
namespace {

using plan::Seat;
using team::TaskKind;

TEST(RequestClassify, BlankOrChattyTextIsChatWithTheChatBudgets) {
  for (const char* text : {"", "   ", "hello there"}) {
    const RoutePlan route = classify_request_intent(text);
    EXPECT_EQ(route.request_class, RequestClass::Chat) << text;
    EXPECT_EQ(route.depth, Depth::Fast);
    EXPECT_TRUE(route.team.empty());
    EXPECT_TRUE(route.scope.empty());
    // Chat has budgets of its own: a forced build at the same Fast depth gets 60 tool calls and
    // 32000 tokens.
    EXPECT_EQ(route.max_tool_calls, 4u);
    EXPECT_EQ(route.token_budget, 4000u);
    EXPECT_FLOAT_EQ(route.confidence, 0.8F);
  }
}

TEST(RequestClassify, WorkWordsAreFoundInsideOtherWordsAndInChinese) {
  // "add" inside "address" makes it work; the class then follows the kind.
  EXPECT_NE(classify_request_intent("what does this address do").request_class, RequestClass::Chat);
  // This text has no ASCII letters, so its work word must be found in the Chinese itself, without
  // spaces to mark where words begin.
  EXPECT_NE(classify_request_intent("帮我看看这个").request_class, RequestClass::Chat);
}

TEST(RequestClassify, ClassAndDepthFollowTheKind) {
  struct Case {
    const char* text;
    RequestClass request_class;
    Depth depth;
  };
  const Case cases[] = {
      {"做一个带邮箱登录的 SaaS 落地页和后台管理系统", RequestClass::Build, Depth::Standard},
      {"fix the crash in the login handler", RequestClass::Debug, Depth::Fast},
      {"写一个 readme", RequestClass::QuickEdit, Depth::Fast},
  };
  for (const Case& c : cases) {
    const RoutePlan route = classify_request_intent(c.text);
    EXPECT_EQ(route.request_class, c.request_class) << c.text;
    EXPECT_EQ(route.depth, c.depth) << c.text;
  }
}

TEST(RequestClassify, ScopeKeepsNamedFilesInOrderUpToEight) {
  // Brackets and trailing punctuation are stripped, so "(lib/util.js)," gives lib/util.js and
  // "README.md." loses its full stop. A dot alone is not enough: 1.2 is not taken as a file.
  const RoutePlan route = classify_request_intent("fix src/app.ts and (lib/util.js), also README.md. version 1.2 on main");
  EXPECT_EQ(route.scope, (std::vector<std::string>{"src/app.ts", "lib/util.js", "README.md"}));

  // Ten names are given and the first eight kept, so the list ends at h.ts, and i.ts and the
  // repeated a.ts fall away.
  const RoutePlan many = classify_request_intent("edit a.ts b.ts c.ts d.ts e.ts f.ts g.ts h.ts i.ts a.ts");
  // This stops the test on a wrong size, because back() on an empty vector is undefined.
  ASSERT_EQ(many.scope.size(), 8u);
  EXPECT_EQ(many.scope.back(), "h.ts");
  // A backslash path qualifies only through its suffix.
  EXPECT_EQ(classify_request_intent("edit src\\main").scope, std::vector<std::string>{});
  EXPECT_EQ(classify_request_intent("edit src\\main.rs").scope, std::vector<std::string>{"src\\main.rs"});
}

TEST(RequestClassify, ScopeIsForcedToBuildKeepingKindAndDepth) {
  // The same sentence is classed as Debug by classify_request_intent. Here the class is replaced,
  // while the Bugfix kind and Fast depth remain.
  const RoutePlan route = classify_request_scope("fix the crash in the login handler");
  EXPECT_EQ(route.request_class, RequestClass::Build);
  EXPECT_EQ(route.kind, TaskKind::Bugfix);
  EXPECT_EQ(route.depth, Depth::Fast);
  EXPECT_TRUE(route.team.empty());
  EXPECT_EQ(route.max_tool_calls, 60u);
  EXPECT_EQ(route.token_budget, 32000u);

  const RoutePlan build = classify_request_scope("做一个带邮箱登录的 SaaS 落地页和后台管理系统");
  EXPECT_EQ(build.depth, Depth::Standard);
  // Tool calls follow the depth even though both requests end up as Build: 160 at Standard against
  // 60 at Fast.
  EXPECT_EQ(build.max_tool_calls, 160u);
  EXPECT_FALSE(build.team.empty());
  EXPECT_EQ(build.team.front(), Seat::ProductManager);
}

}  // namespace
}  // namespace tolvar::agent::phases
