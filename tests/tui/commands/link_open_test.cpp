/*
 * Follows a Ctrl-click from a screen cell to an opened link. The cell becomes a row and column of
 * the transcript, soft-wrapped rows are joined into one line, the target under the click is found,
 * and an opener launches it, returning nullopt on success or an error text on failure. The stages
 * are tested on their own first, and the click tests pass a recording or failing opener so that
 * nothing is launched. The last tests call the default opener itself.
 */
#include "tui/commands/link_open.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "command_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/eventually.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

using test::CommandTest;
using test_support::write_file;

// The click lands on the character at the position of the first "^" in `marker`.
std::size_t click_at(std::string_view marker) { return marker.find('^'); }

TEST(LinkTarget, FindsTheWebAddressUnderTheClick) {
  struct Case {
    std::string_view line, marker;
    std::optional<std::string> target;
  };
  // A root that does not exist and no home leave web addresses as the sole possible targets.
  const LinkBase base{"/nonexistent-root", std::nullopt};
  const Case cases[] = {
      {"see https://example.com/a.", "          ^", "https://example.com/a"},
      {"(https://example.com/a) ok", "      ^", "https://example.com/a"},
      {"https://en.wikipedia.org/wiki/Foo_(bar) x", "  ^", "https://en.wikipedia.org/wiki/Foo_(bar)"},
      {"go HTTP://Example.COM/Path now", "      ^", "HTTP://Example.COM/Path"},
      {"xhttps://example.com", "     ^", std::nullopt},
      {"https:///etc/passwd", "   ^", std::nullopt},
      {"a https://x.io b https://y.io", "                   ^", "https://y.io"},
      {"https://x.io and more", "                ^", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(link_target_at(c.line, click_at(c.marker), base), c.target) << c.line;
}

class LinkPaths : public CommandTest {
 protected:
  LinkBase base() const { return LinkBase{root(), home().string()}; }
  // Expected paths are resolved through symbolic links, since the temporary directory itself may
  // be reached through one. std::filesystem::canonical throws for a missing path, so the file must
  // be written first.
  std::string canonical(const std::filesystem::path& path) const { return std::filesystem::canonical(path).string(); }
};

TEST_F(LinkPaths, OpensExistingFilesAndIgnoresEverythingElse) {
  write_file(root() / "src/main.rs", "");
  write_file(root() / "notes.md", "");
  write_file(home() / "todo.txt", "");
  struct Case {
    std::string_view line, marker;
    std::optional<std::string> target;
  };
  const Case cases[] = {
      {"error at src/main.rs:12:5: oops", "          ^", canonical(root() / "src/main.rs")},
      {"read notes.md.", "      ^", canonical(root() / "notes.md")},
      {"see ~/todo.txt", "     ^", canonical(home() / "todo.txt")},
      {"the word README here", "     ^", std::nullopt},
      {"missing/file.rs", " ^", std::nullopt},
      {"file://src/main.rs", "         ^", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(link_target_at(c.line, click_at(c.marker), base()), c.target) << c.line;
}

TEST_F(LinkPaths, HomeFallsBackToUserProfileAndNeitherSkipsTildePaths) {
  write_file(home() / "todo.txt", "");
  test_support::ScopedEnv no_home("HOME", nullptr);
  EXPECT_FALSE(home_from_environment().has_value());
  EXPECT_EQ(link_target_at("~/todo.txt", 3, LinkBase{root(), home_from_environment()}), std::nullopt);
  // no_home is still in scope, so HOME stays unset and the home found next can come only from
  // USERPROFILE.
  test_support::ScopedEnv profile("USERPROFILE", home().c_str());
  EXPECT_EQ(link_target_at("~/todo.txt", 3, LinkBase{root(), home_from_environment()}), canonical(home() / "todo.txt"));
}

TEST(LogicalLine, JoinsSoftWrappedRowsAroundTheClick) {
  const std::vector<std::string> rows{"intro", "see https://exa", "mple.com/x", "next"};
  const std::vector<bool> continues{false, false, true};  // the last flag is missing: false
  const auto line = logical_line_at(rows, continues, 2, 3);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "see https://example.com/x");
  // Row 1 holds 15 characters and the click is at column 3 of row 2, so it falls on 15 + 3 = 18 in
  // the joined text.
  EXPECT_EQ(line->click, 18u);
  EXPECT_EQ(logical_line_at(rows, continues, 3, 99)->click, 4u);  // capped at the row
  EXPECT_FALSE(logical_line_at(rows, continues, 4, 0).has_value());
}

TEST_F(CommandTest, CtrlClickOpensThroughTheOpenerAndReports) {
  const std::vector<std::string> rows{"docs at https://exa", "mple.com/docs"};
  const std::vector<bool> continues{false, true};
  std::vector<std::string> opened;
  const LinkOpener record = [&](const std::string& target) -> std::optional<std::string> {
    opened.push_back(target);
    return std::nullopt;
  };
  // Column 12 of the first row and column 2 of the second lie in the two halves of one address, so
  // both clicks must open the whole of it.
  for (const std::size_t row : {0u, 1u}) open_link_in_rows(app, rows, continues, row, row == 0 ? 12 : 2, record);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/docs", "https://example.com/docs"}));
  EXPECT_TRUE(app.link_click);
  EXPECT_EQ(last_text(), "Opened https://example.com/docs");

  const LinkOpener failing = [](const std::string&) -> std::optional<std::string> { return "no opener"; };
  open_link_in_rows(app, rows, continues, 0, 12, failing);
  EXPECT_EQ(last_text(), "Could not open https://example.com/docs");

  const std::size_t before = app.transcript.size();
  open_link_in_rows(app, rows, continues, 0, 1, failing);  // plain words: nothing happens
  EXPECT_EQ(app.transcript.size(), before);
}

TEST_F(CommandTest, CtrlClickHitTestsTheScreenCellFirst) {
  const std::vector<std::string> rows{"see https://example.com/x"};
  const std::vector<std::uint16_t> offsets{2};
  const std::vector<bool> continues;
  // The area starts at screen row 1 and the row's text at column 2. Screen column 2 is therefore
  // character 0, in "see", and column 12 is character 10, inside the address that starts at 4.
  const TranscriptLayout layout{toolkit::Rect{0, 1, 40, 5}, 0, rows, offsets, continues};
  std::vector<std::string> opened;
  const LinkOpener record = [&](const std::string& target) -> std::optional<std::string> {
    opened.push_back(target);
    return std::nullopt;
  };
  open_link_at(app, layout, 10, 0, record);  // above the transcript: only the flag
  EXPECT_TRUE(app.link_click);
  EXPECT_TRUE(opened.empty());
  open_link_at(app, layout, 2, 1, record);  // on "see"
  EXPECT_TRUE(opened.empty());
  open_link_at(app, layout, 12, 1, record);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/x"});
}

TEST(DefaultOpener, RefusesOptionLikeAndNonWebTargets) {
  EXPECT_TRUE(open_with_default_program("--help").has_value());
  EXPECT_TRUE(open_with_default_program("javascript://alert").has_value());
  EXPECT_TRUE(open_with_default_program("").has_value());
}

TEST(DefaultOpener, PassesTheTargetAsOneArgumentWithoutAShell) {
  test_support::TempDir dir;
  const auto marker = dir.path() / "args";
  const auto browser = dir.path() / "browser";
  // The script records the argument count and then the arguments, with a bar after each. It writes
  // to a .tmp name and renames it, so once the marker exists its content is complete.
  write_file(browser, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + marker.string() + ".tmp'\nmv '" + marker.string() +
                          ".tmp' '" + marker.string() + "'\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  test_support::ScopedEnv env("BROWSER", browser.c_str());
  // A shell would expand the $(...) and split at the semicolon; the expected report 1|url| shows
  // one argument that arrived unchanged.
  const std::string url = "https://example.com/?q=$(touch%20x);a=1";
  ASSERT_FALSE(open_with_default_program(url).has_value());
  // The opener is not waited for; give it a moment to write its report.
  test_support::eventually([&] { return std::filesystem::exists(marker); });
  EXPECT_EQ(test_support::read_file(marker), "1|" + url + "|");
}

}  // namespace
}  // namespace tolvar::tui
