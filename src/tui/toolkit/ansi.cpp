#include "tui/toolkit/ansi.hpp"

#include <fmt/format.h>

#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::toolkit {

namespace {

void append_color(std::string& params, const Color& color, bool foreground) {
  if (!params.empty()) params += ';';
  if (color.is_reset()) {
    params += foreground ? "39" : "49";
    return;
  }
  fmt::format_to(std::back_inserter(params), "{};2;{};{};{}", foreground ? 38 : 48, color.red(), color.green(),
                 color.blue());
}

void append_modifiers(std::string& params, Modifier modifiers) {
  struct Code {
    Modifier modifier;
    std::string_view sgr;
  };
  static constexpr Code kCodes[] = {{Modifier::bold(), "1"},       {Modifier::dim(), "2"},
                                    {Modifier::italic(), "3"},     {Modifier::underlined(), "4"},
                                    {Modifier::reversed(), "7"},   {Modifier::crossed_out(), "9"}};
  for (const Code& code : kCodes) {
    if (!modifiers.contains(code.modifier)) continue;
    if (!params.empty()) params += ';';
    params += code.sgr;
  }
}

// True when the cluster is one character: the terminal then advances by
// exactly its width. After a longer cluster (emoji sequences, marks) the
// terminal's idea of the width may differ, so the next cell moves explicitly.
bool single_code_point(std::string_view symbol) noexcept {
  if (symbol.empty()) return false;
  const auto lead = static_cast<unsigned char>(symbol[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return symbol.size() == length;
}

}  // namespace

void AnsiEncoder::clear_screen(std::string& out) {
  out += "\x1b[0m\x1b[H\x1b[2J";
  pen_ = Pen{};
  cursor_ = Position{0, 0};
}

void AnsiEncoder::move_to(std::string& out, Position at) {
  if (cursor_ == at) return;
  if (cursor_ && cursor_->y == at.y && at.x > cursor_->x) {
    const int columns = at.x - cursor_->x;
    if (columns == 1) out += "\x1b[C";
    else fmt::format_to(std::back_inserter(out), "\x1b[{}C", columns);
  } else {
    fmt::format_to(std::back_inserter(out), "\x1b[{};{}H", at.y + 1, at.x + 1);
  }
  cursor_ = at;
}

void AnsiEncoder::set_pen(std::string& out, const Pen& pen) {
  if (pen_ == pen) return;
  std::string params;
  // Attributes can only be switched off together (SGR 22 ends both bold and
  // dim), so losing any of them starts from a reset.
  if (!pen_ || !pen.modifier.contains(pen_->modifier)) {
    params = "0";
    append_modifiers(params, pen.modifier);
    if (!pen.fg.is_reset()) append_color(params, pen.fg, true);
    if (!pen.bg.is_reset()) append_color(params, pen.bg, false);
  } else {
    append_modifiers(params, pen.modifier.without(pen_->modifier));
    if (pen.fg != pen_->fg) append_color(params, pen.fg, true);
    if (pen.bg != pen_->bg) append_color(params, pen.bg, false);
  }
  out += "\x1b[";
  out += params;
  out += 'm';
  pen_ = pen;
}

void AnsiEncoder::draw(std::string& out, std::span<const CellUpdate> updates) {
  for (const CellUpdate& update : updates) {
    const Cell& cell = *update.cell;
    if (cell.is_continuation()) continue;
    move_to(out, update.position);
    set_pen(out, Pen{cell.fg, cell.bg, cell.modifier});
    // The last guard before the terminal: a cell filled past set_string can
    // still never carry a control character.
    const bool printable = !cell.symbol.empty() && is_printable_text(cell.symbol);
    if (printable) {
      out += cell.symbol;
    } else {
      const std::string safe = printable_text(cell.symbol);
      out += safe.empty() ? std::string(" ") : safe;
    }
    if (printable && single_code_point(cell.symbol)) {
      cursor_ = Position{static_cast<std::uint16_t>(update.position.x + std::max<std::uint8_t>(cell.width, 1)),
                         update.position.y};
    } else {
      cursor_.reset();
    }
  }
  if (pen_ && *pen_ != Pen{}) set_pen(out, Pen{});
}

void AnsiEncoder::cursor(std::string& out, std::optional<Position> at) {
  if (!at) {
    out += "\x1b[?25l";
    return;
  }
  move_to(out, *at);
  out += "\x1b[?25h";
}

void AnsiEncoder::forget() noexcept {
  cursor_.reset();
  pen_.reset();
}

}  // namespace tolvar::tui::toolkit
