#include "tui/composer/key_handler.hpp"

#include <gtest/gtest.h>

#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

using namespace std::chrono_literals;
using input::KeyCode;
using input::KeyPress;
using input::Modifiers;

class KeyHandler : public ::testing::Test {
 protected:
  KeyHandler() {
    app.project_root = root.path();
    app.chat_id = "c1";
    app.lang = i18n::Lang::En;
  }
  Action type(std::string_view text) {
    Action last;
    for (const char c : text) last = handle_key(app, KeyPress::character(static_cast<unsigned char>(c)), now);
    return last;
  }
  Action press(KeyPress key) { return handle_key(app, key, now); }
  Action enter() { return press(KeyPress::of(KeyCode::Enter)); }

  test_support::TempDir root;
  App app;
  Instant now = Instant::clock::now();
};

TEST_F(KeyHandler, TypingAndBackspaceEditTheLineByCharacter) {
  type("ab");
  handle_key(app, KeyPress::character(U'é'), now);
  EXPECT_EQ(app.input, "ab\xC3\xA9");
  press(KeyPress::of(KeyCode::Backspace));
  EXPECT_EQ(app.input, "ab");
  // A control character typed as such is the key it stands for.
  press(KeyPress::character(127));
  EXPECT_EQ(app.input, "a");
}

TEST_F(KeyHandler, EnterStartsARunAnswersAGateOrSendsAChatLine) {
  type("/run a todo app");
  Action action = enter();
  ASSERT_TRUE(std::holds_alternative<Action::Submit>(action.kind));
  EXPECT_EQ(std::get<Action::Submit>(action.kind).text, "a todo app");
  EXPECT_EQ(app.input, "");

  app.active_gate = UiGate::DocsConfirm;
  type("c");
  action = enter();
  ASSERT_TRUE(std::holds_alternative<Action::Continue>(action.kind));
  EXPECT_EQ(std::get<Action::Continue>(action.kind).gate, UiGate::DocsConfirm);
  EXPECT_EQ(app.active_gate, UiGate::None);

  app.active_gate = UiGate::PreviewConfirm;
  type("make it blue");
  action = enter();
  ASSERT_TRUE(std::holds_alternative<Action::Revise>(action.kind));

  app.active_gate = UiGate::None;
  type("hello");
  action = enter();
  ASSERT_TRUE(std::holds_alternative<Action::Chat>(action.kind));
  ASSERT_EQ(app.chat_log.size(), 1u);
  EXPECT_EQ(app.chat_log[0].content, "hello");
}

TEST_F(KeyHandler, AnEnterInAKeyBurstIsANewlineNotASubmission) {
  type("line");
  app.key_burst = true;
  const Action action = enter();
  EXPECT_TRUE(std::holds_alternative<Action::Consumed>(action.kind));
  EXPECT_EQ(app.input, "line\n");
}

TEST_F(KeyHandler, TwoEscWithinThreeSecondsCancelRunningWork) {
  app.run_live = true;
  EXPECT_TRUE(std::holds_alternative<Action::Consumed>(press(KeyPress::of(KeyCode::Esc)).kind));
  now += 2s;
  EXPECT_TRUE(std::holds_alternative<Action::Cancel>(press(KeyPress::of(KeyCode::Esc)).kind));
  // A second Esc after the window only arms again.
  press(KeyPress::of(KeyCode::Esc));
  now += 4s;
  EXPECT_TRUE(std::holds_alternative<Action::Consumed>(press(KeyPress::of(KeyCode::Esc)).kind));
}

TEST_F(KeyHandler, IdleEscEscQuitsUnlessSomethingWasTypedBetween) {
  press(KeyPress::of(KeyCode::Esc));
  EXPECT_FALSE(app.quit);
  type("x");
  press(KeyPress::of(KeyCode::Esc));
  EXPECT_FALSE(app.quit);
  press(KeyPress::of(KeyCode::Esc));
  EXPECT_TRUE(app.quit);
}

TEST_F(KeyHandler, CtrlDQuitsOnAnEmptyLineAndCtrlCNeverQuits) {
  type("draft");
  press(KeyPress::character(U'd', Modifiers::Control));
  EXPECT_FALSE(app.quit);
  press(KeyPress::character(U'c', Modifiers::Control));
  EXPECT_EQ(app.input, "");
  press(KeyPress::character(U'c', Modifiers::Control));
  EXPECT_FALSE(app.quit);
  EXPECT_TRUE(std::get<std::string>(app.transcript.back().kind).starts_with("Ctrl+C no longer quits"));
  press(KeyPress::character(4));  // Ctrl+D as the byte a terminal sends
  EXPECT_TRUE(app.quit);
}

}  // namespace
}  // namespace tolvar::tui
