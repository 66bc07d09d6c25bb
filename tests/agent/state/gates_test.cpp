/*
 * Checks the text rules that decide what happens at a gate. A user's reply becomes an approval, a
 * cancellation or a revision, and the standard choices offered for a gate are fixed here too. The
 * remaining tables cover the judgement of a base's own words and commands: whether it claims a
 * change, whether it claims success with evidence, and whether a command really verifies
 * something.
 */
#include <gtest/gtest.h>

#include "agent/events/engine_event.hpp"
#include "agent/state/gates.hpp"

namespace tolvar::agent::state {
namespace {

using events::gate_choices;

// A reply approves or cancels only when the whole of it, trimmed and with case ignored, is a known
// word. Anything else is a revision.
TEST(GateReply, ChineseAndEnglish) {
  for (const char* approve : {"  LGTM ", "Ship It", "确认", "通过", "继续", "approved", "OK"})
    EXPECT_EQ(parse_gate_reply(approve), GateReply(GateApprove{})) << approve;
  for (const char* cancel : {"Cancel", "RESTART", "取消", " 重来 "})
    EXPECT_EQ(parse_gate_reply(cancel), GateReply(GateCancel{})) << cancel;
  // Opens with an approving word but says more, so it must not approve. The text is kept as typed
  // apart from the outer spaces.
  EXPECT_EQ(parse_gate_reply(" ok, but rename the title "), GateReply(GateRevise{"ok, but rename the title"}));
  EXPECT_EQ(parse_gate_reply("确认，但标题改一下"), GateReply(GateRevise{"确认，但标题改一下"}));
  // Pressing enter on an empty line must not pass the gate, so it counts as a revision without
  // text.
  EXPECT_EQ(parse_gate_reply(""), GateReply(GateRevise{""}));
  EXPECT_EQ(parse_gate_reply("   "), GateReply(GateRevise{""}));
}

TEST(GateChoices, StandardChoice) {
  const events::GateOpened docs = gate_choices(Gate::DocsConfirm);
  EXPECT_EQ(docs.gate, Gate::DocsConfirm);
  ASSERT_TRUE(docs.choice);
  EXPECT_EQ(docs.choice->question, "gate.choice.docs.question");
  const std::vector<GateOption> expected{{"gate.choice.confirm", GateDecision::Approve},
                                         {"gate.choice.revise", GateDecision::Revise},
                                         {"gate.choice.add_more", GateDecision::AddMore}};
  EXPECT_EQ(docs.choice->options, expected);
  // Pins the numeric value as well as the name, so reordering the decisions fails here.
  EXPECT_EQ(static_cast<int>(docs.choice->options[2].decision), 2);
  EXPECT_EQ(gate_choices(Gate::PreviewConfirm).choice->question, "gate.choice.preview.question");
  EXPECT_FALSE(gate_choices(Gate::Clarify).choice);
}

TEST(ClaimsChange, Table) {
  EXPECT_TRUE(claims_change("I Refactored the parser"));
  EXPECT_TRUE(claims_change("已修改 3 个文件"));
  // The match is on "added" inside the word.
  EXPECT_TRUE(claims_change("padded"));  // plain substring
  EXPECT_FALSE(claims_change("no changes needed"));
  EXPECT_FALSE(claims_change("看起来没问题"));
}

TEST(ClaimsGreen, Table) {
  // A claim needs a passing phrase plus evidence, either a zero exit code or a named test command.
  // A failure word overrides both, even in "0 errors". It has to be a whole word, though:
  // "rendered" contains "red" and does not count.
  const std::pair<const char*, bool> cases[] = {
      {"All tests pass (exit code 0)", true},
      {"All tests pass", false},
      {"Ran npm test: tests pass", true},
      {"build passed, exit 0, but 2 tests are failing", false},
      {"build passed but lint is red, exit 0", false},
      {"build passed, rendered fine, exit 0", true},
      {"测试通过，npm test 退出码 0", true},
      {"测试通过，退出码 0", true},
      {"Build succeeded; go build exited with code 0", true},
      {"tests pass, 0 errors, exit code 0", false},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(claims_green_with_evidence(reply), expected) << reply;
}

// Leading assignments, sudo, a cd step, quotes and directory paths are looked past to find the
// real program. The word test as a mere argument, as in the echo and git commit lines, is not
// enough. A script name may go on after a dash or colon, so build-prod counts while testing does
// not.
TEST(VerificationCommand, Table) {
  for (const char* yes : {"npm test", "npm run test:unit", "pnpm exec vitest", "npx playwright test",
                          "CI=1 sudo cargo test --all", "cd app && make", "python3 -m pytest -q", "go vet ./...",
                          "\"jest\" --ci", "/usr/bin/npm ci", "./node_modules/.bin/jest", "yarn build-prod",
                          "bun test", "cmake --build build", "=x tsc"})
    EXPECT_TRUE(is_verification_command(yes)) << yes;
  for (const char* no : {"npm install", "cargo run", "echo test", "git commit -m test", "python -m venv .venv",
                         "# npm test", "", "npm", "yarn testing"})
    EXPECT_FALSE(is_verification_command(no)) << no;
}

}  // namespace
}  // namespace tolvar::agent::state
