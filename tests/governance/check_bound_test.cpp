// A write's or a command's check that cannot finish in its time bound denies
// the call: a pathological command line would otherwise hold the hook until
// the base gives up on it and runs the call unjudged.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "governance/check_bound.hpp"
#include "governance/tool_call.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::governance {
namespace {

using namespace std::chrono_literals;

ToolCall call_of(std::string tool, std::string key, std::string value) {
  ToolInput input;
  input.members[std::move(key)] = {std::move(value)};
  const std::vector<std::string> names = {std::move(tool)};
  return read_tool_call(names, std::move(input));
}

// Opening braces with no list of their own before one comma: each brace
// looks for its list to the end of the word, so the work grows with the
// square of their number.
std::string nested_braces(std::size_t count, std::string_view verb) {
  return std::string(verb) + " " + std::string(count, '{') + ",";
}

TEST(CheckBound, APathologicalCommandLineIsDeniedOnceItsBoundHasPassed) {
  const GovernancePolicy policy;
  // A few braces are judged in full and pass.
  const Decision small = judge_tool_call(call_of("Bash", "command", nested_braces(50, "echo")), nullptr, policy,
                                         RuleScope::HardBlocks, {}, 10s);
  EXPECT_FALSE(small.fired) << small.message;
  // Two hundred thousand take hours; the check gives up after its second.
  for (const std::string_view verb : {"echo", "rm -rf"}) {
    const Decision big = judge_tool_call(call_of("Bash", "command", nested_braces(200000, verb)), nullptr, policy,
                                         RuleScope::HardBlocks, {}, 1s);
    EXPECT_TRUE(big.fired) << verb;
    EXPECT_FALSE(big.ask) << verb;
    EXPECT_EQ(big.clause, "QK-SEC-002") << verb;
    EXPECT_NE(big.message.find("check did not finish within 1 s"), std::string::npos) << big.message;
  }
}

// The rule table swallows what its checks throw (a broken advisory check
// never blocks a write); a bound that passed inside it still denies.
TEST(CheckBound, AWriteWhoseRuleScanRanPastTheBoundIsDeniedThoughTheScanSwallowedIt) {
  const test_support::TempDir dir;
  const std::filesystem::path root = std::filesystem::canonical(dir.path());
  const GovernedPlace place = GovernedPlace::at(root, root, std::nullopt);
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "export const value" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  const std::string target = (root / "src" / "values.ts").string();
  const GovernancePolicy policy;

  const Decision judged = judge_tool_call(call_of("Write", "file_path", target), &place, policy,
                                          RuleScope::AllFindings, {}, 10s);
  ASSERT_FALSE(judged.fired) << judged.message;
  ToolCall write = call_of("Write", "file_path", target);
  write.write.content = content;
  EXPECT_FALSE(judge_tool_call(write, &place, policy, RuleScope::AllFindings, {}, 10s).fired);

  const Decision late = judge_tool_call(write, &place, policy, RuleScope::AllFindings, {}, 0s);
  EXPECT_TRUE(late.fired);
  EXPECT_EQ(late.clause, "QK-SEC-001");
  EXPECT_NE(late.message.find("check did not finish within 0 s"), std::string::npos) << late.message;
  // Another tool is not the floor's to judge and passes whatever the bound.
  EXPECT_FALSE(judge_tool_call(call_of("Read", "file_path", target), &place, policy, RuleScope::AllFindings, {}, 0s)
                   .fired);
}

TEST(CheckBound, AnInnerBoundEndsWithItsScopeAndTheSoonerOneHolds) {
  EXPECT_NO_THROW(honour_check_bound());  // no bound open: nothing to honour
  {
    const CheckBound outer(platform::Deadline::never());
    {
      const CheckBound inner(platform::Deadline::after(0s));
      EXPECT_THROW(honour_check_bound(), CheckDidNotFinish);
      EXPECT_TRUE(inner.passed());
      // Once passed it stays passed, so a swallowed throw is met again.
      EXPECT_THROW(honour_check_bound(), CheckDidNotFinish);
    }
    EXPECT_FALSE(outer.passed());
    EXPECT_NO_THROW(honour_check_bound());
    // A later inner bound does not lengthen a sooner outer one.
    const CheckBound sooner(platform::Deadline::after(0s));
    {
      const CheckBound later(platform::Deadline::never());
      EXPECT_THROW(honour_check_bound(), CheckDidNotFinish);
    }
    EXPECT_TRUE(sooner.passed());
  }
  EXPECT_NO_THROW(honour_check_bound());
}

}  // namespace
}  // namespace tolvar::governance
