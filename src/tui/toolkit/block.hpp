#pragma once

// A box around an area: some or all borders, a title on the top row, and a
// fill style for everything inside.

#include <cstdint>
#include <optional>

#include "tui/toolkit/buffer.hpp"
#include "tui/toolkit/geometry.hpp"
#include "tui/toolkit/style.hpp"
#include "tui/toolkit/text.hpp"

namespace tolvar::tui::toolkit {

class Borders {
 public:
  static constexpr Borders none() noexcept { return Borders(0); }
  static constexpr Borders top() noexcept { return Borders(1U << 0); }
  static constexpr Borders right() noexcept { return Borders(1U << 1); }
  static constexpr Borders bottom() noexcept { return Borders(1U << 2); }
  static constexpr Borders left() noexcept { return Borders(1U << 3); }
  static constexpr Borders all() noexcept { return Borders(0xF); }

  constexpr Borders() noexcept = default;
  constexpr Borders operator|(Borders other) const noexcept { return Borders(bits_ | other.bits_); }
  constexpr bool has(Borders other) const noexcept { return other.bits_ != 0 && (bits_ & other.bits_) == other.bits_; }
  constexpr bool operator==(const Borders&) const noexcept = default;

 private:
  constexpr explicit Borders(unsigned bits) noexcept : bits_(static_cast<std::uint8_t>(bits)) {}
  std::uint8_t bits_ = 0;
};

// Single lines; rounded differs only in the corners.
enum class BorderType : std::uint8_t { Plain, Rounded };

struct Block {
  Borders borders;
  BorderType border_type = BorderType::Plain;
  Style border_style;  // the border lines
  Style style;         // laid over the whole block, inside included
  // Drawn on the top row (on the border when there is one, else on a row of
  // its own) in the block's style with its own laid over it, never in the
  // border style; cut to the room between the side borders.
  std::optional<Line> title;
  Alignment title_alignment = Alignment::Left;

  // The area inside the borders and below the title row.
  Rect inner(Rect area) const noexcept;
  void render(Rect area, Buffer& buffer) const;
};

}  // namespace tolvar::tui::toolkit
