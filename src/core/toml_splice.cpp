/*
 * Edits TOML text so that the bytes outside an edit stay as they were. A document is vetted,
 * parsed with toml++ and given a layout that maps the parser's positions to lines and byte offsets
 * of the text. An edit looks its key path up in the tree, turns the change into byte ranges with
 * replacements and applies them to a copy. That copy is parsed as a new document and checked for
 * the expected result before its text is returned; the document itself does not change. A change
 * that cannot be placed throws.
 */
#include "core/toml_splice.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "core/toml_guard.hpp"

namespace tolvar::toml_splice {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_bare_key_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }

// `lead` must be the first byte of a character in valid UTF-8; a continuation byte would count as
// 2. Layout::offset uses this on text that has already passed the guard.
std::size_t utf8_length(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

// Where each line starts; a final line feed opens no further line.
std::vector<std::size_t> line_starts(std::string_view text) {
  // Empty text still has one line, at 0. "a\nb\n" gives 0 and 2: the feed at 3 ends the text and
  // adds nothing.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && i + 1 < text.size()) starts.push_back(i + 1);
  return starts;
}

std::size_t bom_length(std::string_view text) noexcept { return text.starts_with(kByteOrderMark) ? 3 : 0; }

toml::table parse_checked(std::string_view text) {
  std::string vetted;
  try {
    // The guard has to run before the parser, which gets the vetted text and not the original. A
    // refusal and a parse error both leave as InvalidToml, with the position in the same form.
    vetted = toml_guard::vetted_toml_text(text);
  } catch (const toml_guard::RefusedToml& refused) {
    throw InvalidToml(refused.what());
  }
  try {
    return toml::parse(vetted);
  } catch (const toml::parse_error& error) {
    throw InvalidToml(fmt::format("{} at line {} column {}", error.description(), error.source().begin.line,
                                  error.source().begin.column));
  }
}

bool starts_with_path(const KeyPath& path, const KeyPath& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string path_text(const KeyPath& path) {
  std::string out;
  for (const std::string& key : path) {
    // An empty key renders as two quotes, so `out` is empty before the first key only and no dot
    // gets lost.
    if (!out.empty()) out += '.';
    out += render_key(key);
  }
  return out;
}

std::string dotted_key(const KeyPath& path, std::size_t from) {
  return path_text(KeyPath(path.begin() + static_cast<std::ptrdiff_t>(from), path.end()));
}

// True also for a table without a header of its own, such as one made by dotted keys or implied by
// a longer header. Layout::header_candidate tells those apart by looking at the text.
bool is_header_table(const toml::node& node) {
  const toml::table* table = node.as_table();
  return table != nullptr && !table->is_inline();
}

// `[[name]]` arrays hold tables that are not inline; `x = [{ a = 1 }]` holds inline ones.
bool is_array_of_header_tables(const toml::node& node) {
  const toml::array* array = node.as_array();
  // std::all_of is true for no elements, so without the empty test `x = []` would pass for an
  // array of header tables.
  if (array == nullptr || array->empty()) return false;
  return std::all_of(array->begin(), array->end(), [](const toml::node& item) { return is_header_table(item); });
}

// The node at `path`; null when something on the way is missing or not a table.
const toml::node* find_node(const toml::table& root, const KeyPath& path, std::size_t count) {
  // Follows the first `count` keys, which must not exceed the path's length; a count of 0 gives
  // the root itself.
  const toml::node* node = &root;
  for (std::size_t i = 0; i < count; ++i) {
    const toml::table* table = node->as_table();
    if (table == nullptr) return nullptr;
    node = table->get(path[i]);
    if (node == nullptr) return nullptr;
  }
  return node;
}

struct Edit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string replacement;
};

std::string apply_edits(std::string_view text, std::vector<Edit> edits) {
  // Sorting by start lets one pass copy the text between edits, so callers may add them in any
  // order. `at` is the end of the text already copied or replaced.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  std::size_t at = 0;
  for (const Edit& edit : edits) {
    if (edit.begin < at) {
      // Two removals may both claim the blank line between them.
      if (!edit.replacement.empty()) throw Error("internal error: overlapping TOML edits");
      // The overlapping removal widens the gap as far as it reaches; the maximum keeps `at` from
      // moving back when that removal lies wholly inside an earlier one.
      at = std::max(at, edit.end);
      continue;
    }
    out.append(text.substr(at, edit.begin - at));
    out += edit.replacement;
    at = edit.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string render_key(std::string_view key) {
  // The empty key needs its own test because std::all_of is true for no characters. A key `a.b`
  // comes out in quotes, so it stays one key and is not read as two.
  if (!key.empty() && std::all_of(key.begin(), key.end(), is_bare_key_char)) return std::string(key);
  return render_string(key);
}

std::string render_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string render_string_array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += render_string(items[i]);
  }
  return out + "]";
}

// Keys are quoted as needed, but each value goes in as it stands, so it must already be TOML text,
// for example from render_string.
std::string render_inline_table(const std::vector<KeyValue>& entries) {
  if (entries.empty()) return "{}";
  std::string out = "{ ";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out += ", ";
    out += render_key(entries[i].key) + " = " + entries[i].value;
  }
  return out + " }";
}

namespace {

[[noreturn]] void refuse_edit(const KeyPath& path, std::string_view why) {
  throw Error(fmt::format("cannot edit `{}`: {}", path_text(path), why));
}

struct ItemPlace {
  const toml::table* parent = nullptr;
  const toml::node* node = nullptr;  // null when absent
  const toml::key* key = nullptr;
};

// The result has three forms: no parent when a table on the way is missing, a parent alone when
// just the last key is missing, and all three pointers when the item exists. The pointers lead
// into `root` and last no longer than it does.
ItemPlace locate(const toml::table& root, const KeyPath& path) {
  if (path.empty()) throw Error("internal error: an empty TOML key path");
  ItemPlace place;
  const toml::node* parent = find_node(root, path, path.size() - 1);
  if (parent == nullptr) {
    // Something on the way is missing, or is a value where a table must be.
    for (std::size_t count = 1; count < path.size(); ++count) {
      // Tells a missing table from a blocked path by walking down one key at a time. For `a.b.c`
      // with `a = 1`, the first step finds an integer and the edit is refused; with no `a` at all,
      // the loop ends and the caller may create the tables.
      const toml::node* node = find_node(root, path, count);
      if (node == nullptr) break;
      if (!node->is_table()) refuse_edit(path, fmt::format("`{}` is not a table", dotted_key(KeyPath(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(count)), 0)));
      if (node->as_table()->is_inline()) refuse_edit(path, "it lies inside an inline table");
    }
    return place;
  }
  place.parent = parent->as_table();
  // Reached when the parent exists but is a value or an array, as for `a.b` where `a = 1`.
  if (place.parent == nullptr) refuse_edit(path, "its parent is not a table");
  const auto found = place.parent->find(path.back());
  if (found != place.parent->end()) {
    place.key = &found->first;
    place.node = &found->second;
  }
  return place;
}

// The lines of every key/value pair at or below `node`, whose key is `key`.
void collect_leaf_lines(const toml::key& key, const toml::node& node, std::set<std::size_t>& lines) {
  const auto add_leaf = [&lines](const toml::key& k, const toml::node& value) {
    for (std::size_t line = k.source().begin.line; line <= value.source().end.line; ++line) lines.insert(line - 1);
  };
  // Descends to the pairs and adds no header lines; callers take those from Layout::family. An
  // inline table or plain array counts as one value.
  if (is_header_table(node)) {
    for (auto&& [child_key, child] : *node.as_table()) collect_leaf_lines(child_key, child, lines);
  } else if (is_array_of_header_tables(node)) {
    for (const toml::node& item : *node.as_array())
      for (auto&& [child_key, child] : *item.as_table()) collect_leaf_lines(child_key, child, lines);
  } else {
    add_leaf(key, node);
  }
}

std::vector<std::pair<std::size_t, std::size_t>> runs_of(const std::set<std::size_t>& lines) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // first and last line
  for (const std::size_t line : lines) {
    // The set is in ascending order, so comparing with the last run is enough: 3, 4, 7 gives (3,
    // 4) and (7, 7).
    if (!runs.empty() && runs.back().second + 1 == line) {
      runs.back().second = line;
    } else {
      runs.emplace_back(line, line);
    }
  }
  return runs;
}

}  // namespace

// Lines, sections and positions of one document. Lines are counted from 0
// here; toml++ counts them from 1.
struct Document::Layout {
  // Byte offsets into the document's own text. The layout keeps no view of that text; methods that
  // read it take it as an argument, which must be the text the layout was built from. Moving a
  // Document therefore leaves nothing dangling here.
  std::vector<std::size_t> starts;
  std::string vetted;  // what toml++ read: positions are counted in it
  std::vector<std::size_t> vetted_starts;
  std::map<std::size_t, KeyPath> headers;  // header line -> the table it opens
  std::vector<bool> covered;               // inside a value that spans lines
  std::string eol;

  Layout(std::string_view text, const toml::table& root)
      : starts(line_starts(text)), vetted(toml_guard::vetted_toml_text(text)), vetted_starts(line_starts(vetted)),
        covered(starts.size(), false) {
    const std::size_t feed = text.find('\n');
    // The first line break decides the style for all inserted lines. Text without a break, or one
    // that starts with a bare feed, gets "\n".
    eol = feed != std::string_view::npos && feed > 0 && text[feed - 1] == '\r' ? "\r\n" : "\n";
    KeyPath path;
    collect(text, root, path);
  }

  std::size_t line_count() const noexcept { return starts.size(); }
  std::size_t line_end(std::string_view text, std::size_t line) const noexcept {
    return line + 1 < starts.size() ? starts[line + 1] : text.size();
  }
  bool ends_with_feed(std::string_view text, std::size_t line) const noexcept {
    const std::size_t end = line_end(text, line);
    return end > starts[line] && text[end - 1] == '\n';
  }
  // The line without its line break (and without a byte order mark).
  std::string_view content(std::string_view text, std::size_t line) const noexcept {
    std::string_view out = text.substr(starts[line], line_end(text, line) - starts[line]);
    if (line == 0) out.remove_prefix(bom_length(out));
    // The feed has to go first, since the "\r" of a "\r\n" stands before it.
    if (out.ends_with('\n')) out.remove_suffix(1);
    if (out.ends_with('\r')) out.remove_suffix(1);
    return out;
  }
  std::string_view indentation(std::string_view text, std::size_t line) const noexcept {
    const std::string_view line_text = content(text, line);
    std::size_t n = 0;
    while (n < line_text.size() && is_blank(line_text[n])) ++n;
    return line_text.substr(0, n);
  }
  bool is_blank_line(std::string_view text, std::size_t line) const noexcept {
    if (covered[line]) return false;
    const std::string_view c = content(text, line);
    return std::all_of(c.begin(), c.end(), is_blank);
  }
  // Blank or comment only, and not inside a value.
  bool is_trivia(std::string_view text, std::size_t line) const noexcept {
    if (covered[line]) return false;
    const std::string_view rest = content(text, line).substr(indentation(text, line).size());
    return rest.empty() || rest.front() == '#';
  }

  // The byte offset in `text` of a position toml++ reported.
  std::size_t offset(std::string_view text, const toml::source_position& position) const {
    // One line index serves both texts, because the guard's escapes contain no line feed and so
    // leave the line count alone. Offsets within a line can differ, which is why the two have
    // separate start tables.
    const std::size_t line = position.line - 1;
    std::size_t o = starts.at(line);
    std::size_t v = vetted_starts.at(line);
    if (line == 0) {
      o += bom_length(text);
      v += bom_length(vetted);
    }
    std::size_t remaining = position.column - 1;
    // Walks both texts in step, one vetted column at a time, since toml++ counted its columns in
    // the vetted text. The two differ just where the guard wrote an escape, and there a backslash
    // faces the lead byte of a character beyond ASCII, so comparing one byte is enough.
    while (remaining > 0 && o < text.size() && v < vetted.size()) {
      if (text[o] == vetted[v]) {
        const std::size_t length = utf8_length(static_cast<unsigned char>(text[o]));
        o += length;
        v += length;
        --remaining;
      } else {
        // A character the guard handed on as its escape.
        const std::size_t escape = v + 1 < vetted.size() && vetted[v + 1] == 'U' ? 10 : 6;
        o += utf8_length(static_cast<unsigned char>(text[o]));
        v += escape;
        remaining -= std::min(remaining, escape);
      }
    }
    return o;
  }

  void cover(const toml::source_region& region) {
    for (std::size_t line = region.begin.line; line < region.end.line && line < covered.size(); ++line)
      covered[line] = true;
  }

  void header_candidate(std::string_view text, std::size_t line_1, const KeyPath& path) {
    const std::size_t line = line_1 - 1;
    // Also drops a `line_1` of 0, which wraps to a huge index in the subtraction.
    if (line >= line_count()) return;
    const std::string_view rest = content(text, line).substr(indentation(text, line).size());
    if (!rest.starts_with('[')) return;  // a table made by dotted keys
    KeyPath& known = headers[line];
    // The longest path wins. For a lone `[a.b]`, both `a` and `a.b` may report this line, and the
    // header has to stand for `a.b`.
    if (path.size() > known.size()) known = path;  // the parents it made implicitly share the line
  }

  // `path` serves as a stack: each key is pushed before its node is visited and popped after, so
  // the caller gets it back unchanged. The elements of a `[[name]]` array share one path, so
  // several header lines can map to it.
  void collect(std::string_view text, const toml::table& table, KeyPath& path) {
    for (auto&& [key, node] : table) {
      path.emplace_back(key.str());
      if (is_header_table(node)) {
        header_candidate(text, node.source().begin.line, path);
        collect(text, *node.as_table(), path);
      } else if (is_array_of_header_tables(node)) {
        for (const toml::node& item : *node.as_array()) {
          header_candidate(text, item.source().begin.line, path);
          collect(text, *item.as_table(), path);
        }
      } else {
        cover(node.source());
      }
      path.pop_back();
    }
  }

  // The header lines of `path` and of everything below it.
  std::vector<std::size_t> family(const KeyPath& path) const {
    // Lines come out in ascending order because `headers` is a map keyed by line; with_table
    // relies on this when it takes the last entry as the lowest section.
    std::vector<std::size_t> lines;
    for (const auto& [line, header_path] : headers)
      if (starts_with_path(header_path, path)) lines.push_back(line);
    return lines;
  }

  std::size_t section_end(std::size_t header_line) const {
    // The next header ends the section whatever table it opens, so `[a]` stops at a following
    // `[a.b]`; family() is what gathers such subtables.
    const auto next = headers.upper_bound(header_line);
    return next == headers.end() ? line_count() : next->first;
  }

  // The section's last line that is not a comment or blank line.
  std::size_t content_end(std::string_view text, std::size_t header_line) const {
    // Trailing comments and blank lines are left out, so a comment above the next header survives
    // when this section is replaced or removed. A section with no pairs ends at its header line.
    std::size_t last = header_line;
    for (std::size_t line = header_line + 1; line < section_end(header_line); ++line)
      if (!is_trivia(text, line)) last = line;
    return last;
  }

  // The key path of the section holding `line` (empty for the top of the file).
  KeyPath section_path(std::size_t line) const {
    // upper_bound finds the first header below `line`, so the one before it holds the line; a
    // header line belongs to the section it opens.
    const auto after = headers.upper_bound(line);
    if (after == headers.begin()) return {};
    return std::prev(after)->second;
  }

  // Removes lines `first` to `last`. A removed section takes one blank line
  // with it, the one before it (after it at the top of the file), so that
  // adding a section and removing it again gives back the same text.
  Edit removal_of_run(std::string_view text, std::size_t first, std::size_t last) const {
    std::size_t from = first;
    std::size_t to = last;
    if (headers.contains(first)) {
      if (first > 0 && is_blank_line(text, first - 1)) {
        from = first - 1;
      } else if (first == 0 && last + 1 < line_count() && is_blank_line(text, last + 1)) {
        to = last + 1;
      }
    }
    return Edit{starts[from], line_end(text, to), ""};
  }

  // Replaces (`member` set, item present), adds (`member` set, item absent) or
  // removes (no `member`) one member of the inline table `place.parent`.
  Edit inline_member_edit(std::string_view text, const KeyPath& path, const ItemPlace& place,
                          const std::optional<std::string>& member) const {
    const toml::table& parent = *place.parent;
    const std::size_t open = offset(text, parent.source().begin);
    const std::size_t close = offset(text, parent.source().end);
    // The end offset lies one past the closing brace. Checking both braces makes sure the mapped
    // offsets really enclose the table before any byte is replaced.
    if (close <= open + 1 || text[open] != '{' || text[close - 1] != '}') refuse_edit(path, "its inline table cannot be located");
    if (place.node == nullptr) {
      std::size_t after_last = close - 1;
      while (after_last > open + 1 && is_blank(text[after_last - 1])) --after_last;
      // Nothing but blanks between the braces: the whole table is rewritten. Otherwise the member
      // goes right after the last non-blank character, so `{ a = 1 }` becomes `{ a = 1, b = 2 }`.
      // `member` must be set here; without() returns before this point when the item is absent.
      if (after_last == open + 1) return Edit{open, close, "{ " + *member + " }"};
      return Edit{after_last, after_last, ", " + *member};
    }
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // key begin, value end
    for (auto&& [key, node] : parent) {
      // toml++ reads a dotted key inside an inline table as a table of its own.
      if (is_header_table(node)) refuse_edit(path, "its inline table is written with dotted keys");
      spans.emplace_back(offset(text, key.source().begin), offset(text, node.source().end));
    }
    // toml++ walks a table in key order, not in text order, and the neighbour lookups below need
    // the order in the text.
    std::sort(spans.begin(), spans.end());
    const std::size_t key_begin = offset(text, place.key->source().begin);
    const std::size_t value_end = offset(text, place.node->source().end);
    if (member) return Edit{key_begin, value_end, *member};
    if (spans.size() == 1) return Edit{open, close, "{}"};
    const auto at = std::find_if(spans.begin(), spans.end(), [&](const auto& span) { return span.first == key_begin; });
    if (at == spans.end()) refuse_edit(path, "its member cannot be located");
    // Removing a member takes one separator with it. From `{ a = 1, b = 2 }`, dropping `a` cuts up
    // to the start of `b`; dropping `b`, the last, cuts from the end of the value of `a`, so no
    // comma is left hanging.
    if (std::next(at) != spans.end()) return Edit{key_begin, std::next(at)->first, ""};
    return Edit{std::prev(at)->second, value_end, ""};
  }

  std::optional<std::size_t> last_content_line(std::string_view text) const {
    for (std::size_t line = line_count(); line-- > 0;)
      if (!is_trivia(text, line)) return line;
    return std::nullopt;
  }
};


// parse_checked reads the member `text_`, not the moved-from parameter, so `text_` must be
// declared before `root_`. The layout comes last because it walks the parsed tree.
Document::Document(std::string text) : text_(std::move(text)), root_(parse_checked(text_)) {
  layout_ = std::make_unique<Layout>(text_, root_);
}

Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
// Defaulted here, where Layout is complete, because destroying the owned Layout needs its full
// definition.
Document::~Document() = default;


namespace {

// What an edit must leave: re-read the result and check it.
Document reread(std::string text, const KeyPath& path) {
  try {
    return Document(std::move(text));
  } catch (const InvalidToml& invalid) {
    // The text before the edit was valid, so the failure is reported against the edited path and
    // not as invalid input.
    throw Error(fmt::format("editing `{}` would leave invalid TOML ({})", path_text(path), invalid.what()));
  }
}

}  // namespace

// The cases are tried in order: an inline parent, an existing item, a missing parent or top-level
// key, a parent with header lines, and a parent made by dotted keys. The inline case must come
// first, since the line-based replacement below would overwrite the whole line around the inline
// table. `entries` values are TOML text already.
std::string Document::with_table(const KeyPath& path, const std::vector<KeyValue>& entries) const {
  const Layout& layout = *layout_;
  const ItemPlace place = locate(root_, path);
  const std::string member = render_key(path.back()) + " = " + render_inline_table(entries);
  std::string section = "[" + path_text(path) + "]" + layout.eol;
  for (const KeyValue& entry : entries) section += render_key(entry.key) + " = " + entry.value + layout.eol;

  std::vector<Edit> edits;
  const auto inline_line = [&](std::size_t line) {
    // The key is written relative to the section that holds the line: `a.b.c` placed under `[a]`
    // becomes `b.c = { ... }`. A section that is not on the way to `path` cannot hold such a key,
    // so the edit is refused.
    const KeyPath within = layout.section_path(line);
    if (!starts_with_path(path, within)) refuse_edit(path, "it is spread over other tables");
    return std::string(layout.indentation(text_, line)) + dotted_key(path, within.size()) + " = " +
           render_inline_table(entries) + layout.eol;
  };
  // A new section after `line` (or at the end of a file without content).
  const auto section_after = [&](std::optional<std::size_t> line) {
    if (!line) {
      std::string prefix;
      // Ends an unfinished last line if there is one, then leaves a blank line before the section.
      // Empty text gets neither.
      if (!text_.empty()) prefix = (text_.back() == '\n' ? "" : layout.eol) + layout.eol;
      edits.push_back(Edit{text_.size(), text_.size(), prefix + section});
      return;
    }
    const std::size_t at = layout.line_end(text_, *line);
    // If the line has its own line break, one more makes the blank line; if not, the first ends
    // the line and the second makes the blank one.
    const std::string prefix = layout.ends_with_feed(text_, *line) ? layout.eol : layout.eol + layout.eol;
    edits.push_back(Edit{at, at, prefix + section});
  };

  if (place.parent != nullptr && place.parent->is_inline()) {
    edits.push_back(layout.inline_member_edit(text_, path, place, member));
  } else if (place.node != nullptr) {
    std::set<std::size_t> lines;
    // Gathers each section at or below the path from its header to its last content line, so
    // comments between its pairs are replaced too. The leaf lines then add pairs written elsewhere
    // as dotted keys.
    for (const std::size_t header : layout.family(path))
      for (std::size_t line = header; line <= layout.content_end(text_, header); ++line) lines.insert(line);
    collect_leaf_lines(*place.key, *place.node, lines);
    const auto runs = runs_of(lines);
    if (runs.empty()) refuse_edit(path, "its lines cannot be located");
    const auto& [first, last] = runs.front();
    // The first run decides the new form: a header there gives a `[path]` section, a dotted key
    // gives a one-line inline table. That run is replaced and the later ones are removed, so the
    // item ends up in one place.
    const bool as_section = layout.headers.contains(first);
    edits.push_back(Edit{layout.starts[first], layout.line_end(text_, last), as_section ? section : inline_line(first)});
    for (std::size_t i = 1; i < runs.size(); ++i) edits.push_back(layout.removal_of_run(text_, runs[i].first, runs[i].second));
  } else if (place.parent == nullptr || path.size() == 1) {
    section_after(layout.last_content_line(text_));
  } else {
    const KeyPath parent_path(path.begin(), path.end() - 1);
    const std::vector<std::size_t> family = layout.family(parent_path);
    if (!family.empty()) {
      // Going after the last section of the parent's family keeps related tables together: a new
      // `a.c` lands below an existing `[a.b]`.
      section_after(layout.content_end(text_, family.back()));
    } else {
      // The parent is made by dotted keys: one more dotted key after its last one.
      std::set<std::size_t> lines;
      const ItemPlace parent_place = locate(root_, parent_path);
      collect_leaf_lines(*parent_place.key, *parent_place.node, lines);
      if (lines.empty()) {
        section_after(layout.last_content_line(text_));
      } else {
        // The set is sorted, so its last element is the parent's lowest line. The new line copies
        // that line's indentation and is keyed relative to its section.
        const std::size_t at = layout.line_end(text_, *lines.rbegin());
        const std::string prefix = layout.ends_with_feed(text_, *lines.rbegin()) ? "" : layout.eol;
        edits.push_back(Edit{at, at, prefix + inline_line(*lines.rbegin())});
      }
    }
  }

  Document result = reread(apply_edits(text_, std::move(edits)), path);
  const toml::node* written = find_node(result.root(), path, path.size());
  const toml::table* table = written != nullptr ? written->as_table() : nullptr;
  // Compares the number of entries and their keys, not their values. Duplicate keys in `entries`
  // would already have failed as invalid TOML in reread.
  const bool holds_entries =
      table != nullptr && table->size() == entries.size() &&
      std::all_of(entries.begin(), entries.end(), [&](const KeyValue& entry) { return table->contains(entry.key); });
  if (!holds_entries) refuse_edit(path, "the edited text does not hold the new entry");
  return std::move(result.text_);
}

// Returns nothing when the path is absent, which differs from an error: a path blocked by a value
// or an inline table on the way still throws in locate.
std::optional<std::string> Document::without(const KeyPath& path) const {
  const Layout& layout = *layout_;
  const ItemPlace place = locate(root_, path);
  if (place.node == nullptr) return std::nullopt;

  std::vector<Edit> edits;
  if (place.parent->is_inline()) {
    edits.push_back(layout.inline_member_edit(text_, path, place, std::nullopt));
  } else {
    std::set<std::size_t> lines;
    for (const std::size_t header : layout.family(path))
      for (std::size_t line = header; line <= layout.content_end(text_, header); ++line) lines.insert(line);
    collect_leaf_lines(*place.key, *place.node, lines);
    // Each run becomes its own removal, so unrelated lines between the item's scattered parts stay
    // in place.
    for (const auto& [first, last] : runs_of(lines)) edits.push_back(layout.removal_of_run(text_, first, last));
  }

  Document result = reread(apply_edits(text_, std::move(edits)), path);
  if (find_node(result.root(), path, path.size()) != nullptr) refuse_edit(path, "the entry is still there after removal");
  return std::move(result.text_);
}

std::optional<std::string> Document::without_array_elements(const KeyPath& path,
                                                            const std::function<bool(const toml::node&)>& drop) const {
  const Layout& layout = *layout_;
  const toml::node* node = find_node(root_, path, path.size());
  // Arrays written as `[[name]]` are left to other methods, since their elements are whole
  // sections and not items between brackets.
  if (node == nullptr || !node->is_array() || is_array_of_header_tables(*node)) return std::nullopt;
  const toml::array& array = *node->as_array();

  std::vector<bool> kept;
  for (const toml::node& item : array) kept.push_back(!drop(item));
  const std::size_t kept_count = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), true));
  // Also covers an empty array, where 0 of 0 are kept.
  if (kept_count == array.size()) return std::nullopt;

  const std::size_t begin = layout.offset(text_, array.source().begin);
  const std::size_t end = layout.offset(text_, array.source().end);
  std::string replacement;
  if (kept_count == 0) {
    replacement = "[]";
  } else {
    std::vector<std::size_t> item_begin;
    std::vector<std::size_t> item_end;
    for (const toml::node& item : array) {
      item_begin.push_back(layout.offset(text_, item.source().begin));
      item_end.push_back(layout.offset(text_, item.source().end));
    }
    const std::size_t n = array.size();
    // The base of a reverse iterator points one past the element found, hence the subtraction:
    // kept, kept, dropped gives base 2 and index 1. At least one element is kept in this branch,
    // so the search succeeds.
    const std::size_t last_kept = static_cast<std::size_t>(std::find(kept.rbegin(), kept.rend(), true).base() - kept.begin()) - 1;
    // The opening bracket and what stands before the first element, each kept
    // element with what separates it from the next, then the closing part.
    replacement = text_.substr(begin, item_begin[0] - begin);
    for (std::size_t i = 0; i < n; ++i) {
      if (!kept[i]) continue;
      // Up to the next element's start, the slice brings its separator along; the last kept
      // element stops at its own end. `[1, 2, 3]` without 2 joins "1, ", "3" and "]" into `[1,
      // 3]`; without 3 it gives `[1, 2]`.
      const std::size_t stop = i == last_kept || i + 1 == n ? item_end[i] : item_begin[i + 1];
      replacement += text_.substr(item_begin[i], stop - item_begin[i]);
    }
    replacement += text_.substr(item_end[n - 1], end - item_end[n - 1]);
  }

  Document result = reread(apply_edits(text_, {Edit{begin, end, replacement}}), path);
  const toml::node* written = find_node(result.root(), path, path.size());
  // Checks the element count alone, which is enough to notice a slice that merged or lost
  // elements.
  if (written == nullptr || !written->is_array() || written->as_array()->size() != kept_count)
    refuse_edit(path, "the edited array does not hold the elements kept");
  return std::move(result.text_);
}

}  // namespace tolvar::toml_splice
