// The whole chat screen at 80×24, drawn headless from a saved chat reopened
// the way the UI reopens it at start-up, against the golden text the tmux
// test (tests/cli/tui_chat_screen.sh) also compares a real terminal with.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dark_theme.hpp"
#include "frame_fixture.hpp"
#include "support/scoped_lang.hpp"
#include "support/temp_dir.hpp"
#include "tui/app/status_line.hpp"
#include "tui/commands/chat_restore.hpp"
#include "tui/composer/key_handler.hpp"
#include "tui/composer/picker_keys.hpp"
#include "tui/launch/launch_state.hpp"
#include "tui/render/palette.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using render::Role;
using render::testing::draw;
using render::testing::find_row;
using render::testing::kDark;
using render::testing::row;

const fs::path kFixture = fs::path(TOLVAR_FIXTURES_DIR) / "tui" / "chat_screen";
constexpr std::string_view kChatFile = "0c6f3b2a-5d4e-4f1a-9b8c-7d6e5f4a3b2c.json";

std::vector<std::string> golden(std::string_view name) {
  std::vector<std::string> rows;
  std::string text = test_support::read_file(kFixture / name);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    rows.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return rows;
}

std::string screen_text(const toolkit::HeadlessBackend& backend) {
  std::string out;
  for (std::uint16_t y = 0; y < backend.screen().area().height; ++y) out += row(backend, y) + "\n";
  return out;
}

const toolkit::Cell& cell_at(const toolkit::HeadlessBackend& backend, int x, int y) {
  return render::testing::cell(backend, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
}

// The screen column where `needle` starts on row `y` (a wide character's
// second cell holds no symbol of its own), or -1.
int column_of(const toolkit::HeadlessBackend& backend, int y, std::string_view needle) {
  const auto row_y = static_cast<std::uint16_t>(y);
  for (std::uint16_t x = 0; x < backend.screen().area().width; ++x) {
    std::string rest;
    for (std::uint16_t from = x; from < backend.screen().area().width && rest.size() < needle.size(); ++from) {
      rest += render::testing::cell(backend, from, row_y).symbol;
    }
    if (rest.starts_with(needle)) return x;
  }
  return -1;
}

void expect_rows(const toolkit::HeadlessBackend& backend, std::string_view golden_name) {
  const std::vector<std::string> expected = golden(golden_name);
  ASSERT_EQ(expected.size(), backend.screen().area().height) << golden_name << ", screen:\n" << screen_text(backend);
  for (std::uint16_t y = 0; y < expected.size(); ++y) {
    EXPECT_EQ(row(backend, y), expected[y]) << "row " << y << " of " << golden_name << ", screen:\n" << screen_text(backend);
  }
}

// The App as the launcher builds it for an offline project named "golden"
// whose newest saved chat is the fixture.
class ChatScreenGolden : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path project = root_.path() / "golden";
    fs::create_directories(project / ".tolvar" / "chat");
    fs::copy_file(kFixture / kChatFile, project / ".tolvar" / "chat" / kChatFile);
    app_.project_root = project;
    app_.workspace_label = "golden";
    app_.worker_label = "offline";
    app_.lang = i18n::Lang::En;
    app_.setup_done = true;
    app_.phase_progress = initial_phase_list();
    app_.chat_id = "fresh";
    show_greeting(app_);
    restore_latest_chat(app_);
    pipeline_status_line(app_, Instant::clock::now());
  }

  test_support::ScopedLang lang_{i18n::Lang::En};
  test_support::TempDir root_;
  App app_;
  render::ViewCache view_;  // what the frames of one test keep for the next
};

TEST_F(ChatScreenGolden, TheNewestLinesShowAtTheBottom) {
  ASSERT_EQ(app_.chat_id, "0c6f3b2a-5d4e-4f1a-9b8c-7d6e5f4a3b2c");
  const auto screen = draw(app_, view_, {80, 24});
  expect_rows(*screen, "screen_80x24_bottom.txt");

  // The title bar, the diff card's tints and word marks, the folded
  // reasoning and the gate block in their colours.
  EXPECT_EQ(cell_at(*screen, 3, 0).fg, kDark[Role::AccentBright]);
  EXPECT_TRUE(cell_at(*screen, 3, 0).modifier.contains(toolkit::Modifier::bold()));
  const int removed = find_row(*screen, "  - 2     theme");
  ASSERT_GE(removed, 0);
  EXPECT_EQ(cell_at(*screen, 2, removed).fg, kDark[Role::DiffDel]);
  EXPECT_EQ(cell_at(*screen, 2, removed).bg, kDark[Role::DiffDelBg]);
  EXPECT_EQ(cell_at(*screen, 2, removed + 1).fg, kDark[Role::DiffAdd]);
  EXPECT_EQ(cell_at(*screen, 2, removed + 1).bg, kDark[Role::DiffAddBg]);
  EXPECT_EQ(cell_at(*screen, column_of(*screen, removed, "theme"), removed).fg, kDark[Role::DiffDelStrong]);
  EXPECT_EQ(cell_at(*screen, column_of(*screen, removed + 1, "colour"), removed + 1).fg, kDark[Role::DiffAddStrong]);
  EXPECT_EQ(cell_at(*screen, column_of(*screen, removed, "String"), removed).fg, kDark[Role::DiffDel]);
  const int thinking = find_row(*screen, "[thinking]");
  ASSERT_GE(thinking, 0);
  EXPECT_EQ(cell_at(*screen, 4, thinking).fg, kDark[Role::Muted]);
  const int gate = find_row(*screen, "GATE — pause & decide");
  ASSERT_GE(gate, 0);
  EXPECT_EQ(cell_at(*screen, 2, gate).fg, kDark[Role::Warning]);
  EXPECT_EQ(cell_at(*screen, 4, gate).fg, kDark[Role::Warning]);
  EXPECT_TRUE(cell_at(*screen, 4, gate).modifier.contains(toolkit::Modifier::bold()));
  EXPECT_EQ(cell_at(*screen, 4, gate + 2).fg, kDark[Role::Muted]);
}

// Home with an empty input goes to the first row, PageDown one page on.
TEST_F(ChatScreenGolden, HomeAndPageDownShowTheReplyFromItsStart) {
  (void)draw(app_, view_, {80, 24});  // learns how far the transcript scrolls
  (void)handle_key(app_, input::KeyPress::of(input::KeyCode::Home), Instant::clock::now());
  const auto top = draw(app_, view_, {80, 24});
  expect_rows(*top, "screen_80x24_top.txt");

  // The user's line on its own background, the heading, the CJK table and
  // the highlighted code.
  const int you = find_row(*top, "Add a settings page");
  ASSERT_GE(you, 0);
  EXPECT_EQ(cell_at(*top, 4, you).bg, kDark[Role::UserBg]);
  const int heading = find_row(*top, "Plan 设置页");
  ASSERT_GE(heading, 0);
  EXPECT_TRUE(cell_at(*top, column_of(*top, heading, "Plan"), heading).modifier.contains(toolkit::Modifier::bold()));
  const int table = find_row(*top, "用户中心");
  ASSERT_GE(table, 0);
  EXPECT_EQ(column_of(*top, table, "│"), column_of(*top, table - 1, "│"));
  const int code = find_row(*top, "fn main()");
  ASSERT_GE(code, 0);
  EXPECT_NE(cell_at(*top, column_of(*top, code, "fn"), code).fg, kDark[Role::Text]);

  (void)handle_key(app_, input::KeyPress::of(input::KeyCode::PageDown), Instant::clock::now());
  const auto middle = draw(app_, view_, {80, 24});
  expect_rows(*middle, "screen_80x24_middle.txt");

  // The task boxes, the quote, the link, the Bash call cut off by the
  // restart and the folded Read.
  const int done = find_row(*middle, "☑ write the page");
  ASSERT_GE(done, 0);
  EXPECT_EQ(cell_at(*middle, column_of(*middle, done, "☑"), done).fg, kDark[Role::Info]);
  EXPECT_EQ(cell_at(*middle, column_of(*middle, done + 1, "☐"), done + 1).fg, kDark[Role::Muted]);
  const int quote = find_row(*middle, "Keep the old route working.");
  ASSERT_GE(quote, 0);
  EXPECT_TRUE(cell_at(*middle, column_of(*middle, quote, "Keep"), quote).modifier.contains(toolkit::Modifier::italic()));
  const int bash = find_row(*middle, "Bash (cargo test)");
  ASSERT_GE(bash, 0);
  EXPECT_EQ(cell_at(*middle, 2, bash).fg, kDark[Role::Muted]);
  const int read = find_row(*middle, "Read (src/settings.rs)");
  ASSERT_GE(read, 0);
  EXPECT_EQ(cell_at(*middle, 2, read).fg, kDark[Role::Success]);
  EXPECT_EQ(cell_at(*middle, 2, read + 4).fg, kDark[Role::Muted]);
  const int link = find_row(*middle, "the guide");
  ASSERT_GE(link, 0);
  EXPECT_TRUE(cell_at(*middle, column_of(*middle, link, "the guide"), link).modifier.contains(toolkit::Modifier::underlined()));
}

}  // namespace
}  // namespace tolvar::tui
