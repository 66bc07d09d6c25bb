#include "agent/verify/pull_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/scoped_lang.hpp"

namespace tolvar::agent::verify {
namespace {

PrReadiness readiness(std::string current, std::string default_branch, std::vector<PrCheck> checks = {}) {
  PrReadiness r;
  r.checks = std::move(checks);
  r.current_branch = std::move(current);
  r.default_branch = std::move(default_branch);
  return r;
}

TEST(PlanPrBranches, HeadBaseAndCreation) {
  struct Case {
    std::string current, default_branch, head, base;
    bool create;
  };
  const std::vector<Case> cases{
      {"main", "main", "tolvar/todo-app", "main", true},
      {"feature/login", "main", "feature/login", "main", false},
      {"Main", "main", "Main", "main", false},  // names compare case-sensitively
      {"feature/login", "", "feature/login", "main", false},
      {"", "main", "tolvar/todo-app", "main", true},
      {"", "", "tolvar/todo-app", "main", true},
      {"release", "release", "tolvar/todo-app", "release", true},
      {"master", "release", "tolvar/todo-app", "release", true},
      {"trunk", "main", "tolvar/todo-app", "main", true},
      {"develop", "main", "tolvar/todo-app", "main", true},
      {"development", "main", "tolvar/todo-app", "main", true},
      {"developer", "main", "developer", "main", false},
  };
  for (const Case& c : cases) {
    const PrBranchPlan plan = plan_pr_branches(readiness(c.current, c.default_branch), "Todo App");
    EXPECT_EQ(plan.head, c.head) << c.current << " / " << c.default_branch;
    EXPECT_EQ(plan.base, c.base) << c.current << " / " << c.default_branch;
    EXPECT_EQ(plan.create, c.create) << c.current << " / " << c.default_branch;
  }
}

TEST(PrBodyPath, FileNameSafeSlugUnderOutput) {
  EXPECT_EQ(pr_body_path("todo-app"), "output/todo-app-pr-body.md");
  EXPECT_EQ(pr_body_path("todo app"), "output/todo_app-pr-body.md");
  EXPECT_EQ(pr_body_path("../x"), "output/__x-pr-body.md");
  EXPECT_EQ(pr_body_path(""), "output/project-pr-body.md");
}

TEST(PrFallbackInstructions, FailedChecksThenStepsOnANewBranch) {
  test_support::ScopedLang en(i18n::Lang::En);
  const PrReadiness r = readiness("main", "main",
                                  {{"gh-installed", "GitHub CLI installed", "install gh and run `gh auth login`", false},
                                   {"has-commits", "Work is committed", "", true},
                                   {"remote", "An origin remote exists", "add one with git remote add origin <url>", false}});
  EXPECT_EQ(pr_fallback_instructions(r, "todo-app", "output/todo-app-pr-body.md"),
            "Could not open the PR automatically. Resolve these, then retry:\n"
            "  - GitHub CLI installed — install gh and run `gh auth login`\n"
            "  - An origin remote exists — add one with git remote add origin <url>\n"
            "\n"
            "Or open it by hand (Tolvar never force-pushes or rewrites your commits):\n"
            "  git switch -c tolvar/todo-app            # never commit on `main` directly\n"
            "  git add -- output release <your changed source paths>   # stage the run's evidence + your code "
            "explicitly (never the whole tree — a blanket stage can sweep in .env / temp / build junk)\n"
            "  git commit -m \"todo-app: Tolvar pipeline output\"\n"
            "  git push -u origin tolvar/todo-app\n"
            "  gh pr create --base main --head tolvar/todo-app --title \"todo-app\" --body-file "
            "output/todo-app-pr-body.md\n");
}

TEST(PrFallbackInstructions, AllPassedOnAReusedBranch) {
  test_support::ScopedLang en(i18n::Lang::En);
  const PrReadiness r = readiness("feature/login", "develop", {{"gh-installed", "GitHub CLI installed", "", true}});
  EXPECT_EQ(pr_fallback_instructions(r, "login page", "output/login_page-pr-body.md"),
            "Could not open the PR automatically. Resolve these, then retry:\n"
            "\n"
            "Or open it by hand (Tolvar never force-pushes or rewrites your commits):\n"
            "  git add -- output release <your changed source paths>   # stage the run's evidence + your code "
            "explicitly (never the whole tree — a blanket stage can sweep in .env / temp / build junk)\n"
            "  git commit -m \"login page: Tolvar pipeline output\"\n"
            "  git push -u origin feature/login\n"
            "  gh pr create --base develop --head feature/login --title \"login page\" --body-file "
            "output/login_page-pr-body.md\n");
}

// The steps are read by the user in the process language; the commands in
// them are pasted into a shell and stay exactly as they are.
TEST(PrFallbackInstructions, TextFollowsTheLanguageCommandsDoNot) {
  const PrReadiness r = readiness("main", "main", {{"remote", "已設定遠端", "先新增 origin", false}});
  test_support::ScopedLang en(i18n::Lang::En);
  const std::string english = pr_fallback_instructions(r, "todo-app", "output/todo-app-pr-body.md");
  test_support::ScopedLang traditional(i18n::Lang::ZhTw);
  const std::string text = pr_fallback_instructions(r, "todo-app", "output/todo-app-pr-body.md");
  EXPECT_TRUE(text.starts_with("無法自動發起 PR。解決以下問題後重試：\n  - 已設定遠端 — 先新增 origin\n")) << text;
  EXPECT_NE(text.find("  git switch -c tolvar/todo-app            # 絕不直接在 `main` 上提交\n"), std::string::npos)
      << text;
  for (const std::string_view command :
       {"  git commit -m \"todo-app: Tolvar pipeline output\"\n", "  git push -u origin tolvar/todo-app\n",
        "  gh pr create --base main --head tolvar/todo-app --title \"todo-app\" --body-file output/todo-app-pr-body.md\n"}) {
    EXPECT_NE(english.find(command), std::string::npos) << command;
    EXPECT_NE(text.find(command), std::string::npos) << command;
  }
  EXPECT_EQ(text.find("Could not open"), std::string::npos) << text;
}

// Git allows `$`, `(`, `;` and quotes in branch names and a slug is free
// text: pasted into a shell, neither may run anything.
TEST(PrFallbackInstructions, ShellSpecialValuesAreQuoted) {
  test_support::ScopedLang en(i18n::Lang::En);
  const PrReadiness r = readiness("fix/$(reboot);x", "it's", {});
  const std::string text = pr_fallback_instructions(r, "say \"hi\" $HOME", "output/say__hi___HOME-pr-body.md");
  EXPECT_NE(text.find("  git commit -m 'say \"hi\" $HOME: Tolvar pipeline output'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  git push -u origin 'fix/$(reboot);x'\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  gh pr create --base 'it'\\''s' --head 'fix/$(reboot);x' --title 'say \"hi\" $HOME' "
                      "--body-file output/say__hi___HOME-pr-body.md\n"),
            std::string::npos)
      << text;
  // A slug whose only special character is a single quote keeps double quotes.
  EXPECT_NE(pr_fallback_instructions(readiness("feature/x", "main"), "it's done", "b.md")
                .find("  git commit -m \"it's done: Tolvar pipeline output\"\n"),
            std::string::npos);
}

}  // namespace
}  // namespace tolvar::agent::verify
