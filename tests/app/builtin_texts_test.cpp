// The texts of `examples` and `guide` keep their fixed structure.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/builtin_texts.hpp"

namespace tolvar::app {
namespace {

std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "line without CR LF at byte " << start;
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Titles in order, each underlined with `rule` to its own length.
std::vector<std::string> underlined_titles(const std::vector<std::string>& lines, char rule) {
  std::vector<std::string> titles;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i].find_first_not_of(rule) != std::string::npos) continue;
    titles.push_back(lines[i - 1]);
  }
  return titles;
}

TEST(BuiltinTexts, ExamplesStructure) {
  const std::string text = examples_text();
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  const auto lines = crlf_lines(text);
  ASSERT_GT(lines.size(), 100u);
  EXPECT_EQ(lines[0], "Tolvar — common workflows");
  EXPECT_EQ(underlined_titles(lines, '-'),
            (std::vector<std::string>{"* First-time use (recommended)", "* Inside the TUI — chat & slash commands",
                                      "* TUI keys", "* Scripted / CI form (no TUI)",
                                      "* Adopt / fast-track / ship (scripted)",
                                      "* What's been learned / how much it cost", "* Iterating at a gate (scripted)",
                                      "* Switching the worker / model mid-conversation (TUI)",
                                      "* Inspecting state (no TUI needed)", "* Environment overrides"}));
  EXPECT_EQ(lines[lines.size() - 2], "For the full spec: tolvar spec");
  EXPECT_EQ(lines.back(), "For a guided walkthrough: tolvar guide");
  // The eight overrides, with the worker time-out the program really uses.
  for (const char* row : {"TOLVAR_CLAUDE_BIN", "TOLVAR_CLAUDE_PRINT_FLAG", "TOLVAR_CODEX_BIN",
                          "TOLVAR_CODEX_EXEC_SUBCMD", "TOLVAR_VERIFY_TIMEOUT_SECS", "TOLVAR_WORKER_TIMEOUT",
                          "TOLVAR_RETRY_BASE_MS", "XDG_CONFIG_HOME"}) {
    EXPECT_NE(text.find(std::string("\r\n  ") + row + " "), std::string::npos) << row;
  }
  EXPECT_NE(text.find("per-call worker timeout seconds       (default: 600)"), std::string::npos);
}

TEST(BuiltinTexts, GuideStructure) {
  const auto lines = crlf_lines(guide_text());
  ASSERT_GT(lines.size(), 130u);
  EXPECT_EQ(lines[0], "Tolvar — 60-second walkthrough");
  EXPECT_EQ(underlined_titles(lines, '-'),
            (std::vector<std::string>{"WHAT IS TOLVAR?", "THE PIPELINE (9 phases, 2 gates)", "YOUR ROLE",
                                      "THE COMMAND SURFACE", "WHAT GETS WRITTEN", "GOVERNANCE RULES (always enforced)",
                                      "INPUT BOX FEATURES", "PRIVACY & TRUST", "NEXT STEPS"}));
  const auto next = std::find(lines.begin(), lines.end(), "NEXT STEPS");
  ASSERT_NE(next, lines.end());
  EXPECT_EQ(lines.end() - next, 5);  // title, rule, three command lines
}

}  // namespace
}  // namespace tolvar::app
