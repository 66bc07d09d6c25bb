// Who sits on a review team: the built-in roster by review point and kind,
// and the user's custom seats from `.tolvar/agents`.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/team/custom_agents.hpp"
#include "agent/team/roster.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::agent::team {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

std::vector<std::string> names(const ReviewTeam& team) {
  std::vector<std::string> out;
  for (const auto& seat : team) out.emplace_back(seat->name());
  return out;
}

std::vector<std::string> ids(std::span<const plan::Seat> seats) {
  std::vector<std::string> out;
  for (plan::Seat seat : seats) out.emplace_back(plan::seat_id(seat));
  return out;
}

using Names = std::vector<std::string>;

TEST(ReviewRoster, EveryReviewPointAndKind) {
  struct Row {
    TaskKind kind;
    Names docs, preview, quality;
  };
  const Row rows[] = {
      {TaskKind::Greenfield,
       {"product-manager", "architect", "uiux-designer"},
       {"uiux-designer", "frontend-engineer"},
       {"qa-engineer", "security-engineer", "backend-engineer", "devops-engineer"}},
      {TaskKind::FrontendOnly,
       {"product-manager", "architect", "uiux-designer"},
       {"uiux-designer", "frontend-engineer"},
       {"qa-engineer", "security-engineer", "devops-engineer"}},
      {TaskKind::BackendOnly,
       {"product-manager", "architect"},
       {},
       {"qa-engineer", "security-engineer", "backend-engineer", "devops-engineer"}},
      {TaskKind::Bugfix, {}, {}, {}},
      {TaskKind::Refactor, {}, {}, {}},
      {TaskKind::DocsOnly, {"product-manager"}, {}, {}},
      {TaskKind::Light, {}, {}, {}},
  };
  for (const Row& row : rows) {
    const auto kind = task_kind_name(row.kind);
    EXPECT_EQ(ids(roster_seats(ReviewNode::DocsGate, row.kind)), row.docs) << kind;
    EXPECT_EQ(ids(roster_seats(ReviewNode::PreviewGate, row.kind)), row.preview) << kind;
    EXPECT_EQ(ids(roster_seats(ReviewNode::Quality, row.kind)), row.quality) << kind;
    EXPECT_EQ(names(team_for_domain(row.kind)), row.docs) << kind;
  }
}

// A project with one custom agent per review point and one for all of them.
struct AgentsProject {
  TempDir dir;
  AgentsProject() {
    write(".tolvar/agents/docs-reader.md", "---\nname: Docs Reader\nstages: docs\n---\nRead the documents.\n");
    write(".tolvar/agents/ui-critic.md", "---\nname: UI Critic\nstages: preview\n---\nLook at the screens.\n");
    write(".tolvar/agents/perf-auditor.md", "Measure the slow paths.\n");
    write(".tolvar/agents/ship-check.md", "---\nname: Ship Check\nstages: delivery\n---\nCheck the release.\n");
  }
  void write(const std::string& relative, std::string_view text) const { write_file(dir.path() / relative, text); }
  const fs::path& root() const { return dir.path(); }
};

TEST(ReviewTeamAssembly, CustomAgentsJoinOnlyANonEmptyRoster) {
  const AgentsProject project;
  struct Case {
    const char* requirement;
    ReviewNode node;
    Names team;
  };
  const Case cases[] = {
      {"做一个待办应用", ReviewNode::DocsGate,
       {"product-manager", "architect", "uiux-designer", "docs-reader", "perf-auditor"}},
      {"做一个待办应用", ReviewNode::PreviewGate, {"uiux-designer", "frontend-engineer", "perf-auditor", "ui-critic"}},
      {"做一个待办应用", ReviewNode::Quality,
       {"qa-engineer", "security-engineer", "backend-engineer", "devops-engineer", "perf-auditor", "ship-check"}},
      // Documents only: the PM alone at the docs gate, nobody elsewhere, custom agents or not.
      {"写一份技术方案", ReviewNode::DocsGate, {"product-manager", "docs-reader", "perf-auditor"}},
      {"写一份技术方案", ReviewNode::PreviewGate, {}},
      {"写一份技术方案", ReviewNode::Quality, {}},
      // A fix gets no cross-review team, so no custom agent either.
      {"修复按钮样式的 bug", ReviewNode::DocsGate, {}},
      {"修复按钮样式的 bug", ReviewNode::PreviewGate, {}},
      {"修复按钮样式的 bug", ReviewNode::Quality, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(assemble_review_team(c.node, c.requirement, project.root())), c.team)
        << c.requirement << " @" << static_cast<int>(c.node);
  }
}

TEST(ReviewTeamAssembly, AgentFileEditsTakeEffectAtTheNextReview) {
  const AgentsProject project;
  const Names before = names(assemble_review_team(ReviewNode::DocsGate, "写一份技术方案", project.root()));
  fs::remove(project.root() / ".tolvar/agents/perf-auditor.md");
  project.write(".tolvar/agents/a11y.md", "---\nname: A11y\n---\nKeyboard paths.\n");
  EXPECT_EQ(before, (Names{"product-manager", "docs-reader", "perf-auditor"}));
  EXPECT_EQ(names(assemble_review_team(ReviewNode::DocsGate, "写一份技术方案", project.root())),
            (Names{"product-manager", "a11y", "docs-reader"}));
}

TEST(CustomAgentFiles, OnlyLowerCaseMdFilesOfTheDirectoryItselfInNameOrder) {
  TempDir dir;
  const fs::path agents = dir.path() / ".tolvar" / "agents";
  write_file(agents / "b.md", "Agent b.");
  write_file(agents / "a.md", "Agent a.");
  write_file(agents / "notes.txt", "Not an agent.");
  write_file(agents / "C.MD", "Not an agent either.");
  write_file(agents / ".md", "No stem, no extension.");
  write_file(agents / "nested" / "d.md", "Never read.");
  fs::create_directories(agents / "e.md");  // a directory with an agent's name
  write_file(agents / "bad.md", "\xFF\xFE not UTF-8");
  EXPECT_EQ(names(load_custom_agents(dir.path(), ReviewNode::Quality)), (Names{"a", "b"}));
  EXPECT_TRUE(read_custom_agents(dir.path() / "missing").empty());
}

TEST(CustomAgentFiles, ALinkIsNeverFollowedIntoAPrompt) {
  TempDir dir;
  write_file(dir.path() / "secret.md", "private key material");
  write_file(dir.path() / ".tolvar/agents/real.md", "Review it.");
  fs::create_symlink(dir.path() / "secret.md", dir.path() / ".tolvar/agents/leak.md");
  const std::vector<CustomAgent> agents = read_custom_agents(dir.path());
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0].id, "real");
}

TEST(CustomAgentFiles, FrontMatterFieldsAndStages) {
  using enum state::ReviewNode;
  struct Case {
    const char* what;
    const char* stem;
    const char* text;
    CustomAgent agent;
  };
  const Case cases[] = {
      {"no front matter", "perf-auditor", "Profile the hot paths before release.\n",
       {"perf-auditor", "perf-auditor", "", "Profile the hot paths before release.", {}}},
      {"bracketed stages", "x",
       "---\nname: API Steward\napplies_to: [docs, quality]\nfocus: contract drift\n---\nCompare tables.\n",
       {"api-steward", "API Steward", "contract drift", "Compare tables.", {DocsGate, Quality}}},
      {"all wins over a named node", "x", "---\nstages: preview, all\n---\nBody.",
       {"x", "x", "", "Body.", {}}},
      {"an unknown word means everywhere", "x", "---\nstages: nightly\n---\nBody.", {"x", "x", "", "Body.", {}}},
      {"repeated and quoted words", "x", "---\nscope: 'ui'; \"design\" ux [TEST]\n---\nBody.",
       {"x", "x", "", "Body.", {PreviewGate, Quality}}},
      {"focus only", "focus-only", "---\nreview: \"keyboard traps\"\n---\n",
       {"focus-only", "focus-only", "keyboard traps", "", {}}},
      {"capital keys, later lines win, comments skipped", "x",
       "\n  ---\n# name: Hidden\nName: First\nNAME: Second\nno colon here\n: empty key\nrole: Third\n---\n  Body  \n",
       {"second", "Second", "", "Body", {}}},
      {"two single quotes count as absent", "stem name", "---\nname: ''\ntitle: \"\"\nrole: Reviewer\n---\nBody.",
       {"reviewer", "Reviewer", "", "Body.", {}}},
      {"a blank name falls back to the stem", "Stem Name", "---\nname: ''\n---\nBody.",
       {"stem-name", "Stem Name", "", "Body.", {}}},
      {"unclosed front matter is all body", "open", "---\nname: Never\nfocus: lost\nBody.\n",
       {"open", "open", "", "---\nname: Never\nfocus: lost\nBody.", {}}},
      {"byte-order mark and CRLF", "x", "\xEF\xBB\xBF---\r\nname: Win Agent\r\n---\r\nLine one.\r\nLine two.\r\n",
       {"win-agent", "Win Agent", "", "Line one.\nLine two.", {}}},
      {"a name without letters takes the stem's slug", "fallback", "---\nname: --- !!\n---\nBody.",
       {"fallback", "--- !!", "", "Body.", {}}},
  };
  for (const Case& c : cases) {
    const std::optional<CustomAgent> agent = parse_custom_agent(c.stem, c.text);
    ASSERT_TRUE(agent) << c.what;
    EXPECT_EQ(*agent, c.agent) << c.what;
  }
}

TEST(CustomAgentFiles, UnusableFilesAreSkipped) {
  EXPECT_FALSE(parse_custom_agent("named-only", "---\nname: Quiet\n---\n   \n"));  // neither focus nor body
  EXPECT_FALSE(parse_custom_agent("- -", "---\nname: ' - '\n---\nBody."));        // no slug anywhere
  EXPECT_FALSE(parse_custom_agent("", "---\n---\nBody."));                          // stem not Unicode, no name
  EXPECT_FALSE(parse_custom_agent("empty", ""));
}

TEST(CustomAgentFiles, StagesDecideWhereAnAgentReviews) {
  TempDir dir;
  write_file(dir.path() / ".tolvar/agents/api-steward.md",
             "---\nname: API Steward\napplies_to: [docs, quality]\n---\nCompare tables.\n");
  EXPECT_EQ(names(load_custom_agents(dir.path(), ReviewNode::DocsGate)), (Names{"api-steward"}));
  EXPECT_EQ(names(load_custom_agents(dir.path(), ReviewNode::PreviewGate)), Names{});
  EXPECT_EQ(names(load_custom_agents(dir.path(), ReviewNode::Quality)), (Names{"api-steward"}));
}

TEST(AgentSlug, KeepsLettersAndDigitsAndJoinsTheRestWithOneDash) {
  const std::pair<const char*, const char*> cases[] = {
      {"Accessibility Auditor!", "accessibility-auditor"},
      {"  - -  ", ""},
      {"--Rev 2.0--", "rev-2-0"},
      {"Über Prüfer", "Über-prüfer"},  // non-ASCII letters are copied unchanged
      {"安全 审查员", "安全-审查员"},
      {"a\tb__c", "a-b-c"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(agent_slug(in), out) << in;
}

}  // namespace
}  // namespace tolvar::agent::team
