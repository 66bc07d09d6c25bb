/*
 * Turns typed text into suggestions and checks the result: fuzzy scores, the slash command
 * palette, @ file mentions and the Tab key. The tests put text and a cursor into app, call a
 * completion function, and compare the returned list or the edited input. The palette_sel and
 * mention_sel fields keep the highlighted row between calls and go back to 0 once a choice is
 * accepted. Mention candidates come from the disk, so those tests create their files under root()
 * first.
 */
#include "tui/completion/completion.hpp"

#include <gtest/gtest.h>

#include "command_fixture.hpp"
#include "support/temp_dir.hpp"
#include "tui/composer/tab_complete.hpp"

namespace tolvar::tui {
namespace {

using test::CommandTest;
using test_support::write_file;

// A score exists only when the query's letters occur in the candidate in the same order: "ba"
// against "ab" gives nullopt, and so does "abc". Case is ignored, and an empty query gives 0
// rather than nullopt, so it still counts as a match. The values are exact, so changing a weight
// in the scorer means working them out again.
TEST(FuzzyScore, GivesTheWorkedValues) {
  struct Case {
    std::string_view query, candidate;
    std::optional<std::int32_t> score;
  };
  const Case cases[] = {
      {"ab", "ab", 84},          {"ab", "xaxb", 27},      {"fb", "fooBar", 71},     {"cl", "claude", 83},
      {"cl", "clear", 83},       {"cl", "claude-code", 82}, {"rm", "README.md", 51}, {"", "anything", 0},
      {"abc", "ab", std::nullopt}, {"ba", "ab", std::nullopt}, {"AB", "ab", 84},
  };
  for (const Case& c : cases) EXPECT_EQ(fuzzy_score(c.query, c.candidate), c.score) << c.query << " / " << c.candidate;
}

class Completion : public CommandTest {
 protected:
  // Leaves the cursor at the end, as after typing; tests that need it inside the text move it
  // afterwards.
  void set_input(std::string text) {
    app.input = std::move(text);
    app.cursor = app.input.size();
  }
  std::vector<std::string> palette_names() {
    std::vector<std::string> names;
    for (const PaletteItem& item : complete_slash(app)) names.push_back(item.name);
    return names;
  }
};

TEST_F(Completion, PaletteListsEveryCommandThenTheBareBaseId) {
  set_input("/");
  const std::vector<PaletteItem> items = complete_slash(app);
  // This must stop the test on failure, since the checks below index up to 58 and would read past
  // a shorter list.
  ASSERT_EQ(items.size(), 62u);
  EXPECT_EQ(items.front().name, "claude");
  EXPECT_EQ(items[4].args_hint, "[read-only|workspace-write|danger-full-access]");
  EXPECT_EQ(items.back().name, "claude-code");
  EXPECT_EQ(items.back().help, "switch worker to Claude Code CLI");
  EXPECT_EQ(items[58].help, "clear chat history (config stays)");
}

TEST_F(Completion, PaletteRanksByTierThenScore) {
  set_input("/codex");
  EXPECT_EQ(palette_names(), std::vector<std::string>{"codex"});
  set_input("/q");
  EXPECT_EQ(palette_names(), (std::vector<std::string>{"quick", "quit", "questions"}));
  set_input("/cl");
  const std::vector<std::string> names = palette_names();
  ASSERT_GE(names.size(), 5u);
  // In the score table claude and clear tie at 83 and claude-code has 82, so this order also fixes
  // how a tie is settled. Weaker matches are checked for presence only.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{"claude", "clear", "claude-code"}));
  EXPECT_NE(std::ranges::find(names, "cancel"), names.end());
  EXPECT_NE(std::ranges::find(names, "changelog"), names.end());
  set_input("/  ");  // white space after the slash only: the empty verb
  EXPECT_EQ(palette_names().size(), 62u);
  set_input("hello");
  EXPECT_TRUE(complete_slash(app).empty());
}

TEST_F(Completion, PaletteHighlightWrapsBothWays) {
  set_input("/q");
  move_palette_selection(app, PopupDirection::Up);
  EXPECT_EQ(app.palette_sel, 2u);
  move_palette_selection(app, PopupDirection::Down);
  EXPECT_EQ(app.palette_sel, 0u);
  app.palette_sel = 7;  // stale beyond the list
  // With three rows, both 8 modulo 3 and a cap at the last row give 2; what counts is that a stale
  // highlight comes back inside the list.
  move_palette_selection(app, PopupDirection::Down);
  EXPECT_EQ(app.palette_sel, 2u);
}

TEST_F(Completion, MentionWordNeedsWhiteSpaceBeforeTheAt) {
  write_file(root() / "home.txt", "x");
  set_input("mail me@home");
  EXPECT_TRUE(complete_mention(app).empty());
  set_input("see @ho");
  EXPECT_EQ(complete_mention(app), std::vector<std::string>{"home.txt"});
  set_input("see @ho now");
  app.cursor = 7;  // the query ends at the cursor
  EXPECT_EQ(complete_mention(app), std::vector<std::string>{"home.txt"});
  app.mention_dismissed = true;
  EXPECT_TRUE(complete_mention(app).empty());
}

TEST_F(Completion, MentionListSkipsHiddenDependencyAndBuildFoldersAndDeepFiles) {
  write_file(root() / "src/app.ts", "");
  write_file(root() / ".git/config", "");
  write_file(root() / ".hidden/a.ts", "");
  write_file(root() / "node_modules/pkg/index.js", "");
  write_file(root() / "target/debug/out", "");
  std::filesystem::path deep = root();
  for (int i = 1; i <= 13; ++i) {
    deep /= "d" + std::to_string(i);
    // File fN sits N folders below the root, so f12 marks the deepest level still listed. The
    // files written here number 18, below the list's cap of fifty, so f13 is missing for its
    // depth.
    write_file(deep / ("f" + std::to_string(i) + ".txt"), "");
  }
  // Following this link would list src/app.ts a second time as link/app.ts.
  std::filesystem::create_symlink(root() / "src", root() / "link");
  set_input("@");
  const std::vector<std::string> files = complete_mention(app);
  EXPECT_NE(std::ranges::find(files, "src/app.ts"), files.end());
  const auto has_suffix = [&](std::string_view name) {
    return std::ranges::any_of(files, [&](const std::string& f) { return f.ends_with(name); });
  };
  EXPECT_TRUE(has_suffix("/f12.txt"));
  EXPECT_FALSE(has_suffix("/f13.txt"));
  for (const std::string& f : files) {
    EXPECT_FALSE(f.starts_with(".") || f.starts_with("node_modules") || f.starts_with("target") || f.starts_with("link"))
        << f;
  }
}

TEST_F(Completion, MentionRanksNamePrefixBeforePathPrefixBeforeFuzzy) {
  write_file(root() / "docs/area.md", "");
  write_file(root() / "src/reader.ts", "");
  write_file(root() / "README.md", "");
  write_file(root() / "realm/x.txt", "");
  // README.md and reader.ts start with the query by file name, case aside; realm/x.txt does so
  // only by path; area.md merely contains r, e and a in order.
  set_input("@rea");
  EXPECT_EQ(complete_mention(app),
            (std::vector<std::string>{"README.md", "src/reader.ts", "realm/x.txt", "docs/area.md"}));
  set_input("@q");  // one character that prefixes nothing shows nothing
  EXPECT_TRUE(complete_mention(app).empty());
}

TEST_F(Completion, AtAloneListsTheFirstFiftyFilesInPathOrder) {
  // Counting from 100 keeps three digits in the names, so path order equals number order and the
  // fiftieth file is f149.
  for (int i = 0; i < 60; ++i) write_file(root() / ("f" + std::to_string(100 + i) + ".txt"), "");
  set_input("@");
  const std::vector<std::string> files = complete_mention(app);
  ASSERT_EQ(files.size(), 50u);
  EXPECT_EQ(files.front(), "f100.txt");
  EXPECT_EQ(files.back(), "f149.txt");
}

TEST_F(Completion, AcceptingReplacesTheWholeWordAroundTheCursor) {
  write_file(root() / "src/app.ts", "");
  set_input("open @src/app.ts please");
  app.cursor = std::string("open @src/ap").size();
  accept_mention(app);
  // The query ends at src/ap, yet the rest of the word is replaced too. The inserted name brings
  // its own space and the old one stays, hence two.
  EXPECT_EQ(app.input, "open @src/app.ts  please");
  EXPECT_EQ(app.cursor, std::string("open @src/app.ts ").size());
  EXPECT_TRUE(complete_mention(app).empty());  // the cursor follows a space now
}

TEST_F(Completion, MentionHighlightWrapsAndPicksTheChosenRow) {
  write_file(root() / "a.txt", "");
  write_file(root() / "b.txt", "");
  set_input("@");
  move_mention_selection(app, PopupDirection::Up);
  EXPECT_EQ(app.mention_sel, 1u);
  accept_mention(app);
  EXPECT_EQ(app.input, "@b.txt ");
  EXPECT_EQ(app.mention_sel, 0u);
}

TEST_F(Completion, TabCompletesDesignAndTemplateNamesElseThePalette) {
  write_file(root() / "knowledge/seed-templates/saas-landing.md", "");
  write_file(root() / "knowledge/seed-templates/dashboard.md", "");
  write_file(root() / "knowledge/design-systems/modern-minimal.md", "");
  set_input("/template ");
  tab_complete(app);
  EXPECT_EQ(app.input, "/template dashboard");
  tab_complete(app);
  EXPECT_EQ(app.input, "/template dashboard");
  set_input("/design mod");
  tab_complete(app);
  EXPECT_EQ(app.input, "/design modern-minimal");
  EXPECT_EQ(app.cursor, app.input.size());
  // No design matches xyz, so Tab falls through to the palette, which completes the verb and drops
  // the argument.
  set_input("/design xyz");
  tab_complete(app);
  EXPECT_EQ(app.input, "/design ");
  set_input("/q");
  app.palette_sel = 1;
  tab_complete(app);
  EXPECT_EQ(app.input, "/quit ");
  EXPECT_EQ(app.palette_sel, 0u);
}

}  // namespace
}  // namespace tolvar::tui
