/*
 * Checks how one line of shell text is turned into a flat list of commands, each with its words,
 * verb, nesting depth, pipe links, redirections and working directory. Most tests feed a line to
 * normalize_shell_line and compare the resulting ShellLine, often through two helpers that keep
 * just the words or the verbs. Substitutions and nested scripts land in the same list as the
 * commands around them, so position and depth together tell where a command came from. Later tests
 * pass a parsed command on to shell_script, interpreter_reads_stdin or find_call, and the
 * malformed and random lines check limits that must hold for any input.
 */
#include "governance/shell_normalize.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "governance/shell_command.hpp"
#include "governance/shell_render.hpp"

namespace tolvar::governance {
namespace {

using ::testing::ElementsAre;
using Words = std::vector<std::string>;

// The words of every command, in running order.
std::vector<Words> commands_of(std::string_view line) {
  std::vector<Words> out;
  for (const ShellCommand& c : normalize_shell_line(line).commands) out.push_back(c.words);
  return out;
}

// An entry is an empty string when a command has no verb, so the result keeps one element per
// command.
std::vector<std::string> verbs_of(std::string_view line) {
  std::vector<std::string> out;
  for (const ShellCommand& c : normalize_shell_line(line).commands) out.push_back(c.verb);
  return out;
}

TEST(ShellNormalize, RemovesQuotingInsideWordsLikeAShell) {
  struct Case {
    std::string line;
    Words words;
  };
  // Inside double quotes a backslash escapes the quote and the dollar sign but stays in front of
  // x. Empty quotes still make a word, a backslash-newline joins the two halves of rm, and $HOME
  // keeps its name in either quoting style.
  const Case cases[] = {
      {"r\"m\" '-r'f \\/", {"rm", "-rf", "/"}},
      {"echo \"a  b\" 'c d'", {"echo", "a  b", "c d"}},
      {"echo '$HOME' \"$HOME\"", {"echo", "$HOME", "$HOME"}},
      {"echo \"a\\\"b\\$c\\x\"", {"echo", "a\"b$c\\x"}},
      {"echo '' \"\"", {"echo", "", ""}},
      {"$'\\x72\\x6d' $'a\\tb' $'\\057'", {"rm", "a\tb", "/"}},
      {"r\\\nm x", {"rm", "x"}},
      {"echo a\\ b", {"echo", "a b"}},
      {"echo 'unterminated", {"echo", "unterminated"}},
  };
  for (const Case& c : cases) EXPECT_THAT(commands_of(c.line), ElementsAre(c.words)) << c.line;
  // A substitution runs first; in the word it stands for the working directory when it only runs pwd.
  const ShellLine substituted = normalize_shell_line("echo \"$(pwd)/x\" `pwd` $(date)");
  // The echo is last because the three substitutions are listed before the command that uses them,
  // hence back().
  EXPECT_EQ(substituted.commands.back().words, (Words{"echo", "$PWD/x", "$PWD", std::string(kSubstituted)}));
  EXPECT_EQ(verbs_of("echo \"$(pwd)/x\" `pwd` $(date)"), (std::vector<std::string>{"pwd", "pwd", "date", "echo"}));
}

TEST(ShellNormalize, IfsAndPlainBraceListsBreakWords) {
  EXPECT_THAT(commands_of("rm${IFS}-rf$IFS/"), ElementsAre(Words{"rm", "-rf", "/"}));
  // Parameter operations on IFS break words too, just as the plain variable does.
  EXPECT_THAT(commands_of("rm${IFS%?}-rf${IFS:0:1}/"), ElementsAre(Words{"rm", "-rf", "/"}));
  // Inside double quotes $IFS is white space a later shell splits at; in single quotes it is text.
  EXPECT_THAT(commands_of("sh -c \"rm$IFS/\" '$IFS'"), ElementsAre(Words{"sh", "-c", "rm /", "$IFS"}, Words{"rm", "/"}));
  EXPECT_THAT(commands_of("{rm,-rf,/}"), ElementsAre(Words{"rm", "-rf", "/"}));
  // Braces without a comma stay literal, and a prefix is repeated for each item: x{a,b} gives xa
  // and xb.
  EXPECT_THAT(commands_of("echo {a} x{a,b} '{a,b}'"), ElementsAre(Words{"echo", "{a}", "xa", "xb", "{a,b}"}));
  // Positional parameters expand to nothing, so the pieces around them join into one word.
  EXPECT_THAT(commands_of("r$1m$@ x"), ElementsAre(Words{"rm", "x"}));
}

TEST(ShellNormalize, SplitsAtOperatorsAndRemembersPipes) {
  // The commands take indexes 0 to 7 for a to h. The pipe between d and e therefore links 3 to 4,
  // and |& links g at 6 to h at 7 like a plain pipe.
  const ShellLine line = normalize_shell_line("a;b&&c||d|e&f\n(g)|&h");
  ASSERT_EQ(line.commands.size(), 8u);
  EXPECT_EQ(verbs_of("a;b&&c||d|e&f\n(g)|&h"), (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h"}));
  EXPECT_FALSE(line.commands[3].piped);
  EXPECT_TRUE(line.commands[4].piped);
  EXPECT_EQ(line.commands[4].pipe_from, 3u);
  EXPECT_EQ(line.commands[3].pipe_to, 4u);
  EXPECT_EQ(line.commands[7].pipe_from, 6u);  // a subshell's last command feeds the next stage
  EXPECT_FALSE(line.commands[5].piped);

  // With no command before the pipe, piped is still true while pipe_from holds kNoCommand, so code
  // must test pipe_from before using it as an index.
  const ShellLine bare = normalize_shell_line("| sh x");
  ASSERT_EQ(bare.commands.size(), 1u);
  EXPECT_TRUE(bare.commands[0].piped);
  EXPECT_EQ(bare.commands[0].pipe_from, kNoCommand);
}

TEST(ShellNormalize, FindsTheVerbPastWrappersAndTheirOptions) {
  struct Case {
    std::string line;
    std::string verb;
  };
  // Option values must be skipped along with their options: in the timeout row, 2 belongs to -k
  // and 5 is the duration, so the search moves on to stdbuf and then rm. A verb loses its
  // directory and its upper case. It is empty where nothing gets run, as with command -v, which
  // only looks a name up.
  const Case cases[] = {
      {"sudo -E -u x nice -n 5 /usr/bin/git push", "git"},
      {"env -i A=b B=c rm x", "rm"},
      {"timeout -k 2 5 stdbuf -o0 rm x", "rm"},
      {"xargs -0 -I {} rm {}", "rm"},
      {"A=1 B=2 doas -u root time -p RM x", "rm"},
      {"if ! command rm x; then :; fi", "rm"},
      {"command -v rm", ""},
      {"exec 3>&1", ""},
      {"nohup", ""},
  };
  for (const Case& c : cases) {
    const ShellLine line = normalize_shell_line(c.line);
    ASSERT_FALSE(line.commands.empty()) << c.line;
    // Only the first command is compared, since the if row also yields the command after then.
    EXPECT_EQ(line.commands.front().verb, c.verb) << c.line;
  }
  // The -- ends sudo's own options, so -l stays with ls.
  EXPECT_EQ(skip_command_wrappers({"sudo", "-u", "me", "--", "ls", "-l"}), (Words{"ls", "-l"}));
}

TEST(ShellNormalize, ReadsNestedScriptsAsCommandsOneLevelDeeper) {
  struct Case {
    std::string line;
    std::string inner_verb;
  };
  // The script may arrive as an argument, a here-string, a here-document, a substitution or text
  // piped from echo or cat. With <<- leading tabs are stripped, which is why the indented E still
  // closes its body.
  const Case cases[] = {
      {"sh -c 'rm x'", "rm"},
      {"/bin/bash -lc \"rm x\"", "rm"},
      {"eval rm x", "rm"},
      {"bash <<< 'rm x'", "rm"},
      {"sh <<EOF\nrm x\nEOF", "rm"},
      {"cat <<-'E' | bash\n\trm x\n\tE", "rm"},
      {"echo $(rm x)", "rm"},
      {"echo `rm x`", "rm"},
      {"cat <(rm x)", "rm"},
      {"xargs sh -c 'rm x'", "rm"},
      {"echo 'rm x' | sh", "rm"},
      {"env -S 'rm x'", "rm"},
      {"find . -exec rm {} \\;", "rm"},
  };
  for (const Case& c : cases) {
    const ShellLine line = normalize_shell_line(c.line);
    bool found = false;
    // The whole list is searched because an inner command can come before or after its outer one.
    // Requiring depth 1 rejects a verb found on the outer level.
    for (const ShellCommand& command : line.commands)
      found = found || (command.verb == c.inner_verb && command.depth == 1);
    EXPECT_TRUE(found) << c.line;
  }
}

// Commands substituted in a here-document body are listed after the command that reads it, so cat
// precedes rm, unlike a substitution inside a word.
TEST(ShellNormalize, DataStaysData) {
  // A here-document fed to cat is its input, and a comment is nothing.
  const ShellLine doc = normalize_shell_line("cat > f <<'EOF'\nrm -rf /\nEOF\nls # rm x");
  EXPECT_EQ(verbs_of("cat > f <<'EOF'\nrm -rf /\nEOF\nls # rm x"), (std::vector<std::string>{"cat", "ls"}));
  EXPECT_EQ(doc.commands[0].input, "rm -rf /\n");
  // An unquoted delimiter lets the body's substitutions run.
  EXPECT_EQ(verbs_of("cat <<EOF\n$(rm x)\nEOF"), (std::vector<std::string>{"cat", "rm"}));
  // Rendering leaves out text that is merely printed or recorded: echo's arguments go, and so does
  // the commit message with its -am option, while -q after it survives.
  EXPECT_EQ(render_shell_line(normalize_shell_line("echo DROP TABLE; git commit -am 'reset --hard' -q")),
            "echo ; git commit -q");
}

TEST(ShellNormalize, ReadsRedirections) {
  // The target decides what >& means: 2>&1 is a Duplicate of 1, whereas >&i is a Write to i. &>d
  // yields a single Write.
  const ShellLine line = normalize_shell_line("echo x >a >>b 2>c &>d 2>&1 <e <<<f >|g <>h >&i");
  ASSERT_EQ(line.commands.size(), 1u);
  std::vector<std::pair<RedirectKind, std::string>> got;
  for (const Redirect& r : line.commands[0].redirects) got.emplace_back(r.kind, r.target);
  using K = RedirectKind;
  EXPECT_THAT(got, ElementsAre(std::pair{K::Write, std::string("a")}, std::pair{K::Append, std::string("b")},
                               std::pair{K::Write, std::string("c")}, std::pair{K::Write, std::string("d")},
                               std::pair{K::Duplicate, std::string("1")}, std::pair{K::Read, std::string("e")},
                               std::pair{K::HereString, std::string("f")}, std::pair{K::Write, std::string("g")},
                               std::pair{K::ReadWrite, std::string("h")}, std::pair{K::Write, std::string("i")}));
  // Neither the targets nor the descriptor digits before an operator may remain among the words.
  EXPECT_EQ(line.commands[0].words, (Words{"echo", "x"}));
}

TEST(ShellNormalize, TracksTheWorkingDirectoryAcrossTheLine) {
  // After /tmp and .. the directory is /, seen by a. The cd inside the parentheses affects b
  // alone, so c is back at /. A bare cd goes to ~ for d, and after cd - the text is just a dot.
  const ShellLine line = normalize_shell_line("cd /tmp && cd .. && a; (cd ~; b); c; cd; d; cd -; e");
  std::vector<std::string> dirs;
  // The one-letter verbs are the probes; this filter drops the cd commands themselves.
  for (const ShellCommand& c : line.commands)
    if (c.verb.size() == 1) dirs.push_back(line.dirs.text(line.dirs.walk(c.cwd, ".")));
  EXPECT_EQ(dirs, (std::vector<std::string>{"/", "~", "/", "~", "."}));
}

TEST(ShellNormalize, BoundsTheNestingAndKeepsTheRestAsText) {
  std::string within = "rm x";
  // Each round adds one level, so two rounds would give echo $(echo $(rm x)) and put rm at depth
  // 2.
  for (std::size_t i = 0; i < kMaxShellDepth; ++i) within = "echo $(" + within + ")";
  const ShellLine ok = normalize_shell_line(within);
  EXPECT_FALSE(ok.too_deep);
  // The innermost substitution runs first, which puts rm at the front.
  EXPECT_EQ(ok.commands.front().verb, "rm");
  EXPECT_EQ(ok.commands.front().depth, kMaxShellDepth);

  const ShellLine deep = normalize_shell_line("echo $(" + within + ")");
  EXPECT_TRUE(deep.too_deep);
  ASSERT_EQ(deep.opaque.size(), 1u);
  // Only the text beyond the limit is kept unread; the echo levels around it are still parsed.
  EXPECT_EQ(deep.opaque[0], "rm x");
  for (const ShellCommand& c : deep.commands) EXPECT_NE(c.verb, "rm");

  // Ten levels of `sh -c '...'`, each quoting the one inside it.
  std::string scripts = "rm x";
  for (int i = 0; i < 10; ++i) {
    std::string quoted = "'";
    // A single quote cannot be escaped within single quotes, so each one closes the string, adds
    // an escaped quote and reopens it.
    for (char c : scripts) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    scripts = "sh -c " + quoted + "'";
  }
  const ShellLine nested = normalize_shell_line(scripts);
  EXPECT_TRUE(nested.too_deep);
  ASSERT_EQ(nested.opaque.size(), 1u);
  // The text at depth d still has 10 - d wrappers. One wrapper left means depth 9 was the first
  // refused, so this expectation depends on a kMaxShellDepth of 8 and must change with it.
  EXPECT_EQ(nested.opaque[0], "sh -c 'rm x'");
}

TEST(ShellNormalize, MalformedInputIsReadWithoutFailing) {
  for (std::string_view line : {"", ";;;", "(((", ")))", "$(", "`", "\"", "<<", "a <<EOF", "${", "$((", "\\",
                                "echo \xff\xfe", "cat <<EOF\nno end", "a | | b", "& & &", "cat <<EOF $(\n) x\nEOF\n",
                                "a <<A $(b <<B\nbody\nB\n) <<C\nA\nC\n"}) {
    const ShellLine normalized = normalize_shell_line(line);
    (void)render_shell_line(normalized);
    // Bounds the output by the input's length; for the empty line this means no commands at all.
    EXPECT_LE(normalized.commands.size(), line.size()) << line;
  }
}

// Lines put together from the shell's own pieces, with a fixed seed: every
// reading keeps its links consistent, whatever the input.
TEST(ShellNormalize, RandomLinesKeepTheInvariants) {
  const std::vector<std::string> pieces = {
      "rm", " ", "-rf", "/", "~", "..", "'", "\"", "\\", "$", "(", ")", "{", "}", ",", "`", "|", "&", ";", "\n",
      "<", ">", "<<", "EOF", "<<<", "$(", "${", "IFS", "$IFS", "sh -c ", "eval ", "cd ", "find ", "-exec ", "\\;",
      "#", "=", "x", "*", ".git", ".tolvar/", "rules.toml", "sudo -u ", "xargs ", "env -S ", "$'\\x41'", "\t"};
  // The standard fixes the sequence of mt19937, and taking remainders avoids library-specific
  // distributions, so a failing line can be reproduced anywhere.
  std::mt19937 random(20240611);
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) line += pieces[random() % pieces.size()];
    const ShellLine normalized = normalize_shell_line(line);
    for (std::size_t i = 0; i < normalized.commands.size(); ++i) {
      const ShellCommand& c = normalized.commands[i];
      // Links point strictly backwards through pipe_from and strictly forwards through pipe_to, so
      // following them in one direction must end.
      EXPECT_TRUE(c.pipe_from == kNoCommand || c.pipe_from < i) << line;
      EXPECT_TRUE(c.pipe_to == kNoCommand || (c.pipe_to > i && c.pipe_to < normalized.commands.size())) << line;
      EXPECT_LE(c.depth, kMaxShellDepth) << line;
      // Equality is allowed for a command without a verb; the next check demands a real word when
      // there is one. The verb can be shorter than that word, as git is for /usr/bin/git.
      EXPECT_LE(c.verb_at, c.words.size()) << line;
      EXPECT_TRUE(c.verb.empty() || (c.verb_at < c.words.size() && c.verb.size() <= c.words[c.verb_at].size()))
          << line;
      EXPECT_FALSE(normalized.dirs.text(normalized.dirs.walk(c.cwd, ".")).empty()) << line;
    }
    (void)render_shell_line(normalized);
  }
}

TEST(ShellNormalize, UnicodeSpaceSeparatesWords) {
  EXPECT_THAT(commands_of("rm\u00a0-rf\u2003/"), ElementsAre(Words{"rm", "-rf", "/"}));
}

TEST(ShellCommandArgs, ShellScriptSources) {
  auto source_of = [](std::string_view line) { return shell_script(normalize_shell_line(line).commands.front()).source; };
  EXPECT_EQ(source_of("bash -c 'x'"), ScriptSource::Argument);
  // The value pipefail belongs to -o and must not be taken for a script file, and c counts even
  // inside the cluster -ec.
  EXPECT_EQ(source_of("bash -o pipefail -ec 'x'"), ScriptSource::Argument);
  EXPECT_EQ(source_of("bash"), ScriptSource::Stdin);
  // With -s the operand a is an argument to the script, not a file to run.
  EXPECT_EQ(source_of("bash -s -- a"), ScriptSource::Stdin);
  EXPECT_EQ(source_of("bash run.sh"), ScriptSource::File);
  EXPECT_EQ(source_of("bashate x"), ScriptSource::NotAShell);
}

TEST(ShellCommandArgs, InterpretersReadingStandardInput) {
  // True requires an interpreter with no program named by a file, a module or an inline option;
  // options such as -w do not count as one.
  auto reads = [](std::string_view line) { return interpreter_reads_stdin(normalize_shell_line(line).commands.front()); };
  EXPECT_TRUE(reads("python3 -"));
  EXPECT_TRUE(reads("python3.12"));
  EXPECT_TRUE(reads("node"));
  EXPECT_TRUE(reads("perl -w"));
  EXPECT_FALSE(reads("python3 -c 'print(1)'"));
  EXPECT_FALSE(reads("python3 -m json.tool"));
  EXPECT_FALSE(reads("node script.js"));
  EXPECT_FALSE(reads("perl -pe 's/a/b/'"));
  EXPECT_FALSE(reads("jq ."));
}

TEST(ShellCommandArgs, FindStartsAndActions) {
  // Start paths begin after -L and end at the first expression, -name. Running rm through -exec is
  // enough to set deletes.
  const ShellLine line = normalize_shell_line("find -L / ~ -name '*.o' -exec rm -f {} + -print");
  const auto find = find_call(line.commands.front());
  ASSERT_TRUE(find.has_value());
  EXPECT_THAT(find->start_paths, ElementsAre("/", "~"));
  EXPECT_TRUE(find->deletes);
  ASSERT_EQ(find->exec_commands.size(), 1u);
  EXPECT_FALSE(find_call(normalize_shell_line("find -exec ls {} ;").commands.front())->deletes);
  // Without a path, find starts in the current directory, reported as a dot.
  EXPECT_THAT(find_call(normalize_shell_line("find -delete").commands.front())->start_paths, ElementsAre("."));
}

}  // namespace
}  // namespace tolvar::governance
