// Each subcommand parses its own arguments into the typed command.

#include <gtest/gtest.h>

#include <set>

#include "cli_test_support.hpp"

namespace tolvar::app {
namespace {

using testing::command_of;

// Takes the expected command struct out of the variant that `command_of` yields. It returns a copy
// by value because the tests pass a temporary, which is gone at the end of the statement that
// calls this.
template <typename T>
T as(const CliCommand& c) {
  // This check doesn't stop the test; it adds the index of the alternative actually held to the
  // output. On a mismatch the `std::get` below then throws `std::bad_variant_access`, which ends
  // the test.
  EXPECT_TRUE(std::holds_alternative<T>(c)) << "variant " << c.index();
  return std::get<T>(c);
}

// The definitions come in the root help's order; each word still selects
// its own variant, and every variant is reached by exactly one word.
TEST(CliParse, EverySubcommandWordSelectsItsVariant) {
  const auto& subs = cli::root_command().subcommands;
  // Fatal on purpose: the loop indexes `expected` by position in `subs`, so a longer definition
  // list would read past its end. A new subcommand needs this count and its place in the list
  // below updated together.
  ASSERT_EQ(subs.size(), 28u);
  const std::vector<std::string> expected = {
      "run",     "continue", "revise",   "quick",     "redo",    "history", "rollback",  "init",
      "adopt",   "verify",   "report",   "deploy",    "pr",      "ci",      "guide",     "examples",
      "doctor",  "usage",    "lessons",  "spec",      "install", "uninstall", "update",  "skill",
      "knowledge-manage", "mcp-manage", "hook", "mcp"};
  // Holds the variant indexes reached so far. The order of the alternatives in `CliCommand`
  // doesn't matter here, just that no two words share one.
  std::set<std::size_t> variants;
  for (std::size_t i = 0; i < subs.size(); ++i) {
    EXPECT_EQ(subs[i].name, expected[i]);
    std::vector<std::string> words = {std::string(subs[i].name)};
    // Give the required positionals a value so that the bare command parses.
    for (const auto& a : subs[i].args) {
      // An argument with fixed choices gets the first of them, since "x" would not be among them;
      // free text gets "x". The value is added without an option name, so this works as long as
      // required arguments are positional.
      if (a.required) words.push_back(a.choices.empty() ? "x" : std::string(a.choices.front()));
    }
    auto outcome = cli::parse_command_line(cli::root_command(), words);
    // Must stop here on failure, because the next line dereferences `outcome.subcommand`.
    ASSERT_EQ(outcome.kind, cli::ParseOutcome::Kind::Parsed) << outcome.text;
    const CliCommand c = to_cli_command(std::move(*outcome.subcommand));
    // `second` is false when an earlier word already produced this alternative, so two words
    // converting to the same struct fail at the later one.
    EXPECT_TRUE(variants.insert(c.index()).second) << expected[i];
    EXPECT_EQ(subcommand_word(c), expected[i]);
  }
  // Together with the uniqueness check this proves full coverage: 28 distinct indexes out of 28
  // alternatives leave none without a word.
  EXPECT_EQ(variants.size(), std::variant_size_v<CliCommand>);
}

TEST(CliParse, NoWordsMeansNoSubcommand) {
  auto outcome = testing::parse_words({});
  EXPECT_EQ(outcome.kind, cli::ParseOutcome::Kind::Parsed);
  // `Parsed` alone doesn't promise a subcommand: an empty command line is a success with an empty
  // optional, so callers have to test it before dereferencing.
  EXPECT_FALSE(outcome.subcommand.has_value());
}

TEST(CliParse, InitDefaultsAndValues) {
  auto bare = as<cmd::Init>(command_of({"init"}));
  EXPECT_FALSE(bare.slug);
  EXPECT_FALSE(bare.project_root);
  EXPECT_FALSE(bare.force);
  // Covers both spellings of an option value: a separate word for `--slug`, and `=` for
  // `--project-root`.
  auto full = as<cmd::Init>(command_of({"init", "--slug", "my-app", "--project-root=./app", "--force"}));
  EXPECT_EQ(full.slug, "my-app");
  EXPECT_EQ(full.project_root, std::filesystem::path("./app"));
  EXPECT_TRUE(full.force);
}

TEST(CliParse, AdoptTakesPathAndProjectRoot) {
  auto c = as<cmd::Adopt>(command_of({"adopt", "./legacy", "--project-root", "./app"}));
  EXPECT_EQ(c.path, std::filesystem::path("./legacy"));
  EXPECT_EQ(c.project_root, std::filesystem::path("./app"));
}

TEST(CliParse, RunDefaultsAndEveryOption) {
  auto bare = as<cmd::Run>(command_of({"run", "做一个登录页"}));
  EXPECT_EQ(bare.requirement, "做一个登录页");
  EXPECT_FALSE(bare.backend);
  EXPECT_FALSE(bare.project_root);
  // Unlike `Init`, where an omitted slug is an empty optional, `Run` holds an empty string.
  // Leaving out `--slug` and passing `--slug ""`, as below, therefore give the same value.
  EXPECT_EQ(bare.slug, "");
  EXPECT_EQ(bare.mode, "guarded");
  EXPECT_FALSE(bare.continuous);
  EXPECT_FALSE(bare.force);

  // The positional sits between options, so `--backend` must take exactly one word for "build it"
  // to land in `requirement`. The empty word after `--slug` has to count as its value, not as a
  // missing one.
  auto full = as<cmd::Run>(command_of({"run", "--backend", "codex", "build it", "--slug", "", "--mode", "yolo",
                                       "--continuous", "--project-root", "p", "--force"}));
  EXPECT_TRUE(full.force);
  EXPECT_EQ(full.requirement, "build it");
  EXPECT_EQ(full.backend, BackendArg::Codex);
  EXPECT_EQ(full.slug, "");
  EXPECT_EQ(full.mode, "yolo");
  EXPECT_TRUE(full.continuous);
  EXPECT_EQ(full.project_root, std::filesystem::path("p"));
}

TEST(CliParse, QuickRedoContinueReviseRollbackHistory) {
  auto q = as<cmd::Quick>(command_of({"quick", "tweak", "--backend", "opencode"}));
  EXPECT_EQ(q.task, "tweak");
  EXPECT_EQ(q.backend, BackendArg::OpenCode);
  EXPECT_EQ(q.mode, "guarded");
  EXPECT_FALSE(q.force);
  EXPECT_TRUE(as<cmd::Quick>(command_of({"quick", "tweak", "--force"})).force);

  auto r = as<cmd::Redo>(command_of({"redo", "qa", "--backend", "claude-code"}));
  // The phase is kept as typed; parsing doesn't turn the alias `qa` into `quality`.
  EXPECT_EQ(r.phase, "qa");
  EXPECT_EQ(r.backend, BackendArg::ClaudeCode);

  auto c = as<cmd::Continue>(command_of({"continue"}));
  EXPECT_FALSE(c.project_root);
  EXPECT_FALSE(c.backend);

  EXPECT_EQ(as<cmd::Revise>(command_of({"revise", "drop OAuth for now"})).text, "drop OAuth for now");
  EXPECT_EQ(as<cmd::Rollback>(command_of({"rollback", "latest"})).timestamp, "latest");
  EXPECT_EQ(as<cmd::History>(command_of({"history", "--project-root", "w"})).project_root, std::filesystem::path("w"));
}

TEST(CliParse, InspectionAndDeliveryCommands) {
  EXPECT_TRUE(as<cmd::Spec>(command_of({"spec", "--clauses"})).clauses);
  auto v = as<cmd::Verify>(command_of({"verify"}));
  EXPECT_FALSE(v.project_root);
  EXPECT_FALSE(v.runtime);
  EXPECT_TRUE(as<cmd::Verify>(command_of({"verify", "--runtime"})).runtime);

  // The command is a single word containing spaces, so the `--prod` inside it is not read as an
  // option. Giving a command doesn't switch on `run`.
  auto d = as<cmd::Deploy>(command_of({"deploy", "--command", "npx vercel --prod"}));
  EXPECT_FALSE(d.run);
  EXPECT_FALSE(d.yes);
  EXPECT_EQ(d.command, "npx vercel --prod");

  auto rep = as<cmd::Report>(command_of({"report", "--slug", "my-app", "--review"}));
  EXPECT_EQ(rep.slug, "my-app");
  EXPECT_TRUE(rep.review);

  auto pr = as<cmd::Pr>(command_of({"pr", "--yes"}));
  EXPECT_TRUE(pr.yes);
  EXPECT_FALSE(pr.create);
}

TEST(CliParse, MaintenanceAndGovernanceCommands) {
  EXPECT_EQ(as<cmd::Doctor>(command_of({"doctor", "--project-root", "x"})).project_root, std::filesystem::path("x"));
  EXPECT_TRUE(as<cmd::Update>(command_of({"update", "--yes"})).yes);
  EXPECT_EQ(as<cmd::Hook>(command_of({"hook", "pre-bash"})).check, "pre-bash");
  EXPECT_EQ(as<cmd::Mcp>(command_of({"mcp"})).transport, "serve");
  EXPECT_EQ(as<cmd::Mcp>(command_of({"mcp", "serve"})).transport, "serve");

  EXPECT_EQ(as<cmd::Install>(command_of({"install"})).host, "claude-code");
  EXPECT_EQ(as<cmd::Install>(command_of({"install", "--host", "pre-commit"})).host, "pre-commit");
  // `--base` and `--host` both fill the field `host`.
  EXPECT_EQ(as<cmd::Install>(command_of({"install", "--base", "pre-commit"})).host, "pre-commit");

  auto u = as<cmd::Uninstall>(command_of({"uninstall"}));
  // Without an option the base stays empty here, whereas `install` falls back to `claude-code`.
  EXPECT_FALSE(u.base);
  EXPECT_FALSE(u.yes);
  EXPECT_EQ(as<cmd::Uninstall>(command_of({"uninstall", "--host", "claude-code"})).base, "claude-code");

  auto ci = as<cmd::Ci>(command_of({"ci", "--report-only", "--changed-only"}));
  EXPECT_TRUE(ci.report_only);
  EXPECT_TRUE(ci.changed_only);
}

TEST(CliParse, ManagerCommands) {
  auto list = as<cmd::McpManage>(command_of({"mcp-manage", "list"}));
  EXPECT_EQ(list.action, "list");
  EXPECT_FALSE(list.name);
  EXPECT_TRUE(list.command.empty());
  EXPECT_EQ(list.backend, "claude-code");

  EXPECT_EQ(as<cmd::McpManage>(command_of({"mcp-manage", "list", "--backend", "all"})).backend, "all");

  // The first word after the action becomes the name and the remaining ones collect in `command`;
  // plain words need no `--` for that.
  auto plain = as<cmd::McpManage>(command_of({"mcp-manage", "install", "github", "npx", "server"}));
  EXPECT_EQ(plain.command, (std::vector<std::string>{"npx", "server"}));

  auto k = as<cmd::KnowledgeManage>(command_of({"knowledge-manage", "add", "./docs", "--name", "house-style"}));
  EXPECT_EQ(k.target, "./docs");
  EXPECT_EQ(k.name, "house-style");
  EXPECT_EQ(as<cmd::KnowledgeManage>(command_of({"knowledge-manage", "search", "retry policy"})).target,
            "retry policy");

  auto s = as<cmd::Skill>(command_of({"skill", "remove", "tidy"}));
  EXPECT_EQ(s.action, "remove");
  EXPECT_EQ(s.target, "tidy");
}

TEST(CliParse, WordsAfterSeparatorArePositional) {
  auto mm = as<cmd::McpManage>(
      command_of({"mcp-manage", "install", "github", "--", "npx", "-y", "@mcp/server-github", "--backend", "codex"}));
  EXPECT_EQ(mm.name, "github");
  EXPECT_EQ(mm.command, (std::vector<std::string>{"npx", "-y", "@mcp/server-github", "--backend", "codex"}));
  // The `--backend codex` after the separator went into `command`, so the manager's own backend
  // keeps its default.
  EXPECT_EQ(mm.backend, "claude-code");

  EXPECT_EQ(as<cmd::Run>(command_of({"run", "--", "-starts-with-dash"})).requirement, "-starts-with-dash");
  // After `--` even `--help` is plain text and doesn't produce the help outcome.
  EXPECT_EQ(as<cmd::Run>(command_of({"run", "--", "--help"})).requirement, "--help");
}

TEST(CliParse, MissingRequiredFieldIsAConversionError) {
  // Built by hand to skip the parser, which would reject the missing word itself; this way the
  // conversion's own check is what gets tested.
  cli::ParsedSubcommand parsed{.name = "run", .args = {}};
  try {
    (void)to_cli_command(parsed);
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "the following required argument was not provided: requirement");
  }
  // A flag missing from the parsed arguments is an error too, not false. Since a bare `ci`
  // converts without error in the test of all subcommands, the parser must supply a value for
  // flags that were not typed. The message names the field, `report_only`, not the option.
  cli::ParsedSubcommand ci{.name = "ci", .args = {}};
  try {
    (void)to_cli_command(ci);
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "the following required argument was not provided: report_only");
  }
}

}  // namespace
}  // namespace tolvar::app
