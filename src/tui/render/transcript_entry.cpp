/*
 * Turns one transcript entry into logical lines, each carrying its spans and the indent for the
 * rows wrapped from it. render_entry picks the path: a gate by its role, tool calls and diffs by
 * the kind they hold, other text by its speaker. Replies are folded or capped as source text and
 * then rendered as Markdown, while tool output is cut by lines and drawn plainly. The entry's
 * collapsed flag asks for a fold and the context's expand_all overrides it. A streamed reply
 * carries work from frame to frame in the cache the context points to.
 */
#include "tui/render/transcript_entry.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <variant>

#include "core/text.hpp"
#include "i18n/catalog.hpp"
#include "tui/app/transcript.hpp"
#include "tui/render/activity_marks.hpp"
#include "tui/render/diff_card.hpp"
#include "tui/render/reply_markdown.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Color;
using toolkit::Modifier;
using toolkit::Span;
using toolkit::Style;

// The bar and the bullet take two columns each and the result gutter three. The indents of 2 and 3
// passed to indented() repeat these widths, so a wider mark needs a wider indent, or wrapped rows
// no longer line up.
constexpr std::string_view kBar = "▎ ";
constexpr std::string_view kBullet = "●︎ ";
constexpr std::string_view kResultGutter = "⎿  ";
constexpr std::size_t kDiffFoldLines = 25;
// Both head sizes must stay below kFoldMinLines (21). The hidden count is an unsigned subtraction,
// total minus head, and would wrap to a huge number if the head were the larger.
constexpr std::size_t kFoldHeadLines = 3;
constexpr std::size_t kBashFoldHeadLines = 10;

// The table is indexed by the numeric value of the role, so its order must follow the declaration
// of ChatRole. A role added there needs an entry here, since the index is not checked.
Color role_color(ChatRole role, Theme theme) {
  static constexpr std::array<Role, 6> kBars{Role::AccentBright, Role::Accent, Role::Success,
                                             Role::Warning,      Role::Faint,  Role::Error};
  return theme[kBars[static_cast<std::size_t>(role)]];
}

Span bar_span(Color color) { return Span(std::string(kBar), toolkit::fg(color)); }

Span reply_bullet(ChatRole role, Theme theme) {
  return Span(std::string(kBullet), toolkit::fg(role == ChatRole::Tolvar ? theme[Role::Accent] : theme[Role::Success]));
}

Style styled(Color color, Modifier modifier = Modifier::none()) {
  Style style = toolkit::fg(color);
  if (!modifier.empty()) style.add_modifier(modifier);
  return style;
}

IndentedLine indented(Spans spans, std::size_t indent, Color indent_color, std::optional<Color> fill = std::nullopt) {
  return IndentedLine{std::move(spans), indent, indent_color, fill};
}

// Columns a wrapped line's later rows start after the bar: a line that
// opens with spaces, or with a list mark ("· ", "- ", "* ", "• "), goes on
// under its own text, so a wrapped list item still reads as one.
constexpr std::size_t kMaxHangingLead = 8;
std::size_t hanging_lead(std::string_view line) {
  std::size_t lead = 0;
  while (lead < line.size() && line[lead] == ' ') ++lead;
  const std::string_view rest = line.substr(lead);
  for (const std::string_view mark : {"· ", "• ", "- ", "* "}) {
    if (rest.starts_with(mark)) {
      lead += 2;  // each mark is one column wide, then its space
      break;
    }
  }
  // A line opening with two spaces and "- " gives 4, and one opening with ten spaces gives 8. The
  // cap leaves room for text when a deeply indented line wraps.
  return std::min(lead, kMaxHangingLead);
}

std::string lines_notice(i18n::Lang lang, std::string_view key, std::size_t count) {
  return i18n::t_args_in(lang, key, {std::to_string(count)});
}

std::string fold_notice(i18n::Lang lang, std::size_t hidden) {
  const std::string count = std::to_string(hidden);
  return i18n::t_args_in(lang, "tui.fold.collapsed", {count, i18n::t_in(lang, "tui.fold.expand_hint")});
}

// A count past the end takes every line. No line feed follows the last one, so callers add the
// blank line that sets a notice apart.
std::string join_lines(const std::vector<std::string_view>& lines, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

// Whether `body` has at least `count` lines, reading no further than that:
// the reply being streamed is asked on every frame.
bool has_lines(std::string_view body, std::size_t count) {
  std::size_t pos = 0;
  std::size_t seen = 0;
  while (seen < count && text::next_line(body, pos)) ++seen;
  return seen >= count;
}

std::vector<IndentedLine> tool_rows(const ToolCall& call, const EntryContext& context) {
  const Theme theme = context.theme;
  Spans header;
  switch (call.status) {
    case ToolStatus::Queued: header.emplace_back("○ ", toolkit::fg(theme[Role::Muted])); break;
    case ToolStatus::Running: {
      // The modulo keeps any tick within the first ten frames, so kSpinner must hold at least ten.
      const std::string_view frame = context.animations_enabled ? kSpinner[context.spinner_tick % 10] : "⋯";
      header.emplace_back(std::string(frame) + " ", toolkit::fg(theme[Role::Accent]));
      break;
    }
    case ToolStatus::Ok: header.emplace_back("● ", toolkit::fg(theme[Role::Success])); break;
    case ToolStatus::Fail: header.emplace_back("● ", toolkit::fg(theme[Role::Error])); break;
    case ToolStatus::Aborted: header.emplace_back("○ ", toolkit::fg(theme[Role::Muted])); break;
  }
  header.emplace_back(call.name, styled(theme[Role::Text], Modifier::bold()));
  if (!call.arg.empty()) header.emplace_back(" (" + call.arg + ")", toolkit::fg(theme[Role::Muted]));
  if (call.status == ToolStatus::Aborted) {
    header.emplace_back(" " + std::string(i18n::t_in(context.locale, "tui.tool.aborted")), toolkit::fg(theme[Role::Muted]));
  }
  std::vector<IndentedLine> out{indented(std::move(header), 2, theme[Role::Success])};
  // A missing or blank result leaves the header as the only row, and no empty gutter is drawn
  // under it.
  if (!call.result || text::trim(*call.result).empty()) return out;

  const std::vector<std::string_view> lines = text::split_lines(*call.result);
  const std::size_t n = lines.size();
  const std::size_t head = call.name == "Bash" ? kBashFoldHeadLines : kFoldHeadLines;
  std::size_t shown = n;
  std::optional<std::string> notice;
  // A fold wins over the cap, so at most one notice is made. A collapsed result of 21 lines shows
  // 10 and hides 11 for Bash, and shows 3 and hides 18 for other tools. A failed call is not
  // folded, so its output stays readable, but it is still capped: 150 lines show 120 and report
  // 30.
  if (call.collapsed && call.status != ToolStatus::Fail && !context.expand_all && n >= kFoldMinLines) {
    shown = head;
    notice = fold_notice(context.locale, n - head);
  } else if (!context.expand_all && n > kHardCapLines) {
    shown = kHardCapLines;
    notice = lines_notice(context.locale, "tui.fold.hard_capped", n - kHardCapLines);
  }
  const Style muted = toolkit::fg(theme[Role::Muted]);
  for (std::size_t i = 0; i < shown; ++i) {
    // Three spaces under the first line's gutter keep all result lines in one column.
    const std::string gutter = i == 0 ? std::string(kResultGutter) : std::string("   ");
    out.push_back(indented({Span(gutter, muted), Span(std::string(lines[i]), muted)}, 3, theme[Role::Success]));
  }
  if (notice) out.push_back(indented({Span(*notice, muted)}, 3, theme[Role::Success]));
  return out;
}

std::vector<IndentedLine> reply_rows(const ChatMessage& entry, const std::string& body, std::size_t index,
                                     const EntryContext& context) {
  const Theme theme = context.theme;
  // The flag alone does not fold: a collapsed reply of 20 lines is below the limit and is shown
  // whole.
  const bool folded = entry.collapsed && !context.expand_all && is_foldable(entry);
  std::string source;
  if (folded) {
    source = fold_text(body, context.locale);
  } else if (context.expand_all || is_live_tail(entry, index, context)) {
    source = body;
  } else {
    const std::vector<std::string_view> lines = text::split_lines(body);
    if (lines.size() > kHardCapLines) {
      // The blank line makes the notice a Markdown paragraph of its own; with a single line feed
      // it would run on from the last line of a paragraph.
      source = join_lines(lines, kHardCapLines) + "\n\n" +
               lines_notice(context.locale, "tui.fold.hard_capped", lines.size() - kHardCapLines);
    } else {
      source = body;
    }
  }
  const MarkdownOptions options{theme, context.render_width};
  // These conditions imply is_live_tail, so the source given to the stream cache is the whole
  // body, not a folded or capped text ending in a notice. When the cache is absent or already in
  // use, the reply goes through the plain renderer instead.
  const bool streamed = !folded && context.streaming && entry.role == ChatRole::Host &&
                        index + 1 == context.transcript_len && context.stream_cache != nullptr &&
                        !context.stream_cache->in_use;
  const std::vector<Spans> rendered = streamed ? render_streaming_markdown(*context.stream_cache, source, options)
                                               : render_markdown_safe(source, theme[Role::Text], options);
  std::vector<IndentedLine> out;
  append_reply_lines(out, rendered, true, entry.role, theme);
  return out;
}

std::vector<IndentedLine> system_rows(const ChatMessage& entry, const std::string& body, const EntryContext& context) {
  const Theme theme = context.theme;
  const Color bar = role_color(ChatRole::System, theme);
  const Style muted = toolkit::fg(theme[Role::Muted]);
  const std::vector<std::string_view> lines = text::split_lines(body);
  std::vector<IndentedLine> out;
  // is_thinking_block requires more than one line, so lines.front() below is valid. Collapsed, the
  // block becomes a single row of its first line and the expand hint; open, the reasoning under
  // the header is set in italics.
  if (is_thinking_block(entry.role, body)) {
    if (entry.collapsed && !context.expand_all) {
      const std::string summary =
          std::string(lines.front()) + " · " + std::string(i18n::t_in(context.locale, "tui.thinking.expand_hint"));
      out.push_back(indented({bar_span(bar), Span(summary, muted)}, 2, bar));
      return out;
    }
    out.push_back(indented({bar_span(bar), Span(std::string(lines.front()), muted)}, 2, bar));
    for (std::size_t i = 1; i < lines.size(); ++i) {
      out.push_back(indented({bar_span(bar), Span(std::string(lines[i]), styled(theme[Role::Muted], Modifier::italic()))},
                             2, bar));
    }
    return out;
  }
  // The indent is the bar's two columns plus the line's own lead, so a notice line "- item" wraps
  // to column 4, under its text.
  for (const std::string_view line : lines)
    out.push_back(indented({bar_span(bar), Span(std::string(line), muted)}, 2 + hanging_lead(line), bar));
  return out;
}

std::vector<IndentedLine> text_rows(const ChatMessage& entry, const std::string& body, std::size_t index,
                                    const EntryContext& context) {
  const Theme theme = context.theme;
  switch (entry.role) {
    case ChatRole::You: {
      std::vector<IndentedLine> out;
      Style style = toolkit::fg(theme[Role::Text]);
      style.bg = theme[Role::UserBg];
      const Color bar = role_color(ChatRole::You, theme);
      for (const std::string_view line : text::split_lines(body)) {
        // The background is given twice, in the text's style and as the line's fill; change both
        // together.
        out.push_back(indented({bar_span(bar), Span(std::string(line), style)}, 2, bar, theme[Role::UserBg]));
      }
      return out;
    }
    case ChatRole::Tolvar:
    case ChatRole::Host: return reply_rows(entry, body, index, context);
    case ChatRole::System: return system_rows(entry, body, context);
    case ChatRole::Error: {
      std::vector<IndentedLine> out;
      const Color color = theme[Role::Error];
      for (const std::string_view line : text::split_lines(body)) {
        out.push_back(indented({bar_span(color), Span(std::string(line), styled(color, Modifier::bold()))},
                               2 + hanging_lead(line), color));
      }
      return out;
    }
    // render_entry handles gates before it calls this function, so the case only completes the
    // switch and falls to the empty result.
    case ChatRole::Gate: break;
  }
  return {};
}

}  // namespace

// Each line already starts with its own bar, so render_entry only adds the indent and must not add
// another gutter.
std::vector<Spans> render_gate_block(std::string_view prompt, Color color, i18n::Lang lang, Theme theme) {
  std::vector<Spans> out;
  out.push_back({bar_span(color), Span(std::string(i18n::t_in(lang, "tui.gate_block.title")), styled(color, Modifier::bold()))});
  for (const std::string_view line : text::split_lines(prompt)) {
    out.push_back({bar_span(color), Span(std::string(line), toolkit::fg(theme[Role::Text]))});
  }
  out.push_back({bar_span(color), Span(std::string(i18n::t_in(lang, "tui.gate_block.hint")), toolkit::fg(theme[Role::Muted]))});
  return out;
}

bool is_thinking_block(ChatRole role, std::string_view body) {
  return role == ChatRole::System && text::trim_start(body).starts_with("[thinking]") && text::split_lines(body).size() > 1;
}

// The flag is cleared after the first line, so one call draws at most one bullet. A caller that
// appends a reply in pieces passes true for the first piece only. With no lines nothing is added,
// not even the bullet.
void append_reply_lines(std::vector<IndentedLine>& out, std::span<const Spans> lines, bool starts_reply, ChatRole role,
                        Theme theme) {
  const Color color = role_color(role, theme);
  for (const Spans& line : lines) {
    Spans spans{starts_reply ? reply_bullet(role, theme) : bar_span(color)};
    starts_reply = false;
    spans.insert(spans.end(), line.begin(), line.end());
    out.push_back(indented(std::move(spans), 2, color));
  }
}

// Only size and kind count here, not whether the entry is folded now. Replies and tool results
// qualify from 21 lines, while a thinking block qualifies from its second line.
bool is_foldable(const ChatMessage& entry) {
  if (const auto* body = std::get_if<std::string>(&entry.kind)) {
    if ((entry.role == ChatRole::Tolvar || entry.role == ChatRole::Host) && has_lines(*body, kFoldMinLines)) {
      return true;
    }
    return is_thinking_block(entry.role, *body);
  }
  if (const auto* call = std::get_if<ToolCall>(&entry.kind)) {
    return call->result && text::split_lines(*call->result).size() >= kFoldMinLines;
  }
  // Anything left must be a FileDiff, as std::get throws on another kind. Lines are summed over
  // all hunks, so two hunks of 12 and 13 reach the limit of 25 though neither does alone.
  std::size_t lines = 0;
  for (const DiffHunk& hunk : std::get<FileDiff>(entry.kind).hunks) lines += hunk.lines.size();
  return lines >= kDiffFoldLines;
}

// The collapsed flag matters only once there is something to fold. A collapsed reply is still live
// at 20 streamed lines and stops being live at the 21st, when reply_rows begins to fold it, unless
// everything is expanded.
bool is_live_tail(const ChatMessage& entry, std::size_t index, const EntryContext& context) {
  return context.streaming && index + 1 == context.transcript_len && entry.role == ChatRole::Host &&
         std::holds_alternative<std::string>(entry.kind) && (!entry.collapsed || context.expand_all || !is_foldable(entry));
}

// A text of 21 lines gives its first 3, a blank line and a notice of 18 hidden; one of 20 lines
// comes back unchanged.
std::string fold_text(std::string_view body, i18n::Lang lang) {
  const std::vector<std::string_view> lines = text::split_lines(body);
  if (lines.size() < kFoldMinLines) return std::string(body);
  return join_lines(lines, kFoldHeadLines) + "\n\n" + fold_notice(lang, lines.size() - kFoldHeadLines);
}

std::vector<IndentedLine> render_entry(const ChatMessage& entry, std::size_t index, const EntryContext& context) {
  const Theme theme = context.theme;
  // The role is tested before the kind, so a gate is drawn as a gate whatever it holds. Its block
  // uses ui_lang, while the other paths take locale.
  if (entry.role == ChatRole::Gate) {
    const Color color = theme[Role::Warning];
    std::vector<IndentedLine> out;
    for (Spans& line : render_gate_block(tool_badge(entry), color, context.ui_lang, theme)) {
      out.push_back(indented(std::move(line), 2, color));
    }
    return out;
  }
  if (const auto* call = std::get_if<ToolCall>(&entry.kind)) return tool_rows(*call, context);
  if (const auto* diff = std::get_if<FileDiff>(&entry.kind)) {
    return diff_card(*diff, DiffCardContext{theme, context.locale, context.expand_all, context.wrap_width});
  }
  // Tool calls and diffs have returned by now, so the kind must hold a string here.
  return text_rows(entry, std::get<std::string>(entry.kind), index, context);
}

}  // namespace tolvar::tui::render
