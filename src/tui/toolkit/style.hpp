#pragma once

// Colours and text attributes of terminal cells.

#include <cstdint>
#include <optional>

namespace tolvar::tui::toolkit {

// A 24-bit colour, or the terminal's own default colour.
class Color {
 public:
  // The terminal's default (what SGR 39 / 49 selects).
  static constexpr Color reset() noexcept { return Color(); }
  static constexpr Color rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept {
    return Color(red, green, blue);
  }
  // 0xRRGGBB.
  static constexpr Color hex(std::uint32_t value) noexcept {
    return rgb(static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
               static_cast<std::uint8_t>(value));
  }

  constexpr bool is_reset() const noexcept { return reset_; }
  constexpr std::uint8_t red() const noexcept { return red_; }
  constexpr std::uint8_t green() const noexcept { return green_; }
  constexpr std::uint8_t blue() const noexcept { return blue_; }

  constexpr bool operator==(const Color&) const noexcept = default;

 private:
  constexpr Color() noexcept = default;
  constexpr Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue) noexcept
      : reset_(false), red_(red), green_(green), blue_(blue) {}

  bool reset_ = true;
  std::uint8_t red_ = 0;
  std::uint8_t green_ = 0;
  std::uint8_t blue_ = 0;
};

// A set of text attributes.
class Modifier {
 public:
  static constexpr Modifier none() noexcept { return Modifier(0); }
  static constexpr Modifier bold() noexcept { return Modifier(1U << 0); }
  static constexpr Modifier dim() noexcept { return Modifier(1U << 1); }
  static constexpr Modifier italic() noexcept { return Modifier(1U << 2); }
  static constexpr Modifier underlined() noexcept { return Modifier(1U << 3); }
  static constexpr Modifier reversed() noexcept { return Modifier(1U << 4); }
  static constexpr Modifier crossed_out() noexcept { return Modifier(1U << 5); }

  constexpr Modifier() noexcept = default;

  constexpr bool empty() const noexcept { return bits_ == 0; }
  constexpr bool contains(Modifier other) const noexcept { return (bits_ & other.bits_) == other.bits_; }
  constexpr std::uint8_t bits() const noexcept { return bits_; }

  constexpr Modifier operator|(Modifier other) const noexcept { return Modifier(bits_ | other.bits_); }
  constexpr Modifier operator&(Modifier other) const noexcept { return Modifier(bits_ & other.bits_); }
  // The attributes of this set that `other` does not hold.
  constexpr Modifier without(Modifier other) const noexcept { return Modifier(bits_ & ~other.bits_); }
  constexpr bool operator==(const Modifier&) const noexcept = default;

 private:
  constexpr explicit Modifier(unsigned bits) noexcept : bits_(static_cast<std::uint8_t>(bits)) {}
  std::uint8_t bits_ = 0;
};

// A change of style: unset colours keep what lies below, `add` switches
// attributes on and `remove` switches them off. Styles stack by `patch`, so a
// span's style refines its line's, which refines the widget's.
struct Style {
  std::optional<Color> fg;
  std::optional<Color> bg;
  Modifier add;
  Modifier remove;

  Style& foreground(Color color) noexcept {
    fg = color;
    return *this;
  }
  Style& background(Color color) noexcept {
    bg = color;
    return *this;
  }
  Style& add_modifier(Modifier modifier) noexcept {
    add = add | modifier;
    remove = remove.without(modifier);
    return *this;
  }
  Style& remove_modifier(Modifier modifier) noexcept {
    remove = remove | modifier;
    add = add.without(modifier);
    return *this;
  }

  // This style with `over` laid on top of it.
  Style patch(const Style& over) const noexcept;

  bool operator==(const Style&) const noexcept = default;
};

// Shorthands for a style that only sets a colour.
inline Style fg(Color color) noexcept { return Style{}.foreground(color); }
inline Style bg(Color color) noexcept { return Style{}.background(color); }

}  // namespace tolvar::tui::toolkit
