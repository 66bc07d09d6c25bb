/*
 * Covers how pasted text enters the composer and how chips stand in for it. handle_paste turns a
 * paste made up of usable image paths, or one that is very long, into a short bracketed chip in
 * app.input, and keeps the real content in app.attachments or app.pastes. The chip text and those
 * lists must stay in step: editing keys remove or renumber them together, and expand_chips puts
 * the content back. Two tables at the end check the clean-up of pasted text and the unquoting of
 * paths.
 */
#include "tui/composer/chips.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "tui/composer/kill_ring.hpp"
#include "tui/composer/line_editor.hpp"

namespace tolvar::tui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempDir;
using test_support::write_file;

// No newline follows the last line, so lines(13) holds 12 newlines and 94 characters.
std::string lines(std::size_t count) {
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) text += "line " + std::to_string(i) + (i < count ? "\n" : "");
  return text;
}

class Chips : public ::testing::Test {
 protected:
  // Chip texts follow the interface language, so it is fixed here for the literals in the tests.
  Chips() { app.lang = i18n::Lang::En; }

  fs::path image(const std::string& name, std::string_view bytes = "png") {
    const fs::path path = dir.path() / name;
    write_file(path, bytes);
    // The tests compare attachments with canonical paths. The temporary directory may itself be
    // reached through a link, and the plain path would then differ.
    return fs::canonical(path);
  }
  void paste(std::string_view text) {
    // The clock moves on with each paste. Tests that edit afterwards pass now + 2s or later to
    // keep the events in time order.
    now += 1s;
    handle_paste(app, text, now);
  }

  TempDir dir;
  App app;
  Instant now = Instant::clock::now();
};

TEST_F(Chips, ImagePathsBecomeNumberedChips) {
  const fs::path a = image("a.png");
  const fs::path b = image("b b.PNG");
  paste("'" + a.string() + "'\r\nfile://\"" + b.string() + "\"\n");
  EXPECT_EQ(app.input, "[Image 1] [Image 2] ");
  EXPECT_EQ(app.attachments, (std::vector<fs::path>{a, b}));
  EXPECT_EQ(expand_chips(app, "see [Image 1] and [Image 2]"), "see @" + a.string() + " and @" + b.string());
}

// It is all or nothing: one unusable line turns the whole paste into text, even next to a good
// image.
TEST_F(Chips, PastesThatAreNotAllUsableImagesArePlainText) {
  const fs::path png = image("a.png");
  write_file(dir.path() / "notes.txt", "x");
  const fs::path empty = image("empty.png", "");
  struct Case {
    std::string pasted;
    const char* why;
  };
  const std::vector<Case> cases = {
      {png.string() + "\n" + (dir.path() / "notes.txt").string(), "one line is not an image name"},
      {empty.string(), "the image file is empty"},
      {(dir.path() / "missing.png").string(), "the file does not exist"},
      {dir.path().string() + "/", "a directory"},
  };
  for (const Case& c : cases) {
    // A new App for each case keeps the text of one from running into the next.
    App fresh;
    fresh.lang = i18n::Lang::En;
    handle_paste(fresh, c.pasted, now);
    EXPECT_EQ(fresh.input, c.pasted) << c.why;
    EXPECT_TRUE(fresh.attachments.empty()) << c.why;
  }
  const fs::path link = dir.path() / "link.png";
  fs::create_symlink(png, link);
  // The link points to the usable image from above, so being a link is the one thing against it.
  handle_paste(app, link.string(), now);
  EXPECT_TRUE(app.attachments.empty()) << "a symbolic link is not attached";
}

TEST_F(Chips, DeletingAChipRemovesItWholeAndRenumbersTheRest) {
  const fs::path a = image("a.png"), b = image("b.png"), c = image("c.png");
  paste(a.string() + "\n" + b.string() + "\n" + c.string());
  ASSERT_EQ(app.input, "[Image 1] [Image 2] [Image 3] ");
  // Just behind the closing bracket of the second chip, where Backspace takes the whole chip and
  // not one character.
  app.cursor = std::string("[Image 1] [Image 2]").size();
  backspace(app, now + 2s);
  // The spaces on both sides stay, hence two in a row. The former third chip is now number 2, in
  // line with its place in the attachments.
  EXPECT_EQ(app.input, "[Image 1]  [Image 2] ");
  EXPECT_EQ(app.attachments, (std::vector<fs::path>{a, c}));

  // Delete with the cursor on a chip's opening bracket takes the chip.
  app.cursor = 0;
  forward_delete(app, now + 3s);
  EXPECT_EQ(app.input, "  [Image 1] ");
  EXPECT_EQ(app.attachments, (std::vector<fs::path>{c}));
}

TEST_F(Chips, TypingInsideAChipBreaksItButTypingBesideItDoesNot) {
  const fs::path a = image("a.png");
  paste(a.string());
  app.cursor = 0;
  insert_at_cursor(app, U'>', now + 2s);
  // Set by hand to the place right behind the closing bracket, which still counts as beside the
  // chip.
  app.cursor = std::string(">[Image 1]").size();
  insert_at_cursor(app, U'<', now + 3s);
  EXPECT_EQ(app.input, ">[Image 1]< ");
  EXPECT_EQ(app.attachments.size(), 1u);

  app.cursor = 3;  // inside the chip
  insert_at_cursor(app, U'x', now + 4s);
  EXPECT_EQ(app.input, ">[Ixmage 1]< ");
  // The text no longer reads as a chip, so the attachment goes with it and expansion leaves the
  // text as it is.
  EXPECT_TRUE(app.attachments.empty());
  EXPECT_EQ(expand_chips(app, app.input), app.input);
}

TEST_F(Chips, UndoBringsBackAChipsTextButNotItsAttachment) {
  const fs::path a = image("a.png");
  paste(a.string());
  app.cursor = std::string("[Image 1]").size();
  backspace(app, now + 2s);
  EXPECT_TRUE(app.attachments.empty());
  // Undo restores the text alone. With no attachment behind it, the chip expands to itself.
  undo(app);
  EXPECT_EQ(app.input, "[Image 1] ");
  EXPECT_EQ(expand_chips(app, "[Image 1]"), "[Image 1]");
}

TEST_F(Chips, LargePastesBecomeChipsAtTheThresholds) {
  struct Case {
    std::string text;
    bool chip;
    std::string shown;
  };
  const std::string twelve = lines(12);
  // A paste becomes a chip above 12 lines or above 1200 characters; exactly 12 or 1200 stays text.
  // A final newline adds no line, so 20 lines plus a newline count as 20.
  const std::vector<Case> cases = {
      {twelve, false, twelve},
      {lines(13), true, "[pasted 13 lines] "},
      {std::string(1200, 'a'), false, std::string(1200, 'a')},
      {std::string(1201, 'a'), true, "[pasted 1 lines] "},
      {lines(20) + "\n", true, "[pasted 20 lines] "},
  };
  for (const Case& c : cases) {
    App fresh;
    fresh.lang = i18n::Lang::En;
    handle_paste(fresh, c.text, now);
    EXPECT_EQ(fresh.input, c.shown);
    EXPECT_EQ(fresh.pastes.size(), c.chip ? 1u : 0u);
    if (c.chip) {
      EXPECT_EQ(fresh.pastes[0], c.text) << "stored unfiltered and untrimmed";
    }
  }
}

TEST_F(Chips, APasteChipNeedsRoomForItsWholeText) {
  const std::string paste13 = lines(13);  // chip "[pasted 13 lines]": 17 characters
  // 8180 + 17 = 8197 characters is too long, and the paste is dropped whole: neither the chip nor
  // any of its text is added.
  app.input = std::string(8180, 'x');
  app.cursor = app.input.size();
  handle_paste(app, paste13, now);
  EXPECT_EQ(app.input.size(), 8180u);
  EXPECT_TRUE(app.pastes.empty());

  // 8175 + 17 = 8192 characters just fits. No room is left for the space that otherwise follows a
  // chip.
  app.input = std::string(8175, 'x');
  app.cursor = app.input.size();
  handle_paste(app, paste13, now);
  EXPECT_EQ(app.input, std::string(8175, 'x') + "[pasted 13 lines]");
  EXPECT_EQ(app.pastes.size(), 1u);
}

TEST_F(Chips, IdenticalPasteChipsExpandInOrder) {
  const std::string first = lines(20);
  std::string second = lines(20);
  // The pastes differ in one word while their chips read the same, so position alone tells them
  // apart.
  second.replace(0, 4, "LINE");
  paste(first);
  paste(second);
  ASSERT_EQ(app.input, "[pasted 20 lines] [pasted 20 lines] ");
  EXPECT_EQ(expand_chips(app, app.input), first + " " + second + " ");

  // Deleting the first chip deletes the first paste: the chip left is the second.
  app.cursor = std::string("[pasted 20 lines]").size();
  // The cursor ends up at the start of the input, which is where the next paste lands.
  backspace(app, now + 5s);
  EXPECT_EQ(app.pastes, (std::vector<std::string>{second}));
  EXPECT_EQ(expand_chips(app, app.input), " " + second + " ");

  // Typing inside a chip breaks it together with its own paste.
  // A paste in front of an equal chip is expanded where it was pasted.
  paste(first);
  ASSERT_EQ(app.input, "[pasted 20 lines]  [pasted 20 lines] ");
  EXPECT_EQ(expand_chips(app, app.input), first + "  " + second + " ");
  app.cursor = 3;
  insert_at_cursor(app, U'x', now + 9s);
  // The broken chip was the first of the two, so its paste is removed and the remaining chip still
  // finds its own.
  EXPECT_EQ(app.pastes, (std::vector<std::string>{second}));
  EXPECT_EQ(expand_chips(app, app.input), "[paxsted 20 lines]  " + second + " ");
}

TEST_F(Chips, ChipTextsFollowTheLanguage) {
  EXPECT_EQ(image_chip(i18n::Lang::ZhCn, 2), "[\xE5\x9B\xBE\xE7\x89\x87 2]");
  // An empty text counts as one line, and a final newline does not start another.
  EXPECT_EQ(paste_chip(i18n::Lang::En, ""), "[pasted 1 lines]");
  EXPECT_EQ(paste_chip(i18n::Lang::En, "a\nb\n"), "[pasted 2 lines]");
}

TEST(PasteText, NormalisationTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Line endings become a plain newline. An escape sequence is removed as a unit, and one that
  // never ends takes the rest of the text with it. Tabs and other control characters stay. The
  // literal before "7y" is split because a hex escape would otherwise take in the 7.
  const std::vector<Case> cases = {
      {"a\r\nb\rc", "a\nb\nc"},
      {"\x1b[31mred\x1b[0m", "red"},
      {"x\x1b]0;title\x07y", "xy"},
      {"x\x1b]8;;http://e\x1b\\y", "xy"},
      {"x\x1bPdcs never ends", "x"},
      {"x\x1b[12", "x"},
      {"x\x1b" "7y", "xy"},
      {"x\x1b\xC3\xA9y", "xy"},  // ESC and a cut multi-byte character
      {"end\x1b", "end"},
      {"tab\there\x01", "tab\there\x01"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalise_paste(c.in), c.out);
}

TEST(PasteText, UnquoteTable) {
  struct Case {
    std::string in;
    std::string out;
  };
  // One matching pair of quotes is removed. Unequal quotes and a lone quote stay, and neither
  // percent codes nor backslashes are decoded.
  const std::vector<Case> cases = {
      {"  /a/b.png  ", "/a/b.png"},
      {"file:///a/b.png", "/a/b.png"},
      {"'/a/b c.png'", "/a/b c.png"},
      {"\"/a/b.png\"", "/a/b.png"},
      {"'/a/b.png\"", "'/a/b.png\""},
      {"C:\\Users\\me\\x.png", "C:\\Users\\me\\x.png"},
      {"/a/b%20c.png", "/a/b%20c.png"},
      {"'", "'"},
  };
  for (const Case& c : cases) EXPECT_EQ(unquote_unescape(c.in), c.out);
}

}  // namespace
}  // namespace tolvar::tui
