#include <gtest/gtest.h>

#include <string>

#include "agent/state/reversibility.hpp"
#include "agent/state/trust_pause.hpp"
#include "governance/shell_check.hpp"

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
      {"find . -name x.tmp -delete", "", R::Reversible},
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

// A deleting find is judged once: what the governance judge lets through
// in the project's own files is an ordinary clean-up here too, and a find
// that deletes the project, its git store, home or the system is
// destructive and always confirmed.
TEST(Reversibility, AFindThatCleansUpIsOrdinaryAndOneThatDeletesTheProjectOrItsGitIsNot) {
  struct Case {
    const char* command;
    bool ordinary;
  };
  const Case cases[] = {
      {"find . -name '*.pyc' -delete", true},
      {"find . -type d -name __pycache__ -empty -delete", true},
      {"find . -name '*.o' -delete", true},
      {"find . -iname '.DS_Store' -delete", true},
      {"find ./dist -mindepth 1 -delete", true},
      {"find build -type f -delete", true},
      {"find . -path './build/*' -name '*.map' -delete", true},
      {"cd src && find . -name '*.orig' -delete", true},
      // The project, all of it or what a test cannot bound.
      {"find . -delete", false},
      {"find . -type f -delete", false},
      {"find . -name '*' -delete", false},
      {"find . ! -name '*.ts' -delete", false},
      {"find . -regex '.*~' -delete", false},
      // Its git store.
      {"find .git -name '*.lock' -delete", false},
      {"find .git/objects -type f -delete", false},
      {"find . -name '*.pack' -delete", false},
      {"find . -iname head -delete", false},
      {"find . -path './.git/*' -delete", false},
      {"find . -name .git -prune -exec rm -r {} +", false},
      // Its governance files.
      {"find . -name rules.toml -delete", false},
      // Home, the system, a path not known before it runs, outside the project.
      {"find ~ -name '*.pyc' -delete", false},
      {"find $HOME -name '*.log' -delete", false},
      {"find / -name '*.pyc' -delete", false},
      {"cd / && find . -name '*.pyc' -delete", false},
      {"find $X -name '*.pyc' -delete", false},
      {"find .. -name '*.pyc' -delete", false},
      {"find /tmp/cache -name '*.o' -delete", false},
      // Running a program on what it finds: rm is judged as rm is anywhere.
      {"find src -name '*.o' -exec rm {} +", false},
      {"find . -name '*.pyc' -exec sh -c 'rm \"$1\"' _ {} \\;", false},
  };
  const std::filesystem::path root = "/w/project";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const R r = reversibility_class(c.command, "");
    const bool refused = governance::check_destructive_command(c.command).fired;
    const bool pauses = needs_trust_pause(TrustMode::Guarded, "Bash", c.command, root, TrustLedger{});
    if (c.ordinary) {
      EXPECT_EQ(r, R::Reversible);
      EXPECT_FALSE(refused) << "the judge refuses what the classifier calls ordinary";
      EXPECT_FALSE(pauses);
    } else {
      EXPECT_EQ(r, R::Destructive);
      EXPECT_TRUE(pauses);
    }
  }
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
