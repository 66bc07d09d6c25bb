/*
 * Checks the card pushed to the transcript when a build completes, and the preview target returned
 * with it. Each test lays out a small project on disk, calls push_build_complete_card and compares
 * the text of the newest transcript entry. The card draws on git's list of changes, the project's
 * manifest and the notes under output/, so later tests cover those readers one by one: the notes
 * section, the recorded address and a line of git status.
 */
#include "tui/app/build_card.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/scoped_env.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

// The dev script and the vite dependency are what the tests below rely on for "npm run dev" and a
// preview address; no port is named here.
constexpr std::string_view kViteManifest = R"({"name":"shop","scripts":{"dev":"vite"},"devDependencies":{"vite":"5.0.0"}})";
constexpr std::string_view kComponent = "export function App() {\n  return null;\n}\n";

using test_support::git_in;

class BuildCardTest : public ::testing::Test {
 protected:
  BuildCardTest() {
    app.lang = i18n::Lang::En;
    app.project_root = root.path();
    app.slug = "shop";
  }

  // A committed Vite project, then `changed` of its files edited.
  void committed_vite_project(int changed) {
    write_file(root.path() / "package.json", kViteManifest);
    write_file(root.path() / "src/App.tsx", kComponent);
    for (int i = 0; i < changed; ++i) write_file(root.path() / ("src/part" + std::to_string(i) + ".ts"), "export const a = 1;\n");
    git_in(root.path(), "init -q .");
    git_in(root.path(), "add -A");
    git_in(root.path(), "commit -q -m init");
    // Only the part files are edited after the commit, so the number of changed files equals
    // `changed`; the manifest and App.tsx stay unmodified.
    for (int i = 0; i < changed; ++i) {
      write_file(root.path() / ("src/part" + std::to_string(i) + ".ts"), "export const a = 2;\n");
    }
  }

  // Needs a card pushed before, as back() on an empty transcript is undefined; the reference
  // should not be kept across another push.
  const std::string& card() const { return std::get<std::string>(app.transcript.back().kind); }

  TempDir root;
  TempDir home;
  // Initializers run in order of declaration, so home has to stay above this member.
  ScopedEnv home_env{"HOME", home.path().c_str()};
  App app;
};

TEST_F(BuildCardTest, AProjectWithoutRealSourcesGetsNoCardAndNoReviewSummary) {
  write_file(root.path() / "README.md", "# shop\n");
  agent::events::CriticVerdict verdict;
  verdict.role = "qa-engineer";
  verdict.accepts = true;
  app.review_verdicts.push_back(verdict);
  EXPECT_EQ(push_build_complete_card(app), std::nullopt);
  EXPECT_TRUE(app.transcript.empty());
  // The verdict is still queued: with no card to go with it, it is neither shown nor dropped.
  EXPECT_EQ(app.review_verdicts.size(), 1u);
}

TEST_F(BuildCardTest, AViteProjectShowsChangedFilesEntryRunCommandAndPreview) {
  committed_vite_project(3);
  const std::optional<PreviewTarget> preview = push_build_complete_card(app);
  ASSERT_EQ(app.transcript.size(), 1u);
  EXPECT_EQ(app.transcript.back().role, ChatRole::Tolvar);
  EXPECT_EQ(card(),
            "✅ Build complete\n\n"
            "**Files changed** (3):\n  · src/part0.ts\n  · src/part1.ts\n  · src/part2.ts\n\n"
            "**Key entry**: src/App.tsx\n\n"
            "**Run command**: `npm run dev`\n\n"
            "**Preview**: starting dev server… the URL appears once it's ready");
  // 5173 is Vite's default port, used because neither the manifest nor any notes give another.
  EXPECT_EQ(preview, (PreviewTarget{.url = "http://localhost:5173", .command = "npm run dev"}));
}

TEST_F(BuildCardTest, TwelveChangedFilesAreListedWholeThirteenEndWithAMoreLine) {
  committed_vite_project(12);
  push_build_complete_card(app);
  EXPECT_NE(card().find("**Files changed** (12):"), std::string::npos);
  EXPECT_EQ(card().find("more"), std::string::npos);

  // Git lists untracked files after modified ones, so this file comes thirteenth although "extra"
  // sorts before "part". Names sort as text, part10 and part11 before part2, which leaves part9 as
  // the last one shown.
  write_file(root.path() / "src/extra.ts", "export const b = 1;\n");
  push_build_complete_card(app);
  EXPECT_NE(card().find("**Files changed** (13):"), std::string::npos);
  EXPECT_NE(card().find("  · src/part9.ts\n  …and 1 more\n\n**Key entry**"), std::string::npos) << card();
  EXPECT_EQ(card().find("src/extra.ts"), std::string::npos);  // the thirteenth in git's order
}

TEST_F(BuildCardTest, WithoutGitTheOutputDirectoriesAreNamed) {
  // One source file is enough for a card; with no manifest there is no run command, and so no
  // preview either.
  write_file(root.path() / "src/main.py", "print('hi')\n");
  fs::create_directories(root.path() / "release");
  EXPECT_EQ(push_build_complete_card(app), std::nullopt);
  EXPECT_EQ(card(), "✅ Build complete\n\n**Output dir**: src · release");
}

TEST_F(BuildCardTest, AStaleRecordedRunGivesWayToTheDetectedDevServer) {
  write_file(root.path() / "web/package.json", kViteManifest);
  write_file(root.path() / "web/src/App.tsx", kComponent);
  // The recorded command names src/backend/server.mjs, which does not exist in this project. The
  // recorded port 9999 is given up together with the command.
  write_file(root.path() / "output/shop-frontend-notes.md",
             "# Notes\n\n## Run command\nnode src/backend/server.mjs\n\n## Preview URL\nhttp://localhost:9999\n");
  EXPECT_TRUE(recorded_run_is_stale(app));
  const std::optional<PreviewTarget> preview = push_build_complete_card(app);
  EXPECT_NE(card().find("**Run command**: `cd web && npm run dev`"), std::string::npos) << card();
  EXPECT_EQ(preview, (PreviewTarget{.url = "http://localhost:5173", .command = "cd web && npm run dev"}));
}

TEST_F(BuildCardTest, AFreshRecordedRunAndAddressAreUsed) {
  write_file(root.path() / "package.json", kViteManifest);
  write_file(root.path() / "src/App.tsx", kComponent);
  // CRLF line ends and a placeholder in underscores stand before the real command, so the reader
  // has to strip the one and skip the other.
  write_file(root.path() / "output/shop-frontend-notes.md",
             "## Run command\r\n_fill in_\r\nnpm run dev -- --port 4000\r\n## Preview URL\r\nhttp://localhost:4000\r\n");
  EXPECT_FALSE(recorded_run_is_stale(app));
  const std::optional<PreviewTarget> preview = push_build_complete_card(app);
  EXPECT_NE(card().find("**Run command**: `npm run dev -- --port 4000`"), std::string::npos) << card();
  // The address comes from the notes, but the command is the detected dev script, without the port
  // arguments that the card shows.
  EXPECT_EQ(preview, (PreviewTarget{.url = "http://localhost:4000", .command = "npm run dev"}));
}

TEST(NotesSection, FirstContentLineOfTheSection) {
  // Any following heading ends a section, even the same one repeated, so "later" is not found and
  // a preview address is never taken for a command. Text on the heading line itself wins over the
  // lines below it, as with "npm test".
  const std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> cases = {
      {"## Run command\n_placeholder_\n  npm start  \n", "Run command", "npm start"},
      {"## Run command\n\n## Preview URL\nhttp://x\n", "Run command", std::nullopt},
      {"intro\n## Run command npm test\nnext\n", "Run command", "npm test"},
      {"## Preview URL\nhttp://a\n", "Run command", std::nullopt},
      {"## Run command\n", "Run command", std::nullopt},
      {"## Run command\n## Run command\nlater\n", "Run command", std::nullopt},
  };
  for (const auto& [markdown, heading, expected] : cases) {
    EXPECT_EQ(notes_section_value(markdown, heading), expected) << markdown;
  }
}

TEST(RecordedPreviewUrl, OnlyAddressesStartingWithHttpCount) {
  TempDir root;
  App app;
  app.project_root = root.path();
  app.slug = "shop";
  EXPECT_EQ(recorded_preview_url(app), std::nullopt);
  // The test is a bare prefix match: "http" alone passes, while an address without a scheme is
  // refused. Each round overwrites the notes file.
  for (const auto& [value, expected] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"localhost:5173", std::nullopt}, {"http://127.0.0.1:3000", "http://127.0.0.1:3000"}, {"http", "http"}}) {
    write_file(frontend_notes_path(app), "## Preview URL\n" + value + "\n");
    EXPECT_EQ(recorded_preview_url(app), expected) << value;
  }
  EXPECT_EQ(frontend_notes_path(app), root.path() / "output/shop-frontend-notes.md");
  // parent_path works on the text alone, so this holds only if the slug's slashes and dots no
  // longer act as path steps; otherwise the notes path would lead out of output/.
  app.slug = "../../notes";
  EXPECT_EQ(frontend_notes_path(app).parent_path(), root.path() / "output");
}

TEST(PorcelainPath, StatusColumnsRenamesQuotesAndMarks) {
  // Two status columns and a space come before the path: " M src/a.ts" without its first three
  // characters is "src/a.ts". A rename yields the new name, a leading byte order mark is dropped
  // before the columns are counted, and a line with nothing after them has no path.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {" M src/a.ts", "src/a.ts"},
      {"?? new file.txt", "new file.txt"},
      {"R  old.ts -> new.ts", "new.ts"},
      {"\xEF\xBB\xBF M bom.ts", "bom.ts"},
      {" M \"with space.ts\"", "with space.ts"},
      {" M ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(porcelain_path(line), expected) << line;
}

}  // namespace
}  // namespace tolvar::tui
