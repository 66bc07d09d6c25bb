/*
 * Checks the helpers that turn a base's raw reply or failure into something the run can act on.
 * One part pulls a JSON object out of free text and builds the prompts that send work back to the
 * base. The other sorts failure texts into classes and words them for the user, where the order of
 * the checks matters because one text can match several classes. Saving a plan is tested between
 * them, including the case where the plan file cannot be written.
 */
#include <gtest/gtest.h>

#include "support/scoped_lang.hpp"

#include <filesystem>

#include "agent/plan/plan_sync.hpp"
#include "agent/quality/base_error.hpp"
#include "agent/state/reply_helpers.hpp"
#include "state_test_support.hpp"

namespace tolvar::agent::state {
namespace {

namespace fs = std::filesystem;
using plan::persist_plan;
using testing::ScratchDir;
using testing::write_file;

TEST(ExtractFirstJsonObject, Table) {
  // Braces are counted only outside strings. In the second row an escaped quote keeps the string
  // open, so the brace after it does not close the object. In the third an escaped backslash is
  // followed by a real closing quote, so the next brace does. Only the first complete object is
  // returned, and one that never closes gives nothing.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"(Hi! {"a": "x", "b": "has {braces} inside"} bye)", R"({"a": "x", "b": "has {braces} inside"})"},
      {R"(x {"a": "q\"}", "b": {"c": 1}} y)", R"({"a": "q\"}", "b": {"c": 1}})"},
      {R"({"a": "\\"} tail)", R"({"a": "\\"})"},
      {R"({"a": 1} {"b": 2})", R"({"a": 1})"},
      {R"(open { "a": 1)", std::nullopt},
      {"no braces", std::nullopt},
      {R"({"名": "值"})", R"({"名": "值"})"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(extract_first_json_object(text), expected) << text;
}

TEST(ReworkPrompts, GovernanceRework) {
  std::vector<std::string> violations;
  // More than the prompt will list: 25 are kept, v0 to v24, which bounds its length.
  for (int i = 0; i < 30; ++i) violations.push_back("v" + std::to_string(i));
  const std::string prompt = governance_rework_prompt(violations);
  // Three line ends up to and including the Violations line, one for each of the 25 items, and one
  // for the blank line before the closing sentence.
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 3 + 25 + 1);
  EXPECT_NE(prompt.find("\n\nViolations:\n- v0\n"), std::string::npos);
  EXPECT_NE(prompt.find("- v24\n\nWhen all are fixed, end your turn."), std::string::npos);
  EXPECT_EQ(prompt.find("v25"), std::string::npos);
  EXPECT_TRUE(prompt.ends_with("When all are fixed, end your turn."));
  EXPECT_TRUE(governance_rework_prompt({}).ends_with("Violations:\n\nWhen all are fixed, end your turn."));
}

TEST(ReworkPrompts, BulletBlock) {
  // A context of nothing but spaces is dropped entirely, so the block opens with its standard
  // sentence.
  const std::string bare = format_bullet_block({"a", "b"}, "  ");
  EXPECT_TRUE(bare.starts_with("An objective check of what you just built"));
  EXPECT_NE(bare.find("not your memory):\n- a\n- b\n\nFix the cause"), std::string::npos);
  // Trailing space is trimmed from the context but leading space is kept.
  EXPECT_TRUE(format_bullet_block({}, "  Context line  \t").starts_with("  Context line\n\nAn objective check"));
}

// Case is ignored but nothing is trimmed, so a trailing space already makes it a different name.
TEST(IsClaudeCode, Table) {
  EXPECT_TRUE(is_claude_code("CLAUDE-CODE"));
  EXPECT_TRUE(is_claude_code("claude-code"));
  EXPECT_FALSE(is_claude_code("claude-code "));
  EXPECT_FALSE(is_claude_code("claude"));
  EXPECT_FALSE(is_claude_code("claude code"));
}

TEST(PersistPlan, RecordsVersionsEvenWhenThePlanCannotBeWritten) {
  ScratchDir dir;
  write_file(dir.path() / "output/x-prd.md", "p");
  // Writing a file below plan.json turns that name into a directory, so saving the plan there has
  // to fail while the artifact versions are still recorded.
  write_file(dir.path() / ".tolvar/plan.json/blocker", "a directory where the plan file goes");
  persist_plan(plan::Plan{}, dir.path());
  EXPECT_TRUE(fs::exists(dir.path() / ".tolvar/artifact-versions.json"));
  ScratchDir empty;
  // With no plan and no documents, not even the state directory is created.
  persist_plan(std::nullopt, empty.path());
  EXPECT_FALSE(fs::exists(empty.path() / ".tolvar"));
}

TEST(BaseFailure, ClassesAndMessages) {
  const test_support::ScopedLang english(i18n::Lang::En);
  using namespace quality;
  // The login hint names the backend's own command, and the trimmed original text is appended so
  // no detail is lost.
  EXPECT_EQ(describe_base_failure("Error: 401 Unauthorized", "codex"),
            "codex not logged in / auth failed — run `codex login` (or check your API key), then /continue — Error: "
            "401 Unauthorized");
  // Blank text gives an empty message, while text of no known class is returned trimmed and
  // otherwise unchanged.
  EXPECT_EQ(describe_base_failure(" \n ", "codex"), "");
  EXPECT_EQ(describe_base_failure(" weird ", "codex"), "weird");
  EXPECT_TRUE(std::holds_alternative<FailRateLimit>(classify_base_failure({}, {}, "status 429 Too Many Requests")));
  EXPECT_TRUE(std::holds_alternative<FailOverloaded>(classify_base_failure({}, {}, "API Error: 529 overloaded")));
  EXPECT_TRUE(std::holds_alternative<FailContext>(classify_base_failure({}, {}, "prompt is too long: 210000 tokens")));
  // The flag separates certificate trouble from plain connection failures. A handshake that merely
  // timed out, checked further down, does not set it.
  EXPECT_TRUE(std::get<FailNetwork>(classify_base_failure({}, {}, "self signed certificate in certificate chain")).tls);
  EXPECT_FALSE(std::get<FailNetwork>(classify_base_failure({}, {}, "connect ECONNREFUSED")).tls);
  EXPECT_FALSE(std::get<FailNetwork>(classify_base_failure({}, std::string("os error 232"), {})).tls);
  // Our own send that broke on a base that is gone: the base ended, the network is fine.
  EXPECT_TRUE(std::holds_alternative<FailUnknown>(classify_base_failure({}, {}, "session send: Broken pipe (os error 32)")));
  // The same send error as above, now with an exit code. The exit is what the user needs to hear
  // about, so it wins over the broken pipe.
  EXPECT_EQ(std::get<FailExited>(classify_base_failure(std::string("exit code: 101"), std::string("thread 'main' panicked"),
                                                       std::string("session send: Broken pipe (os error 32)")))
                .code,
            101);
  // A base that stayed silent after its re-drive is hung, not offline.
  EXPECT_FALSE(std::holds_alternative<FailNetwork>(classify_base_failure({}, {}, idle_failure_message(300))));
  // The idle message already says what happened, so it passes through with no hint added.
  EXPECT_EQ(describe_base_failure(idle_failure_message(300), "codex"), idle_failure_message(300));
  EXPECT_FALSE(std::get<FailNetwork>(classify_base_failure({}, {}, "ssl handshake timed out")).tls);
  // Matches two classes. Authentication wins over the rate limit.
  EXPECT_TRUE(std::holds_alternative<FailAuth>(classify_base_failure({}, {}, "unauthorized and rate limit")));
  EXPECT_EQ(std::get<FailExited>(classify_base_failure(std::string("exit code: 137"), std::string("??"), {})).code, 137);
  // An exit without a number still counts as an exit, and -1 stands for the unknown code.
  EXPECT_EQ(std::get<FailExited>(classify_base_failure(std::string("exit code: none"), {}, {})).code, -1);
  EXPECT_EQ(base_failure_message(FailAuth{}, "Claude-Code"),
            "Base not logged in / auth failed — run the base's login command (or check your API key), then /continue");
  // Reading stops at the first character that is not a decimal digit, so only the 0 before the x
  // is taken.
  EXPECT_EQ(first_integer("code 0x1F"), 0);
  EXPECT_EQ(first_integer("exit code: -1"), -1);
  // Too large for the result type, so there is no value instead of a wrapped one.
  EXPECT_EQ(first_integer("99999999999"), std::nullopt);
  EXPECT_EQ(strip_ansi_escapes("\x1b[31mred\x1b[0m"), "red");
  // This kind of sequence runs up to the bell character, so the title inside it disappears too.
  EXPECT_EQ(strip_ansi_escapes("\x1b]0;title\x07text"), "text");
  EXPECT_EQ(strip_ansi_escapes("a\x1b"), "a");
  // The escape takes the whole next character with it, here two bytes long. Removing only one
  // would leave a broken UTF-8 byte before the z.
  EXPECT_EQ(strip_ansi_escapes("a\x1b\xc3\xa9z"), "az");
}

}  // namespace
}  // namespace tolvar::agent::state
