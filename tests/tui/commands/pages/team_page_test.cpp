/*
 * Checks the team page, which answers with a chat message rather than an open page. A fixed roster
 * always comes first in these full texts. Without a build a hint follows; otherwise come the seats
 * of this run, drawn from plan rows and review verdicts, then any handoffs, then the deliverables
 * found on disk. The app's fields and the project files must be in place before the page is shown,
 * because the message is built from them at that point.
 */
#include "tui/commands/pages/team_page.hpp"

#include <gtest/gtest.h>

#include "page_fixture.hpp"

namespace tolvar::tui::test {
namespace {

// The paths as code spans: the chat's Markdown would read their asterisks as
// emphasis and drop them ("output/-prd.md").
constexpr std::string_view kRoster =
    "Your AI development team\n"
    "  Product manager — produces `output/*-prd.md` (the PRD + acceptance criteria)\n"
    "  Architect — produces `output/*-architecture.md` + `.tolvar/contracts/openapi.*` (the API contract)\n"
    "  UI/UX designer — produces `output/*-uiux.md` + design tokens (the design system)\n"
    "  Frontend engineer — builds the components / pages\n"
    "  Backend engineer — builds the API + data model + migrations\n"
    "  QA — produces `runtime-proof.json` + the tests\n"
    "  Security engineer — owns the security baseline / SAST\n"
    "  DevOps — produces `deploy-proof.json`\n"
    "  Tech lead · coordinator — schedules the team, owns the plan, enforces the gates (the glue)\n";

class TeamPage : public PageTest {};

TEST_F(TeamPage, BeforeAnyBuild) {
  pages::show_team_page(app);
  EXPECT_EQ(last_role(), ChatRole::Tolvar);
  EXPECT_EQ(last_text(), std::string(kRoster) +
                             "\nNo build is running yet — the team convenes on a build. Start one with /run, and this "
                             "fills in with who was summoned, their verdicts, and the deliverables they produced.\n");
  EXPECT_FALSE(app.page.has_value());
}

TEST_F(TeamPage, RosterVerdictsHandoffsAndDeliverables) {
  // A seat's state comes from all its steps together: the backend has one done and one active step
  // and is working, the product manager has only finished steps and is done, and a pending step
  // alone leaves DevOps idle.
  app.plan_rows = {{"s1", "spec", "done", "product-manager"},
                   {"s2", "api", "done", "backend-engineer"},
                   {"s3", "api tests", "active", "backend-engineer"},
                   {"s4", "review", "active", "qa-engineer"},
                   {"s5", "ship", "pending", "devops-engineer"}};
  // The verdict for `qa` belongs to the plan's `qa-engineer`, so short and full seat names must
  // meet in one row, which then says reviewing. A refusal without listed points still counts as 1
  // must-fix; the product manager's three points give 3.
  app.review_verdicts = {{"qa", {}, {}, {}, false, {}}, {"product-manager", {"a", "b", "c"}, {}, {}, false, {}}};
  app.handoffs = {{"backend-engineer", "api"}};
  write("output/shop-prd.md", "x");
  write("output/shop-architecture.md", "x");
  write("output/shop-UIUX.MD", "x");
  write(".tolvar/contracts/openapi.yaml", "x");
  pages::show_team_page(app);
  EXPECT_EQ(last_text(), std::string(kRoster) +
                             "\nThis run's team\n"
                             "  Product manager · done · 3 must-fix\n"
                             "  Backend · working\n"
                             "  QA · reviewing · 1 must-fix\n"
                             "  DevOps · idle\n"
                             "Handoffs\n"
                             "  Backend → api\n"
                             "Deliverables\n"
                             // Code spans: the chat's Markdown would read the
                             // asterisks as emphasis and drop them.
                             "  [produced] PRD (`output/*-prd.md`)\n"
                             "  [produced] Architecture (`output/*-architecture.md`)\n"
                             "  [pending] UI/UX (`output/*-uiux.md`)\n"
                             "  [produced] API contract (`.tolvar/contracts/openapi.*`)\n"
                             "  [pending] Runtime proof (`runtime-proof.json`)\n"
                             "  [pending] Deploy proof (`deploy-proof.json`)\n");
}

TEST_F(TeamPage, ReviewsWithoutSeatsInThePlan) {
  // A step without a seat adds no one to the team, so the rows come from the verdicts alone. An
  // accepted review reads `accepts`, and a seat name the page does not know is printed as it
  // stands. With no handoffs, that heading is left out.
  app.plan_rows = {{"s1", "free step", "active", ""}};
  app.review_verdicts = {{"security", {}, {}, {}, true, {}}, {"odd seat", {}, {}, {}, false, {}}};
  pages::show_team_page(app);
  EXPECT_NE(last_text().find("This run's team\n  Security · accepts\n  odd seat · 1 must-fix\nDeliverables\n"),
            std::string::npos)
      << last_text();
}

}  // namespace
}  // namespace tolvar::tui::test
