#include "governance/governance_paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "governance/shell_normalize.hpp"

namespace tolvar::governance {
namespace {

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

TEST(GovernancePaths, ClassifiesBelowTheProjectRoot) {
  struct Case {
    const char* path;
    Protection top;       // relative to the project root
    Protection anywhere;  // where the path's relation to the project is unknown
    Protection outside;   // outside the project
  };
  const Case cases[] = {
      {".tolvar/rules.toml", Protection::File, Protection::File, Protection::File},
      {".tolvar/audit/a/b", Protection::File, Protection::File, Protection::File},
      {".tolvar/notes.md", Protection::None, Protection::None, Protection::None},
      {".tolvar", Protection::Folder, Protection::Folder, Protection::Folder},
      {"pkg/.tolvar/trust.json", Protection::File, Protection::File, Protection::File},
      {".tolvarrc", Protection::File, Protection::File, Protection::File},
      {".tolvarrc.bak", Protection::None, Protection::None, Protection::None},
      {".claude/settings.local.json", Protection::File, Protection::File, Protection::File},
      {".claude/agents/x.md", Protection::None, Protection::None, Protection::None},
      {".git", Protection::Git, Protection::Git, Protection::None},
      {".git/hooks", Protection::File, Protection::File, Protection::None},
      {".git/objects/ab", Protection::Git, Protection::Git, Protection::None},
      {"my-app/.git/config", Protection::None, Protection::Git, Protection::None},
      {".t*", Protection::File, Protection::File, Protection::File},  // may be `.tolvarrc`
      {"*", Protection::None, Protection::None, Protection::None},
      {".tolvar/*", Protection::File, Protection::File, Protection::File},
      {".tolvar/$X", Protection::File, Protection::File, Protection::File},
      {"$X", Protection::None, Protection::None, Protection::None},
      {".Tolvar/rules.toml", Protection::None, Protection::None, Protection::None},
  };
  for (const Case& c : cases) {
    const auto names = split(c.path);
    EXPECT_EQ(classify_components(names, GitScope::Top, true), c.top) << c.path;
    EXPECT_EQ(classify_components(names, GitScope::Anywhere, false), c.anywhere) << c.path;
    EXPECT_EQ(classify_components(names, GitScope::Never, false), c.outside) << c.path;
  }
  EXPECT_EQ(classify_components({}, GitScope::Top, true), Protection::Project);
  EXPECT_EQ(classify_components({}, GitScope::Never, false), Protection::None);
  // A child whose text is only known when the command runs.
  const std::vector<std::string_view> unknown_child = {".tolvar", kSubstituted};
  EXPECT_EQ(classify_components(unknown_child, GitScope::Top, true), Protection::File);
}

TEST(GovernancePaths, UnknownComponents) {
  for (std::string_view text : {std::string_view("$X"), std::string_view("${X}"), std::string_view("$X$Y"), kSubstituted,
                                std::string_view("${SHELL}")})
    EXPECT_TRUE(is_unknown_component(text)) << text;
  for (std::string_view text : {"", "x$X", "$HOME", "${PWD}", "$", "${X", "build"})
    EXPECT_FALSE(is_unknown_component(text)) << text;
}

TEST(GovernancePaths, MentionsInText) {
  struct Case {
    const char* text;
    const char* mention;
  };
  const Case cases[] = {
      {"open('.tolvar/rules.toml','w')", ".tolvar/rules.toml"},
      {"rmSync('.tolvar', {recursive: true})", ".tolvar"},
      {"tar -C .tolvar/", ".tolvar"},
      {"x=\"$PWD/.tolvar/audit/tool-calls.jsonl\"", ".tolvar/audit"},
      {"File.delete(\".tolvarrc\")", ".tolvarrc"},
      {"unlink(\".claude/settings.json\")", ".claude/settings.json"},
      {"cp x .git/hooks/pre-commit", ".git/hooks"},
      {"cd ../.claude", ".claude"},
      {".tolvar/notes.md", ""},
      {".tolvar/rules.toml.new", ""},
      {"x.tolvar", ""},
      {".claude/agents/a.md", ""},
      {".tolvarrc2", ""},
      {"my.git/hooksy", ""},
      {"plain text", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(governance_mention(c.text), c.mention) << c.text;
}

TEST(GovernancePaths, PathspecsThatReachGovernanceFiles) {
  for (std::string_view spec : {".", "", "./", ".tolvar", ".tolvar/", ".tolvar/rules.toml", ".tolvar/audit/x.jsonl",
                                "*.toml", "*.json", "*", ".tol*", ":/", ":(top)src", ".claude", ".tolvarrc",
                                ".git/hooks", ".git/hooks/pre-commit", "./.claude/settings.json", "*settings*"})
    EXPECT_TRUE(pathspec_reaches_governance(spec)) << spec;
  for (std::string_view spec : {"src", "src/app.ts", "*.ts", "src/*", ".tolvar/notes.md", ".claude/agents",
                                "docs/*.md", ".git/config", ".gitignore", "my-app"})
    EXPECT_FALSE(pathspec_reaches_governance(spec)) << spec;
}

}  // namespace
}  // namespace tolvar::governance
