/*
 * Checks the lines that tell the user what a delivery contains: the newest archive, the scorecard
 * and the preview address. The line functions work on a directory listing taken beforehand, while
 * delivery_summary and preview_url start from the App and look in its project. Expected texts are
 * compared whole, including the line feed that opens each line.
 */
#include "tui/app/delivery_lines.hpp"

#include <gtest/gtest.h>

#include "event_fixture.hpp"
#include "support/temp_dir.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using test_support::write_file;

// Works on a release directory inside the fixture's temporary project. The directory does not
// exist until a test creates it or writes a file there.
class DeliveryLines : public test::AppTest {
 protected:
  fs::path release() const { return root() / "release"; }
  void file(const std::string& name, std::size_t bytes = 0) { write_file(release() / name, std::string(bytes, 'z')); }
  // value() throws when the directory is missing, so release() must exist before this is called.
  std::vector<fs::directory_entry> listing() const { return list_directory(release()).value(); }
};

TEST_F(DeliveryLines, ZipLineNamesTheGreatestArchiveWithItsSize) {
  struct Case {
    std::vector<std::pair<std::string, std::size_t>> files;
    std::optional<std::string> line;
  };
  // The extension must be lower case and have a name before it. Sizes round down to whole KiB:
  // 1023 bytes give 0 and 1535 give 1. In the last row the greater name wins although the other
  // archive is larger.
  const Case cases[] = {
      {{{"PACK.ZIP", 4096}}, std::nullopt},
      {{{".zip", 4096}, {"zip", 10}, {"notes.md", 10}}, std::nullopt},
      {{{"a.zip", 1023}}, "\n  latest: a.zip (0 KiB)"},
      {{{"a.zip", 1024}}, "\n  latest: a.zip (1 KiB)"},
      {{{"a.zip", 1535}}, "\n  latest: a.zip (1 KiB)"},
      {{{"proof-pack-shop-20240202.zip", 2048}, {"proof-pack-shop-20240101.zip", 9000}},
       "\n  latest: proof-pack-shop-20240202.zip (2 KiB)"},
  };
  for (const Case& c : cases) {
    // All cases share one project, so files left from the previous case would change the listing.
    fs::remove_all(release());
    fs::create_directories(release());
    for (const auto& [name, bytes] : c.files) file(name, bytes);
    EXPECT_EQ(latest_zip_line(i18n::Lang::En, listing()), c.line);
  }
}

TEST_F(DeliveryLines, NewestNameWinsWhateverTheModificationTimes) {
  file("proof-pack-shop-20240202.zip", 1024);
  file("proof-pack-shop-20240101.zip", 1024);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  // The archive with the greater name is made 48 hours older, so choosing by modification time
  // would give the other one.
  fs::last_write_time(release() / "proof-pack-shop-20240202.zip", old_time);
  EXPECT_EQ(latest_zip_line(i18n::Lang::En, listing()), "\n  latest: proof-pack-shop-20240202.zip (1 KiB)");
}

TEST_F(DeliveryLines, ScorecardLineTakesAnyScorecardPrefixedName) {
  struct Case {
    std::vector<std::string> files;
    std::optional<std::string> line;
  };
  // The name must begin with "scorecard-", hyphen included; nothing needs to follow it. Of several
  // matches the greatest name is taken.
  const Case cases[] = {
      {{"scorecard.html", "card-scorecard-1.html"}, std::nullopt},
      {{"scorecard-"}, "\n  scorecard (shareable): release/scorecard-"},
      {{"scorecard-a.html", "scorecard-b.html"}, "\n  scorecard (shareable): release/scorecard-b.html"},
  };
  for (const Case& c : cases) {
    fs::remove_all(release());
    fs::create_directories(release());
    for (const std::string& name : c.files) file(name);
    EXPECT_EQ(scorecard_line(i18n::Lang::En, listing()), c.line);
  }
}

TEST_F(DeliveryLines, SummaryJoinsWhatExists) {
  EXPECT_FALSE(list_directory(release()).has_value());
  // A missing release directory gives an empty summary, not an error.
  EXPECT_EQ(delivery_summary(app), "");

  file("shop.zip", 2048);
  file("scorecard-shop.html");
  EXPECT_EQ(delivery_summary(app), "\n  latest: shop.zip (2 KiB)\n  scorecard (shareable): release/scorecard-shop.html");
}

TEST_F(DeliveryLines, PreviewAddressFromTheNotesElseTheDetectedDevServer) {
  app.slug = "shop";
  EXPECT_EQ(preview_url(app), std::nullopt);

  write_file(root() / "package.json", R"({"name":"shop","scripts":{"dev":"vite"},"devDependencies":{"vite":"^5.0.0"}})");
  // With no notes file, the address is derived from the vite dev script in package.json.
  EXPECT_EQ(preview_url(app), "http://localhost:5173");
  EXPECT_EQ(delivery_summary(app), "\n  preview: http://localhost:5173 (/preview to start it locally)");

  write_file(root() / "output" / "shop-frontend-notes.md", "# Notes\n\n## Preview URL\nhttp://127.0.0.1:4000\n");
  // package.json is still there, so this shows that the recorded address takes precedence.
  EXPECT_EQ(preview_url(app), "http://127.0.0.1:4000");
}

}  // namespace
}  // namespace tolvar::tui
