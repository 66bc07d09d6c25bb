/*
 * Supplies both sides of a screen comparison: Scene::draw feeds a frame of the terminal under
 * test, while Scene::render gives the buffer it should end up showing. SceneMaker makes a first
 * scene, and changed() derives the next from it, so tests can chain frames that differ in a few
 * places. All choices draw on one random engine, so the order of calls is part of the result.
 */
#pragma once

// Frames for the terminal tests: lines at positions, drawn the same way into
// a terminal and into a plain buffer, and a seeded generator of varied ones
// (colours, attributes, wide and combined graphemes, hostile bytes).

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/terminal.hpp"
#include "tui/toolkit/text.hpp"

namespace tolvar::tui::toolkit::test {

struct Placed {
  Position at;
  Line line;
};

// Lines are painted in vector order, so where two overlap the later one wins.
struct Scene {
  std::vector<Placed> lines;
  // When empty, the frame is given no cursor and the terminal hides it.
  std::optional<Position> cursor;

  // Must make the same set_line calls in the same order as render(), or the comparison of the two
  // means nothing.
  void draw(Frame& frame) const {
    for (const Placed& p : lines) frame.buffer().set_line(p.at, p.line);
    if (cursor) frame.set_cursor(*cursor);
  }
  Buffer render(Size size) const {
    Buffer buffer(Rect::of(size));
    for (const Placed& p : lines) buffer.set_line(p.at, p.line);
    return buffer;
  }
};

class SceneMaker {
 public:
  explicit SceneMaker(std::uint32_t seed) : random_(seed) {}

  Span random_span() {
    // Mixes one-column and two-column text; one entry has an e with a separate combining accent
    // next to a precomposed one.
    static const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "x", "tolvar", "中文", "宽字符",
                                         "e\u0301t\u00e9", "·", "…", "──", "😀", "ok", "[run 3/5]", "ü"};
    static const Color kColors[] = {Color::hex(0x06B6D4), Color::hex(0xF87171), Color::hex(0x94A3B8),
                                    Color::hex(0x222436)};
    static const Modifier kModifiers[] = {Modifier::bold(), Modifier::italic(), Modifier::underlined(),
                                          Modifier::reversed(), Modifier::crossed_out()};
    std::string text;
    const int words = pick(1, 4);
    for (int i = 0; i < words; ++i) {
      if (i > 0) text += ' ';
      text += kWords[pick(0, std::size(kWords) - 1)];
    }
    Style style;
    // Two spans in three get a foreground, one in four a background, and each modifier is added
    // one time in six, so several can stack.
    if (pick(0, 2) > 0) style.fg = kColors[pick(0, std::size(kColors) - 1)];
    if (pick(0, 3) == 0) style.bg = kColors[pick(0, std::size(kColors) - 1)];
    for (const Modifier m : kModifiers) {
      if (pick(0, 5) == 0) style.add = style.add | m;
    }
    return Span(std::move(text), style);
  }

  Line random_line() {
    std::vector<Span> spans;
    const int count = pick(1, 4);
    for (int i = 0; i < count; ++i) spans.push_back(random_span());
    return Line(std::move(spans));
  }

  // About `lines` lines at random places of a screen of `size`.
  Scene random_scene(Size size, int lines) {
    Scene scene;
    for (int i = 0; i < lines; ++i) {
      const auto x = static_cast<std::uint16_t>(pick(0, size.width - 1));
      const auto y = static_cast<std::uint16_t>(pick(0, size.height - 1));
      scene.lines.push_back(Placed{Position{x, y}, random_line()});
    }
    if (pick(0, 1) == 0) {
      scene.cursor = Position{static_cast<std::uint16_t>(pick(0, size.width - 1)),
                              static_cast<std::uint16_t>(pick(0, size.height - 1))};
    }
    return scene;
  }

  // The scene with a few lines replaced, moved or added.
  Scene changed(const Scene& scene, Size size) {
    // Edits a copy, so the caller can still use the old scene.
    Scene out = scene;
    const int edits = pick(1, 4);
    // The emptiness test also guards the index below, where size() - 1 would wrap on an empty
    // vector.
    for (int i = 0; i < edits && !out.lines.empty(); ++i) {
      // The default case may reallocate the vector and leave this reference dangling, so it must
      // not be used after that push_back.
      Placed& target = out.lines[pick(0, out.lines.size() - 1)];
      switch (pick(0, 2)) {
        case 0: target.line = random_line(); break;
        case 1: target.at.x = static_cast<std::uint16_t>(pick(0, size.width - 1)); break;
        default:
          // Braces fix the evaluation order from left to right, so x, y and the line are always
          // drawn in that sequence.
          out.lines.push_back(Placed{Position{static_cast<std::uint16_t>(pick(0, size.width - 1)),
                                              static_cast<std::uint16_t>(pick(0, size.height - 1))},
                                     random_line()});
      }
    }
    return out;
  }

  // Both ends are included, hence the size - 1 at the callers, and low must not exceed high. Each
  // call advances the engine, so an added pick shifts the ones after it.
  int pick(std::size_t low, std::size_t high) {
    return static_cast<int>(std::uniform_int_distribution<std::size_t>(low, high)(random_));
  }

 private:
  std::mt19937 random_;
};

}  // namespace tolvar::tui::toolkit::test
