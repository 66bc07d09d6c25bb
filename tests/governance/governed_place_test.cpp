#include "governance/governed_place.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "governance/policy.hpp"
#include "governance/shell_check.hpp"
#include "governance/tool_verdict.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::governance {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

struct Making {
  Lookup lookup;
  RootForm root_form;
  bool home_as_text = false;  // made for one verdict, home given as its variable's text
};

// Every verdict is the same whether the place looks at the file system
// when it is made or only when a verdict asks.
class Place : public ::testing::TestWithParam<Making> {
 protected:
  void SetUp() override {
    base_ = fs::canonical(dir_.path());
    root_ = base_ / "proj";
    home_ = base_ / "home";
    write_file(root_ / ".tolvar" / "rules.toml", "");
    write_file(root_ / ".tolvar" / "audit" / "tool-calls.jsonl", "");
    write_file(root_ / ".git" / "hooks" / "pre-push", "");
    write_file(root_ / "src" / "a.ts", "");
    fs::create_directories(home_);
    fs::create_directory_symlink(".tolvar", root_ / "cfg");
    fs::create_directory_symlink(root_, base_ / "into");
    fs::create_hard_link(root_ / ".tolvar" / "rules.toml", root_ / "alias.txt");
    fs::create_hard_link(root_ / ".tolvar" / "audit" / "tool-calls.jsonl", base_ / "log-alias");
    fs::create_hard_link(root_ / ".git" / "hooks" / "pre-push", root_ / "hook-alias");
    // A hook kept elsewhere and linked in: writing its file changes the hook.
    write_file(base_ / "scripts" / "pre-commit", "");
    fs::create_symlink(base_ / "scripts" / "pre-commit", root_ / ".git" / "hooks" / "pre-commit");
    fs::create_directory_symlink(home_, base_ / "home-link");
  }

  // Home is given through a link, as a login's HOME may be.
  GovernedPlace place() const {
    if (GetParam().home_as_text)
      return GovernedPlace::for_one_verdict(root_, root_, (base_ / "home-link").native(), GetParam().root_form);
    return GovernedPlace::at(root_, root_, base_ / "home-link", GetParam().lookup, GetParam().root_form);
  }

  TempDir dir_;
  fs::path base_;
  fs::path root_;
  fs::path home_;
};

TEST_P(Place, WritesLandWhereLinksLead) {
  const GovernedPlace p = place();
  struct Case {
    std::string path;
    Landing landing;
    std::string relative;
  };
  const Case cases[] = {
      {"src/a.ts", Landing::Inside, "src/a.ts"},
      {"./src//a.ts", Landing::Inside, "src/a.ts"},
      {"cfg/rules.toml", Landing::Inside, ".tolvar/rules.toml"},
      {"src/../cfg//./rules.toml", Landing::Inside, ".tolvar/rules.toml"},
      {root_.string() + "/", Landing::Inside, "."},
      {root_.string() + "//src/./a.ts", Landing::Inside, "src/a.ts"},
      {(base_ / "into" / ".git" / "config").string(), Landing::Inside, ".git/config"},
      {"src/../../home/x", Landing::Outside, ""},
      {root_.string(), Landing::Inside, "."},
      {root_.string() + "x/a.ts", Landing::Outside, ""},
      {"/proc/self/task/999999999/cwd/a.ts", Landing::Unplaceable, ""},
      {"/proc/self/cwd/a.ts", Landing::Outside, ""},  // this process's own directory is no project
  };
  for (const Case& c : cases) {
    const PlacedPath placed = p.place(c.path);
    EXPECT_EQ(placed.landing, c.landing) << c.path;
    if (c.landing == Landing::Inside) {
      EXPECT_EQ(placed.relative, c.relative) << c.path;
    }
  }
  // A task of this very process resolves: it leads where its root leads.
  const std::string own = "/proc/self/task/" + std::to_string(::getpid()) + "/root" + root_.string() + "/src/a.ts";
  EXPECT_EQ(p.place(own).landing, Landing::Inside);
  // Without a working directory a relative path is taken as inside, lexically.
  for (const auto& [given, relative] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
           {"a/../b.ts", "b.ts"}, {"a//./b/../c.ts", "a/c.ts"}, {"./a.ts", "a.ts"}}) {
    const PlacedPath lexical = GovernedPlace::at(root_, std::nullopt, std::nullopt).place(given);
    EXPECT_EQ(lexical.landing, Landing::Inside) << given;
    EXPECT_EQ(lexical.relative, relative) << given;
    EXPECT_EQ(lexical.resolved, relative) << given;
  }
}

// A new file through a link is judged where it lands, not only by the name
// it is written under, whether the write's place is found here or given (as
// a walk of the project gives it); a name that is where it lands is judged
// once, as written.
TEST_P(Place, WritesThroughALinkAreJudgedWhereTheyLand) {
  fs::create_directory_symlink(".git", root_ / "vcs");
  const GovernedPlace p = place();
  const GovernancePolicy policy;
  struct Case {
    std::string path;
    std::string shown;  // the name the floor's finding gives, empty when it passes
  };
  const Case cases[] = {
      {"cfg/audit/new.jsonl", ".tolvar/audit/new.jsonl"},
      {"vcs/info/new", ".git/info/new"},
      {"src/b.ts", ""},
  };
  for (const Case& c : cases) {
    for (const bool given : {false, true}) {
      WriteCall call;
      call.paths = {c.path};
      call.content = "plain text\n";
      if (given) call.first_target_placed = p.place(c.path);
      const std::vector<Decision> findings = judge_write_findings(call, p, policy);
      if (c.shown.empty()) {
        EXPECT_TRUE(findings.empty()) << c.path << (findings.empty() ? "" : findings.front().message);
        continue;
      }
      ASSERT_FALSE(findings.empty()) << c.path << " given " << given;
      EXPECT_EQ(findings.front().clause, "QK-SEC-001");
      EXPECT_NE(findings.front().message.find("`" + c.shown + "` blocked"), std::string::npos)
          << findings.front().message;
    }
  }
}

TEST_P(Place, AnotherNameOfAGovernanceFileIsThatFile) {
  const GovernedPlace p = place();
  EXPECT_EQ(p.same_file_as_governance(root_ / "alias.txt"), ".tolvar/rules.toml");
  EXPECT_EQ(p.same_file_as_governance(base_ / "log-alias"), ".tolvar/audit/tool-calls.jsonl");
  EXPECT_EQ(p.same_file_as_governance(root_ / "hook-alias"), ".git/hooks/pre-push");
  EXPECT_EQ(p.same_file_as_governance(base_ / "scripts" / "pre-commit"), ".git/hooks/pre-commit");
  EXPECT_EQ(p.same_file_as_governance(root_ / ".tolvar"), std::nullopt);
  EXPECT_EQ(p.same_file_as_governance(root_ / "src" / "a.ts"), std::nullopt);
  EXPECT_EQ(p.same_file_as_governance(root_ / "missing"), std::nullopt);
}

TEST_P(Place, ProtectionOfResolvedPaths) {
  const GovernedPlace p = place();
  EXPECT_EQ(p.protection(root_), Protection::Project);
  EXPECT_EQ(p.protection(base_), Protection::Project);
  EXPECT_EQ(p.protection(base_ / "*"), Protection::Project);
  EXPECT_EQ(p.protection(root_ / ".git" / "index"), Protection::Git);
  EXPECT_EQ(p.protection(root_ / "my-app" / ".git" / "index"), Protection::None);
  EXPECT_EQ(p.protection(base_ / "elsewhere" / ".git"), Protection::None);
  EXPECT_EQ(p.protection(base_ / "elsewhere" / ".claude" / "settings.json"), Protection::File);
  EXPECT_EQ(p.protection("/proc/self/task/1/cwd/.git/config"), Protection::Git);
  EXPECT_TRUE(p.holds_home(home_));
  EXPECT_TRUE(p.holds_home(base_));
  EXPECT_TRUE(p.holds_home(home_ / "*"));
  EXPECT_FALSE(p.holds_home(home_ / "x"));
}

// The shell check where the line runs: links and other repositories are
// told apart by the file system.
TEST_P(Place, ShellCommandsJudgedWhereTheyRun) {
  const GovernedPlace p = place();
  struct Case {
    std::string command;
    bool denied_here;
    bool denied_from_text;  // without a place
  };
  const Case cases[] = {
      {"echo x > cfg/rules.toml", true, false},
      {"echo x >> alias.txt", true, false},
      {"rm -rf ..", true, false},
      {"rm -rf " + home_.string(), true, false},
      {"cp -r .git " + (base_ / "backup.git").string(), false, true},
      {"rm -rf my-app/.git", false, false},
      {"echo x > " + (base_ / "into" / ".git" / "config").string(), true, true},
      {"rm -rf ./build", false, false},
      {"cd src && git checkout -- ..", true, true},
      {"git -C src restore ../.tolvar/rules.toml", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_destructive_command(c.command, p).fired, c.denied_here) << c.command;
    EXPECT_EQ(check_destructive_command(c.command).fired, c.denied_from_text) << c.command;
  }
}

INSTANTIATE_TEST_SUITE_P(Makings, Place,
                         ::testing::Values(Making{Lookup::Upfront, RootForm::AsGiven},
                                           Making{Lookup::OnDemand, RootForm::AsGiven},
                                           Making{Lookup::OnDemand, RootForm::Real},
                                           Making{Lookup::OnDemand, RootForm::Real, true}));

// Home given as text is home given as a path: resolved through links, and
// none when it is empty or relative.
TEST(PlaceHome, GivenAsTextIsGivenAsAPath) {
  const TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fs::create_directories(base / "proj");
  fs::create_directories(base / "home" / "sub");
  fs::create_directory_symlink(base / "home", base / "home-link");
  const std::string b = base.string();
  for (const std::string& home : {b + "/home", b + "/home/", b + "/home-link", b + "/home-link/sub/..", b + "//home",
                                 b + "/missing/x", std::string("home"), std::string("./home"), std::string(),
                                 std::string("/")}) {
    const std::optional<fs::path> as_path = home.empty() ? std::nullopt : std::optional<fs::path>(home);
    const GovernedPlace given_path = GovernedPlace::at(base / "proj", base / "proj", as_path, Lookup::OnDemand);
    const GovernedPlace given_text = GovernedPlace::for_one_verdict(base / "proj", base / "proj", home);
    EXPECT_EQ(given_text.home(), given_path.home()) << '"' << home << '"';
    EXPECT_EQ(given_text.holds_home(base / "home"), given_path.holds_home(base / "home")) << '"' << home << '"';
  }
}

}  // namespace
}  // namespace tolvar::governance
