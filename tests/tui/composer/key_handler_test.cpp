/*
 * Sends key presses to handle_key one at a time and checks the Action it returns together with the
 * App fields it changed. The helpers build a KeyPress and pass it through press(), which moves a
 * simulated clock on before the call; tests that depend on exact gaps call handle_key themselves
 * with chosen instants. State carries over from key to key, so the later steps of a test rest on
 * the earlier ones. The second fixture reuses the same helpers with a picker open, where keys move
 * through rows instead of editing the line.
 */
#include "tui/composer/key_handler.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped_env.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"
#include "tui/app/base_choice.hpp"
#include "tui/completion/completion.hpp"
#include "tui/composer/chips.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;
using input::KeyCode;
using input::KeyPress;
using input::Modifiers;

// Looks at which alternative the variant holds, not at its payload. Tests that go on to read the
// payload assert this first, because std::get throws on a mismatch.
template <class T>
bool is(const Action& action) {
  return std::holds_alternative<T>(action.kind);
}

// Members are built in the order they are declared, so root has to stay ahead of the environment
// overrides that take their values from its path. The app follows them and is constructed with
// those overrides in place.
class KeyHandler : public ::testing::Test {
 protected:
  KeyHandler() {
    app.project_root = root.path();
    // Saved settings land in the temporary directory, where tests check that the file is absent or
    // read it back.
    app.config_path = root.path() / "config.toml";
    app.chat_id = "c1";
    app.lang = i18n::Lang::En;
    // With setup done, keys go to the composer; the picker fixture turns this off again.
    app.setup_done = true;
  }
  // Sends one key per byte, so the text has to be ASCII; é would arrive as two separate
  // characters. The cast keeps a byte above 127 from becoming negative where char is signed. The
  // action of the last key is returned, or a default one for empty text.
  Action type(std::string_view text) {
    Action last;
    for (const char c : text) last = press(KeyPress::character(static_cast<unsigned char>(c)));
    return last;
  }
  Action press(KeyPress key) {
    // One second per key lets two Esc in a row fall inside the three-second window.
    now += 1s;
    return handle_key(app, key, now);
  }
  Action key(KeyCode code, Modifiers mods = Modifiers::None) { return press(KeyPress::of(code, mods)); }
  Action ctrl(char32_t c) { return press(KeyPress::character(c, Modifiers::Control)); }
  Action enter() { return key(KeyCode::Enter); }
  Action esc() { return key(KeyCode::Esc); }
  // Needs a transcript whose last entry is a plain string: back() on an empty one is undefined,
  // and std::get throws for another kind.
  std::string last_text() const { return std::get<std::string>(app.transcript.back().kind); }

  test_support::ScopedLang lang{i18n::Lang::En};
  test_support::TempDir root;
  test_support::ScopedEnv home{"HOME", root.path().string()};
  // No base is installed: a base command never starts a real one.
  test_support::ScopedEnv claude{"TOLVAR_CLAUDE_BIN", (root.path() / "missing").string()};
  test_support::ScopedEnv codex{"TOLVAR_CODEX_BIN", (root.path() / "missing").string()};
  test_support::ScopedEnv opencode{"TOLVAR_OPENCODE_BIN", (root.path() / "missing").string()};
  App app;
  Instant now = Instant::clock::now();
};

TEST_F(KeyHandler, TypingAndBackspaceEditTheLineByCharacter) {
  type("ab");
  // Two bytes in UTF-8, which the single Backspace below must remove together.
  press(KeyPress::character(U'é'));
  EXPECT_EQ(app.input, "ab\xC3\xA9");
  key(KeyCode::Backspace);
  EXPECT_EQ(app.input, "ab");
  press(KeyPress::character(127));  // a control character typed as such is the key it stands for
  EXPECT_EQ(app.input, "a");
  key(KeyCode::Left);
  type("x");
  EXPECT_EQ(app.input, "xa");
  // Ctrl+E moves the cursor from after the x to the end, so that the word deletion has the whole
  // "xa" in front of it.
  ctrl(U'e');
  key(KeyCode::Backspace, Modifiers::Alt);
  EXPECT_EQ(app.input, "");
}

TEST_F(KeyHandler, ModifiedCharactersFollowTheTable) {
  struct Case {
    KeyPress key;
    std::string typed;
  };
  const std::vector<Case> cases = {
      {KeyPress::character(U'K', Modifiers::Shift), "K"},
      {KeyPress::character(U'k', Modifiers::Alt), ""},
      {KeyPress::character(U'K', Modifiers::Control), ""},  // Ctrl+Shift+K as some terminals report it
      {KeyPress::character(U'q', Modifiers::Control), ""},
      {KeyPress::character(U'y'), "y"},
      {KeyPress::character(U'z'), "z"},
      {KeyPress::character(10), "\n"},  // Ctrl+J
  };
  for (const Case& c : cases) {
    app.input.clear();
    // The cursor is an offset into the input, so it is reset together with the text; left at 1 it
    // would point past the emptied line.
    app.cursor = 0;
    press(c.key);
    // The code point is printed on failure to tell which case it was.
    EXPECT_EQ(app.input, c.typed) << static_cast<std::uint32_t>(c.key.ch);
  }
}

TEST_F(KeyHandler, EnterRecordsExpandsAndDispatchesTheLine) {
  Action action = type("/run a todo app");
  action = enter();
  ASSERT_TRUE(is<Action::Submit>(action));
  EXPECT_EQ(std::get<Action::Submit>(action.kind).text, "a todo app");
  EXPECT_EQ(app.input, "");
  EXPECT_EQ(app.input_history, (std::vector<std::string>{"/run a todo app"}));

  app.active_gate = UiGate::DocsConfirm;
  // While the gate is active the lone letter c turns into Continue, carrying that gate, and not
  // into a chat message.
  type("c");
  action = enter();
  ASSERT_TRUE(is<Action::Continue>(action));
  EXPECT_EQ(std::get<Action::Continue>(action.kind).gate, UiGate::DocsConfirm);

  // The long paste is held in app.pastes behind a chip in the line. Enter puts the 1300 characters
  // back, trims the two blanks typed after them and empties pastes.
  handle_paste(app, std::string(1300, 'p'), now);
  type("  ");
  action = enter();
  ASSERT_TRUE(is<Action::Chat>(action));
  EXPECT_EQ(std::get<Action::Chat>(action.kind).text, std::string(1300, 'p')) << "the chip was expanded and trimmed";
  EXPECT_TRUE(app.pastes.empty());

  EXPECT_TRUE(is<Action::None>(enter())) << "an empty line submits nothing";
  // The /run line, the c and the expanded paste make three; the empty Enter added nothing.
  EXPECT_EQ(app.input_history.size(), 3u);
}

TEST_F(KeyHandler, EnterCompletesABarePartialVerbToTheHighlightedCommand) {
  type("/cla");
  enter();
  ASSERT_FALSE(app.input_history.empty());
  // History records the completed command, not the four characters typed.
  EXPECT_EQ(app.input_history.back(), "/claude");

  type("/cod ");  // a blank after the verb: sent as typed
  enter();
  // The blank stops the completion, yet it is trimmed from the recorded line.
  EXPECT_EQ(app.input_history.back(), "/cod");

  type("/codex");  // a verb that names a command is never rewritten
  enter();
  EXPECT_EQ(app.input_history.back(), "/codex");
}

// "/" and Enter is a stray keystroke away from the first row, a base
// switch: it runs nothing until the user moves the highlight to a command.
TEST_F(KeyHandler, ALoneSlashRunsNothingUntilAHighlightIsChosen) {
  type("/");
  EXPECT_TRUE(is<Action::None>(enter()));
  EXPECT_EQ(app.input, "/");
  EXPECT_TRUE(app.input_history.empty());
  EXPECT_TRUE(app.transcript.empty());
  EXPECT_FALSE(app.backend);
  // Choosing a base would have written the config file, so its absence shows that no switch took
  // place.
  EXPECT_FALSE(std::filesystem::exists(app.config_path));

  // The expected name comes from the same completion the handler offers for "/", so the test
  // doesn't depend on which command sits in which row.
  const std::vector<PaletteItem> rows = complete_slash(app);
  ASSERT_GE(rows.size(), 3u);
  // Two steps down from row 0 reach row 2. Moving the highlight is what allows Enter to run a
  // command from a bare slash.
  key(KeyCode::Down);
  key(KeyCode::Down);
  enter();
  ASSERT_EQ(app.input_history.size(), 1u);
  EXPECT_EQ(app.input_history.back(), "/" + rows[2].name);
}

// The letters were typed a second apart, yet one undo yields the full word: the submission counts
// as an undo step of its own.
TEST_F(KeyHandler, CtrlZAfterASubmissionBringsTheTextBack) {
  type("hello");
  enter();
  ctrl(U'z');
  EXPECT_EQ(app.input, "hello");
}

TEST_F(KeyHandler, AnEnterInAKeyBurstIsANewlineNotASubmission) {
  type("line");
  // Inside a burst Enter is treated as part of the incoming text. Once the flag is off, a newline
  // takes Shift+Enter.
  app.key_burst = true;
  EXPECT_TRUE(is<Action::None>(enter()));
  EXPECT_EQ(app.input, "line\n");
  app.key_burst = false;
  key(KeyCode::Enter, Modifiers::Shift);
  EXPECT_EQ(app.input, "line\n\n");
}

TEST_F(KeyHandler, TwoEscWithinThreeSecondsCancelRunningWork) {
  app.run_live = true;
  // Instants are passed by hand because the helpers' fixed one-second step can't probe the edge of
  // the window. The second press comes 2.9 s after the first and cancels.
  EXPECT_TRUE(is<Action::None>(handle_key(app, KeyPress::of(KeyCode::Esc), now)));
  EXPECT_TRUE(is<Action::Cancel>(handle_key(app, KeyPress::of(KeyCode::Esc), now + 2900ms)));
  handle_key(app, KeyPress::of(KeyCode::Esc), now + 10s);
  // This press is too late to cancel but starts a new window, so the one at 14 s, 0.9 s later,
  // does cancel.
  EXPECT_TRUE(is<Action::None>(handle_key(app, KeyPress::of(KeyCode::Esc), now + 13100ms))) << "3.1 s later only re-arms";
  EXPECT_TRUE(is<Action::Cancel>(handle_key(app, KeyPress::of(KeyCode::Esc), now + 14s)));
}

TEST_F(KeyHandler, TheGateMenuNeverTakesEsc) {
  app.run_live = true;
  app.active_gate = UiGate::DocsConfirm;
  app.gate_choice = agent::state::GateChoice::standard(agent::state::Gate::DocsConfirm);
  // Without an open menu the two Esc would cancel anyway and the test would show nothing about the
  // menu.
  ASSERT_TRUE(app.gate_choice);
  handle_key(app, KeyPress::of(KeyCode::Esc), now);
  EXPECT_TRUE(is<Action::Cancel>(handle_key(app, KeyPress::of(KeyCode::Esc), now + 1s)));
}

TEST_F(KeyHandler, EnterOnTheEmptyInputTakesTheOfferedRunAndATypedLineDropsIt) {
  app.offered_run = "a todo app";
  Action action = enter();
  ASSERT_TRUE(is<Action::Submit>(action)) << "the same start as /run a todo app";
  EXPECT_EQ(std::get<Action::Submit>(action.kind).text, "a todo app");
  // The accepted offer is recorded as the command line it equals, so it can be recalled like a
  // typed one.
  EXPECT_EQ(app.input_history, (std::vector<std::string>{"/run a todo app"}));
  EXPECT_EQ(app.offered_run, std::nullopt);
  EXPECT_FALSE(is<Action::Submit>(enter())) << "taken once";

  // Submitting any other line withdraws the offer, which is why the empty Enter after /help starts
  // no run.
  app.offered_run = "a shop";
  type("/help");
  enter();
  EXPECT_EQ(app.offered_run, std::nullopt);
  EXPECT_FALSE(is<Action::Submit>(enter()));
}

TEST_F(KeyHandler, EscNeverQuitsWhileADraftIsTypedAndSaysSoOnce) {
  type("a draft to keep");
  esc();
  esc();
  esc();
  EXPECT_FALSE(app.quit);
  EXPECT_EQ(app.input, "a draft to keep");
  EXPECT_TRUE(last_text().starts_with("Esc keeps what you typed")) << last_text();
  // The whole transcript is counted, since the last entry alone would look the same after one
  // notice or three. Entries of another kind are skipped by get_if.
  std::size_t notices = 0;
  for (const auto& entry : app.transcript) {
    const auto* line = std::get_if<std::string>(&entry.kind);
    if (line != nullptr && line->starts_with("Esc keeps what you typed")) ++notices;
  }
  EXPECT_EQ(notices, 1u) << "one notice, not one per press";
}

TEST_F(KeyHandler, IdleEscEscQuitsUnlessSomethingWasTypedBetween) {
  esc();
  EXPECT_FALSE(app.quit);
  EXPECT_TRUE(last_text().starts_with("Press Esc again to quit"));
  type("x");
  // Emptied directly, so the x is the only key between the Esc presses. With it still in the line,
  // the next Esc would keep the draft instead of arming the quit.
  app.input.clear();
  app.cursor = 0;
  esc();
  EXPECT_FALSE(app.quit) << "a key between the two presses disarms the quit";
  esc();
  EXPECT_TRUE(app.quit);
}

TEST_F(KeyHandler, EscEscOnAnEmptyComposerRewindsTheLastUserLine) {
  type("first question");
  enter();
  // The handler logged the message itself when Enter was pressed, which gives the rewind something
  // to take back.
  ASSERT_EQ(app.chat_log.size(), 1u);
  esc();
  EXPECT_EQ(last_text(), "Press Esc again to edit & resend your last message");
  // The second Esc moves the line out of both the chat log and the transcript into the composer.
  // The hint shown by the first Esc is gone from the transcript as well.
  esc();
  EXPECT_EQ(app.input, "first question");
  EXPECT_TRUE(app.transcript.empty());
  EXPECT_TRUE(app.chat_log.empty());
  EXPECT_FALSE(app.quit);
}

TEST_F(KeyHandler, CtrlDQuitsOnAnEmptyLineAndCtrlCNeverQuits) {
  type("draft");
  ctrl(U'd');
  EXPECT_FALSE(app.quit);
  // Ctrl+C first clears the draft; on the line that is now empty it just explains itself.
  ctrl(U'c');
  EXPECT_EQ(app.input, "");
  ctrl(U'c');
  EXPECT_FALSE(app.quit);
  EXPECT_TRUE(last_text().starts_with("Ctrl+C no longer quits"));
  app.agentic_in_flight = true;
  type("x");
  // With work in flight a single press does both: it cancels and clears the line.
  EXPECT_TRUE(is<Action::Cancel>(ctrl(U'c')));
  EXPECT_EQ(app.input, "");
  app.agentic_in_flight = false;
  press(KeyPress::character(4));  // Ctrl+D as the byte a terminal sends
  EXPECT_TRUE(app.quit);
}

TEST_F(KeyHandler, DigitsChooseGateOptionsOnlyWhenInRange) {
  app.active_gate = UiGate::PreviewConfirm;
  // Three options make 1 to 3 the valid digits, so 7 is typed into the line like any other
  // character.
  app.gate_choice = agent::state::GateChoice{
      "q", {{"gate.choice.confirm", agent::state::GateDecision::Approve},
            {"gate.choice.revise", agent::state::GateDecision::Revise},
            {"gate.choice.cancel", agent::state::GateDecision::Cancel}}};
  type("7");
  EXPECT_EQ(app.input, "7");
  key(KeyCode::Backspace);
  // Three steps over three options go 0, 1, 2 and back to 0.
  key(KeyCode::Down);
  key(KeyCode::Down);
  key(KeyCode::Down);
  EXPECT_EQ(app.gate_choice_cursor, 0u) << "the selection wraps";
  // The digit picks the second option, Revise, although the highlight is on the first. The menu
  // closes, but the gate stays active for the text of the revision.
  const Action action = type("2");
  EXPECT_TRUE(is<Action::None>(action));
  EXPECT_FALSE(app.gate_choice);
  EXPECT_EQ(app.active_gate, UiGate::PreviewConfirm) << "revise waits at the gate";
}

TEST_F(KeyHandler, UpRecallsQueuedMessagesThenHistory) {
  app.queued_messages = {"earlier", "later"};
  app.input_history = {"from history"};
  // The newest queued message comes back first and leaves the queue. As the line is then no longer
  // empty, the next Up turns to history and keeps "later" as the draft that Down restores.
  key(KeyCode::Up);
  EXPECT_EQ(app.input, "later");
  key(KeyCode::Up);
  EXPECT_EQ(app.input, "from history") << "recall needs an empty composer";
  key(KeyCode::Down);
  EXPECT_EQ(app.input, "later") << "the draft comes back";
  ctrl(U'u');
  // Ctrl+U emptied the line, so Up may recall from the queue again, where "earlier" is what
  // remains.
  key(KeyCode::Up);
  EXPECT_EQ(app.input, "earlier");
}

TEST_F(KeyHandler, OnlyKillKeysKeepTheKillChain) {
  type("one two three four");
  ctrl(U'w');
  // The second Ctrl+W puts "three " in front of "four" in the same entry, because nothing came
  // between the two.
  ctrl(U'w');
  EXPECT_EQ(app.kill_ring, (std::deque<std::string>{"three four"}));
  key(KeyCode::Backspace, Modifiers::Alt);  // Alt+Backspace starts a new entry
  EXPECT_EQ(app.kill_ring, (std::deque<std::string>{"two ", "three four"}));
  // Yank inserts "two ", then Alt+Y swaps it for the next older entry, "three four", after the
  // remaining "one ".
  ctrl(U'y');
  press(KeyPress::character(U'y', Modifiers::Alt));
  EXPECT_EQ(app.input, "one three four");
}

TEST_F(KeyHandler, TypingEndsHistoryBrowsingButDeletingDoesNot) {
  app.input_history = {"older", "newer"};
  type("draft");
  key(KeyCode::Up);
  type("!");
  // Down has no browsing left to step through, so the recalled and extended line stays as it is.
  key(KeyCode::Down);
  EXPECT_EQ(app.input, "newer!") << "browsing ended with the typed character";

  ctrl(U'u');
  key(KeyCode::Up);
  key(KeyCode::Up);
  EXPECT_EQ(app.input, "older");
  // Backspace leaves "olde" but keeps the place in history, so Down still steps to the next newer
  // line and drops the edit.
  key(KeyCode::Backspace);
  key(KeyCode::Down);
  EXPECT_EQ(app.input, "newer");
}

TEST_F(KeyHandler, ViewsTakeTheKeysUntilEscClosesThem) {
  app.help_open = true;
  app.help_scroll_max = 5;
  // In the composer this key on an empty line would add a notice, so an untouched transcript shows
  // that the help view took it.
  ctrl(U'c');
  EXPECT_TRUE(app.transcript.empty()) << "Ctrl+C does nothing in the help";
  key(KeyCode::End);
  EXPECT_EQ(app.help_scroll, 5);
  esc();
  EXPECT_FALSE(app.help_open);

  app.row_texts = {"alpha", "beta ALPHA"};
  ctrl(U'f');
  // Both rows match, which shows that the search ignores case.
  type("alp");
  ASSERT_TRUE(app.transcript_search);
  EXPECT_EQ(app.transcript_search->matches.size(), 2u);
  // Enter steps on from match 0 to match 1 instead of submitting anything.
  key(KeyCode::Enter);
  EXPECT_EQ(app.transcript_search->current, 1u);
  esc();
  EXPECT_FALSE(app.transcript_search);
  EXPECT_EQ(app.input, "");

  app.input_history = {"git status", "npm test"};
  ctrl(U'r');
  ASSERT_TRUE(app.history_search);
  type("git");
  // The match is placed in the composer for editing, where the assertion finds it unsent.
  enter();
  EXPECT_EQ(app.input, "git status");
  EXPECT_FALSE(app.history_search);
}

TEST_F(KeyHandler, CtrlRFoldsTheLatestLongEntryBeforeSearching) {
  std::string long_text;
  for (int i = 0; i < 25; ++i) long_text += "line\n";
  app.transcript.push_back(ChatMessage{ChatRole::Host, long_text, false});
  // History has an entry, so an empty history can't be the reason the search stays closed below.
  app.input_history = {"x"};
  ctrl(U'r');
  EXPECT_TRUE(app.transcript.back().collapsed);
  EXPECT_FALSE(app.history_search);
  ctrl(U'o');
  EXPECT_TRUE(app.expand_all);
  EXPECT_TRUE(is<Action::Redraw>(ctrl(U'l')));
}

// The offset counts rows up from the newest one. PageUp moves the viewport less one row, 10 - 1 =
// 9, and Ctrl+Alt+U moves half of it, 9 + 5 = 14. Home goes to the limit of 30 and End back to 0,
// and further steps at either limit change nothing.
TEST_F(KeyHandler, TranscriptScrollKeysClampToTheRange) {
  app.scroll_max = 30;
  app.viewport_rows = 10;
  key(KeyCode::PageUp);
  EXPECT_EQ(app.scroll_offset, 9u);
  press(KeyPress::character(U'u', Modifiers::Control | Modifiers::Alt));
  EXPECT_EQ(app.scroll_offset, 14u);
  key(KeyCode::Home);
  EXPECT_EQ(app.scroll_offset, 30u);
  key(KeyCode::Up, Modifiers::Shift);
  EXPECT_EQ(app.scroll_offset, 30u);
  key(KeyCode::End);
  EXPECT_EQ(app.scroll_offset, 0u);
  key(KeyCode::PageDown);
  EXPECT_EQ(app.scroll_offset, 0u);
}

// A login_state of 2 also marks the row as not installed; any other value counts as installed. The
// two commands are the text that the warnings quote.
PickerItem base_row(std::string label, std::string base, std::uint8_t login_state, std::string login = "",
                    std::string install = "") {
  PickerItem row;
  row.label = std::move(label);
  row.base = std::move(base);
  row.group = 1;
  row.installed = login_state != 2;
  row.login_state = login_state;
  row.login_command = std::move(login);
  row.install_command = std::move(install);
  return row;
}

PickerItem language_row(std::string label, i18n::Lang lang) {
  PickerItem row;
  row.label = std::move(label);
  row.language = lang;
  return row;
}

// The base constructor runs first, so this one can undo its setup_done. The three rows cover a
// base that is ready, one that needs a login and one that isn't installed.
class Picker : public KeyHandler {
 protected:
  Picker() {
    app.setup_done = false;
    app.picker_kind = PickerKind::Base;
    app.picker_items = {base_row("Ready", "claude-code", 0), base_row("Codex", "codex", 1, "codex login"),
                        base_row("OpenCode", "opencode", 2, "", "npm i -g opencode-ai")};
  }
};

TEST_F(Picker, RowsMoveWrapAndSelectByDigit) {
  // Up from row 0 wraps to row 2, and j goes down and wraps back. A digit moves the highlight to
  // that row, while 9 has no row and leaves it alone.
  key(KeyCode::Up);
  EXPECT_EQ(app.picker_index, 2u);
  type("j");
  EXPECT_EQ(app.picker_index, 0u);
  type("2");
  EXPECT_EQ(app.picker_index, 1u);
  type("9");
  EXPECT_EQ(app.picker_index, 1u);
  EXPECT_TRUE(app.input.empty()) << "the picker takes every key";
}

TEST_F(Picker, BasesThatCannotWorkYetWarnFirst) {
  type("3");
  EXPECT_TRUE(is<Action::None>(enter()));
  // value_or turns a missing notice into an empty string, so the check fails cleanly instead of
  // throwing.
  EXPECT_NE(app.picker_notice.value_or("").find("npm i -g opencode-ai"), std::string::npos);
  EXPECT_FALSE(app.setup_done);

  type("2");
  EXPECT_TRUE(is<Action::None>(enter()));
  EXPECT_NE(app.picker_notice.value_or("").find("codex login"), std::string::npos);
  // The first Enter showed the warning and the second, on the same row, goes ahead.
  EXPECT_TRUE(is<Action::PickerDone>(enter())) << "a second Enter chooses it anyway";
  EXPECT_TRUE(app.setup_done);
  EXPECT_EQ(app.backend, "codex");
  EXPECT_TRUE(app.greeted);
}

// With no base installed the start screen still leads to the chat: its
// last row is the offline templates, chosen and saved like a base.
TEST_F(Picker, TheLastBaseRowGoesOnOfflineWithoutAnyBase) {
  // Replaces the fixture's three rows with the ones open_picker builds itself.
  open_picker(app, PickerKind::Base);
  key(KeyCode::End);
  EXPECT_TRUE(is<Action::PickerDone>(enter()));
  EXPECT_TRUE(app.setup_done);
  // Offline is saved by name in the config, but in memory it is the absence of a backend.
  EXPECT_FALSE(app.backend);
  EXPECT_EQ(app.worker_label, "offline");
  EXPECT_NE(test_support::read_file(app.config_path).find("backend = \"offline\""), std::string::npos);
}

TEST_F(Picker, F1TogglesHelpButThePickerKeepsTheKeysAndEscOnLanguagesQuits) {
  press(KeyPress::function_key(1));
  EXPECT_TRUE(app.help_open);
  // Esc acts on the picker and not on the open help: one press goes back a step, the next one
  // quits, and the help flag stays set after the first.
  esc();  // back from the base step to the languages
  EXPECT_EQ(app.picker_kind, PickerKind::Language);
  EXPECT_TRUE(app.help_open);
  esc();
  EXPECT_TRUE(app.quit);
}

TEST_F(Picker, ChoosingALanguageSavesItAndOpensTheBaseStep) {
  app.picker_kind = PickerKind::Language;
  app.picker_items = {language_row("English", i18n::Lang::En), language_row("简体中文", i18n::Lang::ZhCn)};
  // The digit highlights the second row; Enter is what saves it and moves on to the bases.
  type("2");
  enter();
  EXPECT_EQ(app.lang, i18n::Lang::ZhCn);
  EXPECT_EQ(app.user_config.lang, "zh-CN");
  EXPECT_EQ(app.picker_kind, PickerKind::Base);
  EXPECT_NE(test_support::read_file(app.config_path).find("zh-CN"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::tui
