/*
 * Drives the checkpoint and rewind commands against a real git repository in a temporary project.
 * A checkpoint reports a short hash, and a rewind takes such an id, archives the present files and
 * then restores the stored ones, so a rewind can itself be undone. Tests compare file contents as
 * well as the reported text, and use the lower-level checkpoint functions to inspect or prepare
 * the repository.
 */
#include "tui/commands/checkpoint_commands.hpp"

#include <gtest/gtest.h>

#include "agent/quality/checkpoints.hpp"
#include "command_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

using test::CommandTest;
using test::en;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// Real git with no configuration of the machine's taking part.
class CheckpointCommands : public CommandTest {
 protected:
  // Git is pointed at an empty global configuration file and told to skip the system one, so a
  // developer's own settings cannot change the results.
  CheckpointCommands()
      : global_("GIT_CONFIG_GLOBAL", (git_home_.path() / "gitconfig").c_str()), nosystem_("GIT_CONFIG_NOSYSTEM", "1") {
    write_file(git_home_.path() / "gitconfig", "");
  }

  // The short hash `/checkpoint` reported.
  std::string checkpoint(std::string_view label) {
    slash_checkpoint(app, label);
    const std::string text = last_text();
    // The hash is the text between the first pair of backticks in the message, so this helper
    // depends on that wording.
    const std::size_t open = text.find('`');
    const std::size_t close = text.find('`', open + 1);
    EXPECT_NE(close, std::string::npos) << text;
    return text.substr(open + 1, close - open - 1);
  }

 private:
  // Must stay declared before global_: members are built in this order, and global_ takes its
  // value from this directory's path.
  TempDir git_home_;
  ScopedEnv global_;
  ScopedEnv nosystem_;
};

TEST_F(CheckpointCommands, RewindRestoresAFileAndTheArchiveRewindsForward) {
  write_file(root() / "app.txt", "first\n");
  const std::string hash = checkpoint("");
  // An empty label is replaced by "manual checkpoint".
  EXPECT_EQ(last_text(), i18n::t_args_in(i18n::Lang::En, "checkpoint.created", {hash, "manual checkpoint", hash}));

  write_file(root() / "app.txt", "edited\n");
  // Four characters of the hash are enough to name a checkpoint, and the reply repeats the id as
  // typed.
  const std::string id = hash.substr(0, 4);
  slash_rewind(app, id);
  EXPECT_EQ(last_text(), i18n::t_args_in(i18n::Lang::En, "rewind.restored", {id}));
  EXPECT_EQ(read_file(root() / "app.txt"), "first\n");

  // The edit was archived under a saved branch, listed and reachable.
  const auto entries = agent::quality::list_checkpoints(root(), 50);
  // The archive made by the rewind is recognised by its "auto: " subject; its short hash also ends
  // the saved branch's name.
  const auto archive = std::ranges::find_if(entries, [](const auto& e) { return e.subject.starts_with("auto: "); });
  ASSERT_NE(archive, entries.end());
  const auto branches = agent::quality::checkpoint_git(root(), {"branch", "--list", "tolvar-saved-*"});
  ASSERT_TRUE(branches);
  EXPECT_NE(branches->out.find("tolvar-saved-" + archive->short_hash), std::string::npos) << branches->out;

  // Without an id the command lists checkpoints instead of rewinding, and the archive must be
  // among them.
  slash_rewind(app, "");
  EXPECT_NE(last_text().find(archive->short_hash), std::string::npos);
  slash_rewind(app, archive->short_hash);
  EXPECT_EQ(read_file(root() / "app.txt"), "edited\n");
}

// Checkpoints made by the older porcelain form, by the current one, and in
// a repository whose objects and refs were packed meanwhile: each is rolled
// back to.
TEST_F(CheckpointCommands, RewindReachesEveryStoredCheckpointForm) {
  namespace quality = agent::quality;
  write_file(root() / "app.txt", "porcelain\n");
  // The repository has to exist before files are staged by hand, since no /checkpoint has run yet
  // to create it.
  ASSERT_TRUE(quality::ensure_checkpoint_repo(root()));
  const auto staged = quality::checkpoint_add_pathspecs(root());
  ASSERT_TRUE(staged && staged->exit_code == 0);
  // The identity is passed on the command line because the empty configuration provides none, and
  // git needs one to commit.
  const auto committed = quality::checkpoint_git(
      root(), {"-c", "user.email=tolvar@localhost", "-c", "user.name=Tolvar", "commit", "-q", "-m", "older form"});
  ASSERT_TRUE(committed && committed->exit_code == 0) << (committed ? committed->err : "");
  const auto older = quality::checkpoint_head_short(root());
  ASSERT_TRUE(older);

  write_file(root() / "app.txt", "plumbing\n");
  const std::string current = checkpoint("current form");
  // Packs the objects and refs of the first two checkpoints, so the third is made on top of a
  // packed repository.
  const auto packed = quality::checkpoint_git(root(), {"gc", "--quiet"});
  ASSERT_TRUE(packed && packed->exit_code == 0);
  write_file(root() / "app.txt", "after packing\n");
  const std::string after_packing = checkpoint("after packing");

  struct Case {
    std::string id;
    const char* content;
  };
  // The oldest checkpoint is visited again at the end to show that the rewinds in between did not
  // put it out of reach.
  for (const Case& c : {Case{*older, "porcelain\n"}, Case{current, "plumbing\n"}, Case{after_packing, "after packing\n"},
                        Case{*older, "porcelain\n"}}) {
    // This content matches no checkpoint, so a rewind that did nothing would fail the content
    // check.
    write_file(root() / "app.txt", "unsaved\n");
    slash_rewind(app, c.id);
    EXPECT_EQ(last_text(), i18n::t_args_in(i18n::Lang::En, "rewind.restored", {c.id}));
    EXPECT_EQ(read_file(root() / "app.txt"), c.content) << c.id;
  }
}

TEST_F(CheckpointCommands, UnknownIdsAndMissingRepositoriesFail) {
  // Before any checkpoint exists, an id gives a failure, while an empty id gives the plain "empty"
  // notice.
  slash_rewind(app, "abcd");
  EXPECT_EQ(last_text(), i18n::t_args_in(i18n::Lang::En, "rewind.failed", {"还没有任何检查点可回滚"}));
  slash_rewind(app, "");
  EXPECT_EQ(last_text(), en("rewind.empty"));

  write_file(root() / "app.txt", "one\n");
  checkpoint("start");
  const std::size_t before = agent::quality::list_checkpoints(root(), 50).size();
  // "zzzz" is not hexadecimal, and "--hard" looks like a git option; both must be reported as
  // unknown ids.
  for (const std::string_view id : {"zzzz", "--hard"}) {
    slash_rewind(app, id);
    EXPECT_TRUE(last_text().starts_with("Rewind failed: 未知的检查点 id「")) << last_text();
  }
  // An equal count shows that the id is rejected before the archive step, so a mistyped id leaves
  // no extra checkpoint.
  EXPECT_EQ(agent::quality::list_checkpoints(root(), 50).size(), before);  // no archive made
  EXPECT_EQ(read_file(root() / "app.txt"), "one\n");
}

}  // namespace
}  // namespace tolvar::tui
