// Help output: what each form shows, the texts given word for word, and golden
// files for a few complete helps.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/cli/defs_common.hpp"
#include "app/cli/display_width.hpp"
#include "i18n/catalog.hpp"
#include "cli_test_support.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app {
namespace {

using test_support::read_file;
using testing::help_of;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The command names of the root help's sections, in order, with each
// section's heading.
struct Section {
  std::string heading;
  std::vector<std::string> names;
  bool operator==(const Section&) const = default;
};
std::vector<Section> listed_sections(const std::string& help) {
  std::vector<Section> sections;
  bool inside = false;
  for (const std::string& line : lines_of(help)) {
    if (line.empty()) {
      inside = false;
      continue;
    }
    if (line.ends_with(":") && !line.starts_with(" ") && line != "Options:") {
      sections.push_back(Section{line.substr(0, line.size() - 1), {}});
      inside = true;
      continue;
    }
    if (inside) sections.back().names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return sections;
}

// A newcomer sees what to type first: the commands of a run lead, the ones
// other programs call (the base's hook, the MCP server) close the list.
TEST(CliHelp, RootListsEveryCommandMainOnesFirst) {
  const std::vector<Section> expected = {
      {"Start and steer a run", {"run", "continue", "revise", "quick", "redo", "history", "rollback"}},
      {"Set up a workspace", {"init", "adopt"}},
      {"Check and deliver", {"verify", "report", "deploy", "pr", "ci"}},
      {"Learn and diagnose", {"help", "guide", "examples", "doctor", "usage", "lessons", "spec"}},
      {"Hooks, packages and updates", {"install", "uninstall", "update", "skill", "knowledge-manage", "mcp-manage"}},
      {"Called by bases and tools", {"hook", "mcp"}},
  };
  EXPECT_EQ(listed_sections(help_of({"-h"})), expected);
  EXPECT_EQ(listed_sections(help_of({"--help"})), expected);
  EXPECT_EQ(listed_sections(help_of({"help"})), expected);
  std::size_t listed = 0;
  for (const Section& section : expected) listed += section.names.size();
  EXPECT_EQ(listed, cli::root_command().subcommands.size() + 1);  // every command, and `help`
}

TEST(CliHelp, RootShortAndLongDiffer) {
  const std::string short_help = help_of({"-h"});
  const std::string long_help = help_of({"--help"});
  // One tagline, the long form going on from it.
  EXPECT_TRUE(short_help.starts_with("AI coding project-director agent — a commercial delivery pipeline of 7 phases "
                                     "and 3 gates\n\nUsage: tolvar [COMMAND]\n"));
  EXPECT_TRUE(long_help.starts_with("AI coding project-director agent — a commercial delivery pipeline of 7 phases and "
                                    "3 gates. Run `tolvar` (no args) for the TUI. Drive your logged-in Claude Code / Codex / "
                                    "OpenCode CLI. No API key of its own — your existing base login is the brain.\n"));
  EXPECT_NE(short_help.find("  -h, --help     Print help (see more with '--help')\n"), std::string::npos);
  EXPECT_NE(long_help.find("  -h, --help\n          Print help (see a summary with '-h')\n"), std::string::npos);
}

TEST(CliHelp, VersionFlagPrintsNameAndVersion) {
  for (const char* flag : {"-V", "--version"}) {
    auto outcome = testing::parse_words({flag});
    EXPECT_EQ(outcome.kind, cli::ParseOutcome::Kind::Version);
    EXPECT_EQ(outcome.text, "tolvar 1.0.40\n");
  }
}

TEST(CliHelp, EverySubcommandAnswersHelp) {
  for (const char* name : {"run", "quick", "redo", "continue", "revise", "rollback", "spec", "verify", "deploy",
                           "report", "doctor", "examples", "guide", "hook", "mcp", "update"}) {
    const std::string help = help_of({name, "--help"});
    EXPECT_NE(help.find(std::string("Usage: tolvar ") + name), std::string::npos) << name;
  }
}

TEST(CliHelp, ShortAndLongHelpOfRunDiffer) {
  const std::string short_help = help_of({"run", "-h"});
  const std::string long_help = help_of({"run", "--help"});
  EXPECT_NE(short_help, long_help);
  EXPECT_TRUE(
      short_help.starts_with("Start a run on a plain-text requirement (offline it pauses at the first gate, `clarify`)\n"));
  EXPECT_NE(short_help.find("[possible values: claude-code, codex, opencode]"), std::string::npos);
  EXPECT_EQ(long_help.find("[possible values:"), std::string::npos);
  EXPECT_NE(long_help.find("          Possible values:\n"
                           "          - claude-code: Drive Claude Code CLI\n"
                           "          - codex:       Drive Codex CLI\n"
                           "          - opencode:    Drive OpenCode CLI\n"),
            std::string::npos);
  EXPECT_NE(long_help.find("[default: guarded]"), std::string::npos);
  // The examples close both forms.
  const std::string last = "  tolvar run \"...\" --backend opencode             # OpenCode\n";
  EXPECT_TRUE(short_help.ends_with(last));
  EXPECT_TRUE(long_help.ends_with(last));
}

TEST(CliHelp, HistoryHasNoLongTextSoBothFormsMatch) {
  const std::string expected =
      "List available rollback snapshots\n"
      "\n"
      "Usage: tolvar history [OPTIONS]\n"
      "\n"
      "Options:\n"
      "      --project-root <PROJECT_ROOT>  Workspace root; defaults to current directory\n"
      "  -h, --help                         Print help\n";
  EXPECT_EQ(help_of({"history", "-h"}), expected);
  EXPECT_EQ(help_of({"history", "--help"}), expected);
}

TEST(CliHelp, InstallNamesItsAliasAndShowsTheLongArgumentHelpOnlyInLongForm) {
  const std::string short_help = help_of({"install", "-h"});
  const std::string long_help = help_of({"install", "--help"});
  EXPECT_NE(short_help.find("[default: claude-code] [aliases: --host]"), std::string::npos);
  EXPECT_EQ(short_help.find("writes the PreToolUse hook into"), std::string::npos);
  EXPECT_NE(long_help.find("`claude-code` writes the PreToolUse hook into `.claude/settings.json`."),
            std::string::npos);
  EXPECT_NE(long_help.find("Supported bases:\n"
                           "  claude-code   writes .claude/settings.json PreToolUse hook\n"
                           "  pre-commit    writes .git/hooks/pre-commit (runs `tolvar ci --changed-only`)\n"),
            std::string::npos);
}

TEST(CliHelp, TextsGivenWordForWord) {
  EXPECT_NE(help_of({"spec", "--help"})
                .find("Print the TOLVAR_HOST_SPEC_V1 specification — the normative\n"
                      "contract Tolvar enforces (32 clauses across 5 layers + 9\n"
                      "phases + 2 gates).\n"),
            std::string::npos);
  EXPECT_TRUE(help_of({"examples", "--help"})
                  .starts_with("Print a curated set of common-workflow examples. Useful as a\n"
                               "cheat-sheet — every important command is shown with a real\n"
                               "invocation.\n"));
  EXPECT_TRUE(help_of({"guide", "--help"})
                  .starts_with("Run a short, mode-by-mode walkthrough of Tolvar. Prints what\n"
                               "each command does, how the pipeline progresses, and what\n"
                               "artifacts you can expect. No side effects.\n"));
  const std::string doctor = help_of({"doctor", "--help"});
  EXPECT_TRUE(doctor.starts_with("Run a self-test that diagnoses common 'installed but not working'\n"));
  EXPECT_NE(doctor.find("\nExit code is non-zero if any check FAILs (suitable for CI smoke).\n"), std::string::npos);
  EXPECT_TRUE(help_of({"update", "-h"})
                  .starts_with("Upgrade Tolvar the way this copy was installed (rebuild from source, or npm)\n\nUsage:"));
}

TEST(CliHelp, ExampleCommentsStartInTheirColumns) {
  struct Block {
    const char* name;
    std::size_t column;  // counted from 1
    std::vector<std::string> commented;
    std::string uncommented;
  };
  const std::vector<Block> blocks = {
      {"deploy", 33, {"tolvar deploy", "tolvar deploy --run"}, "  tolvar deploy --run --command \"npx vercel --prod\""},
      {"pr", 34, {"tolvar pr", "tolvar pr --create"}, "  tolvar pr --create --slug my-app"},
  };
  for (const Block& b : blocks) {
    const std::vector<std::string> lines = lines_of(help_of({b.name, "-h"}));
    const auto examples = std::find(lines.begin(), lines.end(), "EXAMPLES:");
    ASSERT_NE(examples, lines.end()) << b.name;
    ASSERT_EQ(lines.end() - examples, static_cast<long>(b.commented.size() + 2)) << b.name;
    for (std::size_t i = 0; i < b.commented.size(); ++i) {
      const std::string& line = examples[static_cast<long>(i) + 1];
      EXPECT_TRUE(line.starts_with("  " + b.commented[i] + " ")) << line;
      EXPECT_EQ(line.find("# "), b.column - 1) << line;
    }
    EXPECT_EQ(lines.back(), b.uncommented);
  }
}

// The long texts are hard-wrapped for a terminal: every line of a long about
// stays within its limit.
TEST(CliHelp, LongAboutsAreHardWrapped) {
  const std::map<std::string, std::size_t> limits = {
      {"init", 66},   {"adopt", 66},  {"run", 66},    {"quick", 66},  {"redo", 66},   {"continue", 82},
      {"revise", 66}, {"rollback", 66}, {"usage", 66}, {"lessons", 66}, {"verify", 66}, {"deploy", 65},
      {"report", 65}, {"pr", 65},     {"doctor", 66}, {"uninstall", 66}, {"install", 78}, {"update", 66}};
  for (const auto& [name, limit] : limits) {
    const cli::CommandDef* command = cli::find_subcommand(cli::root_command(), name);
    ASSERT_NE(command, nullptr);
    for (const std::string& line : lines_of(std::string(command->long_about))) {
      EXPECT_LE(cli::display_width(line), limit) << name << ": " << line;
    }
  }
}

// In Chinese a long about runs in paragraphs the terminal wraps: the breaks
// the English text was wrapped at are gone, a space stays only where Latin
// text met one, and lists and blank lines keep their rows.
TEST(CliHelp, ChineseLongAboutsKeepNoEnglishLineBreaks) {
  for (const i18n::Lang lang : {i18n::Lang::ZhCn, i18n::Lang::ZhTw}) {
    const test_support::ScopedLang chinese(lang);
    for (const cli::CommandDef& command : cli::root_command().subcommands) {
      if (command.hidden || command.long_about.empty()) continue;
      const std::string name(command.name);
      const std::string help = testing::parse_words({name.c_str(), "--help"}).text;
      // The about is what comes before the usage line.
      const std::string usage = i18n::t_args("cli.label.usage", {std::string(command.name)});
      const std::string usage_label = usage.substr(0, usage.find(' '));
      std::vector<std::string> about;
      for (const std::string& line : lines_of(help)) {
        if (line.starts_with(usage_label)) break;
        about.push_back(line);
      }
      const auto plain = [](const std::string& line) {
        return !line.empty() && line.front() != ' ' && !line.starts_with("- ") && !line.starts_with("· ");
      };
      for (std::size_t i = 0; i + 1 < about.size(); ++i) {
        EXPECT_FALSE(plain(about[i]) && plain(about[i + 1]))
            << i18n::code(lang) << " " << command.name << ": a break inside a paragraph after «" << about[i] << "»";
      }
    }
  }
  const test_support::ScopedLang chinese(i18n::Lang::ZhCn);
  const std::string run = testing::parse_words({"run", "--help"}).text;
  EXPECT_NE(run.find("运行会打开一个长期存活的会话"), std::string::npos) << run;
  EXPECT_NE(run.find("\n  --backend codex"), std::string::npos) << run;
}

TEST(CliHelp, EveryVisibleCommandHasItsAboutInTheRootHelp) {
  const std::string help = help_of({"-h"});
  for (const cli::CommandDef& c : cli::root_command().subcommands) {
    const bool shown = help.find("  " + std::string(c.name) + " ") != std::string::npos &&
                       help.find(std::string(c.about) + "\n") != std::string::npos;
    EXPECT_EQ(shown, !c.hidden) << c.name;
  }
}

// Every text of a subcommand's help: about, long about, argument helps.
std::vector<std::string> help_texts(const cli::CommandDef& command) {
  std::vector<std::string> texts = {std::string(command.about), std::string(command.long_about)};
  for (const cli::ArgDef& arg : command.args) {
    texts.emplace_back(arg.help);
    texts.emplace_back(arg.long_help);
  }
  return texts;
}

// A document of the repository that a help text cites exists.
TEST(CliHelp, CitedDocumentsExist) {
  for (const cli::CommandDef& command : cli::root_command().subcommands) {
    for (const std::string& text : help_texts(command)) {
      for (std::size_t at = text.find("`docs/"); at != std::string::npos; at = text.find("`docs/", at + 1)) {
        const std::size_t end = text.find('`', at + 1);
        ASSERT_NE(end, std::string::npos) << command.name;
        const std::string cited = text.substr(at + 1, end - at - 1);
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(TOLVAR_SOURCE_DIR) / cited))
            << command.name << " cites " << cited;
      }
    }
  }
}

// What `run --help` promises is what `run` does: an offline run pauses at
// `clarify` (not at `docs_confirm`), a run with a base takes the director
// path (the continuous session is not its default), and a paused run is not
// replaced without `--force` or a question.
TEST(CliHelp, RunHelpTellsWhereARunStops) {
  const std::string long_help = help_of({"run", "--help"});
  EXPECT_NE(long_help.find("pauses at the first gate, `clarify`"), std::string::npos) << long_help;
  EXPECT_NE(long_help.find("director"), std::string::npos) << long_help;
  EXPECT_EQ(long_help.find("DEFAULT"), std::string::npos) << long_help;
  EXPECT_EQ(long_help.find("up to the\nfirst gate, `docs_confirm`"), std::string::npos) << long_help;
  EXPECT_NE(long_help.find("Only with `TOLVAR_LEGACY_PIPELINE=1`"), std::string::npos) << long_help;
  for (const char* name : {"run", "quick"}) {
    EXPECT_NE(help_of({name, "-h"}).find("--force"), std::string::npos) << name;
  }
}

struct Golden {
  std::vector<std::string> words;
  std::string file;
};

TEST(CliHelp, GoldenFiles) {
  const std::vector<Golden> goldens = {
      {{"-h"}, "root-short.txt"},        {{"--help"}, "root-long.txt"},        {{"init", "-h"}, "init-short.txt"},
      {{"init", "--help"}, "init-long.txt"}, {{"continue", "--help"}, "continue-long.txt"},
      {{"install", "--help"}, "install-long.txt"}, {{"mcp-manage", "-h"}, "mcp-manage-short.txt"},
  };
  const test_support::ScopedLang english(i18n::Lang::En);
  for (const Golden& g : goldens) {
    auto outcome = cli::parse_command_line(cli::root_command(), g.words);
    const std::string expected = read_file(std::string(TOLVAR_FIXTURES_DIR) + "/app/help/" + g.file);
    ASSERT_FALSE(expected.empty()) << g.file;
    EXPECT_EQ(outcome.text, expected) << g.file;
  }
}

// Every text of the help is in the catalogs, under the key the help looks it
// up by, and the English text there is the definition's own: an edited
// literal without its catalog entry, or a new argument or example without
// one, fails.
TEST(CliHelp, EveryHelpTextHasItsCatalogEntry) {
  using i18n::Lang;
  const auto english_of = [](const std::string& key) { return std::string(i18n::t_in(Lang::En, key)); };
  // Keys spell words with '_' where a name has '-'.
  const auto key_part = [](std::string_view name) {
    std::string part(name);
    std::replace(part.begin(), part.end(), '-', '_');
    return part;
  };
  for (const cli::CommandDef& c : cli::root_command().subcommands) {
    const std::string name = key_part(c.name);
    EXPECT_EQ(english_of("cli.about." + name), c.about) << name;
    if (!c.long_about.empty()) {
      EXPECT_EQ(english_of("cli.long_about." + name), c.long_about) << name;
    }
    // An example's note is looked up by its place in the block.
    for (std::size_t i = 0; i < c.examples.size(); ++i) {
      if (c.examples[i].comment.empty()) continue;
      EXPECT_EQ(english_of("cli.example." + name + "." + std::to_string(i + 1)), c.examples[i].comment)
          << name << " example " << i + 1;
    }
    for (const cli::ArgDef& arg : c.args) {
      const std::string id(arg.id);
      if (arg.help == cli::kProjectRootHelp) {
        EXPECT_EQ(english_of("cli.arg.project_root"), arg.help) << name;
      } else if (!arg.help.empty()) {
        EXPECT_EQ(english_of("cli.arg." + name + "." + id), arg.help) << name << " " << id;
      }
      if (!arg.long_help.empty()) {
        EXPECT_EQ(english_of("cli.arg_long." + name + "." + id), arg.long_help) << name << " " << id;
      }
    }
  }
  for (const cli::PossibleValue& value : cli::backend_values()) {
    EXPECT_EQ(english_of("cli.value." + key_part(value.name)), value.help) << value.name;
  }
  EXPECT_EQ(english_of("cli.about_root"), cli::root_command().about);
  EXPECT_EQ(english_of("cli.root_long_about"), cli::root_command().long_about);
}

// Han characters that Traditional Chinese writes otherwise.
constexpr std::array kSimplifiedOnly = {"这", "个", "们", "为", "发", "开", "会", "时", "过", "说", "对", "从",
                                        "数", "据", "现", "实", "体", "质", "门", "检", "运", "认", "执", "项",
                                        "录", "务", "库", "证", "设", "选", "写", "应", "启", "于", "见", "动"};

// `text` without its double-quoted parts: the examples quote requirements a
// user would type, in whatever language.
std::string without_quoted(const std::string& text) {
  std::string out;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      out += c;
    }
  }
  return out;
}

// Under a Chinese interface the root help describes every command in that
// language; the command names and the usage line stay as typed.
TEST(CliHelp, RootHelpFollowsTheInterfaceLanguage) {
  {
    const test_support::ScopedLang chinese(i18n::Lang::ZhCn);
    const std::string help = testing::parse_words({"--help"}).text;
    EXPECT_TRUE(help.starts_with("AI 编码的项目总监 Agent")) << help;
    EXPECT_NE(help.find("启动并掌控一次运行：\n"), std::string::npos) << help;
    EXPECT_NE(help.find("批准当前关卡并继续流水线\n"), std::string::npos) << help;
    EXPECT_NE(help.find("\n\n用法：tolvar [COMMAND]\n\n"), std::string::npos) << help;
    EXPECT_NE(help.find("\n\n选项：\n"), std::string::npos) << help;
    for (const cli::CommandDef& c : cli::root_command().subcommands) {
      EXPECT_EQ(help.find(std::string(c.about)), std::string::npos) << c.name << " is described in English";
    }
  }
  {
    const test_support::ScopedLang traditional(i18n::Lang::ZhTw);
    std::string all = testing::parse_words({"--help"}).text;
    for (const cli::CommandDef& c : cli::root_command().subcommands) {
      all += testing::parse_words({std::string(c.name).c_str(), "-h"}).text;
      all += testing::parse_words({std::string(c.name).c_str(), "--help"}).text;
    }
    EXPECT_NE(all.find("核准目前關卡並繼續流水線\n"), std::string::npos);
    all = without_quoted(all);
    for (const char* simplified : kSimplifiedOnly) {
      EXPECT_EQ(all.find(simplified), std::string::npos) << simplified;
    }
  }
}

// A subcommand's help, in its short and long forms, is in the interface
// language: description, option helps and the possible values of a base.
TEST(CliHelp, SubcommandHelpFollowsTheInterfaceLanguage) {
  const test_support::ScopedLang chinese(i18n::Lang::ZhCn);
  const std::string short_help = testing::parse_words({"run", "-h"}).text;
  EXPECT_TRUE(short_help.starts_with("按一段纯文本需求启动一次运行")) << short_help;
  EXPECT_NE(short_help.find("工作区根目录；默认为当前目录"), std::string::npos) << short_help;
  EXPECT_NE(short_help.find("显示帮助（用 '--help' 查看更多）"), std::string::npos) << short_help;
  const std::string long_help = testing::parse_words({"run", "--help"}).text;
  EXPECT_NE(long_help.find("- claude-code: 驱动 Claude Code CLI"), std::string::npos) << long_help;
  const std::string install = testing::parse_words({"install", "--help"}).text;
  EXPECT_TRUE(install.starts_with("把 Tolvar 写入前治理钩子安装到底座 CLI。\n\n支持的底座：\n")) << install;
  EXPECT_NE(install.find("`pre-commit` 把一个 git `pre-commit` 钩子"), std::string::npos) << install;
  EXPECT_NE(install.find("[默认：claude-code] [别名：--host]"), std::string::npos) << install;
  EXPECT_NE(short_help.find("[可选值：claude-code, codex, opencode]"), std::string::npos) << short_help;
}

// The requirements the examples quote are written as a user of the language
// would type them: Traditional characters and Taiwan wording under zh-TW,
// the Simplified text elsewhere, with the comment column where it was.
TEST(CliHelp, ExampleRequirementsFollowTheScript) {
  struct Case {
    const char* command;
    const char* simplified;
    const char* traditional;
  };
  const Case cases[] = {
      {"run", "  tolvar run \"做一个登录系统\"  ", "  tolvar run \"做一個登入系統\"  "},
      {"quick", "  tolvar quick \"把页头文案改一下\"  ", "  tolvar quick \"把頁首文案改一下\"  "},
      {"revise", "  tolvar revise \"把 OAuth 那段去掉,先做邮箱+密码 MVP\"\n",
       "  tolvar revise \"把 OAuth 那段拿掉,先做電子郵件+密碼 MVP\"\n"},
  };
  for (const Case& c : cases) {
    std::string simplified_help, traditional_help;
    {
      const test_support::ScopedLang simplified(i18n::Lang::ZhCn);
      simplified_help = testing::parse_words({c.command, "--help"}).text;
    }
    {
      const test_support::ScopedLang traditional(i18n::Lang::ZhTw);
      traditional_help = testing::parse_words({c.command, "--help"}).text;
    }
    EXPECT_NE(simplified_help.find(c.simplified), std::string::npos) << simplified_help;
    EXPECT_NE(traditional_help.find(c.traditional), std::string::npos) << traditional_help;
    const std::string examples = traditional_help.substr(traditional_help.rfind("\n\n"));
    for (const char* character : kSimplifiedOnly) {
      EXPECT_EQ(examples.find(character), std::string::npos) << c.command << ": " << character << " in\n" << examples;
    }
    // The comments start in the same column in both scripts.
    auto comment_column = [](const std::string& help, const char* line) {
      const std::size_t at = help.find(line);
      const std::size_t hash = help.find('#', at);
      const std::size_t eol = help.find('\n', at);
      return hash < eol ? cli::display_width(help.substr(at, hash - at)) : 0;
    };
    EXPECT_EQ(comment_column(traditional_help, c.traditional), comment_column(simplified_help, c.simplified)) << c.command;
  }
}

// The long help of a subcommand: its description, the section labels and
// the notes of its examples are in the interface language; the usage line,
// the option names and the example command lines stay as they are typed.
TEST(CliHelp, LongHelpLabelsAndExamplesFollowTheInterfaceLanguage) {
  const test_support::ScopedLang chinese(i18n::Lang::ZhCn);
  const std::string redo = testing::parse_words({"redo", "--help"}).text;
  EXPECT_TRUE(redo.starts_with("重跑当前运行中指定的一个阶段，沿用上次运行的上下文")) << redo;
  for (const char* piece : {"\n\n用法：tolvar redo [OPTIONS] <PHASE>\n\n", "\n\n参数：\n  <PHASE>\n", "\n\n选项：\n",
                            "\n\n示例：\n  tolvar redo frontend", "# 只重跑 frontend\n",
                            "  tolvar redo qa                             # quality 的别名\n"}) {
    EXPECT_NE(redo.find(piece), std::string::npos) << piece << "\n" << redo;
  }
  for (const char* english : {"Usage:", "Arguments:", "Options:", "EXAMPLES:", "re-run just frontend"}) {
    EXPECT_EQ(redo.find(english), std::string::npos) << english;
  }
  // Every long description is in the catalogs: none is left in English.
  for (const cli::CommandDef& c : cli::root_command().subcommands) {
    if (c.long_about.empty()) continue;
    const std::string help = testing::parse_words({std::string(c.name).c_str(), "--help"}).text;
    const std::string first_line(c.long_about.substr(0, c.long_about.find('\n')));
    EXPECT_EQ(help.find(first_line), std::string::npos) << c.name << " is described in English";
  }
}

}  // namespace
}  // namespace tolvar::app
