// Every line that carries a run's verdict, on the command line and in the
// terminal UI, rendered from the same recorded endings: both surfaces say
// the same, and neither calls a build ready, complete or delivered unless
// its gate ran and passed.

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
#include "tui/app/run_events.hpp"
#include "tui/app/status_line.hpp"
#include "tui/commands/pages/status_page.hpp"

namespace tolvar::app::commands {
namespace {

namespace events = agent::events;
namespace road = agent::road;
using agent::state::Phase;
using agent::state::RunOutcome;
using agent::state::RunVerdict;

struct Ending {
  std::string name;
  RunOutcome outcome;
  RunVerdict verdict;
};

road::FinishResult judged(bool passed, std::string score, bool pack) {
  road::FinishResult result;
  result.gate_ran = true;
  result.gate = {std::move(score), passed, passed ? std::vector<std::string>{} : std::vector<std::string>{
                                                                                     "Real source code present: none"}};
  result.pack_written = pack;
  if (!pack) result.pack_failure = "release/ is not writable";
  return result;
}

// The endings as the road makes them from what its drivers came to.
std::vector<Ending> recorded_endings() {
  road::FinishRequest clean;
  road::FinishRequest unsettled;
  unsettled.settled_clean = false;
  unsettled.withheld_reason = "1 of 3 plan step(s) not done";
  road::FinishResult unchecked;
  return {
      {"pass", road::finished_outcome(clean, judged(true, "93", true), true), RunVerdict::Passed},
      {"fail", road::finished_outcome(clean, judged(false, "71", false), true), RunVerdict::NotPassed},
      {"withheld", road::finished_outcome(unsettled, judged(true, "90", false), true), RunVerdict::Withheld},
      {"withheld, no pack", road::finished_outcome(clean, judged(true, "90", false), true), RunVerdict::Withheld},
      {"not checked", road::finished_outcome(clean, unchecked, true), RunVerdict::NotChecked},
      {"halted", road::stopped_outcome("no real source file was written", true), RunVerdict::NotPassed},
  };
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

struct Surfaces {
  std::string cli;        // the closing lines and the error the command exits with
  std::string ui;         // the transcript after the run, the title row and the status page
  std::string transcript;
  std::string title_row;
  std::optional<std::string> cli_error;
};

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
  app.project_root = root;
  app.worker_label = "w";
  const tui::Instant now{};
  tui::apply_agent_event(app, events::RunStarted{"shop", "build a shop"}, now);
  tui::apply_agent_event(app, events::PhaseStarted{Phase::Delivery}, now);
  tui::apply_agent_event(app, events::BlockComplete{std::nullopt, Phase::Delivery}, now);
  tui::apply_agent_event(app, events::RunEnded{outcome}, now);
  for (const tui::ChatMessage& message : app.transcript)
    if (const auto* text = std::get_if<std::string>(&message.kind)) shown.transcript += *text + "\n";
  tui::pipeline_status_line(app, now);
  shown.title_row = app.status_line;
  tui::pages::show_status_page(app);
  std::string page;
  if (app.page)
    for (const std::string& line : app.page->lines) page += line + "\n";
  shown.ui = shown.transcript + shown.title_row + "\n" + page;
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
    // Every closing line of the command line is in the UI, in the same order.
    std::size_t at = 0;
    for (const std::string& line : split_lines(shown.cli)) {
      if (shown.cli_error && line == *shown.cli_error) continue;
      const std::size_t found = shown.transcript.find(line, at);
      ASSERT_NE(found, std::string::npos) << c.name << ": the UI lacks \"" << line << "\"\n" << shown.transcript;
      at = found + line.size();
    }
    // The title row carries the record's verdict line, and so does the UI's ending.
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

}  // namespace
}  // namespace tolvar::app::commands
