// Usage errors: the exact text printed on standard error (exit status 2).

#include <gtest/gtest.h>

#include "cli_test_support.hpp"

namespace tolvar::app {
namespace {

struct ErrorCase {
  // The arguments after the program name, which is not included.
  std::vector<std::string> words;
  std::string text;
};

// Begins with the blank line that separates it from the message, so the text before it must not
// end in a newline. The usage words go in unchanged.
std::string tail(const std::string& usage) {
  return "\n\nUsage: " + usage + "\n\nFor more information, try '--help'.\n";
}

// Belongs on the line right below the message, hence the indent and no newline at the end; tail()
// supplies what follows.
const std::string kValues = "  [possible values: claude-code, codex, opencode]";

TEST(CliErrors, ExactMessages) {
  // Error texts follow the interface language, so it is fixed before any parsing.
  const test_support::ScopedLang english(i18n::Lang::En);
  // The rows pin down when a tip appears. The "-- " tip is given for a dash word only where the
  // command has a positional that could take it: "run -starts-with-dash" gets one, "init -s" does
  // not. "run x -V" gets it even though the positional is already filled. Values are matched with
  // case, so "Codex" is rejected but suggests "codex", while "gpt" is close to nothing. In
  // "--bogus=1" only the part before "=" is named, and "--slug --review" does not take the second
  // option as a value.
  const std::vector<ErrorCase> cases = {
      {{"frob"}, "error: unrecognized subcommand 'frob'" + tail("tolvar [COMMAND]")},
      {{"-x"}, "error: unexpected argument '-x' found" + tail("tolvar [COMMAND]")},
      {{"init", "-s"}, "error: unexpected argument '-s' found" + tail("tolvar init [OPTIONS]")},
      {{"init", "--bogus=1"}, "error: unexpected argument '--bogus' found" + tail("tolvar init [OPTIONS]")},
      {{"init", "--force=yes"},
       "error: unexpected value 'yes' for '--force' found; no more were expected" + tail("tolvar init [OPTIONS]")},
      {{"run"},
       "error: the following required arguments were not provided:\n  <REQUIREMENT>" +
           tail("tolvar run [OPTIONS] <REQUIREMENT>")},
      {{"run", "x", "--mode"},
       "error: a value is required for '--mode <MODE>' but none was supplied" +
           tail("tolvar run [OPTIONS] <REQUIREMENT>")},
      {{"report", "--slug", "--review"},
       "error: a value is required for '--slug <SLUG>' but none was supplied" + tail("tolvar report [OPTIONS]")},
      {{"run", "x", "--backend"},
       "error: a value is required for '--backend <BACKEND>' but none was supplied\n" + kValues +
           tail("tolvar run [OPTIONS] <REQUIREMENT>")},
      {{"run", "x", "--backend", "gpt"},
       "error: invalid value 'gpt' for '--backend <BACKEND>'\n" + kValues + tail("tolvar run [OPTIONS] <REQUIREMENT>")},
      {{"continue", "--backend", "Codex"},
       "error: invalid value 'Codex' for '--backend <BACKEND>'\n" + kValues +
           "\n\n  tip: a similar value exists: 'codex'" + tail("tolvar continue [OPTIONS]")},
      {{"run", "x", "--slug", "a", "--slug", "b"},
       "error: the argument '--slug <SLUG>' cannot be used multiple times" + tail("tolvar run [OPTIONS] <REQUIREMENT>")},
      {{"run", "-starts-with-dash"},
       "error: unexpected argument '-starts-with-dash' found\n\n  tip: to pass '-starts-with-dash' as a value, use "
       "'-- -starts-with-dash'" +
           tail("tolvar run [OPTIONS] <REQUIREMENT>")},
      {{"revise", "two", "words"}, "error: unexpected argument 'words' found" + tail("tolvar revise [OPTIONS] <TEXT>")},
      {{"adopt", "a", "b"}, "error: unexpected argument 'b' found" + tail("tolvar adopt [OPTIONS] [PATH]")},
      {{"quick", "t", "--continuous"},
       "error: unexpected argument '--continuous' found\n\n  tip: to pass '--continuous' as a value, use '-- "
       "--continuous'" +
           tail("tolvar quick [OPTIONS] <TASK>")},
      {{"usage", "--project-root", "."}, "error: unexpected argument '--project-root' found" + tail("tolvar usage")},
      {{"spec", "--project-root", "."}, "error: unexpected argument '--project-root' found" + tail("tolvar spec [OPTIONS]")},
      {{"examples", "more"}, "error: unexpected argument 'more' found" + tail("tolvar examples")},
      {{"guide", "more"}, "error: unexpected argument 'more' found" + tail("tolvar guide")},
      {{"update", "--project-root", "."},
       "error: unexpected argument '--project-root' found" + tail("tolvar update [OPTIONS]")},
      {{"hook"}, "error: the following required arguments were not provided:\n  <CHECK>" + tail("tolvar hook <CHECK>")},
      {{"hook", "pre-write", "again"}, "error: unexpected argument 'again' found" + tail("tolvar hook <CHECK>")},
      {{"mcp", "serve", "extra"}, "error: unexpected argument 'extra' found" + tail("tolvar mcp [TRANSPORT]")},
      {{"skill"},
       "error: the following required arguments were not provided:\n  <ACTION>\n"
       "  [possible values: install, list, remove]" +
           tail("tolvar skill [OPTIONS] <ACTION> [TARGET]")},
      {{"skill", "Install", "x"},
       "error: invalid value 'Install' for '<ACTION>'\n  [possible values: install, list, remove]\n\n"
       "  tip: a similar value exists: 'install'" +
           tail("tolvar skill [OPTIONS] <ACTION> [TARGET]")},
      {{"knowledge-manage", "frob"},
       "error: invalid value 'frob' for '<ACTION>'\n  [possible values: add, list, search, remove]" +
           tail("tolvar knowledge-manage [OPTIONS] <ACTION> [TARGET]")},
      {{"mcp-manage", "lst"},
       "error: invalid value 'lst' for '<ACTION>'\n  [possible values: install, list, remove]\n\n"
       "  tip: a similar value exists: 'list'" +
           tail("tolvar mcp-manage [OPTIONS] <ACTION> [NAME] [COMMAND]...")},
      {{"knowledge-manage", "add", "a", "b"},
       "error: unexpected argument 'b' found" + tail("tolvar knowledge-manage [OPTIONS] <ACTION> [TARGET]")},
      {{"mcp-manage", "install", "x", "-y"},
       "error: unexpected argument '-y' found\n\n  tip: to pass '-y' as a value, use '-- -y'" +
           tail("tolvar mcp-manage [OPTIONS] <ACTION> [NAME] [COMMAND]...")},
      {{"run", "x", "-V"},
       "error: unexpected argument '-V' found\n\n  tip: to pass '-V' as a value, use '-- -V'" +
           tail("tolvar run [OPTIONS] <REQUIREMENT>")},
      {{"help", "frob"}, "error: unrecognized subcommand 'frob'" + tail("tolvar [COMMAND]")},
      {{"Init"},
       "error: unrecognized subcommand 'Init'\n\n  tip: a similar subcommand exists: 'init'" + tail("tolvar [COMMAND]")},
  };
  for (const ErrorCase& c : cases) {
    auto outcome = cli::parse_command_line(cli::root_command(), c.words);
    std::string joined;
    // Joined only to label failures, since many rows share the same first word.
    for (const auto& w : c.words) joined += w + " ";
    // A non-fatal check, so one wrong row does not hide the results of the later ones.
    EXPECT_EQ(outcome.kind, cli::ParseOutcome::Kind::Error) << joined;
    EXPECT_EQ(outcome.text, c.text) << joined;
  }
}

// A mistyped name gets the one it was most likely meant to be; a word close
// to nothing gets no guess.
TEST(CliErrors, MistypedNamesGetASuggestion) {
  const test_support::ScopedLang english(i18n::Lang::En);
  // Starts with its own blank line, like tail(), so the pieces join without extra separators.
  const std::string similar = "\n\n  tip: a similar subcommand exists: ";
  // The near misses include a lost letter ("contnue"), two swapped ones ("contiune") and a very
  // short word ("rn"). "help" is itself a candidate, and a name given after it is treated like one
  // given directly. For "--forse" the similar option replaces the "-- " tip that "run" would
  // otherwise show.
  const std::vector<ErrorCase> cases = {
      {{"contnue"}, "error: unrecognized subcommand 'contnue'" + similar + "'continue'" + tail("tolvar [COMMAND]")},
      {{"contiune"}, "error: unrecognized subcommand 'contiune'" + similar + "'continue'" + tail("tolvar [COMMAND]")},
      {{"rn", "x"}, "error: unrecognized subcommand 'rn'" + similar + "'run'" + tail("tolvar [COMMAND]")},
      {{"verfy"}, "error: unrecognized subcommand 'verfy'" + similar + "'verify'" + tail("tolvar [COMMAND]")},
      {{"halp"}, "error: unrecognized subcommand 'halp'" + similar + "'help'" + tail("tolvar [COMMAND]")},
      {{"help", "contnue"}, "error: unrecognized subcommand 'contnue'" + similar + "'continue'" + tail("tolvar [COMMAND]")},
      {{"deploy-now"}, "error: unrecognized subcommand 'deploy-now'" + tail("tolvar [COMMAND]")},
      {{"xyz"}, "error: unrecognized subcommand 'xyz'" + tail("tolvar [COMMAND]")},
      {{"run", "x", "--forse"},
       "error: unexpected argument '--forse' found\n\n  tip: a similar argument exists: '--force'" +
           tail("tolvar run [OPTIONS] <REQUIREMENT>")},
      {{"continue", "--project-rot", "."},
       "error: unexpected argument '--project-rot' found\n\n  tip: a similar argument exists: '--project-root'" +
           tail("tolvar continue [OPTIONS]")},
  };
  for (const ErrorCase& c : cases) {
    auto outcome = cli::parse_command_line(cli::root_command(), c.words);
    EXPECT_EQ(outcome.kind, cli::ParseOutcome::Kind::Error) << c.words.front();
    EXPECT_EQ(outcome.text, c.text) << c.words.front();
  }
}

TEST(CliErrors, TextThatIsNotUtf8IsAUsageError) {
  const test_support::ScopedLang english(i18n::Lang::En);
  // The message does not repeat the offending bytes, which could not be printed as text.
  const std::string invalid = "error: invalid UTF-8 was detected in one or more arguments";
  // The rows cover a positional, option values in both forms and a trailing command word. "a\xC3"
  // ends in the lead byte of a two-byte sequence whose second byte is absent. For "--backend" the
  // encoding error takes precedence over the list of possible values. When adding rows, mind that
  // a hex escape swallows every hex digit after it, so a following letter such as "a" needs a
  // separate literal.
  const std::vector<ErrorCase> cases = {
      {{"run", "build \xFF it"}, invalid + tail("tolvar run [OPTIONS] <REQUIREMENT>")},
      {{"run", "ok", "--slug", "a\xC3"}, invalid + tail("tolvar run [OPTIONS] <REQUIREMENT>")},
      {{"init", "--slug=\xED\xA0\x80"}, invalid + tail("tolvar init [OPTIONS]")},  // a surrogate
      {{"mcp-manage", "install", "srv", "node", "\xC0\xAF"},  // an overlong '/'
       invalid + tail("tolvar mcp-manage [OPTIONS] <ACTION> [NAME] [COMMAND]...")},
      {{"continue", "--backend", "\xFF"}, invalid + tail("tolvar continue [OPTIONS]")},
      {{"hook", "pre-\xFE"}, invalid + tail("tolvar hook <CHECK>")},
  };
  for (const ErrorCase& c : cases) {
    auto outcome = cli::parse_command_line(cli::root_command(), c.words);
    EXPECT_EQ(outcome.kind, cli::ParseOutcome::Kind::Error) << c.words.back();
    EXPECT_EQ(outcome.text, c.text) << c.words.back();
  }
}

// Under a Chinese interface a usage error reads in that language: the
// message, the labels and the pointer to the help. The words the user typed,
// the option names and the usage line stay as they are.
TEST(CliErrors, MessagesFollowTheInterfaceLanguage) {
  // Holds the complete text for each row, because tail() produces the English labels only.
  struct LangCase {
    i18n::Lang lang;
    std::vector<std::string> words;
    std::string text;
  };
  // Punctuation is part of the translation: the colons, brackets and full stops are full-width,
  // while the list of possible values keeps its ASCII commas. Simplified and traditional Chinese
  // have separate wordings, not just different characters, as the last lines show.
  const std::vector<LangCase> cases = {
      {i18n::Lang::ZhCn, {"frob"},
       "错误：无法识别的子命令 'frob'\n\n用法：tolvar [COMMAND]\n\n更多信息请尝试 '--help'。\n"},
      {i18n::Lang::ZhCn, {"contnue"},
       "错误：无法识别的子命令 'contnue'\n\n  提示：存在相似的子命令：'continue'\n\n用法：tolvar [COMMAND]\n\n"
       "更多信息请尝试 '--help'。\n"},
      {i18n::Lang::ZhCn, {"run"},
       "错误：以下必需的参数没有提供：\n  <REQUIREMENT>\n\n用法：tolvar run [OPTIONS] <REQUIREMENT>\n\n"
       "更多信息请尝试 '--help'。\n"},
      {i18n::Lang::ZhCn, {"skill", "Install", "x"},
       "错误：无效的值 'Install'（用于 '<ACTION>'）\n  [可选值：install, list, remove]\n\n"
       "  提示：存在相似的值：'install'\n\n用法：tolvar skill [OPTIONS] <ACTION> [TARGET]\n\n"
       "更多信息请尝试 '--help'。\n"},
      {i18n::Lang::ZhCn, {"init", "--force=yes"},
       "错误：发现意外的值 'yes'（用于 '--force'）；这里不需要更多的值\n\n用法：tolvar init [OPTIONS]\n\n"
       "更多信息请尝试 '--help'。\n"},
      {i18n::Lang::ZhTw, {"run", "-x"},
       "錯誤：發現意外的參數 '-x'\n\n  提示：要把 '-x' 作為值傳入，請使用 '-- -x'\n\n"
       "用法：tolvar run [OPTIONS] <REQUIREMENT>\n\n更多資訊請嘗試 '--help'。\n"},
      {i18n::Lang::ZhTw, {"run", "x", "--backend"},
       "錯誤：'--backend <BACKEND>' 需要一個值，但沒有提供\n  [可選值：claude-code, codex, opencode]\n\n"
       "用法：tolvar run [OPTIONS] <REQUIREMENT>\n\n更多資訊請嘗試 '--help'。\n"},
  };
  for (const LangCase& c : cases) {
    // A named object inside the loop, so the language stays set through the parse that composes
    // the text and is released before the next row.
    const test_support::ScopedLang lang(c.lang);
    auto outcome = cli::parse_command_line(cli::root_command(), c.words);
    EXPECT_EQ(outcome.kind, cli::ParseOutcome::Kind::Error) << c.words.front();
    EXPECT_EQ(outcome.text, c.text) << c.words.front();
  }
}

TEST(CliErrors, PathsAreTakenAsTheSystemGivesThem) {
  // A file name on Linux is bytes; a path argument keeps them.
  const std::vector<std::string> words = {"adopt", "legacy-\xFF", "--project-root", "app-\xFE"};
  auto outcome = cli::parse_command_line(cli::root_command(), words);
  // Must stop the test on failure, since the subcommand is dereferenced next.
  ASSERT_EQ(outcome.kind, cli::ParseOutcome::Kind::Parsed) << outcome.text;
  // The subcommand is moved out, so outcome must not be used for it afterwards. std::get throws if
  // the conversion gave another command.
  const auto adopt = std::get<cmd::Adopt>(to_cli_command(std::move(*outcome.subcommand)));
  EXPECT_EQ(adopt.path, std::filesystem::path("legacy-\xFF"));
  EXPECT_EQ(adopt.project_root, std::filesystem::path("app-\xFE"));
}

TEST(CliErrors, LeftmostProblemWinsOverALaterHelpFlag) {
  // Words are handled from left to right: "--nope" is reported before "--help" is reached. A
  // missing positional can only be known once the words have run out, so in the second case "-h"
  // comes first.
  auto outcome = testing::parse_words({"init", "--nope", "--help"});
  EXPECT_EQ(outcome.kind, cli::ParseOutcome::Kind::Error);
  // A help flag before a missing positional still prints help.
  EXPECT_EQ(testing::parse_words({"run", "-h"}).kind, cli::ParseOutcome::Kind::Help);
}

}  // namespace
}  // namespace tolvar::app
