/*
 * Opens the proof-pack, charter and changelog pages against a temporary project and reads back
 * what the user would see. Files written under the project root are the input. The proof-pack
 * answer arrives only as a chat message, while the charter and the changelog open a text page, and
 * the charter adds chat hints as well. Each show call works from the files as they are at that
 * moment, so a test can rewrite them and call again.
 */
#include "tui/commands/pages/export_pages.hpp"

#include <gtest/gtest.h>

#include "agent/learning/charter.hpp"
#include "page_fixture.hpp"
#include "tui/commands/command_helpers.hpp"
#include "support/scoped_lang.hpp"

namespace tolvar::tui::test {
namespace {

using test_support::read_file;

class ExportPages : public PageTest {};

TEST_F(ExportPages, TheNewestProofPackIsTheLastByName) {
  pages::show_export(app);
  EXPECT_EQ(last_role(), ChatRole::System);
  EXPECT_EQ(last_text(), "release/ does not exist — the pipeline must reach delivery to generate a proof-pack.");

  write("release/notes.txt", "x");
  // The match on `.zip` is case-sensitive: with only `notes.txt` and `pack.ZIP` inside, the folder
  // still counts as empty.
  write("release/pack.ZIP", "x");
  pages::show_export(app);
  EXPECT_EQ(last_text(), "release/ is empty — the delivery phase must complete to produce proof-pack.zip.");

  // Names are compared as text, so `proof-pack-2.zip` comes after `proof-pack-10.zip` ('2' > '1').
  // The sizes differ to show which file was picked: 1536 / 1024 is 1.5, printed as 1 KiB because
  // the fraction is dropped.
  write("release/proof-pack-10.zip", std::string(4096, 'x'));
  write("release/proof-pack-2.zip", std::string(1536, 'x'));
  pages::show_export(app);
  const std::string path = (root() / "release/proof-pack-2.zip").string();
  EXPECT_EQ(last_role(), ChatRole::Tolvar);
  EXPECT_EQ(last_text(), "[ok] latest proof-pack: proof-pack-2.zip\n  size: 1 KiB\n  path: " + path +
                             "\n\nShare it directly with reviewers. Use `unzip -l " + path + "` to inspect the contents.");
}

TEST_F(ExportPages, ABlankCharterIsRegeneratedAndAWrittenOneKept) {
  test_support::ScopedLang lang(i18n::Lang::En);
  const std::filesystem::path charter = root() / ".tolvar/constitution.md";
  // Whitespace alone counts as blank, so an existing file like this one is filled with the
  // rendered default.
  write(".tolvar/constitution.md", "\n   \n\n");
  pages::show_charter_page(app);
  const std::string rendered = agent::learning::render_constitution(i18n::Lang::En);
  EXPECT_EQ(read_file(charter), rendered);
  EXPECT_EQ(page_title(), "Team Charter");
  EXPECT_EQ(app.page->lines, open_text_page("", rendered).lines);
  ASSERT_GE(app.transcript.size(), 2u);
  EXPECT_EQ(std::get<std::string>(app.transcript[app.transcript.size() - 2].kind),
            "Generated the team charter at " + charter.string() + " from the rules this team enforces.");
  EXPECT_EQ(last_text(), "You can read and edit this charter at " + charter.string() +
                             " — your edits become the team's charter and are never overwritten.");

  app.transcript.clear();
  write(".tolvar/constitution.md", "# Ours\n\nShip small.\n");
  pages::show_charter_page(app);
  EXPECT_EQ(page_text(), "# Ours\n\nShip small.\n");
  EXPECT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(read_file(charter), "# Ours\n\nShip small.\n");
}

TEST_F(ExportPages, ACharterThatIsNotTextIsShownAsDefaultButNeverOverwritten) {
  // The byte 0xE9 followed by a space is not valid UTF-8, so the file cannot be shown as text. It
  // is not blank either, and must survive byte for byte.
  write(".tolvar/constitution.md", "caf\xE9 latin-1\n");
  pages::show_charter_page(app);
  EXPECT_EQ(read_file(root() / ".tolvar/constitution.md"), "caf\xE9 latin-1\n");
  EXPECT_FALSE(app.page->lines.empty());
  EXPECT_EQ(app.transcript.size(), 1u) << "only the edit hint";
}

TEST_F(ExportPages, TheChangelogIsEmbeddedAndOpensAtItsTop) {
  // A page is already open with non-zero positions, so the scroll of 0 below shows that they do
  // not carry over.
  app.page = App::TextPage{"other", {"x"}, 5, 9};
  pages::show_changelog_page(app);
  EXPECT_EQ(page_title(), " CHANGELOG — Esc close, ↑↓ scroll ");
  ASSERT_FALSE(app.page->lines.empty());
  EXPECT_EQ(app.page->lines.front(), "# Changelog");
  EXPECT_EQ(app.page->scroll, 0u);
  EXPECT_NE(pages::embedded_changelog().find("## [1.0.40]"), std::string_view::npos);
}

}  // namespace
}  // namespace tolvar::tui::test
