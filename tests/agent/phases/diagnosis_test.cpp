/*
 * Checks the helpers that turn a worker's raw output into something usable: an error text becomes
 * a diagnosis key, the key becomes advice with commands in it, a chatty reply yields its JSON
 * object, long output is cut to its tail, and a document section is tested for content. The key
 * links the first two steps: diagnose_worker_failure picks it, then diagnosis_steps and the
 * catalog build the sentence from it. The tests share no fixture, so their order does not matter.
 */
#include "agent/phases/diagnosis.hpp"

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "i18n/catalog.hpp"

namespace tolvar::agent::phases {
namespace {

TEST(Diagnose, FirstMatchingGroupWins) {
  // Several texts fit two groups, and the expected key shows which is tried first: 429 beats 401,
  // and an ssl handshake that timed out is a network problem, not a timeout. A text that fits no
  // group, such as RATE LIMIT in capitals, gets the generic key.
  const std::vector<std::pair<std::string, std::string_view>> cases{
      {"http 429 then 401", "diag.rate_limit"},
      {"host process: exited with code 1", "diag.generic"},
      {"timeout after 600s: no output", "diag.timeout"},
      {"RATE LIMIT", "diag.generic"},
      {"written by the author", "diag.not_logged_in"},
      {"quota exceeded; auth ok", "diag.rate_limit"},
      {"connection refused", "diag.network"},
      {"503 service unavailable", "diag.network"},
      {"sh: claude: command not found", "diag.base_missing"},
      {"spawn enoent", "diag.base_missing"},
      {"the request timed out", "diag.timeout"},
      // A base that exits at once over its connection did not take too long.
      {"host process: `codex` exited with code 1: ssl handshake timed out", "diag.network"},
      {"host process: `claude` exited with code 1: error: certificate has expired", "diag.network"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(diagnose_worker_failure(text), key) << text;
}

TEST(Diagnose, EveryKeyHasACatalogText) {
  for (std::string_view key : {"diag.rate_limit", "diag.not_logged_in", "diag.network", "diag.timeout",
                               "diag.base_missing", "diag.generic"})
    EXPECT_NE(i18n::t_in(i18n::Lang::En, key), key);
}

// Each advice names commands that work where it is read: the shell's on the
// command line, the composer's in the UI, one for every blank of its text.
TEST(Diagnose, AdviceNamesTheStepsOfTheSurfaceItIsReadOn) {
  for (const i18n::Lang lang : i18n::kAllLangs) {
    for (std::string_view key : {"diag.rate_limit", "diag.not_logged_in", "diag.network", "diag.timeout",
                                 "diag.base_missing", "diag.generic"}) {
      // Without steps the loops below would have no command to look for and would prove little.
      ASSERT_FALSE(diagnosis_steps(key).empty()) << key;
      for (const state::StepForm form : {state::StepForm::Shell, state::StepForm::Composer}) {
        std::vector<std::string> commands;
        for (const state::NextStep step : diagnosis_steps(key))
          commands.push_back(std::string(state::next_step_command(step, form)) +
                             (step == state::NextStep::Redo ? " docs" : ""));
        // The views point into commands, so they are taken after the last push_back; a
        // reallocation would leave earlier views dangling.
        const std::vector<std::string_view> args(commands.begin(), commands.end());
        const std::string told = i18n::t_args_in(lang, key, args);
        EXPECT_EQ(told.find("{}"), std::string::npos) << told;
        for (const std::string& command : commands) EXPECT_NE(told.find("`" + command + "`"), std::string::npos) << told;
        const bool names_shell = told.find("tolvar ") != std::string::npos;
        const bool names_composer = told.find("`/") != std::string::npos;
        EXPECT_EQ(names_shell, form == state::StepForm::Shell) << told;
        EXPECT_EQ(names_composer, form == state::StepForm::Composer) << told;
      }
    }
  }
}

TEST(ExtractJsonObject, Cases) {
  // Braces inside strings and escaped quotes do not count towards the nesting. In the fifth case
  // the string opened before "unterminated" closes at the quote before b, and the quote after b
  // opens another that swallows the last brace, so the result is empty; the search does not start
  // again at the second brace.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"Here:\n```json\n{\"a\": {\"b\": 1}}\n```\nDone", "{\"a\": {\"b\": 1}}"},
      {"{\"s\": \"} not the end {\", \"q\": \"say \\\"}\\\"\"} trailing", "{\"s\": \"} not the end {\", \"q\": \"say \\\"}\\\"\"}"},
      {"no braces at all", std::nullopt},
      {"{\"open\": 1", std::nullopt},
      {"{\"a\": \"unterminated} {\"b\": 2}", std::nullopt},
      {"{}", "{}"},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(extract_json_object(reply), expected) << reply;
}

TEST(TailLines, KeepsTheLastEightNonBlankLines) {
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "  line " + std::to_string(i) + " \r\n\n   \n";
  EXPECT_EQ(tail_lines(text), "line 13\nline 14\nline 15\nline 16\nline 17\nline 18\nline 19\nline 20");
  EXPECT_EQ(tail_lines(""), "");
}

TEST(TailLines, CutsLongTailsAtByteBoundaries) {
  const std::string ascii(1201, 'a');
  EXPECT_EQ(tail_lines(ascii), std::string(1200, 'a') + "\n…[truncated]");

  std::string zh1201, zh1200;
  for (int i = 0; i < 1201; ++i) zh1201 += "字";
  for (int i = 0; i < 1200; ++i) zh1200 += "字";
  // The limit that triggers a cut counts characters, but the cut itself counts bytes: 1201
  // characters of 3 bytes each shrink to 1200 bytes, or 400 characters, while 1200 such characters
  // (3600 bytes) stay whole.
  const std::string cut = tail_lines(zh1201);
  ASSERT_TRUE(cut.ends_with("\n…[truncated]"));
  EXPECT_EQ(text::char_count(cut.substr(0, cut.size() - std::string("\n…[truncated]").size())), 400u);
  EXPECT_EQ(tail_lines(zh1200), zh1200);

  // A cut that would split a character moves back to its start.
  const std::string mixed = "a" + zh1201;
  // One byte plus 399 characters of 3 bytes makes 1198; the next character would end at 1201, past
  // the 1200 allowed.
  const std::string mixed_cut = tail_lines(mixed);
  EXPECT_TRUE(text::is_valid_utf8(mixed_cut));
  EXPECT_EQ(mixed_cut.size(), 1198u + std::string("\n…[truncated]").size());
}

TEST(SectionHasContent, Cases) {
  auto check = [](const std::string& doc) {
    const auto start = doc.find("## Goal");
    return section_has_content(doc, start, std::string("## Goal").size());
  };
  EXPECT_FALSE(check("## Goal\n\n### Sub\n\n## Next\ntext"));
  EXPECT_TRUE(check("## Goal\n\n- item\n## Next"));
  EXPECT_FALSE(check("## Goal\n## Next\ncontent"));
  // The length passed in covers "## Goal" alone, so the rest of the heading line counts as
  // content.
  EXPECT_TRUE(check("## Goal is here\n"));
  EXPECT_FALSE(check("## Goal\n   ## Indented next\ncontent"));
  EXPECT_FALSE(check("## Goal"));
  // A start beyond the end of the text gives false instead of an out-of-range read or an
  // exception.
  EXPECT_FALSE(section_has_content("abc", 10, 5));
}

}  // namespace
}  // namespace tolvar::agent::phases
