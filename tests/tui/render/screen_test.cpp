#include "tui/render/screen.hpp"

#include <gtest/gtest.h>

#include "tui/app/transcript.hpp"
#include "tui/toolkit/headless_backend.hpp"

namespace tolvar::tui {
namespace {

// One frame of `app` on a headless terminal of `size`.
std::unique_ptr<toolkit::HeadlessBackend> draw(App& app, toolkit::Size size) {
  auto backend = std::make_unique<toolkit::HeadlessBackend>(size);
  toolkit::Terminal terminal(*backend);
  terminal.draw([&](toolkit::Frame& frame) { draw_frame(frame, app); });
  return backend;
}

TEST(Screen, TheConversationTheComposerWithItsCursorAndTheStatusRow) {
  App app;
  push_message(app, ChatRole::You, "build a shop");
  push_message(app, ChatRole::Tolvar, "Pipeline started: build a shop");
  app.status_line = "● offline";
  app.input = "next";
  const auto backend = draw(app, {60, 12});
  const std::string screen = backend->screen_text();
  EXPECT_NE(screen.find("▎ build a shop"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Pipeline started: build a shop"), std::string::npos);
  EXPECT_NE(screen.find("● offline"), std::string::npos);
  EXPECT_NE(screen.find("› next"), std::string::npos);
  ASSERT_TRUE(backend->cursor());
  EXPECT_EQ(backend->cursor()->y, 10);  // the input row, above the status row
  EXPECT_EQ(backend->cursor()->x, 2 + 2 + 4);
  EXPECT_EQ(app.composer_width, 60 - 4 - 2);
}

TEST(Screen, TheNewestEntriesStayInViewAndBaseTextCannotReachTheTerminal) {
  App app;
  for (int i = 1; i <= 40; ++i) push_message(app, ChatRole::Host, "line " + std::to_string(i));
  push_message(app, ChatRole::Host, "evil \x1b]0;pwned\x07 text");
  const auto backend = draw(app, {50, 12});
  const std::string screen = backend->screen_text();
  EXPECT_NE(screen.find("line 40"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("line 1\n"), std::string::npos);
  EXPECT_EQ(backend->bytes().find("pwned\x07"), std::string::npos);
}

TEST(Screen, RepliesShowAsMarkdownAndToolCallsWithTheirStatus) {
  App app;
  push_message(app, ChatRole::Host, "# Plan\n\n- **first** step");
  ToolCall call;
  call.name = "Read";
  call.arg = "src/main.rs";
  call.status = ToolStatus::Ok;
  push_entry(app, ChatMessage{ChatRole::Tolvar, call, false});
  const std::string screen = draw(app, {60, 14})->screen_text();
  EXPECT_NE(screen.find("●︎  Plan"), std::string::npos) << screen;
  EXPECT_NE(screen.find("▎  • first step"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("**"), std::string::npos);
  EXPECT_NE(screen.find("● Read (src/main.rs)"), std::string::npos) << screen;
}

TEST(Screen, ATerminalBelowFortyByTenSaysItIsTooSmall) {
  App app;
  const std::string screen = draw(app, {39, 20})->screen_text();
  EXPECT_NE(screen.find("Terminal too small"), std::string::npos) << screen;
  EXPECT_NE(screen.find("now 39×20"), std::string::npos);
}

}  // namespace
}  // namespace tolvar::tui
