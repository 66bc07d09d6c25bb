/*
 * Checks how a tool call's name and JSON input turn into questions or a file edit. Parsed values
 * are compared whole, so a change in trimming, key precedence or fallback shows up as a failed
 * comparison. The tests share no state and need no order.
 */
#include "runtime/tool_input.hpp"

#include <gtest/gtest.h>

namespace tolvar::runtime {
namespace {

using nlohmann::json;

TEST(AskUserQuestion, NameTest) {
  // Letter case, underscores, hyphens and spaces do not count, but the remaining letters must
  // match in full: one "s" too many is already a different name.
  for (const char* yes : {"AskUserQuestion", "ask_user_question", "Ask-User Question", "ASKUSERQUESTION"})
    EXPECT_TRUE(is_ask_user_question(yes)) << yes;
  for (const char* no : {"AskUser", "AskUserQuestions", ""}) EXPECT_FALSE(is_ask_user_question(no)) << no;
}

TEST(AskUserQuestion, ParsesQuestionsAndSkipsUnusableElements) {
  // The bare 1 is dropped without spoiling the list, and the text of the remaining question is
  // trimmed.
  const auto parsed = parse_ask_user_question(json::parse(R"({"questions":[1,{"question":" Pick one "}]})"));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_EQ((*parsed)[0], (AskQuestion{"Pick one", "", {}, false}));

  // With no usable question left the result is empty, not a list of size zero, so callers need a
  // single check.
  EXPECT_FALSE(parse_ask_user_question(json::parse(R"({"questions":[]})")));
  EXPECT_FALSE(parse_ask_user_question(json::parse(R"({"questions":[{}]})")));
  EXPECT_FALSE(parse_ask_user_question(json::parse("42")));
  // When "questions" is not an array, the outer object itself is read as one question.
  const auto fallback = parse_ask_user_question(json::parse(R"({"questions":"x","prompt":"Go?"})"));
  ASSERT_TRUE(fallback);
  EXPECT_EQ((*fallback)[0].question, "Go?");
}

TEST(AskUserQuestion, FieldPrecedence) {
  struct Case {
    const char* input;
    AskQuestion expected;
  };
  // An empty "question" gives way to "prompt", yet a "multiSelect" of the wrong type still hides
  // "multi_select". In the last case the blank option and the 3 vanish, and a blank label falls
  // back to the value "V".
  const Case cases[] = {
      {R"({"question":"","prompt":"Which?"})", {"Which?", "", {}, false}},
      {R"({"question":"A","prompt":"B"})", {"A", "", {}, false}},
      {R"({"question":"Q","multiSelect":"yes","multi_select":true})", {"Q", "", {}, false}},
      {R"({"question":"Q","multi_select":true})", {"Q", "", {}, true}},
      {R"({"header":" Stack "})", {"", "Stack", {}, false}},
      {R"({"question":"Q","options":[" ","A",{"label":" ","value":"V"},{"value":"V","description":" d "},3]})",
       {"Q", "", {{"A", ""}, {"V", "d"}}, false}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_ask_user_question(json::parse(c.input));
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ((*parsed)[0], c.expected) << c.input;
  }
}

TEST(AskUserQuestion, Summary) {
  EXPECT_EQ(format_question_summary({}), "");
  // The header wins over the question text, and "+2" counts the questions after the first.
  std::vector<AskQuestion> three = {{"Which stack?", "Stack", {}, false}, {"b", "", {}, false}, {"c", "", {}, false}};
  EXPECT_EQ(format_question_summary(three), "Stack (+2)");
  const std::string long_q(100, 'q');
  // 100 characters are cut to 72, with the ellipsis added on top.
  EXPECT_EQ(format_question_summary({{long_q, "", {}, false}}), std::string(72, 'q') + "…");
  EXPECT_EQ(format_question_summary({{"a \n  b", "", {}, false}}), "a b");
}

TEST(ToolInput, FileEdits) {
  EXPECT_EQ(file_edits_from_tool_input("Write", json::parse(R"({"file_path":"a.ts","content":"x"})")),
            (FileEdit{"a.ts", "", "x"}));
  // Unlike the question tool's name, these names are case-sensitive.
  EXPECT_FALSE(file_edits_from_tool_input("write", json::parse(R"({"file_path":"a.ts","content":"x"})")));
  // Spaces in the old and new text survive, unlike in question text.
  EXPECT_EQ(file_edits_from_tool_input("Edit", json::parse(R"({"file_path":"f","old_string":" o","new_string":"n "})")),
            (FileEdit{"f", " o", "n "}));
  EXPECT_FALSE(file_edits_from_tool_input("Edit", json::parse(R"({"file_path":"f","old_string":"o"})")));
  // Of several edits, the first alone is returned.
  EXPECT_EQ(file_edits_from_tool_input(
                "MultiEdit", json::parse(R"({"file_path":"f","edits":[{"old_string":"1","new_string":"2"},
                                            {"old_string":"3","new_string":"4"}]})")),
            (FileEdit{"f", "1", "2"}));
  EXPECT_FALSE(file_edits_from_tool_input("MultiEdit", json::parse(R"({"file_path":"f","edits":[]})")));
  EXPECT_FALSE(file_edits_from_tool_input("NotebookEdit", json::parse(R"({"file_path":"f","content":"x"})")));
  EXPECT_FALSE(file_edits_from_tool_input("Write", json::parse(R"({"path":"f","content":"x"})")));
}

}  // namespace
}  // namespace tolvar::runtime
