/*
 * Renders the doctor page for an empty project and for a filled one. The page combines the worker
 * rows in app.base_probes, the chosen design and template in app.user_config, and files under the
 * project root, so the second test prepares all three before its single call to show_doctor_page.
 * It then looks for one section at a time and prints the whole page on a failure.
 */
#include "tui/commands/pages/doctor_page.hpp"
#include "tui/app/probe_detail.hpp"

#include <gtest/gtest.h>

#include "page_fixture.hpp"

namespace tolvar::tui::test {
namespace {

class DoctorPage : public PageTest {};

TEST_F(DoctorPage, AnEmptyProjectBeforeTheProbeHasReported) {
  // base_probes is left empty, which the page shows as still probing, not as having no workers. A
  // missing manifest or knowledge folder is a warning, while a missing .tolvarrc or audit trail is
  // merely pending.
  app.worker_label = "offline";
  pages::show_doctor_page(app);
  EXPECT_EQ(page_title(), " doctor — press Esc to close ");
  EXPECT_EQ(page_text(), "Doctor\n======\n\n"
                         "binary       tolvar 1.0.40 (spec TOLVAR_HOST_SPEC_V1)\n"
                         "workspace    " + root().string() + "\n"
                         "worker       offline\n"
                         "manifest     [warn] no tolvar.yaml — type /init to create one\n\n"
                         "worker availability:\n  (probing…)\n\n"
                         "design infrastructure:\n  [warn] no design systems found in knowledge/design-systems/\n\n"
                         "knowledge base:\n  [warn] no knowledge/experts/ directory\n\n"
                         "project config:\n  [pending] no .tolvarrc (using defaults)\n\n"
                         "audit trail:\n  [pending] no audit trail yet (run a pipeline first)\n");
}

TEST_F(DoctorPage, AFilledProject) {
  auto probe = [](std::string base, std::string display, bool installed) {
    BaseProbeRow row;
    row.base = std::move(base);
    row.display = std::move(display);
    row.installed = installed;
    return row;
  };
  // installed is false here, yet the row reads "installed · not logged in": the login state brings
  // that text and the command to run, and the mark stays [fail].
  BaseProbeRow logged_out = probe("opencode", "1.19.6", false);
  logged_out.login_state = login::kNotLoggedIn;
  logged_out.login_command = "opencode auth login";
  app.base_probes = {probe("claude-code", "2.1.0 logged in", true), probe("codex", "not installed", false),
                     logged_out};
  app.user_config.design_system = "soft-warm";
  app.user_config.seed_template = "dashboard";
  write("tolvar.yaml", "spec:\n  version: TOLVAR_HOST_SPEC_V1\n  level: L2\n  profile: standard\n");
  // 00-craft-rules.md is not listed as a design system, but it does count as a knowledge file
  // below.
  for (const char* name : {"modern-minimal.md", "soft-warm.md", "00-craft-rules.md"}) write(std::string("knowledge/design-systems/") + name, "x");
  for (const char* name : {"blog.md", "dashboard.md"}) write(std::string("knowledge/seed-templates/") + name, "x");
  write("knowledge/experts/qa-lead/test-strategy.md", "x");
  write("knowledge/experts/architect/api.md", "x");
  write("knowledge/experts/README.md", "x");
  // The 8 files are 3 under design-systems, 2 templates and 3 under experts; the upper-case .MD is
  // not counted. README.md lies directly in experts, so it adds a file but no role.
  write("knowledge/notes.MD", "x");
  write(".tolvarrc", "[quality]\nthreshold = 80\n");
  // Four lines, of which one is empty and one holds only spaces, so the expected count is 2.
  write(".tolvar/audit/verify.jsonl", "{}\n\n  \n{}\n");
  pages::show_doctor_page(app);
  const std::string text = page_text();
  EXPECT_NE(text.find("manifest     tolvar.yaml present (level L2, profile standard)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("worker availability:\n"
                      "  [ok] claude-code    2.1.0 logged in\n"
                      "  [fail] codex          not installed\n"
                      "  [fail] opencode       1.19.6 — installed · not logged in -> opencode auth login\n\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("design infrastructure:\n"
                      "  [pending] modern-minimal\n"
                      "  ● soft-warm\n"
                      "  templates: blog · [dashboard]\n\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("knowledge base:\n"
                      "  [ok] 2 expert roles: architect, qa-lead\n"
                      "  [ok] 8 knowledge files total\n\n"),
            std::string::npos)
      << text;
  // The threshold comes from the file, the rounds from the default.
  EXPECT_NE(text.find("  [ok] .tolvarrc (threshold=80, rounds=3)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("audit trail:\n"
                      "  [pending] tool-calls.jsonl (not yet created)\n"
                      "  [pending] frontend-api-calls.jsonl (not yet created)\n"
                      "  [ok] verify.jsonl (2 entries)\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace tolvar::tui::test
