/*
 * Checks what slash commands do to the app state, to the transcript and to files under a temporary
 * project and home. A test prepares `app`, sends a line through `run`, and `as` picks out the kind
 * of action that came back; the rest is read from `app`, from its last message or from disk. State
 * carries over between the lines of one test, so their order matters, and loops reset whatever the
 * previous round changed. A second fixture swaps the program's own executable for a shell script,
 * which lets the commands that start it run for real.
 */
#include "tui/commands/slash_command.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <variant>
#include <set>

#include <nlohmann/json.hpp>

#include "agent/state/trust_ledger.hpp"
#include "command_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "tui/commands/command_helpers.hpp"
#include "tui/app/base_choice.hpp"
#include "tui/completion/slash_table.hpp"
#include "tui/composer/key_handler.hpp"

namespace tolvar::tui {
namespace {

using test::as;
using test::CommandTest;
using test_support::read_file;
using test_support::write_file;

class SlashCommandTest : public CommandTest {
 protected:
  // No base is installed: a switch the probe has not answered for finds out.
  SlashCommandTest()
      : claude_bin_("TOLVAR_CLAUDE_BIN", (root() / "missing" / "claude").c_str()),
        codex_bin_("TOLVAR_CODEX_BIN", (root() / "missing" / "codex").c_str()),
        opencode_bin_("TOLVAR_OPENCODE_BIN", (root() / "missing" / "opencode").c_str()) {}
  // The probe's answer for `base`: 0 logged in, 1 not logged in, 2 not installed.
  void probed(std::string base, std::uint8_t login_state) {
    // For 1 and for 2 `installed` is false alike, so the different notices expected for them have
    // to come from `login_state`. The login and install commands are the same whatever `base` is,
    // and the notices must quote them word for word.
    BaseProbeRow row;
    row.base = std::move(base);
    row.login_state = login_state;
    row.installed = login_state == 0;
    row.login_command = "claude /login";
    row.install_command = "npm install -g @anthropic-ai/claude-code";
    app.base_probes.push_back(std::move(row));
  }
  // Runs one line that must be taken as a command. If it is not, the expectation fails with the
  // line in its message and a default `Action` is returned, so the test goes on instead of reading
  // an empty optional.
  Action run(std::string_view line) {
    std::optional<Action> action = try_slash_command(app, line, now);
    EXPECT_TRUE(action.has_value()) << line;
    return action ? std::move(*action) : Action{};
  }
  // Works only for entries that hold plain text: `at` throws on an index past the end, and
  // `std::get` throws on an entry of another kind.
  std::string text_at(std::size_t index) const { return std::get<std::string>(app.transcript.at(index).kind); }

 private:
  // Kept as members so that the overrides last for the whole test and not just for the
  // constructor. With them the outcome does not depend on which CLIs the machine has.
  test_support::ScopedEnv claude_bin_;
  test_support::ScopedEnv codex_bin_;
  test_support::ScopedEnv opencode_bin_;
};

TEST_F(SlashCommandTest, LeavesLinesWithoutASlashAlone) {
  // A slash further along the line does not make it a command. The empty optional leaves the line
  // to the caller, and nothing has been echoed by then.
  EXPECT_FALSE(try_slash_command(app, "hello /run", now).has_value());
  EXPECT_TRUE(app.transcript.empty());
}

TEST_F(SlashCommandTest, EchoesEveryLineAndAnswersUnknownVerbsWithOneSuggestion) {
  struct Case {
    std::string_view line, notice;
  };
  // `/dep` is the beginning of `/deploy` and gets a suggestion, while the swapped letters of
  // `/exti` get none. Only the verb is quoted in the notice: the `now` after `/dep` is dropped
  // there, although the echo keeps it.
  const Case cases[] = {
      {"/", "Unknown command `/`. Type /help for the full list."},
      {"/dep now", "Unknown command `/dep`. did you mean `/deploy`? Type /help for the full list."},
      {"/exti", "Unknown command `/exti`. Type /help for the full list."},
  };
  for (const Case& c : cases) {
    // The checks below read entries 0 and 1, so the echo and notice of the round before have to go
    // first.
    app.transcript.clear();
    as<Action::None>(run(c.line));
    // An assertion and not an expectation, because the lines after it index into the transcript.
    ASSERT_EQ(app.transcript.size(), 2u);
    EXPECT_EQ(app.transcript[0].role, ChatRole::You);
    EXPECT_EQ(text_at(0), c.line);
    EXPECT_EQ(text_at(1), c.notice);
  }
}

TEST_F(SlashCommandTest, QuitAndExitAndCapitalQLeave) {
  for (const std::string_view line : {"/quit", "/exit", "/Q"}) {
    // Set back in each round, or the first command's `true` would hide a later one that does
    // nothing.
    app.quit = false;
    as<Action::Consumed>(run(line));
    EXPECT_TRUE(app.quit) << line;
  }
}

TEST_F(SlashCommandTest, BaseIdsSwitchTheBaseUnlessWorkIsRunning) {
  // A base is switched to only when it can take a turn, so the probe's good answer has to be in
  // place before the command runs.
  probed("claude-code", 0);
  // The verb is matched without regard to case, but the backend is stored under its lower-case id.
  as<Action::BackendChanged>(run("/Claude-Code"));
  EXPECT_EQ(app.backend, "claude-code");
  EXPECT_TRUE(app.session_restart);
  EXPECT_NE(last_text().find("Switched worker to `claude-code`"), std::string::npos) << last_text();

  // No probe row exists for `offline`, and it is still accepted: working without a base needs
  // nothing installed.
  as<Action::BackendChanged>(run("/offline"));
  EXPECT_NE(last_text().find("`offline`"), std::string::npos);

  // The codex path points at a missing program, so this switch would be refused even when idle.
  // The text about `/cancel` is what shows that the running work was the reason.
  app.agentic_in_flight = true;
  as<Action::None>(run("/codex"));
  EXPECT_NE(app.backend, std::optional<std::string>("codex"));
  EXPECT_NE(last_text().find("/cancel it before switching"), std::string::npos) << last_text();
}

// A base that cannot take a turn is named with the fix, and the base the
// user was on stays, saved configuration included.
TEST_F(SlashCommandTest, ABaseThatIsNotInstalledOrNotLoggedInIsNotSwitchedTo) {
  struct Case {
    std::string_view name;
    std::optional<std::uint8_t> probe;  // none: the probe has not answered yet
    std::string_view says;
  };
  // In the last case there is no probe row, so the answer comes from looking for the program,
  // which the fixture's path makes missing. Each `says` is only the beginning of the message,
  // which leaves the last case free to end differently.
  const Case cases[] = {
      {"not_installed", 2, "Claude Code CLI is not installed, so the base stays `offline`. Install it with "
                           "`npm install -g @anthropic-ai/claude-code`, then type /claude again."},
      {"not_logged_in", 1, "Claude Code CLI is installed but not logged in, so the base stays `offline`. Log in with "
                           "`claude /login`, then type /claude again."},
      {"not_probed_yet", std::nullopt, "Claude Code CLI is not installed, so the base stays `offline`."},
  };
  for (const Case& c : cases) {
    // A new `App` drops the probe rows and messages of the previous case, but also the paths and
    // the language that the fixture had set, so these are filled in again before the command runs.
    app = App{};
    app.project_root = root();
    app.config_path = home() / ".tolvar" / "config.toml";
    app.lang = i18n::Lang::En;
    app.worker_label = "offline";
    if (c.probe) probed("claude-code", *c.probe);
    as<Action::None>(run("/claude"));
    // The backend must stay unset, not turn into the string `offline`; the label is the part that
    // carries that word.
    EXPECT_EQ(app.backend, std::nullopt) << c.name;
    EXPECT_EQ(app.worker_label, "offline") << c.name;
    EXPECT_FALSE(app.session_restart) << c.name;
    // A refused switch must not create the configuration file. The home folder is shared by the
    // three cases, so a file written in one would fail the later ones too.
    EXPECT_FALSE(std::filesystem::exists(app.config_path)) << c.name;
    EXPECT_EQ(app.transcript.back().role, ChatRole::Error) << c.name;
    EXPECT_TRUE(last_text().starts_with(c.says)) << c.name << ": " << last_text();
  }
}

TEST_F(SlashCommandTest, SpecShowsTheCarriedDocument) {
  app.host_spec = "# Host spec\n\nThe first rule.\n";
  as<Action::None>(run("/spec"));
  ASSERT_TRUE(app.page);
  EXPECT_EQ(app.page->title, en("spec.overlay_title"));
  // The blank line in the middle is kept, while the newline at the end does not add an empty
  // fourth line.
  EXPECT_EQ(app.page->lines, (std::vector<std::string>{"# Host spec", "", "The first rule."}));
}

// The page follows the UI's language, a /lang after launch included.
TEST_F(SlashCommandTest, SpecShowsTheDocumentOfTheUisLanguage) {
  app.host_spec = "# Host spec\n";
  // The entries stand in the order simplified Chinese, traditional Chinese, English. The loop goes
  // through the languages in another order, so a page picked by position in the loop would show
  // the wrong text.
  app.host_spec_in = {"# 宿主规范\n", "# 宿主規範\n", "# Host spec\n"};
  for (const auto& [lang, first] : {std::pair{i18n::Lang::ZhTw, "# 宿主規範"}, std::pair{i18n::Lang::ZhCn, "# 宿主规范"},
                                    std::pair{i18n::Lang::En, "# Host spec"}}) {
    // Only the language changes between rounds; the document has to be chosen when `/spec` runs,
    // not once at launch.
    app.lang = lang;
    as<Action::None>(run("/spec"));
    ASSERT_TRUE(app.page);
    EXPECT_EQ(app.page->lines.front(), first);
    EXPECT_EQ(app.page->title, i18n::t_in(lang, "spec.overlay_title"));
  }
}

TEST_F(SlashCommandTest, StopPreviewEndsTheLoopsServerOrSaysNoneRuns) {
  as<Action::None>(run("/stop-preview"));  // no loop: nothing can run
  EXPECT_EQ(last_text(), en("preview.none_running"));
  int calls = 0;
  bool running = true;
  // Stands for the loop's callback, which returns whether there was a server to end: true on the
  // first call and false from then on.
  app.stop_preview = [&] {
    ++calls;
    return std::exchange(running, false);
  };
  as<Action::None>(run("/stop-preview"));
  EXPECT_EQ(last_text(), en("preview.stopped"));
  as<Action::None>(run("/stop-preview"));
  EXPECT_EQ(last_text(), en("preview.none_running"));
  // The first `/stop-preview` ran before the callback was set, so two of the three commands reach
  // it. The last one must ask again and not rely on a remembered state.
  EXPECT_EQ(calls, 2);
}

TEST_F(SlashCommandTest, EveryRowDispatchesToWhatItStandsFor) {
  // Rows that run the program's own executable are covered by SelfCommand:
  // here that executable is this test binary.
  const std::set<std::string_view> self_commands{"adopt", "pr", "report", "mcp", "skill"};
  // Kept by hand: a command added to the table fails this test until its name is put here or in
  // `self_commands`, which is the reminder to write a test for it.
  const std::set<std::string_view> built{
      "claude", "codex",  "opencode", "offline",  "run",     "continue", "revise",  "cancel",   "init",  "pitfalls",
      "bug",    "setup",  "animations", "questions", "redraw", "clear",  "help",     "quit",  "sandbox",
      "goal",   "quick",  "plan",     "redo",     "rewind",  "checkpoint", "tasks", "manual",   "auto",  "mode",
      "preview", "deploy", "template", "usage",   "sessions", "resume",  "lang",    "mouse",    "logs",  "compact",
      // the inspect pages
      "verify", "diff", "runs", "transcript", "doctor", "status", "lessons", "team", "config", "export", "constitution",
      "changelog", "knowledge", "version", "design", "spec", "stop-preview"};
  const std::string unknown_prefix = "Unknown command `/";
  for (const SlashCommand& command : slash_commands()) {
    if (self_commands.contains(command.name)) continue;
    // Each command gets its own `App`, since an opened page, a picker or a quit flag left by one
    // could change what the next one does. The language is fixed because the unknown-command
    // prefix is compared in English.
    App fresh;
    fresh.project_root = root();
    fresh.config_path = home() / ".tolvar" / "config.toml";
    fresh.lang = i18n::Lang::En;
    const std::string line = "/" + std::string(command.name);
    const std::optional<Action> action = try_slash_command(fresh, line, now);
    ASSERT_TRUE(action.has_value()) << line;
    ASSERT_FALSE(fresh.transcript.empty());
    if (command.name != "clear") {  // /clear empties the transcript, echo included
      EXPECT_EQ(std::get<std::string>(fresh.transcript.front().kind), line);
    }
    // The last entry need not be plain text. `get_if` gives null for other kinds, which cannot be
    // the unknown-command notice and so count as handled.
    const auto* last = std::get_if<std::string>(&fresh.transcript.back().kind);
    const bool said_unknown = last && last->starts_with(unknown_prefix);
    EXPECT_FALSE(said_unknown) << line;
    EXPECT_TRUE(built.contains(command.name)) << line << " has no test of its own here";
  }
}

TEST_F(SlashCommandTest, ContinueApprovesTheOpenGateOrSaysWhyNot) {
  app.active_gate = UiGate::DocsConfirm;
  // The gate travels inside the action because `app.active_gate` is already back to `None` when
  // the caller receives it.
  EXPECT_EQ(as<Action::Continue>(run("/continue")).gate, UiGate::DocsConfirm);
  EXPECT_EQ(app.active_gate, UiGate::None);
  EXPECT_NE(text_at(1).find("docs_confirm"), std::string::npos) << text_at(1);

  // The gate was used up by the first `/continue`, and with no conversation started there is
  // nothing else to go on with.
  as<Action::None>(run("/continue"));
  EXPECT_EQ(last_text(), std::string(i18n::t_in(i18n::Lang::En, "continue.not_started")));

  // With a conversation and its session id in place, the same command becomes an ordinary chat
  // turn with a fixed prompt.
  app.conversation_started = true;
  app.base_session_id = "0b5c8a8e-0000-4000-8000-000000000000";
  EXPECT_EQ(as<Action::Chat>(run("/continue")).text, "Continue the work from where we left off.");

  // The conversation is still resumable here, so this also shows that a live run is checked before
  // the chat prompt is sent.
  app.run_live = true;
  as<Action::None>(run("/continue"));
  EXPECT_EQ(last_text(), std::string(i18n::t_in(i18n::Lang::En, "continue.running")));
}

TEST_F(SlashCommandTest, ReviseNeedsTextAndAnOpenGate) {
  // Neither text nor a gate is present, and the usage line wins: the missing text is reported
  // before the missing gate.
  as<Action::None>(run("/revise"));
  EXPECT_EQ(last_text(), std::string(i18n::t_in(i18n::Lang::En, "revise.usage")));
  as<Action::None>(run("/revise more tests"));
  EXPECT_EQ(last_text(), std::string(i18n::t_in(i18n::Lang::En, "revise.no_gate")));

  app.active_gate = UiGate::Clarify;
  // Starts from 4 so that the drop to 0 is visible. Asking for a revision breaks the gate's row of
  // passes, and the ledger is written to disk at once.
  app.trust_ledger.gates["clarify"].consecutive_passes = 4;
  EXPECT_EQ(as<Action::Revise>(run("/revise more tests")).text, "more tests");
  // Unlike `/continue`, a revision leaves the gate open, so the reworked result still needs an
  // approval.
  EXPECT_EQ(app.active_gate, UiGate::Clarify);
  EXPECT_EQ(app.trust_ledger.gates["clarify"].consecutive_passes, 0u);
  EXPECT_TRUE(std::filesystem::exists(agent::state::trust_ledger_path(root())));
}

TEST_F(SlashCommandTest, CancelActsOnlyWhileBusy) {
  // `/abort` is another name for `/cancel`. When idle it answers with a notice and gives the loop
  // no cancel action.
  as<Action::None>(run("/abort"));
  EXPECT_EQ(last_text(), std::string(i18n::t_in(i18n::Lang::En, "cancel.none_running")));
  app.agentic_in_flight = true;
  as<Action::Cancel>(run("/cancel"));
}

TEST_F(SlashCommandTest, QuestionsTogglesAndSavesTheForm) {
  // Without an argument the command flips between the two forms, so two runs come back to
  // `picker`.
  as<Action::None>(run("/questions"));
  EXPECT_EQ(app.user_config.question_form, "text");
  as<Action::None>(run("/questions"));
  EXPECT_EQ(app.user_config.question_form, "picker");
  // A named form is set, not flipped: the value is `picker` already and stays so. `MENU` shows
  // that other words for a form are accepted in any case, as `prose` is for `text` below.
  as<Action::None>(run("/questions MENU"));
  EXPECT_EQ(app.user_config.question_form, "picker");
  as<Action::None>(run("/questions prose"));
  EXPECT_EQ(app.user_config.question_form, "text");
  EXPECT_NE(read_file(app.config_path).find("text"), std::string::npos);
}

TEST_F(SlashCommandTest, AnimationsFlipAndKeepOtherSettings) {
  const auto settings = home() / ".tolvar" / "settings.json";
  // `theme` has nothing to do with the command and is there to be preserved: the file has to be
  // read, changed in one key and written back, not written anew.
  write_file(settings, R"({"theme": "dark", "animations_enabled": true})");
  as<Action::None>(run("/animations"));
  EXPECT_FALSE(app.animations_enabled);
  nlohmann::json saved = nlohmann::json::parse(read_file(settings));
  EXPECT_EQ(saved["animations_enabled"], false);
  EXPECT_EQ(saved["theme"], "dark");
  as<Action::None>(run("/animations"));
  EXPECT_TRUE(app.animations_enabled);
  EXPECT_NE(last_text().find("braille dots"), std::string::npos) << last_text();
}

TEST_F(SlashCommandTest, AnimationsWithoutHomeStillFlipTheSession) {
  // With HOME gone there is no settings file to save to, yet the switch must still work for this
  // session.
  test_support::ScopedEnv no_home("HOME", nullptr);
  as<Action::None>(run("/animations"));
  EXPECT_FALSE(app.animations_enabled);
  // The echo and one answer; the missing home adds no further message.
  EXPECT_EQ(app.transcript.size(), 2u);
}

TEST_F(SlashCommandTest, ClearStartsAFreshConversation) {
  // Every piece of conversation state gets a value first, so that an empty one afterwards is the
  // work of `/clear`.
  app.chat_log.push_back({"user", "hi"});
  app.chat_messages.push_back({"user", "hi"});
  app.chat_queue.push_back("later");
  app.base_session_id = "old";
  app.conversation_started = true;
  app.active_gate = UiGate::DocsConfirm;
  push_message(app, ChatRole::Host, "hello");
  as<Action::None>(run("/clear"));
  // Only the notice is left. The echo of `/clear` goes with the older messages, so the notice has
  // to be added after the emptying.
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(last_text(), std::string(i18n::t_in(i18n::Lang::En, "slash.history_cleared")));
  EXPECT_TRUE(app.chat_log.empty());
  EXPECT_TRUE(app.chat_messages.empty());
  EXPECT_TRUE(app.chat_queue.empty());
  EXPECT_FALSE(app.base_session_id.has_value());
  EXPECT_EQ(app.active_gate, UiGate::None);
  // The chat is saved in a file named after this id, so a new conversation needs a new one to
  // leave the old file alone.
  EXPECT_NE(app.chat_id, "chat-1");
  EXPECT_TRUE(app.session_restart);
}

TEST_F(SlashCommandTest, HelpRedrawAndSetupSetTheirFlags) {
  // A scroll position left from an earlier look must not carry over: help opens at the top.
  app.help_scroll = 9;
  as<Action::None>(run("/?"));
  EXPECT_TRUE(app.help_open);
  EXPECT_EQ(app.help_scroll, 0);
  as<Action::Redraw>(run("/repaint"));
  // Set to true first, so that the false below comes from the command. Opening the set-up also
  // asks the loop to probe the bases again and starts at the language step.
  app.setup_done = true;
  as<Action::ProbeBases>(run("/guide"));
  EXPECT_FALSE(app.setup_done);
  EXPECT_EQ(app.picker_kind, PickerKind::Language);
}

// The set-up and the conversation's page are listed under names of their
// own (`tolvar guide` is the tour, `tolvar history` the workflow
// snapshots); the old slash names still open them.
TEST_F(SlashCommandTest, RenamedCommandsAnswerToTheirOldNames) {
  as<Action::None>(run("/transcript"));
  ASSERT_TRUE(app.page);
  const std::string title = app.page->title;
  // Closed in between, or the check after `/history` could pass on the page that `/transcript` had
  // opened.
  app.page.reset();
  as<Action::None>(run("/history"));
  ASSERT_TRUE(app.page);
  EXPECT_EQ(app.page->title, title);

  app.setup_done = true;
  as<Action::ProbeBases>(run("/setup"));
  EXPECT_FALSE(app.setup_done);

  std::set<std::string_view> listed;
  // The old names work when typed but must stay out of this table.
  for (const SlashCommand& command : slash_commands()) listed.insert(command.name);
  EXPECT_TRUE(listed.contains("transcript") && listed.contains("setup"));
  EXPECT_FALSE(listed.contains("history")) << "/history would read as `tolvar history`";
  EXPECT_FALSE(listed.contains("guide")) << "/guide would read as `tolvar guide`";
}

// Esc on the first step of a set-up opened again from the chat cancels the
// set-up and goes back to the chat; on the very first start it still quits.
TEST_F(SlashCommandTest, EscOnTheFirstStepOfAReopenedSetupGoesBackToTheChat) {
  struct Case {
    bool done_before;
    bool quits;
  };
  // `/setup` sets `setup_done` to false in both cases, yet Esc has to act differently, so whether
  // the set-up had been finished before must be remembered elsewhere. A finished one gets its true
  // back; an unfinished one quits and stays false.
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    app.quit = false;
    app.setup_done = c.done_before;
    as<Action::ProbeBases>(run("/setup"));
    ASSERT_EQ(app.picker_kind, PickerKind::Language);
    (void)handle_key(app, input::KeyPress::of(input::KeyCode::Esc), std::chrono::steady_clock::now());
    EXPECT_EQ(app.quit, c.quits) << c.done_before;
    EXPECT_EQ(app.setup_done, !c.quits) << c.done_before;
  }
  // Past the first step, Esc steps back to it, and a second Esc cancels.
  app.quit = false;
  app.setup_done = true;
  as<Action::ProbeBases>(run("/setup"));
  // Goes straight to the second step without choosing a language.
  open_picker(app, PickerKind::Base);
  (void)handle_key(app, input::KeyPress::of(input::KeyCode::Esc), std::chrono::steady_clock::now());
  EXPECT_EQ(app.picker_kind, PickerKind::Language);
  EXPECT_FALSE(app.setup_done);
  (void)handle_key(app, input::KeyPress::of(input::KeyCode::Esc), std::chrono::steady_clock::now());
  EXPECT_FALSE(app.quit);
  EXPECT_TRUE(app.setup_done);
}

TEST_F(SlashCommandTest, BugWritesTheReportWithTheRecentTranscript) {
  // Longer than the 120 characters that a message keeps in the report, so the cut shows below.
  push_message(app, ChatRole::Host, std::string(200, 'x'));
  as<Action::None>(run("/bug"));
  const std::string report = read_file(root() / ".tolvar" / "bug-report.md");
  EXPECT_NE(last_text().find(".tolvar/bug-report.md"), std::string::npos) << last_text();
  EXPECT_FALSE(std::filesystem::exists(root() / "tolvar-bug-report.md")) << "nothing is left in the project's tree";
  // The version is spelled out, so this line has to follow the program's version.
  EXPECT_TRUE(report.starts_with("# Tolvar bug report\n\nversion: 1.0.40\nbackend: offline\n")) << report;
  EXPECT_NE(report.find("(no workflow state)"), std::string::npos);
  // `/bug` itself is listed as the newest message, which means that the line is echoed before the
  // report is put together.
  EXPECT_NE(report.find("- [Host] " + std::string(120, 'x') + "\n- [You] /bug"), std::string::npos) << report;
}

TEST_F(SlashCommandTest, BugReportsAFailedWrite) {
  // A directory with something in it sits where the report should go. It can be neither opened for
  // writing nor replaced by a file, whatever rights the tests run with.
  std::filesystem::create_directories(root() / ".tolvar" / "bug-report.md" / "in-the-way");
  as<Action::None>(run("/bug"));
  EXPECT_TRUE(last_text().starts_with("[warn] could not write report: ")) << last_text();
}

TEST_F(SlashCommandTest, PitfallsOpensAPage) {
  // The Chinese name works while the UI is in English: names are matched regardless of the
  // language, and only the title follows it.
  as<Action::None>(run("/踩坑"));
  ASSERT_TRUE(app.page.has_value());
  EXPECT_EQ(app.page->title, std::string(i18n::t_in(i18n::Lang::En, "pitfalls.overlay_title")));
}

TEST_F(SlashCommandTest, InitWritesTheManifestAndTheMissingKnowledgeFilesOnce) {
  app.slug = "shop";
  as<Action::None>(run("/init"));
  EXPECT_NE(read_file(root() / "tolvar.yaml").find("shop"), std::string::npos);
  // The count covers the files written on a first run, so adding or removing a seed file changes
  // it.
  EXPECT_NE(last_text().find("level=L3 profile=standard slug=shop\n  design infrastructure: 21 files"), std::string::npos)
      << last_text();
  as<Action::None>(run("/init"));
  EXPECT_EQ(last_text(), std::string(i18n::t_in(i18n::Lang::En, "init.already_exists")));
  // With one file deleted, a further `/init` restores just that one and reports 1 instead of 21.
  // The manifest exists already, so its line is not repeated.
  std::filesystem::remove(root() / "knowledge/seed-templates/dashboard.md");
  as<Action::None>(run("/init"));
  EXPECT_EQ(last_text(), "design infrastructure: 1 new files written to knowledge/");
}

// Runs the commands that start the program itself against a small shell script, passed in as the
// executable. The path is the same on each call, so a new script replaces the one before.
class SelfCommand : public SlashCommandTest {
 protected:
  // A stand-in for the program's own executable that reports its arguments.
  std::filesystem::path script(std::string_view body) {
    const auto path = root() / "fake-tolvar";
    write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
};

TEST_F(SelfCommand, SplitsAtWhiteSpaceAndPrefersStandardOutput) {
  // Prints each argument followed by a bar, which makes the splitting visible: the two spaces in
  // `pr  --create` must not produce an empty argument. The folder printed to standard error must
  // not appear, as there is standard output.
  const auto program = script(R"(printf '%s|' "$@"; pwd >&2)");
  EXPECT_EQ(run_self_command(root(), "pr  --create", program), "pr|--create|");
}

TEST_F(SelfCommand, FallsBackToStandardErrorThenToNoOutput) {
  EXPECT_EQ(run_self_command(root(), "adopt", script("echo only-err >&2")), "only-err\n");
  // A failing exit status is not reported by itself; with both streams empty the fixed text stands
  // in for the output.
  EXPECT_EQ(run_self_command(root(), "adopt", script("exit 3")), "(no output)");
  const std::string failed = run_self_command(root(), "skill list", root() / "missing");
  EXPECT_TRUE(failed.starts_with("error running `tolvar skill list`: ")) << failed;
}

// A long report must not freeze the screen: the command hands the work to the
// loop, and the output arrives as one line once the child has finished.
TEST_F(SelfCommand, RunsOffTheLoopAndPostsItsOutputWhenTheChildEnds) {
  EXPECT_EQ(as<Action::SelfCommand>(run("/report --review")).command, "report --review");
  // Typed without arguments, `/mcp` becomes a listing command, and the action carries the key of
  // the header that its output will be placed under.
  const Action::SelfCommand listed = as<Action::SelfCommand>(run("/mcp"));
  EXPECT_EQ(listed.command, "mcp-manage list");
  EXPECT_EQ(listed.header_key, "slash.mcp_header");

  const auto gate = root() / "gate";
  // Opening a fifo for reading blocks until someone opens it for writing, so the script stays at
  // its first step until the test lets it go, without any sleeping.
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  const auto program = script("read go < '" + gate.string() + "'; printf 'listed %s' \"$1\"");
  // The sink may be called from the task's thread while the test reads `posted`, so both sides
  // take this lock.
  std::mutex mutex;
  std::vector<std::string> posted;
  agent::events::EventSink sink([&](agent::events::EngineEvent event) {
    std::lock_guard lock(mutex);
    if (auto* log = std::get_if<agent::events::Log>(&event)) posted.push_back(log->text);
  });
  BackgroundTask task =
      start_self_command_task(listed, root(), sink, i18n::Lang::En, {}, program);
  // The child waits on the fifo, so nothing can have been posted yet.
  EXPECT_FALSE(task.finished());
  {
    // Opening for writing waits for the child's end of the fifo. Leaving the block closes the
    // stream, which sends the line and lets `read` return.
    std::ofstream release(gate);
    release << "go\n";
  }
  // The limit only keeps a stuck child from hanging the tests; normally the wait ends as soon as
  // the script does.
  ASSERT_TRUE(task.wait_for(std::chrono::minutes(2)));
  std::lock_guard lock(mutex);
  ASSERT_EQ(posted.size(), 1u);
  // The script prints just its first argument, so `mcp-manage list` yields `listed mcp-manage`,
  // which is then put into the header text.
  EXPECT_EQ(posted.front(), i18n::t_args_in(i18n::Lang::En, "slash.mcp_header", {"listed mcp-manage"}));
}

TEST(TextPage, SplitsTheBodyIntoLines) {
  // The carriage return is removed along with the newline, and the final newline does not start
  // another line.
  EXPECT_EQ(open_text_page("t", "a\r\nb\n").lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(open_text_page("t", "").lines.empty());
}

TEST_F(CommandTest, ChatSessionIdIsMadeOnceAndKeptUntilTheConversationRestarts) {
  const std::string first = ensure_chat_session_id(app);
  // 36 characters is the length of a UUID in its usual form with hyphens.
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(ensure_chat_session_id(app), first);
  // An id that is already there, such as one from a restored conversation, is used as it is and
  // not replaced.
  app.base_session_id = "restored-id";
  EXPECT_EQ(ensure_chat_session_id(app), "restored-id");
  try_slash_command(app, "/clear", now);
  const std::string fresh = ensure_chat_session_id(app);
  // Compared with both earlier ids, so neither the restored one nor the one made first can come
  // back after `/clear`.
  EXPECT_NE(fresh, "restored-id");
  EXPECT_NE(fresh, first);
}

TEST_F(CommandTest, OfflineTurnsCarryNoSessionId) {
  // An unset base, `offline` and an empty name all count as having no base to hold a session.
  for (const std::optional<std::string>& base : {std::optional<std::string>(), std::optional<std::string>("offline"),
                                                std::optional<std::string>("")}) {
    app.backend = base;
    EXPECT_FALSE(chat_session_id_for_turn(app).has_value());
  }
  // Asking for an id while offline must not create one on the side; the first turn with a real
  // base does that, and later turns reuse it.
  EXPECT_FALSE(app.base_session_id.has_value());
  app.backend = "codex";
  const std::optional<std::string> id = chat_session_id_for_turn(app);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(chat_session_id_for_turn(app), id);
}

}  // namespace
}  // namespace tolvar::tui
