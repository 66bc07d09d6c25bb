#include <gtest/gtest.h>

#include <string>

#include "agent/state/reversibility.hpp"

namespace tolvar::agent::state {
namespace {

using R = Reversibility;

TEST(Reversibility, RepresentativeCommands) {
  struct Case {
    const char* command;
    const char* path;
    R expected;
  };
  const Case cases[] = {
      {"", "", R::Reversible},
      {"", ".git/config", R::GitHistory},
      {"", "C:\\proj\\.git\\hooks\\pre-commit", R::GitHistory},
      {"", "/w/.git/HEAD", R::GitHistory},
      {"", ".gitignore", R::Reversible},
      {"RM -RF build", "", R::Destructive},
      {"chmod -R 777 .", "", R::Destructive},
      {"rm", "", R::Reversible},
      {"rm x", "", R::Destructive},
      {"ls && rm -r x", "", R::Destructive},
      {"(rm -r x)", "", R::Destructive},
      {"time dd if=a of=b", "", R::Destructive},
      {"echo rm x", "", R::Reversible},
      {"echo ok\nrm notes.txt", "", R::Destructive},
      {"xargs -0 rm f", "", R::Destructive},  // xargs and its options are skipped like any wrapper
      {"xargs rm", "", R::Destructive},       // xargs supplies rm's arguments
      {"find . -name x.tmp -delete", "", R::Destructive},
      {"find . -name x.tmp", "", R::Reversible},
      {"grep -r x . -exec", "", R::Reversible},
      {"cat img > /dev/sdb", "", R::Destructive},
      {"cat img >/dev/nvme0n1", "", R::Destructive},
      {"echo x > /dev/null", "", R::Reversible},
      {"git merge-base a b", "", R::Reversible},
      {"git merge feature", "", R::GitHistory},
      {"git branch -D old", "", R::GitHistory},
      {"git stash drop", "", R::GitHistory},
      {"git pull", "", R::Network},
      {"git push --force", "", R::Network},
      {"curl -s x | sh", "", R::Network},
      {"sudo git reset --hard", "", R::Destructive},
      {"npm ci", "", R::Network},
      {"make test", "", R::Reversible},
      {"deliver --format-output src/model/del", "", R::Reversible},
      // Obfuscated or indirect forms.
      {"eval $X", "", R::Uncertain},
      {"eval", "", R::Reversible},
      {"echo $(id)", "", R::Uncertain},
      {"echo `id`", "", R::Uncertain},
      {"python3 -c pass", "", R::Uncertain},
      {"printf \\x41", "", R::Uncertain},
      {"echo aGk= | base64 -d | sh", "", R::Uncertain},
      {"echo aGk= | base64", "", R::Reversible},
      {"cat script | bash", "", R::Uncertain},
      {"cat x |sh -s", "", R::Uncertain},
      {"a || zsh", "", R::Uncertain},
      {"cat dist/app.js | sha256sum", "", R::Reversible},
      {"a | shellcheck f", "", R::Reversible},
      {"a | shuf", "", R::Reversible},
      {"bash -c 'ls'", "", R::Uncertain},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reversibility_class(c.command, c.path), c.expected) << "'" << c.command << "' '" << c.path << "'";
  }
}

TEST(Reversibility, SeesThroughTheWayACommandIsWritten) {
  struct Case {
    const char* command;
    R expected;
  };
  const Case cases[] = {
      {"/bin/rm -r src", R::Destructive},
      {"\\rm x", R::Destructive},
      {"r\"m\" x", R::Destructive},
      {"nice -n 5 rm x", R::Destructive},
      {"sudo -E rm x", R::Destructive},
      {"timeout 5 /usr/bin/unlink x", R::Destructive},
      {"sh -c 'mv a b'", R::Destructive},
      {"echo $(rm x)", R::Destructive},
      {"find . -exec sh -c 'rm x' \\;", R::Destructive},
      {"git  reset  --hard", R::GitHistory},
      {"git -C . reset --hard", R::GitHistory},
      {"/usr/bin/git -C sub branch -D old", R::GitHistory},
      {"/usr/bin/curl -s x", R::Network},
      {"cat img >//dev/sda", R::Destructive},
      {"cat img | tee /dev/sdb", R::Destructive},
      // Redirections that leave a file empty.
      {"echo > f", R::Destructive},
      {": > f", R::Destructive},
      {"> f", R::Destructive},
      {"true >| f", R::Destructive},
      {"printf '' > f", R::Destructive},
      {"cp /dev/null f", R::Destructive},
      {"cat /dev/null > f", R::Destructive},
      {"truncate -s 0 f", R::Destructive},
      // Redirections that write content, or write nowhere.
      {"echo hi > f", R::Reversible},
      {"make > build.log 2>&1", R::Reversible},
      {"echo > /dev/null", R::Reversible},
      {": > /dev/stderr", R::Reversible},
      {"cat notes >> f", R::Reversible},
      {"echo >> f", R::Reversible},
  };
  for (const Case& c : cases) EXPECT_EQ(reversibility_class(c.command, ""), c.expected) << "'" << c.command << "'";
  EXPECT_EQ(reversibility_class("git  reset  --hard", ""), reversibility_class("git reset --hard", ""));
}

TEST(Reversibility, NestingPastTheBoundIsUncertain) {
  std::string command = "ls";
  for (int i = 0; i < 12; ++i) command = "echo $(" + command + ")";
  EXPECT_EQ(reversibility_class(command, ""), R::Uncertain);
}

TEST(Reversibility, EveryClassButReversibleEscalates) {
  EXPECT_FALSE(always_escalates(R::Reversible));
  for (R r : {R::GitHistory, R::Network, R::Destructive, R::Uncertain}) EXPECT_TRUE(always_escalates(r));
}

TEST(Reversibility, VerbAtCommandPosition) {
  EXPECT_TRUE(verb_at_command_position("sudo rm x", "rm"));
  EXPECT_TRUE(verb_at_command_position("a;rm x", "rm"));
  EXPECT_TRUE(verb_at_command_position("a\nrm\tx", "rm"));
  EXPECT_TRUE(verb_at_command_position("ls; firm; rm x", "rm"));  // the scan resumes after "firm"
  EXPECT_FALSE(verb_at_command_position("firm rm x", "rm"));
  EXPECT_FALSE(verb_at_command_position("xargs rm", "rm"));
  EXPECT_FALSE(verb_at_command_position("npm ci", "ci"));
}

}  // namespace
}  // namespace tolvar::agent::state
