/*
 * Checks the choice of a base from the picker to the saved config: what sync_base_model leaves in
 * the App, the transcript and the config file, and which picker row is highlighted while probe
 * results arrive. The probe tests follow one string: base_probed_event packs an outcome into the
 * detail of an event, and parse_probe_detail unpacks it again. Picker tests feed such events to
 * on_base_probed by hand, while the last test runs the real probe in the background. Environment,
 * language and folders are swapped by scope objects, so their order of declaration matters.
 */
#include "tui/app/base_choice.hpp"

#include <gtest/gtest.h>

#include "agent/state/user_config.hpp"
#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"
#include "tui/app/probe_detail.hpp"
#include "tui/app/stream_events.hpp"
#include "tui/composer/picker_keys.hpp"
#include "tui/services/base_probe.hpp"

namespace tolvar::tui {
namespace {

using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// Gives each test an empty HOME, an empty project and no ANTHROPIC_MODEL, so the settings of the
// machine running the tests stay out of the results.
class BaseChoice : public ::testing::Test {
 protected:
  BaseChoice() : home_env("HOME", home.path().string()), model_env("ANTHROPIC_MODEL", nullptr) {
    app.project_root = project.path();
    app.config_path = home.path() / ".tolvar" / "config.toml";
    app.lang = i18n::Lang::En;
  }
  // Expects text entries only: std::get throws on an entry of another kind, which fails the test.
  std::vector<std::string> notices() const {
    std::vector<std::string> out;
    for (const ChatMessage& entry : app.transcript) out.push_back(std::get<std::string>(entry.kind));
    return out;
  }
  // Members are built in this order and destroyed in reverse. home must come before home_env,
  // which takes its path, and HOME is restored before the folder is removed.
  TempDir home;
  TempDir project;
  ScopedEnv home_env;
  ScopedEnv model_env;
  App app;
};

TEST_F(BaseChoice, NoBaseIsOfflineSavedWithoutANotice) {
  // Seeds both resume fields, since the check that they were cleared would prove nothing on a new
  // App.
  app.base_session_id = "restored";
  app.resume_pending = true;
  sync_base_model(app, std::nullopt);
  EXPECT_EQ(app.worker_label, "offline");
  EXPECT_EQ(app.backend, std::nullopt);
  EXPECT_TRUE(app.model.empty());
  EXPECT_FALSE(app.resume_pending || app.base_session_id);
  EXPECT_TRUE(app.transcript.empty());
  // The config file holds the word "offline", while app.backend stays empty; code reading either
  // has to expect its own form.
  EXPECT_EQ(agent::state::load_user_config_from(app.config_path).backend, "offline");
}

TEST_F(BaseChoice, CodexShowsTheConfiguredModelAndEffort) {
  write_file(project.path() / ".codex" / "config.toml", "model = \"gpt-5\"\nmodel_reasoning_effort = \"high\"\n");
  sync_base_model(app, "codex");
  EXPECT_EQ(app.worker_label, "codex");
  EXPECT_EQ(app.model, "gpt-5");
  EXPECT_EQ(notices(), (std::vector<std::string>{
                           "synced driving model gpt-5 (from codex) — the agent runs on the base's own model",
                           "reasoning effort high (from the base config; Tolvar does not override)"}));
  EXPECT_EQ(agent::state::load_user_config_from(app.config_path).backend, "codex");
}

TEST_F(BaseChoice, ABaseThatPinsNoModelSaysSo) {
  sync_base_model(app, "claude-code");
  // The whole vector is compared, so an extra notice fails the test as well as a changed wording.
  EXPECT_EQ(notices(), (std::vector<std::string>{"claude-code pins no model in config — the agent runs on its "
                                                 "login/default model (the real model shows after a run)"}));
}

TEST_F(BaseChoice, AFailedSaveIsANoticeAndTheChoiceStays) {
  // A regular file stands where the config's parent folder would have to be, so the save fails
  // whatever the user's permissions, even for root.
  write_file(home.path() / "blocker", "x");
  app.config_path = home.path() / "blocker" / "config.toml";
  sync_base_model(app, std::nullopt);
  // Has to be an ASSERT, because notices()[0] on an empty vector is undefined behaviour.
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_TRUE(notices()[0].starts_with("(could not write ")) << notices()[0];
  EXPECT_EQ(app.worker_label, "offline");
}

TEST_F(BaseChoice, ThePickerOpensOnTheLanguageInUseOrTheFirstBase) {
  open_picker(app, PickerKind::Language);
  ASSERT_EQ(app.picker_items.size(), 3u);
  EXPECT_EQ(app.picker_items[2].label, "English");
  EXPECT_EQ(app.picker_index, 2u);
  app.picker_notice = "old";
  // Opens the second picker on the same App, which shows that the index 2 and the notice left from
  // the first are reset.
  open_picker(app, PickerKind::Base);
  EXPECT_EQ(app.picker_index, 0u);
  EXPECT_FALSE(app.picker_notice);
  // The three bases, then the way on without any: the offline templates.
  ASSERT_EQ(app.picker_items.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    const PickerItem& row = app.picker_items[i];
    EXPECT_EQ(row.display, "detecting...");
    // State 3 stands for an unknown login: a row not probed yet has it, and so does a probe that
    // failed. State 2 is a missing base, state 1 one that is not logged in.
    EXPECT_EQ(row.login_state, 3);
    EXPECT_FALSE(row.installed);
  }
  EXPECT_EQ(*app.picker_items[1].base, "codex");
  EXPECT_FALSE(app.picker_items[3].base);
  EXPECT_EQ(app.picker_items[3].label, "Offline");
}

// The highlight starts on a row Enter accepts, and follows the probes until
// the user moves it: with no base installed, Enter goes straight to Offline.
TEST_F(BaseChoice, TheBaseHighlightFollowsTheProbesUntilTheUserMoves) {
  // The literals are split after \x01 because a hex escape takes in every hex digit that follows:
  // written as one, "\x01auth" would start with the character 0x1a and lose its "a".
  const std::string missing = "\x01" "auth=not_installed\x01" "not installed";
  const std::string ready = "\x01" "auth=logged_in\x01" "1.0";
  const std::string logged_out = "\x01" "auth=not_logged_in|login=x login\x01" "1.0";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> probes;  // base, detail
    std::size_t highlighted;
  };
  // The highlight goes to the first row not ruled out yet. With claude-code logged out and codex
  // missing, rows 0 and 1 drop out and the unprobed opencode keeps it at 2; only when all three
  // are ruled out does it reach Offline at 3.
  const std::vector<Case> cases = {
      {"still probing", {}, 0},
      {"none installed", {{"claude-code", missing}, {"codex", missing}, {"opencode", missing}}, 3},
      {"only the second ready", {{"claude-code", missing}, {"codex", ready}, {"opencode", missing}}, 1},
      {"first not logged in, third not probed yet", {{"claude-code", logged_out}, {"codex", missing}}, 2},
      {"first ready", {{"claude-code", ready}, {"codex", missing}, {"opencode", missing}}, 0},
  };
  for (const Case& c : cases) {
    App fresh;
    fresh.lang = i18n::Lang::En;
    open_picker(fresh, PickerKind::Base);
    // Only the ready detail sets installed, so a base that is present but logged out arrives as
    // false, just as base_probed_event reports it.
    for (const auto& [base, detail] : c.probes)
      on_base_probed(fresh, agent::events::BaseProbed{.base = base, .detail = detail, .installed = detail == ready});
    EXPECT_EQ(fresh.picker_index, c.highlighted) << c.what;
  }

  // Rows probed before the picker opens count too, and a move by the user stays.
  for (const char* base : {"claude-code", "codex", "opencode"})
    on_base_probed(app, agent::events::BaseProbed{.base = base, .detail = missing, .installed = false});
  open_picker(app, PickerKind::Base);
  EXPECT_EQ(app.picker_index, 3u);
  handle_picker_key(app, input::KeyPress::of(input::KeyCode::Home));
  EXPECT_EQ(app.picker_index, 0u);
  // All three bases are missing, so following the probes would put the highlight back on 3;
  // staying on 0 shows that the key press ended that.
  on_base_probed(app, agent::events::BaseProbed{.base = "codex", .detail = missing, .installed = false});
  EXPECT_EQ(app.picker_index, 0u);
}

TEST(BaseProbe, EachOutcomeBecomesOneEventInTheDetailFormat) {
  using host::ProbeOutcome;
  // A missing base is named in the interface language.
  for (const auto& [lang, said] : {std::pair{i18n::Lang::En, "`codex` not on PATH"},
                                   std::pair{i18n::Lang::ZhCn, "`codex` 不在 PATH 中"}}) {
    // Lives for one round of the loop, so the earlier language is back before the next one is set.
    const test_support::ScopedLang scoped(lang);
    const auto event = base_probed_event("codex", ProbeOutcome{ProbeOutcome::NotInstalled{"codex"}}, "", "");
    EXPECT_EQ(parse_probe_detail(event.detail).display, said);
  }
  const test_support::ScopedLang english(i18n::Lang::En);
  const auto missing = base_probed_event("codex", ProbeOutcome{ProbeOutcome::NotInstalled{"codex"}}, "codex login",
                                         "npm i -g @openai/codex");
  EXPECT_FALSE(missing.installed);
  // Both commands travel inside the detail string, so this parse checks the packing and the
  // unpacking together.
  const ProbeDetail detail = parse_probe_detail(missing.detail);
  EXPECT_EQ(detail.display, "`codex` not on PATH");
  EXPECT_EQ(detail.login_state, 2);
  EXPECT_EQ(detail.login_command, "codex login");
  EXPECT_EQ(detail.install_command, "npm i -g @openai/codex");

  const auto not_logged_in = base_probed_event(
      "claude-code", ProbeOutcome{ProbeOutcome::Installed{"2.0.1", host::AuthStatus::NotLoggedIn}}, "", "");
  // installed means ready to use, not merely present: a version was found here, yet the flag is
  // false, and only login_state tells this case from a missing base.
  EXPECT_FALSE(not_logged_in.installed);
  EXPECT_EQ(parse_probe_detail(not_logged_in.detail).login_state, 1);

  const auto ready =
      base_probed_event("opencode", ProbeOutcome{ProbeOutcome::Installed{"0.9", host::AuthStatus::LoggedIn}}, "", "");
  EXPECT_TRUE(ready.installed);
  EXPECT_EQ(parse_probe_detail(ready.detail).display, "0.9");

  const auto failed = base_probed_event("codex", ProbeOutcome{ProbeOutcome::Failed{"timed out"}}, "", "");
  EXPECT_EQ(parse_probe_detail(failed.detail).login_state, 3);
  EXPECT_EQ(parse_probe_detail(failed.detail).display, "timed out");
}

TEST(BaseProbe, WithNoBaseOnThePathThreeNotInstalledEventsArriveInOrder) {
  TempDir empty;
  // The bin folder is never created, so a search of PATH finds nothing, whatever is installed on
  // the machine.
  ScopedEnv path("PATH", (empty.path() / "bin").string());
  ScopedEnv claude("TOLVAR_CLAUDE_BIN", nullptr);
  ScopedEnv codex("TOLVAR_CODEX_BIN", nullptr);
  ScopedEnv opencode("TOLVAR_OPENCODE_BIN", nullptr);
  // The sink holds references to seen and mutex, so both are declared before the task and
  // destroyed after it.
  std::vector<agent::events::BaseProbed> seen;
  std::mutex mutex;
  BackgroundTask task = spawn_base_probe(agent::events::EventSink([&](agent::events::EngineEvent event) {
    std::lock_guard lock(mutex);
    seen.push_back(std::get<agent::events::BaseProbed>(event));
  }));
  // The checks below read seen without the lock, which is sound only once the task has ended; the
  // ASSERT stops the test if that takes over 60 seconds.
  ASSERT_TRUE(task.wait_for(std::chrono::seconds(60)));
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].base, "claude-code");
  EXPECT_EQ(seen[1].base, "codex");
  EXPECT_EQ(seen[2].base, "opencode");
  for (const auto& event : seen) {
    EXPECT_FALSE(event.installed);
    EXPECT_EQ(parse_probe_detail(event.detail).login_state, 2) << event.detail;
  }
}

}  // namespace
}  // namespace tolvar::tui
