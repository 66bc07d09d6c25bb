// The texts of `examples` and `guide` keep their fixed structure in every
// language, and a translation keeps every command the English text names.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/builtin_texts.hpp"
#include "app/cli/display_width.hpp"
#include "i18n/lang.hpp"

namespace tolvar::app {
namespace {

using i18n::Lang;

// The lines of a printed text, which ends every line with a bare LF.
std::vector<std::string> text_lines(const std::string& text) {
  EXPECT_EQ(text.find('\r'), std::string::npos) << "a carriage return in printed text";
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "line without LF at byte " << start;
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Titles in order, each underlined with `rule` to its own display width.
std::vector<std::string> underlined_titles(const std::vector<std::string>& lines, char rule) {
  std::vector<std::string> titles;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty() || lines[i].find_first_not_of(rule) != std::string::npos) continue;
    EXPECT_EQ(lines[i].size(), cli::display_width(lines[i - 1])) << "the rule under \"" << lines[i - 1] << "\"";
    titles.push_back(lines[i - 1]);
  }
  return titles;
}

// The commands a text tells the user to type: the words of every line that
// starts with "tolvar" or a slash, up to the first comment or quoted text
// (placeholders such as <req> are translated, so they are left out).
std::multiset<std::string> commands_in(const std::vector<std::string>& lines) {
  std::multiset<std::string> commands;
  for (const std::string& line : lines) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    if (line.compare(start, 7, "tolvar ") != 0 && line.compare(start, 7, "tolvar") != 0 && line[start] != '/') {
      continue;
    }
    std::string command;
    std::size_t at = start;
    while (at < line.size()) {
      const std::size_t end = std::min(line.find(' ', at), line.size());
      const std::string word = line.substr(at, end - at);
      if (word == "#" || word.starts_with('"') || word.starts_with("\xEF\xBC\x88")) break;
      // Two spaces end the command: its description follows.
      if (!command.empty() && word.empty()) break;
      if (!word.empty() && word.front() != '<' && word.front() != '[' &&
          static_cast<unsigned char>(word.front()) < 0x80) {
        command += (command.empty() ? "" : " ") + word;
      }
      at = end + 1;
    }
    commands.insert(command);
  }
  return commands;
}

// Common characters that only Simplified Chinese writes this way.
constexpr const char* kSimplifiedOnlyInTexts[] = {"这", "个", "们", "为", "发", "开", "会", "时", "过", "说",
                                           "对", "从", "数", "据", "现", "实", "体", "质", "门", "检", "运"};

void expect_script(const std::string& text, Lang lang) {
  const bool has_han = text.find("\xE7\x9A\x84") != std::string::npos  // 的
                       || text.find("\xE5\x91\xBD\xE4\xBB\xA4") != std::string::npos;  // 命令
  if (lang == Lang::En) {
    EXPECT_EQ(text.find("\xE6\x88\x96"), std::string::npos);  // 或: no Chinese prose in English
  } else {
    EXPECT_TRUE(has_han) << i18n::code(lang) << " is not Chinese";
  }
  if (lang == Lang::ZhTw) {
    for (const char* c : kSimplifiedOnlyInTexts) EXPECT_EQ(text.find(c), std::string::npos) << "Simplified " << c;
  }
}

struct Titles {
  Lang lang;
  const char* examples_title;
  const char* guide_title;
  std::vector<std::string> examples_sections;
  std::vector<std::string> guide_sections;
  const char* spec_line;
  const char* guide_line;
};

const std::vector<Titles>& all_titles() {
  static const std::vector<Titles> table = {
      {Lang::En, "Tolvar — common workflows", "Tolvar — 60-second walkthrough",
       {"* First-time use (recommended)", "* Inside the TUI — chat & slash commands", "* TUI keys",
        "* Scripted / CI form (no TUI)", "* Adopt / fast-track / ship (scripted)",
        "* What's been learned / how much it cost", "* Iterating at a gate (scripted)",
        "* Switching the worker / model mid-conversation (TUI)", "* Inspecting state (no TUI needed)",
        "* Environment overrides"},
       {"WHAT IS TOLVAR?", "THE PIPELINE (7 phases, 3 gates)", "YOUR ROLE", "THE COMMAND SURFACE",
        "WHAT GETS WRITTEN", "GOVERNANCE RULES (always enforced)", "INPUT BOX FEATURES", "PRIVACY & TRUST",
        "NEXT STEPS"},
       "For the full spec: tolvar spec", "For a guided walkthrough: tolvar guide"},
      {Lang::ZhCn, "Tolvar — 常用工作流", "Tolvar — 60 秒上手",
       {"* 首次使用（推荐）", "* 在界面里 — 对话与斜杠命令", "* 界面按键", "* 脚本 / CI 用法（无界面）",
        "* 接管 / 快速通道 / 发布（脚本）", "* 学到了什么 / 花了多少", "* 在关卡处迭代（脚本）",
        "* 对话中途切换底座 / 模型（界面）", "* 查看状态（无需界面）", "* 环境变量覆盖"},
       {"TOLVAR 是什么？", "流水线（7 个阶段，3 个关卡）", "你的角色", "命令一览", "会写下什么",
        "治理规则（始终执行）", "输入框功能", "隐私与信任", "下一步"},
       "完整规范：tolvar spec", "引导式上手：tolvar guide"},
      {Lang::ZhTw, "Tolvar — 常用工作流", "Tolvar — 60 秒上手",
       {"* 首次使用（推薦）", "* 在介面裡 — 對話與斜線命令", "* 介面按鍵", "* 指令碼 / CI 用法（無介面）",
        "* 接管 / 快速通道 / 釋出（指令碼）", "* 學到了什麼 / 花了多少", "* 在關卡處迭代（指令碼）",
        "* 對話中途切換底座 / 模型（介面）", "* 檢視狀態（無需介面）", "* 環境變數覆蓋"},
       {"TOLVAR 是什麼？", "流水線（7 個階段，3 個關卡）", "你的角色", "命令一覽", "會寫下什麼",
        "治理規則（始終執行）", "輸入框功能", "隱私與信任", "下一步"},
       "完整規範：tolvar spec", "引導式上手：tolvar guide"},
  };
  return table;
}

class BuiltinTextsIn : public ::testing::TestWithParam<Titles> {};

TEST_P(BuiltinTextsIn, ExamplesStructure) {
  const Titles& t = GetParam();
  const std::string text = examples_text(t.lang);
  const auto lines = text_lines(text);
  ASSERT_GT(lines.size(), 100u);
  EXPECT_EQ(lines[0], t.examples_title);
  EXPECT_EQ(lines[1], std::string(cli::display_width(lines[0]), '='));
  EXPECT_EQ(underlined_titles(lines, '-'), t.examples_sections);
  EXPECT_EQ(lines[lines.size() - 2], t.spec_line);
  EXPECT_EQ(lines.back(), t.guide_line);
  // The eight overrides, with the worker time-out the program really uses.
  for (const char* row : {"TOLVAR_CLAUDE_BIN", "TOLVAR_CLAUDE_PRINT_FLAG", "TOLVAR_CODEX_BIN",
                          "TOLVAR_CODEX_EXEC_SUBCMD", "TOLVAR_VERIFY_TIMEOUT_SECS", "TOLVAR_WORKER_TIMEOUT",
                          "TOLVAR_RETRY_BASE_MS", "XDG_CONFIG_HOME"}) {
    EXPECT_NE(text.find(std::string("\n  ") + row + " "), std::string::npos) << row;
  }
  const auto timeout = std::find_if(lines.begin(), lines.end(),
                                    [](const std::string& l) { return l.starts_with("  TOLVAR_WORKER_TIMEOUT "); });
  ASSERT_NE(timeout, lines.end());
  EXPECT_TRUE(timeout->ends_with(t.lang == Lang::En ? "(default: 600)" : "600\xEF\xBC\x89")) << *timeout;
  // The comments of one block start in one column, as in the English text.
  for (const std::string& line : lines) {
    const std::size_t hash = line.find(" # ");
    if (!line.starts_with("  ") || hash == std::string::npos || hash + 1 < 36) continue;
    EXPECT_EQ(cli::display_width(line.substr(0, hash + 1)), 38u) << line;
  }
  expect_script(text, t.lang);
}

TEST_P(BuiltinTextsIn, GuideStructure) {
  const Titles& t = GetParam();
  const std::string text = guide_text(t.lang);
  const auto lines = text_lines(text);
  ASSERT_GT(lines.size(), 130u);
  EXPECT_EQ(lines[0], t.guide_title);
  EXPECT_EQ(lines[1], std::string(cli::display_width(lines[0]), '='));
  EXPECT_EQ(underlined_titles(lines, '-'), t.guide_sections);
  const auto next = std::find(lines.begin(), lines.end(), t.guide_sections.back());
  ASSERT_NE(next, lines.end());
  EXPECT_EQ(lines.end() - next, 5);  // title, rule, three command lines
  expect_script(text, t.lang);
}

// A translation that drops, adds or alters a command the user would type
// would send a Chinese reader somewhere the English reader is not sent.
TEST(BuiltinTexts, TranslationsNameTheCommandsOfTheEnglishText) {
  for (Lang lang : {Lang::ZhCn, Lang::ZhTw}) {
    EXPECT_EQ(commands_in(text_lines(examples_text(lang))), commands_in(text_lines(examples_text(Lang::En))))
        << i18n::code(lang);
    EXPECT_EQ(commands_in(text_lines(guide_text(lang))), commands_in(text_lines(guide_text(Lang::En))))
        << i18n::code(lang);
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, BuiltinTextsIn, ::testing::ValuesIn(all_titles()),
                         [](const ::testing::TestParamInfo<Titles>& info) {
                           std::string name(i18n::code(info.param.lang));
                           std::erase(name, '-');
                           return name;
                         });

}  // namespace
}  // namespace tolvar::app
