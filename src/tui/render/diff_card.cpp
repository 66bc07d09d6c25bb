/*
 * Turns a FileDiff into indented, styled rows. diff_card returns one summary row for a collapsed
 * diff; otherwise it emits a header, the hunks and a closing rule, stopping early at the line
 * limit. A first pass over all hunks fixes the gutter width and the total before diff_line builds
 * any row. diff_line joins gutter, text and background, using highlight_line for text that is
 * neither removed nor marked as changed.
 */
#include "tui/render/diff_card.hpp"

#include <algorithm>
#include <string>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/render/code_colour.hpp"
#include "tui/toolkit/cell_text.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Span;
using toolkit::Style;

constexpr std::size_t kRuleDashes = 10;

// Gathers the rows and gives them all the same layout values. It holds the context by reference,
// so it must not outlive the diff_card call.
struct Card {
  const DiffCardContext& context;
  std::vector<IndentedLine> lines;

  Style muted() const { return toolkit::fg(context.theme[Role::Muted]); }

  void push(Spans spans) {
    lines.push_back(IndentedLine{std::move(spans), 2, context.theme[Role::Success], std::nullopt});
  }
};

std::string repeat(std::string_view unit, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += unit;
  return out;
}

std::size_t digits(std::uint32_t value) { return std::to_string(value).size(); }

// A byte of the form 10xxxxxx continues a UTF-8 character, so a cut before it would split that
// character. The end of the text counts as a boundary, anything beyond does not.
bool on_boundary(std::string_view text, std::uint64_t at) {
  return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

// The changed ranges when they are usable: each non-empty, in order, not
// overlapping, inside the text and on character boundaries.
bool valid_ranges(const DiffLine& line) {
  std::uint64_t previous_end = 0;
  for (const auto& range : line.changed) {
    if (range.size() != 2) return false;
    const std::uint64_t start = range[0];
    const std::uint64_t end = range[1];
    if (start >= end || end > line.text.size() || start < previous_end) return false;
    if (!on_boundary(line.text, start) || !on_boundary(line.text, end)) return false;
    previous_end = end;
  }
  return true;
}

Spans diff_line(const DiffLine& line, std::size_t gutter_width, const std::optional<std::string>& language,
                const DiffCardContext& context) {
  const Theme theme = context.theme;
  const bool added = line.tag == "+";
  const bool removed = line.tag == "-";
  const toolkit::Color foreground = added ? theme[Role::DiffAdd] : removed ? theme[Role::DiffDel] : theme[Role::Muted];
  std::optional<toolkit::Color> tint;
  if (added) tint = theme[Role::DiffAddBg];
  if (removed) tint = theme[Role::DiffDelBg];

  std::string number = line.line_no ? std::to_string(*line.line_no) : std::string();
  // Right-aligns the number: "42" in a gutter of 3 becomes " 42". A line without a number gets
  // blanks, and the min keeps the unsigned subtraction from wrapping.
  number.insert(0, gutter_width - std::min(gutter_width, number.size()), ' ');
  Style gutter_style = toolkit::fg(foreground);
  if (tint) gutter_style.bg = tint;
  const std::string tag = line.tag.empty() ? std::string(" ") : line.tag;
  Spans spans{Span(tag + " " + number + " ", gutter_style)};

  const std::optional<std::string_view> lexer_language =
      language ? std::optional<std::string_view>(*language) : std::nullopt;
  // Each part is lexed alone, so a word or string cut by a changed range is coloured by its
  // pieces. Empty parts are dropped, since highlight_line would return an empty span for them.
  const auto unchanged = [&](std::string_view part) {
    if (part.empty()) return;
    if (removed) {
      spans.emplace_back(std::string(part), toolkit::fg(theme[Role::DiffDel]));
      return;
    }
    for (Span& span : highlight_line(part, lexer_language, theme)) spans.push_back(std::move(span));
  };
  const std::string_view text = line.text;
  // One bad range discards them all, and the line is drawn as if it had none; this keeps the
  // substr calls below in bounds.
  if (!line.changed.empty() && valid_ranges(line)) {
    Style strong = toolkit::fg(removed ? theme[Role::DiffDelStrong] : theme[Role::DiffAddStrong]);
    strong.add_modifier(toolkit::Modifier::bold());
    std::size_t at = 0;
    for (const auto& range : line.changed) {
      unchanged(text.substr(at, range[0] - at));
      spans.emplace_back(std::string(text.substr(range[0], range[1] - range[0])), strong);
      at = range[1];
    }
    unchanged(text.substr(at));
  } else {
    unchanged(text);
  }

  // Carries the tint across the row. Widths are counted in display cells, not bytes: a row of 30
  // cells with wrap_width 80 gets 50 blanks, and one already as wide gets none.
  if (tint) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      if (i > 0) spans[i].style.bg = tint;
      width += toolkit::display_width(spans[i].content);
    }
    if (width < context.wrap_width) spans.emplace_back(std::string(context.wrap_width - width, ' '), toolkit::bg(*tint));
  }
  return spans;
}

}  // namespace

// Only the last path component is searched, so a dot in a directory name does not count.
// "src/A.HPP" gives "hpp" and ".bashrc" gives "bashrc", while "Makefile" and a name ending in a
// dot give none.
std::optional<std::string> diff_language(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > 12) return std::nullopt;
  return text::to_lower_ascii(extension);
}

std::vector<IndentedLine> diff_card(const FileDiff& diff, const DiffCardContext& context) {
  Card card{context, {}};
  const Theme theme = context.theme;
  const std::string added = std::to_string(diff.added);
  const std::string removed = std::to_string(diff.removed);
  if (!context.expand_all && diff.collapsed) {
    const std::string hint(i18n::t_in(context.locale, "tui.fold.expand_hint"));
    card.push({Span(i18n::t_args_in(context.locale, "tui.diff.collapsed", {diff.path, added, removed, hint}),
                    card.muted())});
    // The move is explicit because a member of a local object would otherwise be copied on return.
    return std::move(card.lines);
  }

  Style path_style = toolkit::fg(theme[Role::Text]);
  path_style.add_modifier(toolkit::Modifier::bold());
  card.push({Span("┄┄ ", card.muted()), Span(diff.path, path_style), Span(" (", card.muted()),
             Span("+" + added, toolkit::fg(theme[Role::DiffAdd])), Span(" ", card.muted()),
             Span("−" + removed, toolkit::fg(theme[Role::DiffDel])), Span(") ", card.muted())});

  // Lines beyond the limit count here too, so the gutter may be wider than the shown numbers need,
  // and the total covers what is left out.
  std::uint32_t widest = 0;
  bool numbered = false;
  std::size_t total = 0;
  for (const DiffHunk& hunk : diff.hunks) {
    total += hunk.lines.size();
    for (const DiffLine& line : hunk.lines) {
      if (line.line_no) {
        numbered = true;
        widest = std::max(widest, *line.line_no);
      }
    }
  }
  const std::size_t gutter_width = numbered ? digits(widest) : 1;
  const std::optional<std::string> language = diff_language(diff.path);
  const Span rule(repeat("┄", kRuleDashes), card.muted());

  std::size_t shown = 0;
  for (std::size_t h = 0; h < diff.hunks.size(); ++h) {
    // Puts the mark in the column right after the line numbers. These separators do not count
    // towards the limit.
    if (h > 0) card.push({Span(std::string(gutter_width + 1, ' ') + " ⋮", card.muted())});
    for (const DiffLine& line : diff.hunks[h].lines) {
      // Tested before a line is added, so a diff of exactly kDiffCardMaxLines lines is shown
      // whole, without the truncation row.
      if (shown == kDiffCardMaxLines) {
        const std::string rest = std::to_string(total - shown);
        card.push({Span(i18n::t_args_in(context.locale, "tui.diff.truncated", {rest}), card.muted())});
        card.push({rule});
        return std::move(card.lines);
      }
      card.push(diff_line(line, gutter_width, language, context));
      ++shown;
    }
  }
  card.push({rule});
  return std::move(card.lines);
}

}  // namespace tolvar::tui::render
