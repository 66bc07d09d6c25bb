// Every line that carries a run's verdict, on the command line and on the
// terminal UI's screen, rendered from the same recorded endings: both
// surfaces say the same (each next step in the form its surface types it),
// and neither calls a build ready, complete or delivered unless its gate ran
// and passed.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/road/finishing.hpp"
#include "agent/road/outcome.hpp"
#include "app/commands/run_support.hpp"
#include "core/error.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"
#include "recorded_endings.hpp"
#include "agent/state/next_step.hpp"
#include "tui/app/run_events.hpp"
#include "tui/app/status_line.hpp"
#include "tui/commands/pages/status_page.hpp"
#include "tui/render/screen.hpp"
#include "tui/render/view_cache.hpp"
#include "tui/toolkit/headless_backend.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::app::commands {
namespace {

namespace events = agent::events;
namespace road = agent::road;
using ending_fixtures::Ending;
using ending_fixtures::recorded_endings;
using agent::state::Phase;
using agent::state::RunOutcome;
using agent::state::RunVerdict;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

struct Surfaces {
  std::string cli;     // the closing lines and the error the command exits with
  std::string ui;      // every row of the chat screen after the run, then of its status page
  std::string screen;  // the chat screen's rows, trailing blanks cut
  std::string title_row;
  std::optional<std::string> cli_error;
};

// Tall and wide enough that the run's whole ending is on screen unwrapped.
constexpr tui::toolkit::Size kScreen{200, 90};

std::vector<std::string> rows_of(const tui::toolkit::HeadlessBackend& backend) {
  std::vector<std::string> rows;
  for (std::uint16_t y = 0; y < backend.screen().area().height; ++y) {
    std::string row = backend.screen().row_text(y);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<std::string> frame_rows(tui::App& app) {
  tui::render::ViewCache view;
  tui::toolkit::HeadlessBackend backend(kScreen);
  tui::toolkit::Terminal terminal(backend);
  terminal.draw([&](tui::toolkit::Frame& frame) { tui::draw_frame(frame, app, view); });
  return rows_of(backend);
}

std::string joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// A command-line line as the UI must show it: each shell command it names
// replaced by the composer's command for the same step, and the code marks
// around it drawn away as the transcript's Markdown does.
std::string in_composer_form(std::string line) {
  for (const agent::state::NextStepForms& step : agent::state::next_step_table()) {
    const std::string shell = "`" + std::string(step.shell) + "`";
    const std::string composer = "`" + std::string(step.composer) + "`";
    for (std::size_t at = line.find(shell); at != std::string::npos; at = line.find(shell, at + composer.size()))
      line.replace(at, shell.size(), composer);
  }
  std::erase(line, '`');
  return line;
}

Surfaces render(const RunOutcome& outcome, const std::filesystem::path& root) {
  Surfaces shown;
  std::ostringstream out;
  print_outcome_lines(out, outcome);
  shown.cli = out.str();
  try {
    settle_run(outcome, "run");
  } catch (const Error& error) {
    shown.cli_error = error.message();
    shown.cli += error.message() + "\n";
  }

  tui::App app;
  app.lang = i18n::Lang::En;
  app.setup_done = true;  // past the first-use screen: the chat screen shows
  app.project_root = root;
  app.worker_label = "w";
  const tui::Instant now{};
  tui::apply_agent_event(app, events::RunStarted{"shop", "build a shop"}, now);
  tui::apply_agent_event(app, events::PhaseStarted{Phase::Delivery}, now);
  tui::apply_agent_event(app, events::BlockComplete{std::nullopt, Phase::Delivery}, now);
  tui::apply_agent_event(app, events::RunEnded{outcome}, now);
  tui::pipeline_status_line(app, now);
  const std::vector<std::string> chat = frame_rows(app);
  shown.screen = joined(chat);
  // Whether a code mark is drawn depends on where the line's Markdown puts
  // it; what the user reads is the text between.
  std::erase(shown.screen, '`');
  shown.title_row = chat.empty() ? std::string() : chat.front();
  tui::pages::show_status_page(app);
  shown.ui = shown.screen + joined(frame_rows(app));
  return shown;
}

TEST(RunEndingSurfaces, BothSurfacesSayTheSameOverEveryRecordedEnding) {
  test_support::ScopedLang en(i18n::Lang::En);
  test_support::TempDir home;
  test_support::ScopedEnv home_env("HOME", home.path().c_str());
  test_support::TempDir root;
  // Words that claim a delivery; none may show unless the gate ran and passed.
  const std::vector<std::string> claims = {"ready!", "Pipeline complete", "[ok] delivered", "Delivery complete",
                                           "finished this build", "proof of delivery"};
  for (const Ending& c : recorded_endings()) {
    ASSERT_EQ(c.outcome.verdict, c.verdict) << c.name;
    const Surfaces shown = render(c.outcome, root.path());
    // Every closing line of the command line is on the UI's screen, in the
    // same order, its next steps in the composer's form.
    std::size_t at = 0;
    for (const std::string& cli_line : split_lines(shown.cli)) {
      if (shown.cli_error && cli_line == *shown.cli_error) continue;
      const std::string line = in_composer_form(cli_line);
      const std::size_t found = shown.screen.find(line, at);
      ASSERT_NE(found, std::string::npos) << c.name << ": the screen lacks \"" << line << "\"\n" << shown.screen;
      at = found + line.size();
    }
    // No shell command is offered inside the UI.
    for (const agent::state::NextStepForms& step : agent::state::next_step_table())
      EXPECT_EQ(shown.screen.find(step.shell), std::string::npos) << c.name << " offers " << step.shell;
    // The title row carries the record's verdict line.
    const std::string verdict = road::verdict_line(c.outcome, i18n::Lang::En);
    EXPECT_NE(shown.title_row.find(verdict), std::string::npos) << c.name << ": " << shown.title_row;
    if (c.verdict == RunVerdict::Passed) {
      EXPECT_FALSE(shown.cli_error) << c.name;
      EXPECT_NE(shown.cli.find("Delivery complete"), std::string::npos) << c.name;
      EXPECT_NE(shown.ui.find("[ok] delivered"), std::string::npos) << c.name;
      continue;
    }
    // Not passed on a base: the command fails, and no surface claims a delivery.
    EXPECT_TRUE(shown.cli_error) << c.name;
    for (const std::string& claim : claims) {
      EXPECT_EQ(shown.cli.find(claim), std::string::npos) << c.name << ": the command line says " << claim;
      EXPECT_EQ(shown.ui.find(claim), std::string::npos) << c.name << ": the UI says " << claim << "\n" << shown.ui;
    }
    EXPECT_EQ(shown.ui.find("| quality | [ok] |"), std::string::npos) << c.name << ": the status page passes quality";
  }
}

// A gate that passed is never reported as failed: when the built app's proof
// holds the delivery back, every line names the proof, and the gate's score
// is not called a failure.
TEST(RunEndingSurfaces, AnUnverifiedAppAfterAPassedGateNamesTheProof) {
  test_support::ScopedLang en(i18n::Lang::En);
  road::FinishResult result = ending_fixtures::judged(true, "97", false);
  result.runtime_withheld = "the app ended before it answered (`npm start`): Error: Cannot find module 'morgan'";
  const RunOutcome outcome = road::finished_outcome({}, result, true);
  EXPECT_EQ(outcome.verdict, RunVerdict::Withheld);
  const std::vector<std::string> lines = road::outcome_lines(outcome, i18n::Lang::En);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.front().find("Cannot find module 'morgan'"), std::string::npos) << lines.front();
  const std::optional<std::string> error = road::outcome_error(outcome, "run");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("the built app is not verified"), std::string::npos) << *error;
  for (const std::string& said : lines) EXPECT_EQ(said.find("gate NOT passed"), std::string::npos) << said;
  EXPECT_EQ(error->find("quality gate not passed"), std::string::npos) << *error;
}

// A run the strict gate held before delivery was judged: it says the gate's
// score and findings, never that nothing could be judged, and fails the
// command with the gate's words.
TEST(RunEndingSurfaces, ARunHeldAtTheGateSaysTheGateJudgedIt) {
  test_support::ScopedLang en(i18n::Lang::En);
  const RunOutcome outcome =
      road::held_at_gate_outcome(agent::quality::GateVerdict{"94", false, {"Build & test results: 3 of 4 steps passed"}});
  const std::vector<std::string> lines = road::outcome_lines(outcome, i18n::Lang::En);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Quality gate NOT passed (94/100) — what failed:");
  EXPECT_NE(lines[1].find("3 of 4 steps passed"), std::string::npos) << lines[1];
  for (const std::string& said : lines) EXPECT_EQ(said.find("before anything could be judged"), std::string::npos) << said;
  const std::optional<std::string> error = road::outcome_error(outcome, "run");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("quality gate not passed (94/100)"), std::string::npos) << *error;
  EXPECT_EQ(road::outcome_headline(outcome, i18n::Lang::En), std::string(i18n::t_in(i18n::Lang::En, "run_end.blocked")));
}

// The reason a run was not passed is read inside a sentence of the session's
// language, so it is made in that language too.
TEST(RunEndingSurfaces, TheReasonSpeaksTheSessionsLanguage) {
  test_support::ScopedLang zh(i18n::Lang::ZhCn);
  road::FinishResult routes = ending_fixtures::judged(true, "90", true);
  routes.failed_routes = {"GET /api/items -> 500"};
  routes.runtime_withheld = "1 of 1 declared route(s) missing or failing: GET /api/items -> 500";
  const struct {
    const char* name;
    RunOutcome outcome;
    const char* reason;
  } cases[] = {
      {"gate did not run", road::finished_outcome({}, road::FinishResult{}, true), "质量门无法在这次构建上运行"},
      {"routes unanswered", road::finished_outcome({}, routes, true),
       "构建出的应用未通过验证：1 of 1 declared route(s) missing or failing: GET /api/items -> 500"},
      {"lone gate failed", road::gate_outcome(agent::quality::GateVerdict{"70", false, {}}, true),
       "质量门未通过（70/100）"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.outcome.reason, c.reason) << c.name;
    const std::vector<std::string> lines = road::outcome_lines(c.outcome, i18n::Lang::ZhCn);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.front().find("quality gate"), std::string::npos) << c.name << ": " << lines.front();
  }
}

}  // namespace
}  // namespace tolvar::app::commands
