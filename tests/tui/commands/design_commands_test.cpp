/*
 * Runs the /template, /design and /mouse commands against a test app and checks the message, the
 * stored choice and the saved configuration; a separate test compares the usage report. The design
 * and template tests write Markdown files under root()/knowledge, call the command, then read
 * last_text() and app.user_config. Their expected messages are mostly built with en() from message
 * keys, so rewording a message does not break them, whereas the usage report is compared largely
 * word for word.
 */
#include "tui/commands/design_commands.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "support/temp_dir.hpp"
#include "tui/commands/usage_commands.hpp"

namespace tolvar::tui {
namespace {

using test::as;
using test::CommandTest;
using test::en;
using test_support::read_file;
using test_support::write_file;

class DesignCommands : public CommandTest {
 protected:
  // The first callback returns a summary naming the file it was given, the second records the
  // names in listed, so a test can see which one a command reached and with what. The second
  // captures this, so pages must not be used after the fixture is gone.
  DesignPages pages{[](const std::filesystem::path& file) { return "  summary of " + file.filename().string(); },
                    [this](App&, const std::vector<std::string>& names) { listed = names; }};
  std::vector<std::string> listed;
};

TEST_F(DesignCommands, TemplatesAreChosenByExactListedName) {
  slash_template(app, "", now);
  EXPECT_EQ(last_text(), en("template.usage", {"(auto-detect)", "(no seed templates found in knowledge/seed-templates/)"}));
  for (const char* name : {"dashboard.md", "saas-landing.md", "00-index.md", "notes.MD"})
    write_file(root() / "knowledge" / "seed-templates" / name, "# t\n");
  // The file exists but is not offered: 00-index and the upper-case notes.MD stay out of the list,
  // and a name that is not listed cannot be chosen.
  slash_template(app, "00-index", now);
  EXPECT_EQ(last_text(), en("template.not_found", {"00-index", "dashboard · saas-landing"}));
  slash_template(app, "Dashboard", now);
  EXPECT_EQ(last_text(), en("template.not_found", {"Dashboard", "dashboard · saas-landing"}));
  slash_template(app, "dashboard", now);
  EXPECT_EQ(last_text(), en("template.switched", {"dashboard"}));
  EXPECT_EQ(app.user_config.seed_template, "dashboard");
  EXPECT_NE(read_file(app.config_path).find("dashboard"), std::string::npos);
}

TEST_F(DesignCommands, ANameBeforeAnythingIsScaffoldedPointsToInitAndChangesNothing) {
  struct Case {
    const char* command;
    const char* key;
  };
  for (const Case& c : {Case{"design", "design.none_yet"}, Case{"template", "template.none_yet"}}) {
    SCOPED_TRACE(c.command);
    if (std::string_view(c.command) == "design") slash_design(app, "minimal", pages, now);
    else slash_template(app, "minimal", now);
    EXPECT_EQ(last_text(), en(c.key, {"minimal"}));
    EXPECT_NE(last_text().find("/init"), std::string::npos);
  }
  // A refused name must leave both choices unset and must not create the configuration file.
  EXPECT_FALSE(app.user_config.design_system);
  EXPECT_FALSE(app.user_config.seed_template);
  EXPECT_FALSE(std::filesystem::exists(app.config_path));
}

TEST_F(DesignCommands, DesignAppliesWithItsSummaryOrOpensTheList) {
  write_file(root() / "knowledge" / "design-systems" / "minimal.md", "# m\n");
  slash_design(app, "", pages, now);
  EXPECT_EQ(listed, std::vector<std::string>{"minimal"});
  slash_design(app, "Minimal", pages, now);
  EXPECT_EQ(last_text(), en("design.not_found", {"Minimal", "minimal"}));
  slash_design(app, "minimal", pages, now);
  EXPECT_EQ(last_text(), en("design.applied", {"minimal", "  summary of minimal.md"}));
  EXPECT_EQ(app.user_config.design_system, "minimal");
  EXPECT_NE(app.status_line.find("minimal"), std::string::npos) << app.status_line;
}

TEST_F(DesignCommands, AConfigurationThatCannotBeSavedIsReportedAndTheChoiceHolds) {
  write_file(root() / "knowledge" / "design-systems" / "minimal.md", "# m\n");
  write_file(home() / "blocker", "");
  // blocker is a regular file, so no path below it can be created; this makes saving fail even for
  // a user whom permission bits would not stop.
  app.config_path = home() / "blocker" / "config.toml";
  slash_design(app, "minimal", pages, now);
  EXPECT_EQ(app.user_config.design_system, "minimal");
  EXPECT_EQ(std::get<std::string>(app.transcript.at(0).kind).rfind("(could not write ", 0), 0u);
}

TEST(UsageReport, RunsPhasesTotalsAndCost) {
  agent::phases::UsageSummary summary;
  EXPECT_EQ(usage_report_text(i18n::Lang::En, summary), i18n::t_in(i18n::Lang::En, "usage.empty"));
  summary.total_calls = 3;
  summary.total_tokens = 250'000;
  // The phases add up to the run: 2 + 1 calls and 200,000 + 50,000 tokens. The expected $0.75 is
  // 250,000 tokens at 3 dollars per million.
  summary.runs.push_back({1, 3, 250'000, {{"docs", 2, 200'000}, {"spec", 1, 50'000}}, {}});
  EXPECT_EQ(usage_report_text(i18n::Lang::En, summary),
            "Usage statistics — 3 worker calls across 1 run(s)\n\nRun #1 · base: offline\n"
            "    docs: 2 call(s) · 200000 tokens\n    spec: 1 call(s) · 50000 tokens\n"
            "  run total: 3 call(s) · 250000 tokens\n\nGrand total: 250000 tokens\n"
            "Rough cost estimate: ~$0.75 (reference only — blended flat rate, not an invoice)\n" +
                std::string(i18n::t_in(i18n::Lang::En, "usage.note_combined")));
}

TEST_F(DesignCommands, MouseFlipsBackAndForth) {
  const bool start = app.mouse_capture;
  // Working from the starting value keeps the test independent of the default; the second call can
  // return to it only if the first one stored its change.
  EXPECT_EQ(as<Action::SetMouseCapture>(slash_mouse(app)).on, !start);
  EXPECT_EQ(as<Action::SetMouseCapture>(slash_mouse(app)).on, start);
}

}  // namespace
}  // namespace tolvar::tui
