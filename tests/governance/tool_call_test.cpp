// The one reader of a base's tool call: which tool names write or run, and
// which members of the input give the target, the text and the commands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "governance/tool_call.hpp"

namespace tolvar::governance {
namespace {

// Builds a call from names and input alone. The unnamed kind matters only when the list of names
// is empty.
ToolCall read(std::vector<std::string> names, ToolInput input, ToolKind unnamed = ToolKind::Other) {
  return read_tool_call(names, std::move(input), unnamed);
}

// The map sorts its keys, so the order in which a test writes them has no effect and any
// precedence must come from the reader.
ToolInput members(std::map<std::string, std::vector<std::string>, std::less<>> values) {
  ToolInput input;
  input.members = std::move(values);
  return input;
}

TEST(ToolCallReader, ToolNamesOfEveryBaseWithoutCase) {
  const std::vector<std::pair<std::string, ToolKind>> cases = {
      {"Write", ToolKind::Write},          {"Edit", ToolKind::Write},         {"MultiEdit", ToolKind::Write},
      {"NotebookEdit", ToolKind::Write},   {"Update", ToolKind::Write},       {"create_file", ToolKind::Write},
      {"str_replace_editor", ToolKind::Write}, {"write_file", ToolKind::Write}, {"Bash", ToolKind::Commands},
      {"exec", ToolKind::Commands},        {"shell", ToolKind::Commands},     {"Execute", ToolKind::Commands},
      {"local_shell", ToolKind::Commands}, {"Read", ToolKind::Other},         {"Grep", ToolKind::Other},
      {"apply_patchx", ToolKind::Other},   {"bash ", ToolKind::Other}};
  // Names match whole and without case: bash with a trailing space and apply_patchx both fall to
  // Other.
  for (const auto& [name, kind] : cases) EXPECT_EQ(tool_kind(name), kind) << name;
}

TEST(ToolCallReader, AWriteNameWinsOverACommandNameAndNoNameTakesTheEntrysKind) {
  // The write name wins although it comes second, so position in the list does not decide.
  EXPECT_EQ(read({"Bash", "Write"}, {}).kind, ToolKind::Write);
  EXPECT_EQ(read({"Read", "bash"}, {}).kind, ToolKind::Commands);
  EXPECT_EQ(read({}, {}, ToolKind::Commands).kind, ToolKind::Commands);
  // A name that is present but unknown gives Other and does not fall back to the supplied kind;
  // only an empty list does.
  EXPECT_EQ(read({"Read"}, {}, ToolKind::Commands).kind, ToolKind::Other);
}

TEST(ToolCallReader, TheTargetIsTheFirstPathKeyPresentWithEveryValue) {
  // file_path beats path, and both of its values are kept, so a repeated member cannot hide a
  // second target. As a target was found, other_strings stays empty.
  const ToolCall call = read({"Write"}, members({{"path", {"p"}}, {"file_path", {"a", "b"}}, {"content", {"x"}}}));
  EXPECT_EQ(call.write.paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(call.write.other_strings.empty());
  EXPECT_EQ(read({"NotebookEdit"}, members({{"notebook_path", {"nb"}}})).write.paths,
            (std::vector<std::string>{"nb"}));
}

// When no path key is present, a target may sit under an unlisted key, so the remaining strings
// are collected as candidates. The file text is left out because it is already the content.
TEST(ToolCallReader, WithoutATargetTheOtherStringsButNotTheTextAreTried) {
  const ToolCall call = read({"create_file"}, members({{"name", {".tolvar/rules.toml"}}, {"file_text", {"big"}}}));
  EXPECT_TRUE(call.write.paths.empty());
  EXPECT_EQ(call.write.other_strings, (std::vector<std::string>{".tolvar/rules.toml"}));
  EXPECT_EQ(call.write.content, "big");
}

TEST(ToolCallReader, TheWrittenTextEditsFirstThenTheTextKeysThenEveryUnknownString) {
  ToolInput edits = members({{"content", {"c"}}});
  edits.edit_new_strings = {"a", "b"};
  // Edits are joined with a newline and replace the content member entirely, so c does not appear.
  EXPECT_EQ(read({"MultiEdit"}, edits).write.content, "a\nb");
  EXPECT_EQ(read({"Write"}, members({{"new_str", {"z"}}, {"file_text", {"t"}}})).write.content, "t");
  // A key not listed is read, never skipped; the replaced text is not the written one.
  ToolInput unknown = members({{"body", {"u"}}, {"old_string", {"gone"}}, {"file_path", {"f"}}});
  unknown.nested_strings = {"deep"};
  // Nested strings come before unknown members, giving deep and then u. The path and the replaced
  // text are both left out.
  EXPECT_EQ(read({"Edit"}, unknown).write.content, "deep\nu");
}

TEST(ToolCallReader, CommandsFromTheFirstCommandKeyPresent) {
  // command wins over cmd although cmd sorts first in the map, and both of its values are kept in
  // order.
  EXPECT_EQ(read({"Bash"}, members({{"cmd", {"b"}}, {"command", {"a", "c"}}})).commands,
            (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(read({"exec"}, members({{"script", {"rm -rf ~"}}})).commands, (std::vector<std::string>{"rm -rf ~"}));
}

// The null argument is the place to judge in. Writes and commands treat its absence differently: a
// write is denied without it, a command is still judged by its text.
TEST(ToolCallJudge, AnUnreadableWriteOrCommandIsDeniedAndOtherToolsPass) {
  ToolInput broken;
  broken.unreadable = true;
  const GovernancePolicy policy;
  EXPECT_EQ(judge_tool_call(read({"Write"}, broken), nullptr, policy, RuleScope::HardBlocks).clause, "QK-SEC-001");
  EXPECT_EQ(judge_tool_call(read({"Bash"}, broken), nullptr, policy, RuleScope::HardBlocks).clause, "QK-SEC-002");
  // Unreadable input is no reason to deny a tool that neither writes nor runs commands.
  EXPECT_FALSE(judge_tool_call(read({"Read"}, broken), nullptr, policy, RuleScope::HardBlocks).fired);
  // A write with no place to judge it in is not let through.
  EXPECT_TRUE(judge_tool_call(read({"Write"}, members({{"file_path", {"a"}}})), nullptr, policy,
                              RuleScope::HardBlocks)
                  .fired);
  // Commands judged from their text alone without a place.
  EXPECT_TRUE(judge_tool_call(read({"exec"}, members({{"command", {"rm -rf ~"}}})), nullptr, policy,
                              RuleScope::HardBlocks)
                  .fired);
  // The passing command shows that the missing place alone does not deny, so the denial just above
  // comes from the command text.
  EXPECT_FALSE(judge_tool_call(read({"exec"}, members({{"command", {"npm test"}}})), nullptr, policy,
                               RuleScope::HardBlocks)
                   .fired);
}

// An interrupted check gives the same clauses as unreadable input, QK-SEC-001 for writes and
// QK-SEC-002 for commands, so a failure to finish never counts as approval for either kind.
TEST(ToolCallJudge, ACheckThatCouldNotFinishDeniesWritesAndCommandsWithItsReason) {
  const Decision write = unfinished_check(ToolKind::Write, "timed out");
  EXPECT_EQ(write.clause, "QK-SEC-001");
  // The caller's reason must appear inside the message, whose remaining wording is left open here.
  EXPECT_NE(write.message.find("timed out"), std::string::npos);
  EXPECT_EQ(unfinished_check(ToolKind::Commands, "x").clause, "QK-SEC-002");
  EXPECT_FALSE(unfinished_check(ToolKind::Other, "x").fired);
}

}  // namespace
}  // namespace tolvar::governance
