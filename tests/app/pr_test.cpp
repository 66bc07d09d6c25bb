/*
 * Exercises the `pr` command against real git repositories in a temporary directory, with a shell
 * script in place of the GitHub CLI. The fixture isolates git from the machine's own
 * configuration, and `make_repository` adds a baseline commit and an on-disk remote that passes
 * for GitHub. Tests then drive either the single steps or, through `run`, the whole command, and
 * judge the result by printed text, the audit log, the script's log and the refs git reports.
 * `make_repository` has to come before any test step that expects a branch, a commit or a push.
 */
#include <gtest/gtest.h>

#include "agent/verify/review_report.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "agent/state/workflow_state.hpp"
#include "app/commands/pr.hpp"
#include "core/error.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::app::commands {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::ScopedLang;
using test_support::TempDir;
using test_support::write_file;

// Runs git with argv in `dir`, output discarded; true on exit status 0.
bool pr_git(const fs::path& dir, std::vector<std::string> args) {
  // With `-C` git works in `dir` without changing the directory of the test process, which the
  // other tests share.
  args.insert(args.begin(), {"git", "-C", dir.string()});
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The pointers lead into the strings of `args`, which must not change after this loop. The
    // array has to end with a null pointer, because `execvp` finds its end that way.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Both output streams go to /dev/null so that git's messages, including those from commands
    // that are expected to fail, do not clutter the test output.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvp("git", argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // False also covers a git that was killed by a signal and one that could not be started, since
  // the child then leaves with 127. `_exit` is used there so that the child does not run the exit
  // handlers it inherited from the test process.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A stand-in GitHub CLI: appends its arguments to `log`, answers --version
// and `auth status` with the given statuses and `pr create` with an address
// (status 0) or a message on standard error.
fs::path write_fake_gh(const fs::path& dir, const fs::path& log, int auth_status, int create_status) {
  const fs::path gh = dir / "gh";
  // Each call adds one line with its arguments joined by spaces, so tests can search the log for a
  // whole command. The address is printed with blanks on both sides, which lets a test see that
  // the command trims it. Arguments outside the three cases reach the final `exit 1`.
  write_file(gh, "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + log.string() +
                     "'\n"
                     "case \"$1\" in\n"
                     "  --version) exit 0 ;;\n"
                     "  auth) exit " +
                     std::to_string(auth_status) +
                     " ;;\n"
                     "  pr) if [ " +
                     std::to_string(create_status) +
                     " -eq 0 ]; then echo '  https://github.com/acme/app/pull/3  '; exit 0; fi\n"
                     "      echo 'HTTP 422: a pull request already exists' >&2; exit " +
                     std::to_string(create_status) +
                     " ;;\n"
                     "esac\nexit 1\n");
  // A freshly written file has no execute permission, and without it the script could not be
  // started as a program.
  fs::permissions(gh, fs::perms::owner_all);
  return gh;
}

// `base_` must stay the first member, because the other paths are built from it. HOME, the
// system-config switch and the ceiling directory cut git off from the machine's settings and from
// any repository above the temporary directory; without the ceiling, `root_` might be taken for
// part of an enclosing repository.
class Pr : public ::testing::Test {
 protected:
  Pr()
      : root_(base_.path() / "app"),
        home_("HOME", (base_.path() / "home").c_str()),
        no_system_config_("GIT_CONFIG_NOSYSTEM", "1"),
        ceiling_("GIT_CEILING_DIRECTORIES", base_.path().c_str()),
        lang_(i18n::Lang::En) {
    fs::create_directories(root_);
    fs::create_directories(base_.path() / "home");
    // Commits need a name and an address, and with HOME redirected git finds them only here.
    // Signing is turned off so that no key is needed.
    write_file(base_.path() / "home" / ".gitconfig",
               "[user]\n\tname = Tolvar Test\n\temail = test@example.invalid\n[commit]\n\tgpgsign = false\n");
  }

  // A repository on main with a baseline commit, an on-disk remote whose
  // path carries GitHub's host name, and one change of the user's.
  void make_repository() {
    // The directory name `github.com` satisfies the remote check, while pushes go to a bare
    // repository on disk and need no network.
    const fs::path remote = base_.path() / "github.com" / "acme" / "app.git";
    fs::create_directories(remote);
    ASSERT_TRUE(pr_git(remote, {"init", "-q", "--bare"}));
    ASSERT_TRUE(pr_git(root_, {"init", "-q", "-b", "main"}));
    write_file(root_ / "README.md", "baseline\n");
    ASSERT_TRUE(pr_git(root_, {"add", "README.md"}));
    ASSERT_TRUE(pr_git(root_, {"commit", "-q", "-m", "baseline"}));
    ASSERT_TRUE(pr_git(root_, {"remote", "add", "origin", remote.string()}));
    // Written after the commit and never added, so it is the untracked change that makes the
    // repository count as having something to propose.
    write_file(root_ / "src" / "main.c", "int main(void) { return 0; }\n");
  }

  // The defaults describe a working, logged-in CLI. Each call rewrites the same script path, so
  // the statuses given last apply.
  fs::path gh(int auth_status = 0, int create_status = 0) {
    return write_fake_gh(base_.path(), gh_log(), auth_status, create_status);
  }
  fs::path gh_log() const { return base_.path() / "gh.log"; }

  static PrOptions options(bool create, bool yes, std::optional<std::string> slug = std::nullopt) {
    PrOptions options;
    options.slug = std::move(slug);
    options.create = create;
    options.yes = yes;
    return options;
  }

  // The state file a run leaves behind; `pr` works only over a recorded run.
  void record_run() const {
    // Only the fields needed for a readable state are set. The slug `app` is what the command
    // falls back to when the options name none.
    agent::state::WorkflowState state;
    state.phase = "delivery";
    state.slug = "app";
    state.last_transition_at = "2026-01-01T00:00:00Z";
    state.spec_version = std::string(agent::state::kSpecVersion);
    agent::state::save_workflow_state(root_, state);
  }

  std::string run(PrOptions options, const PrServices& services) {
    // A state that already exists is kept, so a second call in one test works over the same
    // recorded run. Tests about a folder without a run must call `run_pr` directly instead.
    if (!fs::exists(agent::state::workflow_state_path(root_))) record_run();
    options.project_root = root_;
    std::ostringstream out;
    run_pr(options, out, services);
    return out.str();
  }

  TempDir base_;
  fs::path root_;
  ScopedEnv home_;
  ScopedEnv no_system_config_;
  ScopedEnv ceiling_;
  ScopedLang lang_;
};

TEST_F(Pr, ArtifactPathsTakeOnlyTheRunsOwnEntriesInByteOrder) {
  write_file(root_ / "output" / "app-pr-body.md", "body");
  write_file(root_ / "output" / "app-review-report.md", "report");
  write_file(root_ / "output" / "app-docs" / "prd.md", "a directory counts as one entry");
  // `apple` begins with the same three letters as `app`, so this entry would be picked up if the
  // dash were not part of the prefix.
  write_file(root_ / "output" / "apple-notes.md", "another slug's file");
  write_file(root_ / "output" / "other-pr-body.md", "another run");
  write_file(root_ / "output" / "Z-first.md", "no prefix");
  write_file(root_ / "release" / "proof-pack-app-20260102.zip", "pk");
  write_file(root_ / "release" / "proof-pack-apple-20260102.zip", "pk");
  write_file(root_ / "release" / "app-release-notes.md", "notes");
  // The byte 0xff cannot occur in UTF-8. Such a name must be left out although its prefix matches.
  write_file(root_ / "output" / std::string("app-\xff.md"), "name is not UTF-8");

  // The second argument supplies the slug: `output/app-pr-body.md` without its `-pr-body.md`
  // ending gives `app`, and so the prefix `app-`. In the result `output` sorts before `release`,
  // and `app-docs` before `app-pr-body.md`.
  EXPECT_EQ(pr_artifact_paths(root_, "output/app-pr-body.md"),
            (std::vector<std::string>{"output/app-docs", "output/app-pr-body.md", "output/app-review-report.md",
                                      "release/app-release-notes.md", "release/proof-pack-app-20260102.zip"}));
  // A body name without the suffix gives no prefix, so nothing is staged.
  EXPECT_TRUE(pr_artifact_paths(root_, "output/app.md").empty());
  // Missing directories contribute nothing.
  fs::remove_all(root_ / "release");
  fs::remove_all(root_ / "output");
  EXPECT_TRUE(pr_artifact_paths(root_, "output/app-pr-body.md").empty());
}

TEST_F(Pr, BodySummarisesTheNewestProofPackWithItsSizeInWholeKib) {
  // Larger but older than the next pack, so choosing by size would give the wrong file.
  write_file(root_ / "release" / "proof-pack-app-20260101T000000.zip", std::string(99999, 'x'));
  // 3071 bytes are one short of 3 KiB, so whole KiB are 3071 / 1024 = 2, while rounding to the
  // nearest would print 3. The upper-case ending shows that the extension is matched without
  // regard to case.
  write_file(root_ / "release" / "proof-pack-app-20260301T000000.ZIP", std::string(3071, 'x'));
  // This and the next file carry later stamps than the winner. Each misses one condition, the
  // ending or the name prefix, and must not be chosen for its date alone.
  write_file(root_ / "release" / "proof-pack-app-20260401T000000.tar", "not a zip");
  write_file(root_ / "release" / "notes-20261231.zip", "not a proof pack");

  const std::string body = build_pr_body(root_, "app");
  EXPECT_TRUE(body.starts_with("# Review report — app\n")) << body;
  EXPECT_NE(body.find("## Reviewer checklist"), std::string::npos);
  EXPECT_NE(body.find("\n---\n\n## Proof pack\n\nFull evidence bundle: `release/proof-pack-app-20260301T000000.ZIP` "
                      "(2 KiB) — docs + quality gate"),
            std::string::npos)
      << body;
  EXPECT_TRUE(body.ends_with("\n_This PR body was generated by Tolvar from the run's own evidence. Every claim "
                             "above cites the file or number it derives from._\n"));
}

TEST_F(Pr, BodyWithoutProofPackSaysSo) {
  // The first round has no `release` directory and the second an empty one; both must give the
  // same sentence.
  for (const bool with_empty_release : {false, true}) {
    if (with_empty_release) fs::create_directories(root_ / "release");
    const std::string body = build_pr_body(root_, "app");
    EXPECT_NE(body.find("## Proof pack\n\nNo proof-pack zip yet (it is produced at the `delivery` phase)."),
              std::string::npos)
        << body;
  }
}

TEST_F(Pr, ReadinessOutsideRepositoryJudgesEachRowOnItsOwn) {
  // `make_repository` is deliberately not called, so the three git rows have to fail while the
  // fake CLI lets the last two pass.
  const PrServices services{.confirm = {}, .gh_program = gh().string()};
  const auto readiness = check_pr_readiness(root_, services.gh_program);
  std::vector<std::string> ids;
  std::vector<bool> passed;
  for (const auto& check : readiness.checks) {
    ids.push_back(check.id);
    passed.push_back(check.passed);
    // A hint is present exactly when the check failed, so a passing row gives no needless advice.
    EXPECT_EQ(check.hint.empty(), check.passed) << check.id;
  }
  // The order is part of the contract: other tests here reach the rows by position, for example
  // index 3 for the CLI and 4 for its login.
  EXPECT_EQ(ids, (std::vector<std::string>{"git-repo", "has-changes", "github-remote", "gh-cli", "gh-auth"}));
  EXPECT_EQ(passed, (std::vector<bool>{false, false, false, true, true}));
  EXPECT_EQ(readiness.default_branch, "");
  EXPECT_EQ(readiness.current_branch, "");
  EXPECT_FALSE(readiness.has_changes);
}

TEST_F(Pr, ReadinessOfTheGithubCli) {
  struct Case {
    std::string name;
    bool installed;
    int auth_status;
    bool cli_ok;
    bool auth_ok;
  };
  // Without an installed CLI the login row must fail too, since there is nothing to ask. The
  // middle case separates the two rows: the program answers `--version` but `auth` exits with 1.
  for (const Case& c : {Case{"missing", false, 0, false, false}, Case{"logged out", true, 1, true, false},
                        Case{"logged in", true, 0, true, true}}) {
    const std::string program = c.installed ? gh(c.auth_status).string() : (base_.path() / "no-gh").string();
    const auto readiness = check_pr_readiness(root_, program);
    // Fatal because the checks below index up to position 4.
    ASSERT_EQ(readiness.checks.size(), 5u);
    EXPECT_EQ(readiness.checks[3].passed, c.cli_ok) << c.name;
    EXPECT_EQ(readiness.checks[4].passed, c.auth_ok) << c.name;
    if (!c.cli_ok) {
      EXPECT_NE(readiness.checks[3].hint.find("https://cli.github.com/"), std::string::npos);
    }
    if (!c.auth_ok) {
      EXPECT_NE(readiness.checks[4].hint.find("`gh auth login`"), std::string::npos);
    }
  }
}

TEST_F(Pr, ReadinessReadsBaseBranchRemoteAndChanges) {
  make_repository();
  // The remote's name is matched without regard to case.
  ASSERT_TRUE(pr_git(root_, {"remote", "set-url", "origin", (base_.path() / "GitHub.COM" / "acme").string()}));
  // With neither origin/HEAD nor a configured default, the base branch falls back to `main`.
  auto readiness = check_pr_readiness(root_, gh().string());
  EXPECT_EQ(readiness.default_branch, "main");  // nothing configured: the fallback
  EXPECT_EQ(readiness.current_branch, "main");
  EXPECT_TRUE(readiness.has_changes);
  for (const auto& check : readiness.checks) EXPECT_TRUE(check.passed) << check.id;

  // The setting is written to the repository's own configuration, so it lasts for the rest of this
  // test and is still present when origin/HEAD overrides it below.
  ASSERT_TRUE(pr_git(root_, {"config", "init.defaultBranch", "develop"}));
  EXPECT_EQ(check_pr_readiness(root_, gh().string()).default_branch, "develop");

  // origin/HEAD wins over the configuration; only its last component counts.
  ASSERT_TRUE(pr_git(root_, {"update-ref", "refs/remotes/origin/release/v2", "HEAD"}));
  // The tracking branch and origin/HEAD are made by hand, without a fetch.
  // `refs/remotes/origin/release/v2` gives `v2`, not `release/v2`.
  ASSERT_TRUE(pr_git(root_, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/release/v2"}));
  EXPECT_EQ(check_pr_readiness(root_, gh().string()).default_branch, "v2");

  // Only the run's own directories changed: nothing to put in a PR.
  fs::remove_all(root_ / "src");
  write_file(root_ / "output" / "app-pr-body.md", "body");
  // git still sees the untracked body file, but `output` belongs to the run, so it must not count
  // as a change worth a PR.
  readiness = check_pr_readiness(root_, gh().string());
  EXPECT_FALSE(readiness.has_changes);
  EXPECT_FALSE(readiness.checks[1].passed);

  ASSERT_TRUE(pr_git(root_, {"remote", "set-url", "origin", (base_.path() / "gitlab.example" / "acme").string()}));
  EXPECT_FALSE(check_pr_readiness(root_, gh().string()).checks[2].passed);
}

TEST_F(Pr, DryRunWritesTheBodyAndPrintsThePlanInTheUiLanguage) {
  make_repository();
  // A dry run has nothing to confirm. Throwing from the callback makes an unwanted question fail
  // the test immediately.
  const PrServices services{.confirm = [](std::string_view) -> bool { throw std::logic_error("asked"); },
                            .gh_program = gh().string()};
  const std::string out = run(options(false, false, "My App!"), services);
  // One slug is cleaned in two ways. In file names the blank and the exclamation mark each become
  // an underscore, giving `My_App_`; the branch name is in lower case with dashes and no trailing
  // one, giving `my-app`.
  const fs::path body = root_ / "output" / "My_App_-pr-body.md";
  EXPECT_NE(out.find("Wrote PR body: " + body.string() + "\n"), std::string::npos) << out;
  EXPECT_TRUE(read_file(body).starts_with("# Review report — My_App_"));
  EXPECT_NE(out.find("\nReadiness checks:\n  [x] Inside a git repository\n  [x] There are changes to put in the PR\n"
                     "  [x] A GitHub remote is configured\n  [x] GitHub CLI (`gh`) is installed\n"
                     "  [x] GitHub CLI is logged in\nPlan: commit on `tolvar/my-app` → PR into `main` (creating a new "
                     "feature branch — never committing on the default branch).\n\nDry run — "),
            std::string::npos)
      << out;
  // Building the review leaves a scan report even in a dry run. The tool-call log must not appear,
  // because it records decisions about pushing and creating, and none was taken.
  EXPECT_TRUE(fs::exists(root_ / ".tolvar" / "audit" / "security-scan.json"));
  EXPECT_FALSE(fs::exists(root_ / ".tolvar" / "audit" / "tool-calls.jsonl"));
  // The log exists because the readiness checks called the script; only a `pr` call would show
  // that the dry run had gone too far.
  EXPECT_EQ(read_file(gh_log()).find("pr "), std::string::npos);

  // Overrides the fixture's English for the rest of the test. This second call names no slug, so
  // the body file takes its name from the recorded `app`.
  ScopedLang traditional(i18n::Lang::ZhTw);
  const std::string traditional_out = run(options(false, false), services);
  EXPECT_NE(traditional_out.find("就緒檢查：\n  [x] 位於 git 儲存庫內\n"), std::string::npos) << traditional_out;
  EXPECT_NE(traditional_out.find("  [x] GitHub CLI 已登入\n"), std::string::npos) << traditional_out;
  EXPECT_EQ(traditional_out.find("Inside a git repository"), std::string::npos) << traditional_out;
  // The body is for a person too; the checklist markers stay as they are.
  const std::string traditional_body = read_file(root_ / "output" / "app-pr-body.md");
  EXPECT_NE(traditional_body.find("\n## 證據包（proof pack）\n\n還沒有 proof-pack 壓縮檔"), std::string::npos)
      << traditional_body;
  EXPECT_EQ(traditional_body.find("No proof-pack zip yet"), std::string::npos) << traditional_body;
}

TEST_F(Pr, DeclinedConfirmationStagesNothingAndAuditsTheBlock) {
  make_repository();
  // A second artifact of the run, so that the question has to list more than the body. The user's
  // `src/main.c` must not be named in it.
  write_file(root_ / "output" / "app-review-report.md", "report");
  std::vector<std::string> questions;
  const PrServices services{.confirm =
                                [&](std::string_view q) {
                                  questions.emplace_back(q);
                                  return false;
                                },
                            .gh_program = gh().string()};
  const std::string out = run(options(true, false), services);
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_TRUE(questions[0].starts_with("About to stage + commit ONLY these run artifacts: output/app-pr-body.md, "
                                       "output/app-review-report.md\nthen push `tolvar/app` and open a PR"))
      << questions[0];
  EXPECT_TRUE(out.ends_with("PR cancelled.\n")) << out;
  // Declining is itself audited, so the log must exist although nothing was committed or pushed.
  const std::string audit = read_file(root_ / ".tolvar" / "audit" / "tool-calls.jsonl");
  EXPECT_NE(audit.find("\"tool\":\"tolvar/cli.pr\",\"decision\":\"block\",\"clause\":\"QK-FLOW-008\",\"reason\":"
                       "\"user declined irreversible push/PR for branch tolvar/app\""),
            std::string::npos)
      << audit;
  EXPECT_EQ(std::count(audit.begin(), audit.end(), '\n'), 1);
  // `diff --cached --quiet` exits with 0 only when the index equals HEAD, so this proves that
  // nothing was staged.
  EXPECT_TRUE(pr_git(root_, {"diff", "--cached", "--quiet"}));
  // Finding `main` shows that the lookup works here, which gives meaning to the missing feature
  // branch on the next line.
  EXPECT_TRUE(pr_git(root_, {"show-ref", "--verify", "--quiet", "refs/heads/main"}));
  EXPECT_FALSE(pr_git(root_, {"show-ref", "--verify", "--quiet", "refs/heads/tolvar/app"}));
}

TEST_F(Pr, CreateWithYesCommitsPushesAndOpensThePr) {
  make_repository();
  bool asked = false;
  // Would agree if asked, so a question that slipped through shows up in `asked` and not as a
  // cancelled run.
  const PrServices services{.confirm =
                                [&](std::string_view) {
                                  asked = true;
                                  return true;
                                },
                            .gh_program = gh().string()};
  const std::string out = run(options(true, true), services);
  EXPECT_FALSE(asked);
  EXPECT_NE(out.find("PR opened: https://github.com/acme/app/pull/3\nGot review feedback?"), std::string::npos) << out;
  const std::string body = (root_ / "output" / "app-pr-body.md").string();
  // The trailing newline belongs to the match: it pins the body path as the last argument of the
  // logged call.
  EXPECT_NE(read_file(gh_log()).find("pr create --base main --head tolvar/app --title app --body-file " + body + "\n"),
            std::string::npos);
  const std::string audit = read_file(root_ / ".tolvar" / "audit" / "tool-calls.jsonl");
  const auto push = audit.find("\"tool\":\"tolvar/cli.pr.push\",\"decision\":\"audit\",\"clause\":\"QK-FLOW-008\","
                               "\"reason\":\"git push -u origin tolvar/app\"");
  const auto create = audit.find("\"tool\":\"tolvar/cli.pr.create\",\"decision\":\"audit\",\"clause\":\"QK-FLOW-"
                                 "008\",\"reason\":\"gh pr create --base main --head tolvar/app\"");
  ASSERT_NE(push, std::string::npos) << audit;
  ASSERT_NE(create, std::string::npos) << audit;
  // The push has to be recorded first, because a PR can only be opened for a branch that the
  // remote already has.
  EXPECT_LT(push, create);
  // The user's own source stays out of the commit.
  EXPECT_TRUE(pr_git(root_, {"diff", "--quiet", "HEAD", "--", "README.md"}));
  // `--error-unmatch` makes git fail for a path it does not track, so false means that the source
  // file was left out.
  EXPECT_FALSE(pr_git(root_, {"ls-files", "--error-unmatch", "src/main.c"}));
  EXPECT_TRUE(pr_git(root_, {"ls-files", "--error-unmatch", "output/app-pr-body.md"}));
  // Asks the bare repository itself and so confirms that the push arrived, whatever the output
  // claimed.
  EXPECT_TRUE(pr_git(base_.path() / "github.com" / "acme" / "app.git",
                  {"show-ref", "--verify", "--quiet", "refs/heads/tolvar/app"}));
}

TEST_F(Pr, FailingGhCreateFallsBackToManualStepsAfterThePush) {
  make_repository();
  pr_git(root_, {"switch", "-q", "-c", "feature/login"});
  // The CLI is present and logged in, so every readiness check passes and the failure comes only
  // at `pr create`. No confirmation callback is needed, since `yes` is set below.
  const PrServices services{.confirm = {}, .gh_program = gh(0, 1).string()};
  const std::string out = run(options(true, true), services);
  EXPECT_EQ(out.find("Creating feature branch"), std::string::npos) << out;
  EXPECT_NE(out.find("reusing your current feature branch"), std::string::npos);
  // The script's standard error is quoted in the notice, so the user learns the reason. The
  // command returns normally instead of throwing.
  EXPECT_NE(out.find("`gh pr create` failed (fail-open): HTTP 422: a pull request already exists\n\nCould not finish "
                     "automatically — falling back to the manual steps below."),
            std::string::npos)
      << out;
  // The printed step names the user's own branch, which was reused, and not a `tolvar/` one.
  EXPECT_NE(out.find("  gh pr create --base main --head feature/login --title \"app\""), std::string::npos) << out;
  // The branch is on the remote although the PR was not opened, so the user only has to finish the
  // last step.
  EXPECT_TRUE(pr_git(base_.path() / "github.com" / "acme" / "app.git",
                  {"show-ref", "--verify", "--quiet", "refs/heads/feature/login"}));
}

TEST_F(Pr, InAFolderWithNoRecordedRunWritesNothingAndSaysSo) {
  write_file(root_ / "notes.txt", "mine\n");
  // Goes round the fixture's `run` helper, which would record a run first and so remove the very
  // condition under test.
  PrOptions opts = options(false, false);
  opts.project_root = root_;
  std::ostringstream out;
  const PrServices services{.confirm = {}, .gh_program = gh().string()};
  try {
    run_pr(opts, out, services);
    FAIL() << "a folder without a run was taken for one: " << out.str();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("No recorded run in " + root_.string()), std::string::npos) << e.what();
  }
  EXPECT_EQ(out.str().find("ready for human review"), std::string::npos) << out.str();
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(root_)) entries.push_back(entry.path().filename().string());
  // The listing must hold just the user's file, which rules out a body, an audit directory or any
  // other leftover.
  EXPECT_EQ(entries, std::vector<std::string>{"notes.txt"});
  // The script creates its log on the first call, so a missing log means that it was never
  // started.
  EXPECT_FALSE(fs::exists(gh_log())) << "gh was asked about a folder with nothing to send";
}

TEST_F(Pr, ChecksThatDidNotRunAreNeverCalledMergeable) {
  make_repository();
  const PrServices services{.confirm = {}, .gh_program = gh().string()};
  // A recorded run that left no gate report, no verification and no scan of
  // its own: most claims of the review are only "not checked".
  const std::string out = run(options(false, false), services);
  EXPECT_NE(out.find("  [--] "), std::string::npos) << out;
  EXPECT_EQ(out.find("No blocking issues from automated checks — ready for human review."), std::string::npos) << out;
  // Which sentence appears depends on what the review finds, so either is accepted; only the claim
  // of readiness is ruled out.
  EXPECT_TRUE(out.find("Not every automated check ran") != std::string::npos ||
              out.find("Blocking issue(s) detected") != std::string::npos)
      << out;
}

TEST(PrReviewVerdict, ReadyOnlyWhenEveryClaimWasChecked) {
  using agent::verify::ClaimStatus;
  using agent::verify::PrReviewVerdict;
  struct Case {
    std::vector<ClaimStatus> statuses;
    PrReviewVerdict expected;
  };
  // A blocking claim outweighs the rest, then an unchecked one; caveats and context do not stand
  // in the way of ready. A report without claims counts as not checked, since nothing speaks for
  // it.
  const std::vector<Case> cases{
      {{ClaimStatus::Verified, ClaimStatus::Verified}, PrReviewVerdict::Ready},
      {{ClaimStatus::Verified, ClaimStatus::Caveat}, PrReviewVerdict::Ready},
      // Context (the rollback advice) is no check left undone; a claim
      // nothing could be checked against is, as the report's headline says.
      {{ClaimStatus::Verified, ClaimStatus::Context}, PrReviewVerdict::Ready},
      {{ClaimStatus::Verified, ClaimStatus::NotChecked}, PrReviewVerdict::NotChecked},
      {{ClaimStatus::NotChecked, ClaimStatus::Context}, PrReviewVerdict::NotChecked},
      {{ClaimStatus::Context, ClaimStatus::Blocking}, PrReviewVerdict::Blocked},
      {{}, PrReviewVerdict::NotChecked},
  };
  for (const Case& c : cases) {
    agent::verify::ReviewReport report;
    for (const ClaimStatus status : c.statuses) report.claims.push_back({"claim", "detail", status});
    EXPECT_EQ(agent::verify::pr_review_verdict(report), c.expected) << c.statuses.size();
    // The report's own headline makes the same call.
    if (!report.claims.empty()) {
      // Serves as a yardstick: its only claim is verified, so its headline is the one for a ready
      // report. The headline under test must equal it exactly when the verdict is ready, which
      // ties the two functions together without repeating the wording. Empty reports are skipped.
      agent::verify::ReviewReport ready;
      ready.claims.push_back({"claim", "detail", ClaimStatus::Verified});
      EXPECT_EQ(agent::verify::review_headline(report) == agent::verify::review_headline(ready),
                c.expected == PrReviewVerdict::Ready)
          << c.statuses.size();
    }
  }
}

TEST_F(Pr, FallbackPrintsTheNoticeThenTheManualSteps) {
  agent::verify::PrReadiness readiness;
  // Only the branch is set; everything else keeps its default, so the printer must cope with a
  // readiness that was never filled in.
  readiness.current_branch = "feature/x";
  std::ostringstream out;
  print_pr_fallback(out, readiness, "app", "output/app-pr-body.md", i18n::Lang::En);
  // Compares the whole output, so anything extra would fail. The manual steps come from the same
  // function the printer should use, so this pins the notice, the order and the line breaks but
  // not the wording of the steps.
  EXPECT_EQ(out.str(),
            "\nCould not finish automatically — falling back to the manual steps below. Your repo is left as it was "
            "(no force-push, no rewritten commits).\n" +
                agent::verify::pr_fallback_instructions(readiness, "app", "output/app-pr-body.md") + "\n");
}

}  // namespace
}  // namespace tolvar::app::commands
