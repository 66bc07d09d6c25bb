/*
 * Drives Terminal through whole frames and checks two results: the exact bytes written and the
 * screen that HeadlessBackend models from them. Most tests draw, take the bytes, which empties the
 * store, and draw again, so each expectation covers what came since the last take. Random scenes
 * then check the model against a freshly rendered buffer. The last two tests use a real file
 * descriptor, to compare its output with the headless one and to see a write error surface.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>
#include <string>

#include "colours.hpp"
#include "core/error.hpp"
#include "platform/fd.hpp"
#include "scenes.hpp"
#include "support/temp_dir.hpp"
#include "tui/toolkit/headless_backend.hpp"
#include "tui/toolkit/terminal.hpp"
#include "tui/toolkit/terminal_backend.hpp"

namespace tolvar::tui::toolkit {
namespace {

using test::kRed;
using test::Scene;
using test::SceneMaker;

// The closure holds its own copies of the text and style, so it does not depend on the arguments'
// lifetime. It sets just this text; the rest of the frame stays blank.
auto text_at(std::uint16_t x, std::uint16_t y, std::string text, Style style = {}) {
  return [=](Frame& frame) { frame.buffer().set_string(Position{x, y}, text, style); };
}

// A failed ASSERT leaves this function alone, so a caller that must stop as well wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void expect_screen_shows(const HeadlessBackend& backend, const Buffer& frame) {
  const Rect area = frame.area();
  ASSERT_EQ(backend.screen().area(), area);
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
    for (std::uint16_t x = area.x; x < area.right(); ++x) {
      ASSERT_EQ(*backend.screen().cell({x, y}), *frame.cell({x, y})) << "cell " << x << "," << y;
    }
  }
}

// Every control byte of the output belongs to one of the toolkit's own CSI
// sequences; nothing a cell held can act on the terminal.
::testing::AssertionResult only_own_sequences(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x1B) {
      // An escape must open a CSI sequence; OSC, DCS and a lone ESC at the end fail here.
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') return ::testing::AssertionFailure() << "ESC at " << i;
      std::size_t j = i + 2;
      while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';' || bytes[j] == '?')) ++j;
      // The final byte must be one the toolkit writes: H and C move the cursor, m sets the style,
      // J erases, h and l switch modes.
      if (j >= bytes.size() || std::string_view("HCmJhl").find(bytes[j]) == std::string_view::npos)
        return ::testing::AssertionFailure() << "foreign sequence at " << i;
      // Lands on the final byte, and the loop's own step moves past it.
      i = j;
      continue;
    }
    // Line feeds and tabs fail too, as the toolkit moves the cursor with CSI sequences.
    if (b < 0x20 || b == 0x7F) return ::testing::AssertionFailure() << "control byte " << int(b) << " at " << i;
    // In UTF-8 the C1 controls are C2 80 to C2 9F; a printable character such as "·", C2 B7,
    // passes.
    if (b == 0xC2 && i + 1 < bytes.size() && static_cast<unsigned char>(bytes[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(bytes[i + 1]) <= 0x9F)
      return ::testing::AssertionFailure() << "C1 control at " << i;
  }
  return ::testing::AssertionSuccess();
}

TEST(ToolkitTerminal, WritesOnlyTheCellsThatChanged) {
  HeadlessBackend backend(Size{20, 4});
  Terminal terminal(backend);
  terminal.draw(text_at(2, 1, "hello"));
  // Cell (2, 1) counts from 0 and the sequence from 1, so it becomes row 2, column 3. The blank
  // cells are not written, as a new terminal takes the screen to be blank.
  EXPECT_EQ(backend.take_bytes(), "\x1b[2;3H\x1b[0mhello\x1b[?25l");

  terminal.draw(text_at(2, 1, "hallo"));
  // One letter differs, one column further on, so the move goes to column 4; the style is already
  // the default and needs no reset.
  EXPECT_EQ(backend.take_bytes(), "\x1b[2;4Ha\x1b[?25l");

  // Separate changes on one row are joined by a cursor step, not a full move.
  terminal.draw(text_at(2, 1, "HAlLO"));
  // The unchanged "l" in the middle is stepped over.
  EXPECT_EQ(backend.take_bytes(), "\x1b[2;3HHA\x1b[CLO\x1b[?25l");

  // Nothing changed: only the cursor state is written.
  terminal.draw(text_at(2, 1, "HAlLO"));
  EXPECT_EQ(backend.take_bytes(), "\x1b[?25l");
  // Each of the four draws flushed once, the unchanged one included.
  EXPECT_EQ(backend.flushes(), 4U);
}

TEST(ToolkitTerminal, ColoursAndAttributesChangeOnlyWhereNeeded) {
  HeadlessBackend backend(Size{10, 2});
  Terminal terminal(backend);
  terminal.draw([](Frame& frame) {
    frame.buffer().set_string({0, 0}, "ab", Style{}.foreground(kRed).add_modifier(Modifier::bold()));
    frame.buffer().set_string({2, 0}, "c", Style{}.foreground(kRed).add_modifier(Modifier::bold() | Modifier::italic()));
    frame.buffer().set_string({3, 0}, "d", fg(kRed));
  });
  // Adding italic needs one short code, but dropping bold and italic takes a reset and the colour
  // again. The closing 39 puts the foreground back to the default, so the next frame starts from a
  // known style.
  EXPECT_EQ(backend.take_bytes(),
            "\x1b[1;1H\x1b[0;1;38;2;255;0;0mab\x1b[3mc\x1b[0;38;2;255;0;0md\x1b[39m\x1b[?25l");
  EXPECT_TRUE(backend.screen().cell({2, 0})->modifier.contains(Modifier::italic()));
}

TEST(ToolkitTerminal, ClearRepaintsEveryCell) {
  HeadlessBackend backend(Size{6, 2});
  Terminal terminal(backend);
  terminal.draw(text_at(0, 0, "ab"));
  backend.take_bytes();
  terminal.clear();
  terminal.draw(text_at(0, 0, "ab"));
  // The style is reset before the erase, so that the screen is not cleared in a leftover colour.
  // After the erase the cursor is already home, so the first row needs no move, and both rows are
  // written out to all six columns.
  EXPECT_EQ(backend.take_bytes(), "\x1b[0m\x1b[H\x1b[2Jab    \x1b[2;1H      \x1b[?25l");
  // Only the one frame after clear() is a full repaint.
  terminal.draw(text_at(0, 0, "ab"));
  EXPECT_EQ(backend.take_bytes(), "\x1b[?25l");
}

TEST(ToolkitTerminal, AResizeRepaintsTheWholeNewScreen) {
  HeadlessBackend backend(Size{8, 3});
  Terminal terminal(backend);
  SceneMaker maker(7);
  // Made for the larger size, so the first draw on 8 by 3 also has to cope with lines and perhaps
  // a cursor outside the screen.
  const Scene scene = maker.random_scene(Size{12, 5}, 8);
  terminal.draw([&](Frame& frame) { scene.draw(frame); });
  // The window grows: the screen model is blank again, as after a reflow
  // nothing of the old picture can be trusted.
  backend.resize(Size{12, 5});
  terminal.draw([&](Frame& frame) { scene.draw(frame); });
  // No resize() was called up to here: draw() itself noticed the backend's new size.
  EXPECT_EQ(terminal.size(), (Size{12, 5}));
  expect_screen_shows(backend, scene.render(Size{12, 5}));
  // The first frame's bytes are still in the store, but a first frame writes no erase, so a match
  // comes from the second.
  EXPECT_NE(backend.take_bytes().find("\x1b[2J"), std::string::npos);

  // resize() called by the owner does the same.
  terminal.resize(Size{12, 5});
  // The size is the same as before, yet the call still forces a repaint.
  terminal.draw([&](Frame& frame) { scene.draw(frame); });
  EXPECT_NE(backend.take_bytes().find("\x1b[2J"), std::string::npos);
}

TEST(ToolkitTerminal, SynchronizedUpdateFramesEachDrawWhenAsked) {
  HeadlessBackend backend(Size{6, 2});
  Terminal terminal(backend);
  terminal.draw(text_at(0, 0, "a"));
  EXPECT_EQ(backend.take_bytes().find("2026"), std::string::npos);
  terminal.set_synchronized_output(true);
  // clear() writes nothing at once. Its erase waits for the next draw, which is how it ends up
  // behind the opening sequence checked below.
  terminal.clear();
  terminal.draw(text_at(0, 0, "b"));
  const std::string bytes = backend.take_bytes();
  // The erase of a full repaint is inside the frame too.
  EXPECT_EQ(bytes.rfind("\x1b[?2026h\x1b[0m\x1b[H\x1b[2J", 0), 0U) << bytes;
  EXPECT_TRUE(bytes.ends_with("\x1b[?2026l"));
}

TEST(ToolkitTerminal, CursorIsPlacedOrHidden) {
  HeadlessBackend backend(Size{10, 3});
  Terminal terminal(backend);
  terminal.draw([](Frame& frame) { frame.set_cursor({3, 1}); });
  // An otherwise empty frame writes nothing but the cursor: a move to row 2, column 4, and the
  // code that shows it.
  EXPECT_EQ(backend.take_bytes(), "\x1b[2;4H\x1b[?25h");
  EXPECT_EQ(backend.cursor(), (Position{3, 1}));
  // A cursor past the screen stands on its last cell.
  terminal.draw([](Frame& frame) { frame.set_cursor({10, 7}); });
  // On a 10 by 3 screen the last cell is (9, 2), so both coordinates are held back.
  EXPECT_EQ(backend.cursor(), (Position{9, 2}));
  terminal.draw([](Frame&) {});
  EXPECT_EQ(backend.cursor(), std::nullopt);
}

TEST(ToolkitTerminal, AFailedWriteMakesTheNextDrawAFullRepaint) {
  HeadlessBackend backend(Size{8, 2});
  Terminal terminal(backend);
  terminal.draw(text_at(0, 0, "one"));
  backend.fail_flushes(true);
  // After a failed flush the terminal cannot know how much arrived, so its picture of the screen
  // is no longer a base for a diff.
  EXPECT_THROW(terminal.draw(text_at(0, 0, "two")), Error);
  backend.fail_flushes(false);
  // Drops what the failed draw left behind, so the erase found below belongs to the next draw.
  backend.take_bytes();
  terminal.draw(text_at(0, 0, "two"));
  EXPECT_NE(backend.take_bytes().find("\x1b[2J"), std::string::npos);

  // A render that throws writes nothing and leaves the next diff intact.
  EXPECT_THROW(terminal.draw([](Frame&) { throw std::runtime_error("render failed"); }), std::runtime_error);
  EXPECT_TRUE(backend.take_bytes().empty());
  terminal.draw(text_at(0, 0, "twa"));
  // One letter at column 3 is enough, which shows that the base is still the last frame written in
  // full.
  EXPECT_EQ(backend.take_bytes(), "\x1b[1;3Ha\x1b[?25l");
}

TEST(ToolkitTerminal, CellTextNeverCarriesControlSequences) {
  HeadlessBackend backend(Size{40, 4});
  Terminal terminal(backend);
  terminal.draw([](Frame& frame) {
    frame.buffer().set_string({0, 0}, "\x1b]52;c;cm0gLXJm\x07\x1b[2J", Style{});
    // The literal is split because a hex escape takes all hex digits that follow, and the 6 would
    // become part of it.
    frame.buffer().set_string({0, 1}, "\xc2\x9b" "6n\x1bP+q\x1b\\\x7f\r\n", fg(kRed));
    frame.buffer().set_string({0, 2}, "\xff\xfe\ttab", Style{});
  });
  const std::string bytes = backend.take_bytes();
  EXPECT_TRUE(only_own_sequences(bytes)) << bytes;
  // Each invalid byte shows as U+FFFD, three bytes long, and the tab as one space: 3 + 3 + 1 + 3 =
  // 10 bytes.
  EXPECT_EQ(backend.screen().row_text(2).substr(0, 10), "\xEF\xBF\xBD\xEF\xBF\xBD tab");
}

TEST(ToolkitTerminal, TheScreenFollowsEveryFrame) {
  const Size size{30, 8};
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SceneMaker maker(seed);
    HeadlessBackend backend(size);
    Terminal terminal(backend);
    Scene scene = maker.random_scene(size, 10);
    for (int frame = 0; frame < 8; ++frame) {
      terminal.draw([&](Frame& f) { scene.draw(f); });
      // Checked after every frame, so a wrong diff is reported where it arises and not hidden by a
      // later change.
      ASSERT_NO_FATAL_FAILURE(expect_screen_shows(backend, scene.render(size))) << "seed " << seed << " frame " << frame;
      // The generator picks cursors inside the screen, so no clamping comes into play.
      EXPECT_EQ(backend.cursor(), scene.cursor);
      scene = maker.changed(scene, size);
    }
    // Nothing was taken in the loop, so this covers the stream of all eight frames.
    EXPECT_TRUE(only_own_sequences(backend.bytes()));
  }
}

TEST(ToolkitTerminalBackend, WritesTheSameBytesAsTheHeadlessOne) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "screen.out").string();
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(fd.valid());
  const Size size{24, 6};
  // The backend is given the bare descriptor while fd keeps ownership, so fd must outlive it.
  TerminalBackend real(fd.get(), size);
  HeadlessBackend headless(size);
  // Not a terminal: the given size stands.
  EXPECT_EQ(real.size(), size);
  Terminal on_file(real);
  Terminal in_memory(headless);
  // Both sides need the same setting, or the bytes would differ by the update markers.
  on_file.set_synchronized_output(true);
  in_memory.set_synchronized_output(true);
  SceneMaker maker(3);
  Scene scene = maker.random_scene(size, 6);
  for (int frame = 0; frame < 5; ++frame) {
    on_file.draw([&](Frame& f) { scene.draw(f); });
    in_memory.draw([&](Frame& f) { scene.draw(f); });
    scene = maker.changed(scene, size);
  }
  // Written past the Terminal and to this backend alone, hence the byte added to the expected side
  // below. The flush must come before the file is read.
  real.write_raw("\x07");
  real.flush();
  EXPECT_EQ(test_support::read_file(path), headless.bytes() + "\x07");
}

TEST(ToolkitTerminalBackend, AClosedTerminalIsAnError) {
  platform::Pipe pipe = platform::make_pipe();
  // With no reader left, writing to the pipe fails.
  pipe.read.reset();
  TerminalBackend backend(pipe.write.get(), Size{10, 2});
  Terminal terminal(backend);
  try {
    terminal.draw(text_at(0, 0, "x"));
    FAIL() << "the draw succeeded";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), "cannot write to the terminal");
    // The message is general; the underlying failure has to travel along as a cause.
    ASSERT_FALSE(e.causes().empty());
  }
}

}  // namespace
}  // namespace tolvar::tui::toolkit
