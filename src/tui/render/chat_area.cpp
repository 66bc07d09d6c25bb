/*
 * Lays out the chat as one list of wrapped rows and draws the window of it that the scroll
 * position selects. Header, transcript entries and activity line are added as blocks, which come
 * from the layout cache, the stream cache or the frame's own storage. plan_scroll then decides how
 * many rows are cut from the front and which are shown. The kept rows and scroll numbers are
 * written back to the App, where selection and search refer to rows by index, so those indexes are
 * carried over to the new cut before the highlights are painted on copies of the visible rows.
 */
#include "tui/render/chat_area.hpp"

#include <algorithm>
#include <deque>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "i18n/catalog.hpp"
#include "i18n/lang.hpp"
#include "tui/render/chat_blocks.hpp"
#include "tui/render/chat_scroll.hpp"
#include "tui/render/live_work.hpp"
#include "tui/render/palette.hpp"
#include "tui/render/reply_markdown.hpp"
#include "tui/render/text_highlight.hpp"
#include "tui/render/theme_style.hpp"
#include "tui/render/transcript_entry.hpp"
#include "tui/toolkit/paragraph.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Line;
using toolkit::Paragraph;
using toolkit::Rect;

// Markdown tables get the transcript's width less a margin, never below 20.
std::size_t markdown_width(std::uint16_t area_width) {
  // An area of 80 gives 76 and one of 22 gives 20. The test against 4 keeps the unsigned
  // subtraction from wrapping on a very narrow area.
  return std::max<std::size_t>(20, area_width > 4 ? area_width - 4U : 0U);
}

bool is_running_tool(const ChatMessage& entry) {
  const auto* call = std::get_if<ToolCall>(&entry.kind);
  return call != nullptr && call->status == ToolStatus::Running;
}

IndentedLine plain(Spans spans, std::size_t indent = 0) { return IndentedLine{std::move(spans), indent, {}, {}}; }

// One row of the frame's list: row `index` of `block`.
struct RowRef {
  // The block is borrowed, so a reference is good only while the frame's list and the caches
  // behind it stay in place. Its three vectors are parallel: one index names the same row in each.
  const RowBlock* block = nullptr;
  std::size_t index = 0;
  const Spans& spans() const { return block->rows[index]; }
  const RowText& text() const { return block->texts[index]; }
  bool continues() const { return block->continues[index]; }
};

// The blocks of rows of one frame, in order, before the cap. Blocks that
// are not cached live here for the length of the frame.
class RowList {
 public:
  // Keeps the block's address and counts its rows now, so a block has to be complete before it is
  // added and must not grow afterwards. The same block may be added many times, as the blank
  // separator is.
  void add(const RowBlock& block) {
    blocks_.push_back(&block);
    total_ += block.rows.size();
  }
  // A deque keeps references to its elements valid when more are appended; a vector would move the
  // blocks and leave the stored pointers dangling.
  RowBlock& own() { return owned_.emplace_back(); }
  std::size_t total() const noexcept { return total_; }

  // The rows from `first` on, as references.
  std::vector<RowRef> rows_from(std::size_t first) const {
    std::vector<RowRef> out;
    out.reserve(total_ - std::min(first, total_));
    std::size_t at = 0;
    for (const RowBlock* block : blocks_) {
      const std::size_t n = block->rows.size();
      // With blocks of 3, 4 and 5 rows and `first` 5, the first block starts at its end and gives
      // nothing, the second starts at min(4, 5 - 3) = 2 and gives two rows, and the third gives
      // all five: 7 of 12.
      for (std::size_t i = at >= first ? 0 : std::min(n, first - at); i < n; ++i) out.push_back({block, i});
      at += n;
    }
    return out;
  }

 private:
  std::deque<RowBlock> owned_;
  std::vector<const RowBlock*> blocks_;
  std::size_t total_ = 0;
};

// The header is the first block of the same list, so it scrolls away and is cut from the front
// like any other rows.
void lay_out_header(RowList& list, Theme theme, i18n::Lang locale, std::size_t width) {
  std::vector<IndentedLine> lines;
  for (Spans& line : brand_header(theme, locale)) lines.push_back(plain(std::move(line)));
  RowBlock& block = list.own();
  append_wrapped(block, lines, width);
  list.add(block);
}

// The reply being streamed: the rows of its settled lines are wrapped once,
// as they settle, and kept in the stream cache; only the unsettled tail is
// rendered and wrapped on each frame.
void lay_out_streamed_reply(RowList& list, const ChatMessage& entry, const EntryContext& context, StreamRenderCache& cache) {
  const MarkdownOptions options{context.theme, context.render_width};
  // std::get throws for an entry that holds no text, so is_live_tail must accept text entries
  // only.
  StreamedReply reply = render_streaming_parts(cache, std::get<std::string>(entry.kind), options);
  // Rows wrapped for another width cannot be kept. Fewer settled lines than were already wrapped
  // means the rows no longer match the reply, so wrapping starts again from its first line.
  if (cache.wrapped_width != context.wrap_width || cache.wrapped_lines > reply.settled.size()) {
    cache.wrapped_rows = RowBlock{};
    cache.wrapped_lines = 0;
    cache.wrapped_width = context.wrap_width;
  }
  if (cache.wrapped_lines < reply.settled.size()) {
    std::vector<IndentedLine> lines;
    // With 10 lines wrapped and 12 now settled, only the last two are wrapped and appended. The
    // flag marks the start of the reply, so it is true only while nothing has been wrapped yet.
    append_reply_lines(lines, std::span<const Spans>(reply.settled).subspan(cache.wrapped_lines), cache.wrapped_lines == 0,
                       entry.role, context.theme);
    append_wrapped(cache.wrapped_rows, lines, context.wrap_width);
    cache.wrapped_lines = reply.settled.size();
  }
  // Added only after the new rows are in, because the list counts a block's rows at this moment.
  list.add(cache.wrapped_rows);
  std::vector<IndentedLine> tail;
  // The tail opens the reply only while no line has settled; otherwise it continues the rows
  // above.
  append_reply_lines(tail, reply.tail, reply.settled.empty(), entry.role, context.theme);
  RowBlock& block = list.own();
  append_wrapped(block, tail, context.wrap_width);
  list.add(block);
}

void lay_out_entries(RowList& list, const App& app, LayoutCache& cache, const EntryContext& context,
                     const LayoutSwitches& switches) {
  // One blank block serves every gap between entries, so a long transcript costs a pointer per gap
  // rather than a new block.
  RowBlock& blank = list.own();
  append_wrapped(blank, {plain({})}, context.wrap_width);
  for (std::size_t index = 0; index < app.transcript.size(); ++index) {
    if (index > 0) list.add(blank);
    const ChatMessage& entry = app.transcript[index];
    // The reply being streamed and running tool cards (whose spinner moves)
    // change every frame: they are rendered afresh and never cached.
    if (is_live_tail(entry, index, context) && context.stream_cache != nullptr && !context.stream_cache->in_use) {
      lay_out_streamed_reply(list, entry, context, *context.stream_cache);
      continue;
    }
    // A live tail also lands here when its stream cache is missing or in use; it is then rendered
    // whole instead of in parts.
    if (is_live_tail(entry, index, context) || is_running_tool(entry)) {
      RowBlock& block = list.own();
      append_wrapped(block, render_entry(entry, index, context), context.wrap_width);
      list.add(block);
      continue;
    }
    // The key must cover everything render_entry reads for a settled entry, or a change would keep
    // showing old rows. The spinner tick is not among the switches, which is why running tools are
    // handled above.
    const std::uint64_t key = layout_key(entry, switches);
    if (const RowBlock* cached = cache.find(key)) {
      list.add(*cached);
      continue;
    }
    RowBlock block;
    append_wrapped(block, render_entry(entry, index, context), context.wrap_width);
    // The list keeps a pointer to the stored block, so later stores in the same frame must not
    // move it.
    list.add(cache.store(key, std::move(block)));
  }
}

void lay_out_activity(RowList& list, const App& app, Theme theme, std::size_t width, Instant now) {
  const Activity activity{.theme = theme,
                          .locale = app.lang,
                          .animations = app.animations_enabled,
                          .tick = app.tick,
                          .tool_running = app.tool_running,
                          .tool = running_tool(app),
                          .turn_started = app.build_started,
                          .esc_pressed = app.esc_armed_at,
                          .session_tokens = app.tokens_total};
  // A blank line above and below sets the activity line apart. The rows join the list only while
  // work is in flight, so its total changes when work starts or ends.
  RowBlock& block = list.own();
  append_wrapped(block, {plain({}), plain(activity_line(activity, now), 2), plain({})}, width);
  list.add(block);
}

// Rewrites row indexes of the previous draw into this draw's: the selection
// (an end that was cut moves to row 0; nothing is left when both were) and
// the search matches (a match that was cut goes).
void carry_row_indexes(App& app, std::size_t previous_cut, std::size_t cut) {
  // Row indexes count from the cut, so they stay valid while it stays the same. When the cut grows
  // from 100 to 130, row 50 becomes row 20 and row 10 is gone.
  if (previous_cut == cut) return;
  if (app.transcript_selection) {
    RowSelection& selection = *app.transcript_selection;
    const auto anchor = map_previous_row(selection.anchor.row, previous_cut, cut);
    const auto cursor = map_previous_row(selection.cursor.row, previous_cut, cut);
    if (!anchor && !cursor) {
      app.transcript_selection.reset();
    } else {
      selection.anchor.row = anchor.value_or(0);
      selection.cursor.row = cursor.value_or(0);
    }
  }
  if (app.transcript_search) {
    TranscriptSearch& search = *app.transcript_search;
    std::vector<SearchMatch> kept;
    std::size_t current = search.current;
    for (std::size_t i = 0; i < search.matches.size(); ++i) {
      SearchMatch match = search.matches[i];
      const auto row = map_previous_row(match.row, previous_cut, cut);
      if (!row) {
        // Dropping a match before the current one shifts the current one down. With rows 10, 40
        // and 60, the third current and 30 more rows cut, the first goes and index 2 becomes 1,
        // still the same match.
        if (i < search.current && current > 0) --current;
        continue;
      }
      match.row = *row;
      kept.push_back(match);
    }
    search.matches = std::move(kept);
    // If the current match itself was cut, its index now names the next one kept, or the last when
    // none follows; an empty list gives 0.
    search.current = std::min(current, search.matches.empty() ? 0 : search.matches.size() - 1);
  }
}

// Copies of the shown rows, so that highlights never alter the cached blocks. `lines` and `texts`
// share one index.
struct Visible {
  std::vector<Spans> lines;
  std::vector<RowText> texts;  // for the character offsets of the highlights
  std::size_t first = 0;       // row index of `lines[0]`
};

void paint_selection(Visible& visible, const App& app, const std::vector<RowRef>& rows, Theme theme) {
  if (!app.transcript_selection || visible.lines.empty()) return;
  ContentPos start = app.transcript_selection->anchor;
  ContentPos end = app.transcript_selection->cursor;
  if (start == end) return;
  if (end < start) std::swap(start, end);
  // Character indexes count the row's text; the highlight counts the whole
  // row, status glyph included.
  for (ContentPos* pos : {&start, &end}) {
    if (pos->row >= rows.size()) continue;
    const std::uint64_t skip = rows[pos->row].text().chars;
    // Column 5 behind a two-character prefix becomes 7. Comparing against kLineEnd - skip keeps
    // the sum from overflowing, and a column meaning the end of the line stays that way.
    pos->col = pos->col > kLineEnd - skip ? kLineEnd : pos->col + skip;
  }
  const std::size_t first = visible.first;
  const std::size_t last = first + visible.lines.size() - 1;
  if (end.row < first || start.row > last) return;
  LineRange range;
  range.start_line = start.row < first ? 0 : start.row - first;
  range.start_char = start.row < first ? 0 : start.col;
  range.end_line = end.row > last ? last - first : end.row - first;
  range.end_char = end.row > last ? kLineEnd : end.col;
  highlight_selection(visible.lines, range, highlight_mark(theme, Role::SelectionBg));
}

void paint_matches(Visible& visible, const App& app, Theme theme) {
  if (!app.transcript_search) return;
  const TranscriptSearch& search = *app.transcript_search;
  for (std::size_t i = 0; i < search.matches.size(); ++i) {
    const SearchMatch& match = search.matches[i];
    // The first test also guards the subtraction in the second, which would wrap for a row above
    // the window.
    if (match.row < visible.first || match.row - visible.first >= visible.lines.size()) continue;
    const std::size_t line = match.row - visible.first;
    const std::size_t skip = visible.texts[line].chars;
    const auto shifted = [&](std::size_t at) { return at > kLineEnd - skip ? kLineEnd : at + skip; };
    const Role background = i == search.current ? Role::MatchBg : Role::SelectionBg;
    // Matches on one row are applied one after another to the same line, so highlighting must
    // leave its characters, and with them the later offsets, unchanged.
    visible.lines[line] =
        highlight_line_range(visible.lines[line], shifted(match.start), shifted(match.end), highlight_mark(theme, background));
  }
}

// Publishes all rows left after the cut, not just the shown ones, so the App's row indexes reach
// beyond the window. The offset published is in cells, while the painters above shift by
// characters; the two differ for wide glyphs.
void publish_rows(App& app, const std::vector<RowRef>& rows) {
  app.row_texts.resize(rows.size());
  app.transcript_row_offsets.resize(rows.size());
  app.transcript_row_continues.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const RowText& text = rows[i].text();
    app.row_texts[i] = text.text;  // assignment keeps the string's buffer from the last frame
    app.transcript_row_offsets[i] = text.cells;
    app.transcript_row_continues[i] = rows[i].continues();
  }
}

std::string marker_text(const App& app, const ScrollPlan& plan) {
  // The offset counts rows from the bottom and can be larger than the scroll range, so it is
  // capped before being shown. At the bottom it is 0 and only the rows above are named.
  const std::size_t below = std::min(plan.offset, plan.max_first);
  const std::string above = std::to_string(plan.first);
  if (below > 0) return i18n::t_args_in(app.lang, "tui.scroll.both", {above, std::to_string(below)});
  return i18n::t_args_in(app.lang, "tui.scroll.above", {above});
}

}  // namespace

void draw_chat_area(toolkit::Frame& frame, Rect area, App& app, ViewCache& view) {
  const Instant now = std::chrono::steady_clock::now();
  const Theme theme = current_theme();
  // At least 1, so wrapping is never asked to fit text into no columns.
  const std::size_t width = std::max<std::size_t>(1, area.width);

  // A new width or theme invalidates every layout, the streamed reply's
  // settled lines included (their tables were laid out for the old width).
  if (view.layout_cache.begin_frame(width, theme) && !view.stream_render_cache.in_use) view.stream_render_cache.clear();
  // So do a new reply, a stream cut off or ended, and a replaced transcript,
  // which the App marks by a new generation.
  if (view.stream_generation != app.stream_generation) {
    view.stream_render_cache.clear();
    view.stream_generation = app.stream_generation;
  }

  // Rows wrap at the full width while markdown gets its narrower one: an area of 80 wraps at 80
  // and lays tables out for 76.
  const EntryContext context{
      .theme = theme,
      .locale = app.lang,
      .ui_lang = i18n::current_lang(),
      .expand_all = app.expand_all,
      .streaming = app.text_streaming,
      .animations_enabled = app.animations_enabled,
      .spinner_tick = app.tick,
      .transcript_len = app.transcript.size(),
      .wrap_width = width,
      .render_width = markdown_width(area.width),
      .stream_cache = &view.stream_render_cache,
  };
  // These become part of each layout key, so flipping one of them misses the old rows.
  // render_width needs no place here because it follows from the width.
  const LayoutSwitches switches{app.expand_all, app.lang, context.ui_lang, width, theme};

  RowList list;
  lay_out_header(list, theme, app.lang, width);
  lay_out_entries(list, app, view.layout_cache, context, switches);
  // The list already points into the cache, so the sweep must spare every block used in this
  // frame.
  view.layout_cache.sweep();
  if (app.agentic_in_flight) lay_out_activity(list, app, theme, width, now);

  // Taken before the App's fields are overwritten below; carry_row_indexes still needs the old cut
  // after that.
  const ScrollMemory previous{app.scroll_offset, app.scroll_anchor_max, app.front_cut, app.row_count};
  const ScrollPlan plan = plan_scroll(previous, list.total(), area.height);
  // RedrawPolicy::before_wait takes this flag in a later cycle, so the full repaint comes with a
  // following draw, not this one.
  if (plan.repaint) app.terminal_contaminated = true;
  const ScrollMemory next = plan.memory();
  app.scroll_offset = next.offset;
  app.scroll_anchor_max = next.anchor_max;
  app.front_cut = next.front_cut;
  app.row_count = next.row_count;
  app.scroll_max = plan.max_first;
  app.viewport_rows = plan.shown;

  const std::vector<RowRef> rows = list.rows_from(plan.cut);
  publish_rows(app, rows);
  app.transcript_area = area;
  // The marker's title takes the top row, so the text starts one row lower: y 2 and height 20
  // become y 3 and height 19. The saturating steps keep a zero height at zero.
  if (plan.rows > area.height) {
    app.transcript_area.y = toolkit::saturating_add(area.y, 1);
    app.transcript_area.height = toolkit::saturating_sub(area.height, 1);
  }
  app.transcript_first_row = plan.first;
  // Must come before the painting below, which reads selection and matches as indexes into the new
  // `rows`.
  carry_row_indexes(app, previous.front_cut, plan.cut);

  Visible visible;
  visible.first = plan.first;
  for (std::size_t i = plan.first; i < rows.size() && i - plan.first < plan.shown; ++i) {
    visible.lines.push_back(rows[i].spans());
    visible.texts.push_back(rows[i].text());
  }
  paint_selection(visible, app, rows, theme);
  paint_matches(visible, app, theme);

  Paragraph paragraph;
  // The spans are moved out, so both highlight passes have to be finished by now.
  for (Spans& line : visible.lines) paragraph.text.lines.emplace_back(std::move(line));
  if (plan.marker) {
    toolkit::Block block;
    block.title = Line(toolkit::Span(marker_text(app, plan), toolkit::fg(theme[Role::Muted])));
    paragraph.block = block;
  }
  // Drawn into the whole area, not transcript_area, because the paragraph includes the marker's
  // row.
  frame.render(paragraph, area);
}

}  // namespace tolvar::tui::render
