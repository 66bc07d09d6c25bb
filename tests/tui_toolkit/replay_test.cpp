// The diff-flushed byte stream, replayed on a real terminal emulator (pyte),
// must show exactly what a full repaint of the last frame shows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/collected_run.hpp"
#include "scenes.hpp"
#include "support/temp_dir.hpp"
#include "tui/toolkit/headless_backend.hpp"
#include "tui/toolkit/terminal.hpp"

namespace tolvar::tui::toolkit {
namespace {

using test::Placed;
using test::Scene;
using test::SceneMaker;

// Debian's interpreter, where the python3-pyte package installs.
constexpr const char* kPython = "/usr/bin/python3";

// Does not look at the exit code: callers decide what a failure means.
platform::CollectedRun run_python(std::vector<std::string> args) {
  platform::SpawnOptions options;
  options.program = kPython;
  options.args = std::move(args);
  return platform::run_collected(std::move(options), platform::Deadline::after(std::chrono::seconds(120)));
}

// A missing module shows as a non-zero exit and a missing interpreter as SpawnError. Both give
// false, so the tests skip instead of failing.
bool pyte_available() {
  try {
    return run_python({"-c", "import pyte"}).exit_code == 0;
  } catch (const platform::SpawnError&) {
    return false;
  }
}

// One Terminal draws the whole sequence, so each frame after the first is written as a difference
// from the one before. The result is the joined stream of all frames.
std::string incremental_bytes(const std::vector<Scene>& frames, Size size) {
  HeadlessBackend backend(size);
  Terminal terminal(backend);
  for (const Scene& scene : frames) terminal.draw([&](Frame& f) { scene.draw(f); });
  return backend.bytes();
}

std::string full_repaint_bytes(const Scene& scene, Size size) {
  HeadlessBackend backend(size);
  Terminal terminal(backend);
  // Must come before the draw: it makes the stream start with an erase and write blank cells too,
  // so the result depends on this scene alone.
  terminal.clear();
  terminal.draw([&](Frame& f) { scene.draw(f); });
  return backend.bytes();
}

// Writes each pair of streams and has pyte compare them; empty when all agree.
std::string replay_mismatch(const std::vector<std::pair<std::string, std::string>>& pairs, Size size) {
  // Declared at function scope so that the files are still there while the script reads them.
  test_support::TempDir dir;
  std::vector<std::string> args = {std::string(TOLVAR_SOURCE_DIR) + "/tests/tui_toolkit/pyte_replay.py",
                                   std::to_string(size.width), std::to_string(size.height)};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto incremental = dir.path() / ("incremental-" + std::to_string(i));
    const auto full = dir.path() / ("full-" + std::to_string(i));
    test_support::write_file(incremental, pairs[i].first);
    test_support::write_file(full, pairs[i].second);
    // The script gets the width, the height and then two paths per pair, the incremental stream
    // first.
    args.push_back(incremental.string());
    args.push_back(full.string());
  }
  const platform::CollectedRun run = run_python(std::move(args));
  if (run.exit_code == 0) return "";
  // A silent failure still yields a text, since an empty result means that the streams agree.
  return run.err.empty() ? "exit " + std::to_string(run.exit_code) : run.err;
}

TEST(ToolkitReplay, DiffFlushingShowsWhatAFullRepaintShows) {
  if (!pyte_available()) GTEST_SKIP() << kPython << " with the pyte module (python3-pyte) is not available";
  const Size size{40, 12};
  std::vector<std::pair<std::string, std::string>> pairs;
  // Fixed seeds make a failure repeatable. Each gives seven frames, and all 30 pairs go to one
  // interpreter run.
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SceneMaker maker(seed);
    std::vector<Scene> frames{maker.random_scene(size, 14)};
    for (int i = 0; i < 6; ++i) frames.push_back(maker.changed(frames.back(), size));
    pairs.emplace_back(incremental_bytes(frames, size), full_repaint_bytes(frames.back(), size));
  }
  EXPECT_EQ(replay_mismatch(pairs, size), "");
}

// A chat screen: title, a full transcript, a rule, the input and a status
// row that spans the width.
Scene chat_screen(Size size, const std::string& status) {
  // The seed is fixed, so two calls with the same size build the same transcript and their screens
  // differ in the status text alone.
  SceneMaker maker(99);
  Scene scene;
  scene.lines.push_back(Placed{{2, 0}, Line({Span(" Tolvar 1.0.40 ", fg(Color::hex(0x22D3EE))), Span("·"),
                                             Span(" ~/shop ", fg(Color::hex(0x94A3B8)))})});
  // Stops above the input row: with a height of 60 the transcript fills rows 1 to 55, the input is
  // on 56, the rule on 57 and the status on 58.
  for (std::uint16_t y = 1; y + 4 < size.height; ++y) {
    Line line = maker.random_line();
    // Four random lines are joined into one row to make the full repaint large.
    for (int extra = 0; extra < 3; ++extra) {
      const Line more = maker.random_line();
      line.spans.insert(line.spans.end(), more.spans.begin(), more.spans.end());
    }
    scene.lines.push_back(Placed{{2, y}, std::move(line)});
  }
  const auto rule_row = static_cast<std::uint16_t>(size.height - 3);
  std::string rule;
  for (int i = 0; i + 4 < size.width; ++i) rule += "─";
  scene.lines.push_back(Placed{{2, rule_row}, Line(rule, fg(Color::hex(0x737AA2)))});
  scene.lines.push_back(Placed{{2, static_cast<std::uint16_t>(rule_row - 1)}, Line(">_ write the backend")});
  scene.lines.push_back(Placed{{2, static_cast<std::uint16_t>(size.height - 2)},
                               Line({Span(" Tolvar ", fg(Color::hex(0x06B6D4))), Span("·"),
                                     Span(status, fg(Color::hex(0x38BDF8)))})});
  scene.cursor = Position{23, static_cast<std::uint16_t>(rule_row - 1)};
  return scene;
}

TEST(ToolkitReplay, AOneRowChangeWritesAFractionOfAFullRepaint) {
  const Size size{200, 60};
  std::string before, after;
  // Both texts are 19 times 18 columns, 342 in all, and run past the 200-column row. Within each
  // 18 columns they agree in the last blank alone, so nearly the whole status must be rewritten.
  for (int i = 0; i < 19; ++i) before += "working on step 3 ";
  for (int i = 0; i < 19; ++i) after += "reviewing step 4! ";
  const Scene first = chat_screen(size, before);
  const Scene second = chat_screen(size, after);

  HeadlessBackend backend(size);
  Terminal terminal(backend);
  terminal.draw([&](Frame& f) { first.draw(f); });
  // Taking the bytes also empties the backend, so the next take holds the second frame alone.
  const std::size_t first_frame = backend.take_bytes().size();
  terminal.draw([&](Frame& f) { second.draw(f); });
  const std::string change = backend.take_bytes();
  const std::string full = full_repaint_bytes(second, size);

  ASSERT_GT(first_frame, 0U);
  // The status starts at column 11, so 189 of its 342 columns are visible; half the text, 171, is
  // a floor that a real rewrite passes.
  EXPECT_GT(change.size(), after.size() / 2);  // the row itself was written
  // The change may cost at most one fiftieth of the full repaint.
  EXPECT_LE(change.size() * 50, full.size()) << change.size() << " bytes of " << full.size();

  // Placed after the size checks, which need no emulator and so run everywhere.
  if (!pyte_available()) GTEST_SKIP() << kPython << " with the pyte module (python3-pyte) is not available";
  EXPECT_EQ(replay_mismatch({{incremental_bytes({first, second}, size), full}}, size), "");
}

}  // namespace
}  // namespace tolvar::tui::toolkit
