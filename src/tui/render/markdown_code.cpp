/*
 * Builds the framed rows of a code block: header, coloured code lines, footer. code_block_lines
 * first has the whole block highlighted, then colours line by line wherever that gave no result,
 * so a block with a missing or unknown language keeps all its lines. An exception from
 * highlight_block is logged at debug level and goes no further.
 */
#include "tui/render/markdown_code.hpp"

#include <exception>
#include <string>
#include <utility>

#include "core/log.hpp"
#include "core/text.hpp"
#include "tui/render/code_colour.hpp"
#include "tui/render/syntax_highlight.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Span;

constexpr std::string_view kHeader = "┌── ";
constexpr std::string_view kFooter = "└──────────";

bool is_ascii_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The block's lines from the syntax highlighter, or nothing when it has no
// language for the block or fails on it (a half-written block while a reply
// streams): the per-line colouring then takes over.
std::vector<Spans> highlighted_lines(const std::optional<std::string>& language, const std::vector<std::string_view>& lines,
                                     Theme theme) {
  if (!language) return {};
  const std::optional<std::string_view> key = highlight_key(*language);
  if (!key) return {};
  try {
    if (std::optional<std::vector<Spans>> spans = highlight_block(*key, lines, theme)) return std::move(*spans);
  } catch (const std::exception& error) {
    log::debug("tolvar::tui", std::string("code highlighting failed, colouring line by line: ") + error.what());
  } catch (...) {
    log::debug("tolvar::tui", "code highlighting failed, colouring line by line");
  }
  return {};
}

}  // namespace

std::optional<std::string> code_language(std::string_view info_string) {
  const std::string_view info = text::trim(info_string);
  if (info.empty()) return std::nullopt;
  // The word ends at the first white space, so an info string of "Rust ignore" gives "rust".
  std::size_t end = 0;
  while (end < info.size() && !is_ascii_space(info[end])) ++end;
  return text::to_lower(info.substr(0, end));
}

std::vector<Spans> code_block_lines(std::string_view code, const std::optional<std::string>& language,
                                    std::size_t list_depth, Theme theme) {
  // Two columns at the top level and two more per open list: depth 1 gives 4.
  const std::string indent(2 * list_depth + 2, ' ');
  const toolkit::Style muted = toolkit::fg(theme[Role::Muted]);
  std::vector<Spans> out;
  out.push_back({Span(indent), Span(std::string(kHeader) + (language ? *language : "code") + " ", muted)});
  const std::optional<std::string_view> lexer_language =
      language ? std::optional<std::string_view>(*language) : std::nullopt;
  const std::vector<std::string_view> lines = text::split_lines(code);
  std::vector<Spans> highlighted = highlighted_lines(language, lines, theme);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Spans line{Span(indent, toolkit::bg(theme[Role::CodeBg]))};
    // The index check covers both an empty result and one with fewer rows than the block: rows
    // past its end are coloured one at a time.
    Spans spans = i < highlighted.size() ? std::move(highlighted[i]) : highlight_line(lines[i], lexer_language, theme);
    for (Span& span : spans) {
      // Replaces whatever background the highlighter set, so the code shares one colour with the
      // indent before it.
      span.style.bg = theme[Role::CodeBg];
      line.push_back(std::move(span));
    }
    out.push_back(std::move(line));
  }
  out.push_back({Span(indent), Span(std::string(kFooter), muted)});
  return out;
}

}  // namespace tolvar::tui::render
