/*
 * Parses Markdown into a cmark-gfm tree and turns it into styled lines in one walk. Text nodes
 * gather in pending_text_, flush_text turns them into spans in cur_, and flush_line adds quote
 * bars, indent and list marker and moves the result to lines_. Stacks for styles and lists follow
 * the nesting: enter pushes and exit pops, so each new pushing case needs its matching pop. Table
 * cells divert cur_ into table_, which is laid out when the table ends.
 */
#include "tui/render/markdown.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <unicode/uchar.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/error.hpp"
#include "core/text.hpp"
#include "tui/render/markdown_code.hpp"
#include "tui/render/markdown_table.hpp"

namespace tolvar::tui::render {

namespace {

using toolkit::Modifier;
using toolkit::Span;
using toolkit::Style;

// These are arguments for Theme::token. kInheritClass must never reach it; push_text resolves it
// first.
constexpr TokenClass kBodyClass = 0;
constexpr TokenClass kInlineCodeClass = 10;
constexpr TokenClass kLinkClass = 11;
constexpr TokenClass kQuoteClass = 12;
constexpr std::size_t kRuleWidth = 24;

// One open inline or quote style. A frame with kInheritClass adds its modifier and leaves the
// colour to the frames around it.
struct StyleFrame {
  Modifier add;
  TokenClass token_class = kInheritClass;
};

// The number in next belongs to the current item; it moves on when that item ends, so all the
// item's lines see the same value.
struct ListFrame {
  bool ordered = false;
  std::uint64_t next = 1;
};

enum class TaskBox : std::uint8_t { None, Unchecked, Checked };

struct ParserDeleter {
  void operator()(cmark_parser* parser) const noexcept { cmark_parser_free(parser); }
};
struct NodeDeleter {
  void operator()(cmark_node* node) const noexcept { cmark_node_free(node); }
};
struct IterDeleter {
  void operator()(cmark_iter* iter) const noexcept { cmark_iter_free(iter); }
};

// The document tree of `markdown`, parsed with the three extensions on.
std::unique_ptr<cmark_node, NodeDeleter> parse(std::string_view markdown) {
  // Must run before the lookups below, which find registered extensions only.
  cmark_gfm_core_extensions_ensure_registered();
  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  if (!parser) throw Error("could not create the Markdown parser");
  for (const char* name : {"table", "strikethrough", "tasklist"}) {
    cmark_syntax_extension* extension = cmark_find_syntax_extension(name);
    if (extension == nullptr) throw Error(std::string("Markdown extension missing: ") + name);
    cmark_parser_attach_syntax_extension(parser.get(), extension);
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  // The finished tree is owned by the caller and does not need the parser, which is freed on
  // return.
  std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
  if (!document) throw Error("the Markdown parser gave no document");
  return document;
}

// Extension nodes have no compile-time type constant to use in a switch, so tables, strikethrough
// and task items are told apart by this name.
std::string_view type_name(cmark_node* node) {
  const char* name = cmark_node_get_type_string(node);
  return name == nullptr ? std::string_view() : std::string_view(name);
}

std::string_view literal(cmark_node* node) {
  const char* value = cmark_node_get_literal(node);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The state of one conversion.
class Renderer {
 public:
  explicit Renderer(const MarkdownOptions& options) : options_(options) {}

  // Leaf nodes such as text and code blocks give an enter event but no exit event, so enter must
  // handle them completely. The flushes after the loop catch what is still open, and trailing
  // blank lines are dropped.
  std::vector<Spans> run(cmark_node* document) {
    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document));
    if (!iter) throw Error("could not walk the Markdown document");
    for (cmark_event_type event = cmark_iter_next(iter.get()); event != CMARK_EVENT_DONE;
         event = cmark_iter_next(iter.get())) {
      cmark_node* node = cmark_iter_get_node(iter.get());
      if (event == CMARK_EVENT_ENTER) {
        enter(node);
      } else {
        exit(node);
      }
    }
    flush_text();
    flush_line();
    while (!lines_.empty() && is_blank_line(lines_.back())) lines_.pop_back();
    return std::move(lines_);
  }

 private:
  Theme theme() const noexcept { return options_.theme; }
  toolkit::Color color(Role role) const noexcept { return options_.theme[role]; }

  void enter(cmark_node* node) {
    const cmark_node_type type = cmark_node_get_type(node);
    // Pending text must be turned into spans before the style stack changes: in "a*b*" the "a"
    // would otherwise become italic too.
    if (type != CMARK_NODE_TEXT) flush_text();
    const std::string_view name = type_name(node);
    switch (type) {
      case CMARK_NODE_PARAGRAPH:
        // The first paragraph of an item shares the line with its marker. A flush here would write
        // the marker on a line of its own.
        if (!item_pending_) flush_line();
        return;
      case CMARK_NODE_HEADING:
        flush_line();
        in_heading_ = true;
        heading_level_ = cmark_node_get_heading_level(node);
        return;
      case CMARK_NODE_BLOCK_QUOTE:
        flush_line();
        ++quote_depth_;
        styles_.push_back({Modifier::italic(), kQuoteClass});
        return;
      case CMARK_NODE_CODE_BLOCK: code_block(node); return;
      case CMARK_NODE_LIST:
        flush_line();
        // A negative start is raised to 0 before the cast, which would otherwise make it a huge
        // number. Bullet lists carry a number as well but never show it.
        lists_.push_back({cmark_node_get_list_type(node) == CMARK_ORDERED_LIST,
                          static_cast<std::uint64_t>(std::max(0, cmark_node_get_list_start(node)))});
        return;
      case CMARK_NODE_ITEM:
        flush_line();
        item_pending_ = true;
        // task_ is set for task items only; flush_line clears it once the box is drawn.
        if (name == "tasklist") task_ = cmark_gfm_extensions_get_tasklist_item_checked(node) ? TaskBox::Checked : TaskBox::Unchecked;
        return;
      case CMARK_NODE_TEXT: pending_text_ += literal(node); return;
      case CMARK_NODE_CODE: push_text(literal(node), kInlineCodeClass); return;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        // A cell's content is a single run of spans, so a break inside it becomes a space.
        // Elsewhere soft breaks end the line too, which keeps the source's own line breaks.
        if (in_cell_) {
          push_text(" ", kInheritClass);
        } else {
          flush_line();
        }
        return;
      case CMARK_NODE_THEMATIC_BREAK: {
        flush_line();
        std::string rule;
        for (std::size_t i = 0; i < kRuleWidth; ++i) rule += "─";
        // Pushed straight to lines_, so the rule gets no quote bar or list indent.
        lines_.push_back({Span(std::move(rule), toolkit::fg(color(Role::Muted)))});
        lines_.emplace_back();
        return;
      }
      case CMARK_NODE_EMPH: styles_.push_back({Modifier::italic(), kInheritClass}); return;
      case CMARK_NODE_STRONG: styles_.push_back({Modifier::bold(), kInheritClass}); return;
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE: {
        const char* url = cmark_node_get_url(node);
        link_url_ = url == nullptr ? std::string() : std::string(url);
        // Marks where the link's text begins, so that end_link can compare it with the target.
        // This relies on flush_text having run at the top of enter.
        link_start_ = cur_.size();
        styles_.push_back({Modifier::underlined(), kLinkClass});
        return;
      }
      default: break;
    }
    if (name == "strikethrough") {
      styles_.push_back({Modifier::crossed_out(), kInheritClass});
    } else if (name == "table") {
      flush_line();
      table_.emplace();
      const std::uint16_t columns = cmark_gfm_extensions_get_table_columns(node);
      const std::uint8_t* aligns = cmark_gfm_extensions_get_table_alignments(node);
      // Without alignment data the list stays empty. A byte other than the three letters means the
      // column sets no alignment.
      for (std::uint16_t c = 0; c < columns && aligns != nullptr; ++c) {
        table_->alignments.push_back(aligns[c] == 'l'   ? ColumnAlign::Left
                                     : aligns[c] == 'c' ? ColumnAlign::Center
                                     : aligns[c] == 'r' ? ColumnAlign::Right
                                                        : ColumnAlign::None);
      }
    } else if (name == "table_header" || name == "table_row") {
      // Header and body rows go into the same list; the header comes first in the tree, so it is
      // row 0.
      if (table_) table_->rows.emplace_back();
    } else if (name == "table_cell") {
      in_cell_ = true;
    }
    // HTML, footnotes and anything else show nothing.
  }

  void exit(cmark_node* node) {
    // Text must be flushed before any pop below, while the styles of the closing node still apply
    // to it.
    flush_text();
    const cmark_node_type type = cmark_node_get_type(node);
    const std::string_view name = type_name(node);
    switch (type) {
      case CMARK_NODE_PARAGRAPH:
        flush_line();
        // Paragraphs inside quotes and lists get no blank line here; the end of the outermost
        // quote or list adds it.
        if (quote_depth_ == 0 && lists_.empty()) ensure_blank();
        return;
      case CMARK_NODE_HEADING:
        flush_line();
        in_heading_ = false;
        ensure_blank();
        return;
      case CMARK_NODE_BLOCK_QUOTE: {
        flush_line();
        pop_style();
        const std::size_t before = quote_depth_;
        if (quote_depth_ > 0) --quote_depth_;
        if (before <= 1) ensure_blank();
        return;
      }
      case CMARK_NODE_LIST: {
        flush_line();
        const std::size_t before = lists_.size();
        if (!lists_.empty()) lists_.pop_back();
        if (before <= 1) ensure_blank();
        return;
      }
      case CMARK_NODE_ITEM:
        flush_line();
        // Done after the item's last line is flushed, since continuation lines take their indent
        // from the current number's width.
        if (!lists_.empty() && lists_.back().ordered) ++lists_.back().next;
        return;
      case CMARK_NODE_EMPH:
      case CMARK_NODE_STRONG: pop_style(); return;
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE: end_link(); return;
      default: break;
    }
    if (name == "strikethrough") {
      pop_style();
    } else if (name == "table") {
      if (table_) {
        // The whole table must be collected first, as its lines are built from all rows at once
        // together with the render width.
        for (Spans& line : table_lines(*table_, lists_.size(), options_.render_width, theme())) {
          lines_.push_back(std::move(line));
        }
        table_.reset();
      }
      ensure_blank();
    } else if (name == "table_cell") {
      if (table_ && !table_->rows.empty()) table_->rows.back().push_back(std::move(cur_));
      // A moved-from vector has no guaranteed content, so it is emptied explicitly before the next
      // cell.
      cur_.clear();
      in_cell_ = false;
    }
  }

  void code_block(cmark_node* node) {
    flush_line();
    const char* info = cmark_node_get_fence_info(node);
    int fence_length = 0;
    int fence_offset = 0;
    char fence_char = 0;
    const bool fenced = cmark_node_get_fenced(node, &fence_length, &fence_offset, &fence_char) != 0;
    // Only a fenced block can name a language; an indented one is drawn without it.
    const std::optional<std::string> language = fenced && info != nullptr ? code_language(info) : std::nullopt;
    for (Spans& line : code_block_lines(literal(node), language, lists_.size(), theme())) lines_.push_back(std::move(line));
    ensure_blank();
  }

  void pop_style() {
    if (!styles_.empty()) styles_.pop_back();
  }

  // Shows the target only where the text does not already say it: [docs](page.md) reads "docs
  // (page.md)", an empty text reads "page.md", and a text equal to the target stays alone. The
  // exchange also ends the link state, so later text is searched for addresses again.
  void end_link() {
    pop_style();
    const std::optional<std::string> target = std::exchange(link_url_, std::nullopt);
    if (!target || target->empty()) return;
    std::string link_text;
    for (std::size_t i = link_start_; i < cur_.size(); ++i) link_text += cur_[i].content;
    const std::string_view trimmed = text::trim(link_text);
    if (trimmed.empty()) {
      push_text(*target, kLinkClass);
    } else if (trimmed != *target) {
      cur_.emplace_back(" (" + *target + ")", toolkit::fg(color(Role::Muted)));
    }
  }

  // Consecutive text nodes are handled as one, so an address the parser cut
  // at a delimiter is still seen whole.
  void flush_text() {
    if (pending_text_.empty()) return;
    const std::string body = std::exchange(pending_text_, std::string());
    // Heading text gets one fixed style and bypasses the style stack, so emphasis inside it adds
    // nothing. Levels 1 and 2 are underlined as well.
    if (in_heading_) {
      Style style = toolkit::fg(color(Role::Purple));
      style.add_modifier(Modifier::bold());
      if (heading_level_ <= 2) style.add_modifier(Modifier::underlined());
      cur_.emplace_back(body, style);
    } else if (link_url_) {
      // Link text is not searched for addresses; its colour comes from the link's frame on the
      // stack.
      push_text(body, kInheritClass);
    } else {
      push_with_addresses(body);
    }
  }

  // Splits the text into plain parts and bare addresses. Each round either returns or removes at
  // least 4 bytes from the front, so the loop ends.
  void push_with_addresses(std::string_view rest) {
    while (!rest.empty()) {
      const std::size_t at = rest.find("http");
      if (at == std::string_view::npos) {
        push_text(rest, kInheritClass);
        return;
      }
      const std::string_view from = rest.substr(at);
      if (!from.starts_with("http://") && !from.starts_with("https://")) {
        // A word such as "httpd" is no address: everything up to and including "http" goes out as
        // plain text and the search goes on behind it.
        push_text(rest.substr(0, at + 4), kInheritClass);
        rest.remove_prefix(at + 4);
        continue;
      }
      push_text(rest.substr(0, at), kInheritClass);
      std::size_t end = 0;
      while (end < from.size()) {
        std::size_t next = end;
        const char32_t c = text::next_code_point(from, next);
        if (is_white_space(c)) break;
        end = next;
      }
      // Punctuation that closes a sentence or bracket is handed back to the plain text, so an
      // address followed by ")." loses both characters. The slash is not in the set, so the scheme
      // itself remains and rest always shrinks.
      static constexpr std::string_view kTrailing = "!\"')},.:;?]}";
      while (end > 0 && kTrailing.find(from[end - 1]) != std::string_view::npos) --end;
      push_text(from.substr(0, end), kLinkClass);
      rest = from.substr(end);
    }
  }

  // Modifiers of all open frames add up, while the colour class comes from the argument or else
  // from the innermost frame that names one. Bold text in a quote is bold and italic in class 12;
  // inline code in a link is underlined but keeps class 10. With no class found the text is body
  // text.
  void push_text(std::string_view body, TokenClass token_class) {
    if (body.empty()) return;
    Modifier modifiers;
    TokenClass resolved = token_class;
    for (auto frame = styles_.rbegin(); frame != styles_.rend(); ++frame) {
      modifiers = modifiers | frame->add;
      if (resolved == kInheritClass && frame->token_class != kInheritClass) resolved = frame->token_class;
    }
    if (resolved == kInheritClass) resolved = kBodyClass;
    Style style = toolkit::fg(theme().token(resolved));
    style.add = modifiers;
    cur_.emplace_back(std::string(body), style);
  }

  // Blocks that end together, such as a paragraph closing just after a code block, share one blank
  // line this way.
  void ensure_blank() {
    if (lines_.empty() || !is_blank_line(lines_.back())) lines_.emplace_back();
  }

  // A pending item is written even without text, so an empty item still shows its marker.
  void flush_line() {
    if (cur_.empty() && !item_pending_) return;
    Spans line;
    for (std::size_t q = 0; q < quote_depth_; ++q) line.emplace_back("│ ", toolkit::fg(color(Role::Muted)));
    const std::size_t depth = lists_.size();
    if (depth == 0) {
      line.emplace_back(" ");
    } else {
      // Depth 1 indents by 1 space, depth 2 by 3 and depth 3 by 5.
      line.emplace_back(std::string(2 * depth - 1, ' '));
      const ListFrame& list = lists_.back();
      const std::string marker = list.ordered ? list_label(depth - 1, list.next) + " " : "• ";
      if (item_pending_) {
        // The box takes the place of the bullet or number.
        if (task_ == TaskBox::Unchecked) {
          line.emplace_back("☐ ", toolkit::fg(color(Role::Muted)));
        } else if (task_ == TaskBox::Checked) {
          line.emplace_back("☑ ", toolkit::fg(color(Role::Info)));
        } else {
          line.emplace_back(marker, toolkit::fg(color(Role::Info)));
        }
        task_ = TaskBox::None;
      } else {
        // Later lines of an item are indented to stand under its text. Number labels are plain
        // ASCII, so "12. " gives 4 cells by its size; the bullet is a multi-byte character and
        // needs the literal 2.
        line.emplace_back(std::string(list.ordered ? marker.size() : 2, ' '));
      }
    }
    for (Span& span : cur_) line.push_back(std::move(span));
    cur_.clear();
    item_pending_ = false;
    lines_.push_back(std::move(line));
  }

  // Held by reference, so the options must outlive the renderer.
  const MarkdownOptions& options_;
  std::vector<Spans> lines_;
  Spans cur_;
  std::string pending_text_;
  std::vector<StyleFrame> styles_;
  std::vector<ListFrame> lists_;
  std::optional<MarkdownTable> table_;
  // Holds a value from a link's start to its end, even when the address is empty; flush_text tests
  // for that.
  std::optional<std::string> link_url_;
  std::size_t link_start_ = 0;
  std::size_t quote_depth_ = 0;
  bool in_heading_ = false;
  int heading_level_ = 1;
  // True from an item's start until its first line, the one with the marker, is written.
  bool item_pending_ = false;
  bool in_cell_ = false;
  TaskBox task_ = TaskBox::None;
};

// Takes the largest value that fits, again and again. The subtractive pairs are entries of their
// own, so 1994 becomes m, cm, xc, iv. Zero gives an empty text.
std::string roman(std::uint64_t n) {
  static constexpr std::array<std::pair<std::uint64_t, std::string_view>, 13> kNumerals{{
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}}};
  std::string out;
  for (const auto& [value, numeral] : kNumerals) {
    while (n >= value) {
      out += numeral;
      n -= value;
    }
  }
  return out;
}

// Counts a to z and then aa, with no digit for zero, hence the decrement in each round. 28 becomes
// 27, giving "b" and leaving 1, which gives "a" in front: "ab".
std::string letters(std::uint64_t n) {
  std::string out;
  while (n > 0) {
    --n;
    out.insert(out.begin(), static_cast<char>('a' + n % 26));
    n /= 26;
  }
  return out;
}

}  // namespace

// The outer two levels use digits, the third letters and deeper ones roman numerals. Numbers the
// letters or numerals cannot show, 0 and for numerals anything above 3999, stay in digits.
std::string list_label(std::size_t depth_index, std::uint64_t number) {
  std::string label;
  if (depth_index <= 1) {
    label = std::to_string(number);
  } else if (depth_index == 2) {
    label = number == 0 ? "0" : letters(number);
  } else {
    label = number >= 1 && number <= 3999 ? roman(number) : std::to_string(number);
  }
  return label + ".";
}

// A line without spans is blank, and so is one holding just spaces, such as a bare indent.
bool is_blank_line(const Spans& line) {
  for (const Span& span : line) {
    if (!text::trim(span.content).empty()) return false;
  }
  return true;
}

Spans plain_line(std::string_view line, toolkit::Color color) {
  if (text::trim(line).empty()) return {};
  // Built in place: a reply's line may be megabytes long, and a braced list
  // would copy it once more.
  std::string content;
  content.reserve(line.size() + 1);
  content += ' ';
  content += line;
  Spans out;
  out.emplace_back(std::move(content), toolkit::fg(color));
  return out;
}

// The tree must stay alive through run, which reads text straight from its nodes. The spans hold
// their own copies, so the result outlives it. Throws Error when the parser cannot be set up or
// gives no tree.
std::vector<Spans> markdown_to_lines(std::string_view markdown, const MarkdownOptions& options) {
  const std::unique_ptr<cmark_node, NodeDeleter> document = parse(markdown);
  return Renderer(options).run(document.get());
}

}  // namespace tolvar::tui::render
