#include "core/toml_guard.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/text.hpp"

namespace tolvar::toml_guard {

RefusedToml::RefusedToml(const std::string& reason, std::size_t line, std::size_t column)
    : Error(fmt::format("{} at line {} column {}", reason, line, column)), line_(line), column_(column) {}

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_ascii(char c) noexcept { return static_cast<unsigned char>(c) < 0x80; }
bool is_blank(char c) noexcept { return c == ' ' || c == '\t'; }
bool is_line_break(char c) noexcept { return c == '\n' || c == '\r'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) noexcept { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_octal_digit(char c) noexcept { return c >= '0' && c <= '7'; }
bool is_binary_digit(char c) noexcept { return c == '0' || c == '1'; }

bool can_start_key(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '-' || c == '"' ||
         c == '\'';
}

// Where the library stops reading a bare value.
bool ends_bare_value(char c) noexcept {
  return is_blank(c) || is_line_break(c) || c == ']' || c == '}' || c == ',' || c == '#';
}

// --- bare values: the TOML grammar of booleans, numbers, dates and times ------

// Walks one bare value; each step consumes what it matches or nothing.
class ValueCursor {
 public:
  explicit ValueCursor(std::string_view text) : text_(text) {}

  bool done() const noexcept { return pos_ == text_.size(); }
  bool take(char c) noexcept { return take_if([c](char x) { return x == c; }); }
  bool take_sign() noexcept { return take('+') || take('-'); }

  template <class Pred>
  bool take_if(Pred pred) noexcept {
    if (pos_ >= text_.size() || !pred(text_[pos_])) return false;
    ++pos_;
    return true;
  }

  // Exactly `count` decimal digits.
  bool take_digits(std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i)
      if (!take_if(is_digit)) return false;
    return true;
  }

  // digit *( digit / "_" digit )
  template <class Pred>
  bool take_digit_run(Pred is_member) noexcept {
    if (!take_if(is_member)) return false;
    while (true) {
      if (take_if(is_member)) continue;
      if (pos_ + 1 < text_.size() && text_[pos_] == '_' && is_member(text_[pos_ + 1])) {
        pos_ += 2;
        continue;
      }
      return true;
    }
  }

  std::string_view rest() const noexcept { return text_.substr(pos_); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool is_special_float(std::string_view word) {
  ValueCursor c(word);
  c.take_sign();
  return c.rest() == "inf" || c.rest() == "nan";
}

bool is_prefixed_integer(std::string_view word) {
  if (word.size() < 3 || word[0] != '0') return false;
  ValueCursor c(word.substr(2));
  bool matched = false;
  switch (word[1]) {
    case 'x': matched = c.take_digit_run(is_hex_digit); break;
    case 'o': matched = c.take_digit_run(is_octal_digit); break;
    case 'b': matched = c.take_digit_run(is_binary_digit); break;
    default: return false;
  }
  return matched && c.done();
}

// A decimal integer or float: [sign] int [frac] [exp].
bool is_decimal_number(std::string_view word) {
  ValueCursor c(word);
  c.take_sign();
  if (!c.take('0') && !c.take_digit_run(is_digit)) return false;
  if (c.take('.') && !c.take_digit_run(is_digit)) return false;
  if (c.take('e') || c.take('E')) {
    c.take_sign();
    if (!c.take_digit_run(is_digit)) return false;
  }
  return c.done();
}

bool take_partial_time(ValueCursor& c) {
  if (!(c.take_digits(2) && c.take(':') && c.take_digits(2) && c.take(':') && c.take_digits(2))) return false;
  if (c.take('.') && !c.take_digit_run(is_digit)) return false;
  return true;
}

bool take_time_offset(ValueCursor& c) {
  if (c.take('Z') || c.take('z')) return true;
  if (!c.take_sign()) return true;  // no offset
  return c.take_digits(2) && c.take(':') && c.take_digits(2);
}

bool is_full_date(std::string_view word) {
  ValueCursor c(word);
  return c.take_digits(4) && c.take('-') && c.take_digits(2) && c.take('-') && c.take_digits(2) && c.done();
}

// A local time, or a date with an optional time (and offset).
bool is_date_or_time(std::string_view word) {
  ValueCursor c(word);
  if (word.size() > 2 && word[2] == ':') return take_partial_time(c) && c.done();
  if (!(c.take_digits(4) && c.take('-') && c.take_digits(2) && c.take('-') && c.take_digits(2))) return false;
  if (c.done()) return true;
  if (!(c.take('T') || c.take('t') || c.take(' '))) return false;
  return take_partial_time(c) && take_time_offset(c) && c.done();
}

bool is_bare_value(std::string_view word) {
  return word == "true" || word == "false" || is_special_float(word) || is_prefixed_integer(word) ||
         is_decimal_number(word) || is_date_or_time(word);
}

// --- the scanner ----------------------------------------------------------------

// The document, or one open bracket, and which side of a key/value pair comes
// next in it (arrays hold values only; table headers keys only).
constexpr char kDocument = '\0';
struct Level {
  char opener;  // kDocument, '[' (array), 'h' (table header), '{' (inline table)
  bool value_side;
  std::size_t key_dots = 0;  // dots of the key being written at this level
};

// How deep keys and values may nest, counting each dot of a dotted key, each
// table header's dots and each open bracket. The library recurses once per
// level when it closes the tables a document made, so a key of 200,000 dotted
// parts ran it out of stack; no real configuration comes near this.
constexpr std::size_t kMaxNesting = 128;

// Where the scanner stands, lexically.
enum class Lexeme { Plain, Comment, BasicString, MultiLineBasicString, LiteralString, MultiLineLiteralString };

// One pass over the text, copying it to the output as it goes.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) { out_.reserve(text.size()); }

  std::string run() {
    if (text_.starts_with(kByteOrderMark)) {
      out_.append(kByteOrderMark);  // the library skips it; it takes no column
      pos_ = kByteOrderMark.size();
    }
    while (!at_end()) step();
    if (in_bare_value_) end_bare_value();
    if (levels_.size() > 1) refuse(fmt::format("`{}` never closed", levels_.back().opener == '{' ? '{' : '['));
    return std::move(out_);
  }

 private:
  bool at_end() const noexcept { return pos_ >= text_.size(); }
  // The byte `ahead` places on, or NUL past the end.
  char at(std::size_t ahead = 0) const noexcept { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

  [[noreturn]] void refuse(const std::string& reason) const { throw RefusedToml(reason, line_, column_); }
  [[noreturn]] void refuse_at(const std::string& reason, std::size_t line, std::size_t column) const {
    throw RefusedToml(reason, line, column);
  }

  // Copies `bytes` bytes to the output, keeping line and column.
  void copy(std::size_t bytes = 1) {
    for (std::size_t i = 0; i < bytes && !at_end(); ++i, ++pos_) {
      const char c = text_[pos_];
      out_.push_back(c);
      if (c == '\n') {
        ++line_;
        column_ = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++column_;
      }
    }
  }

  // The length of the well-formed character where the scanner stands.
  std::size_t character_length() const {
    const auto lead = static_cast<unsigned char>(at());
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || !text::is_valid_utf8(text_.substr(pos_, length))) refuse("bytes that are not UTF-8");
    return length;
  }

  void copy_character() { copy(character_length()); }

  void step() {
    switch (lexeme_) {
      case Lexeme::Plain: plain(); return;
      case Lexeme::Comment: comment(); return;
      case Lexeme::BasicString: basic_string(); return;
      case Lexeme::MultiLineBasicString: multi_line_basic_string(); return;
      case Lexeme::LiteralString: literal_string(); return;
      case Lexeme::MultiLineLiteralString: multi_line_literal_string(); return;
    }
  }

  // Outside strings and comments TOML is ASCII, brackets pair up and every
  // bare value follows the grammar.
  void plain() {
    const char c = at();
    if (!is_ascii(c)) {
      character_length();  // bytes that are not UTF-8 are refused as such
      refuse("a character beyond ASCII outside strings and comments");
    }
    if (levels_.back().value_side && bare_value(c)) return;
    Level& level = levels_.back();
    switch (c) {
      case '#': copy(); lexeme_ = Lexeme::Comment; return;
      case '"': open_string('"', Lexeme::BasicString, Lexeme::MultiLineBasicString); return;
      case '\'': open_string('\'', Lexeme::LiteralString, Lexeme::MultiLineLiteralString); return;
      case '[': open_bracket(); return;
      case '{':
        levels_.push_back(Level{'{', false});
        check_nesting();
        copy();
        return;
      case ']': close_bracket(']', "[h"); return;
      case '}': close_bracket('}', "{"); return;
      case '=':
        if (level.opener == kDocument || level.opener == '{') level.value_side = true;
        copy();
        return;
      case ',':
        if (level.opener == '{') {
          level.value_side = false;
          level.key_dots = 0;
        }
        copy();
        return;
      case '\n':
        if (level.opener == kDocument) {
          level.value_side = false;
          level.key_dots = 0;
        }
        copy();
        return;
      case '.':
        if (!level.value_side) {
          ++level.key_dots;
          check_nesting();
        }
        copy();
        return;
      default: copy();
    }
  }

  // Where a value stands, reads a bare value (a boolean, number, date or
  // time) into `bare_value_`; true when `c` was taken as part of one. The
  // library reads such a value up to the next blank, line break, `]`, `}`,
  // `,` or `#` (past one space after a date when a digit follows), and its
  // readers of each kind assume the text has that kind's form.
  bool bare_value(char c) {
    if (!in_bare_value_) {
      if (ends_bare_value(c) || c == '"' || c == '\'' || c == '[' || c == '{') return false;
      in_bare_value_ = true;
      bare_value_.clear();
      bare_value_line_ = line_;
      bare_value_column_ = column_;
    } else if (ends_bare_value(c)) {
      const bool date_then_time = c == ' ' && is_full_date(bare_value_) && is_digit(at(1));
      if (!date_then_time) {
        end_bare_value();
        return false;
      }
    } else if (c == '"' || c == '\'' || c == '[' || c == '{' || c == '=') {
      refuse(fmt::format("a value that runs into `{}`", c));
    }
    bare_value_.push_back(c);
    copy();
    return true;
  }

  void end_bare_value() {
    in_bare_value_ = false;
    if (!is_bare_value(bare_value_)) refuse_at("a value that is not TOML", bare_value_line_, bare_value_column_);
  }

  void open_string(char quote, Lexeme single_line, Lexeme multi_line) {
    if (at(1) == quote && at(2) == quote) {
      copy(3);
      lexeme_ = multi_line;
      trimming_ = false;
    } else if (at(1) == quote) {
      copy(2);  // the empty string
    } else {
      copy();
      lexeme_ = single_line;
    }
  }

  // A `[` where no value can stand opens a table header (`[` or `[[`), whose
  // first character after blanks must start a key.
  void open_bracket() {
    const bool opens_header = levels_.size() == 1 && !levels_.back().value_side;
    levels_.push_back(opens_header ? Level{'h', false} : Level{'[', true});
    check_nesting();
    copy();
    if (!opens_header) return;
    if (at() == '[') {
      levels_.push_back(Level{'h', false});
      copy();
    }
    while (is_blank(at())) copy();
    if (!can_start_key(at())) refuse("a table header that does not start with a key");
  }

  void close_bracket(char closer, std::string_view openers) {
    if (levels_.size() == 1 || openers.find(levels_.back().opener) == std::string_view::npos)
      refuse(fmt::format("`{}` closes nothing open", closer));
    const Level closed = levels_.back();
    levels_.pop_back();
    if (closed.opener == 'h') {
      // The keys that follow a header sit below it: `[[a.b]]` hands its dots out.
      if (levels_.back().opener == 'h') levels_.back().key_dots += closed.key_dots;
      else header_dots_ = closed.key_dots;
    }
    copy();
  }

  void check_nesting() const {
    std::size_t depth = levels_.size() - 1;
    for (const Level& level : levels_) depth += level.key_dots;
    // A header being written replaces the last one rather than nesting in it.
    if (levels_.size() < 2 || levels_[1].opener != 'h') depth += header_dots_;
    if (depth > kMaxNesting) refuse(fmt::format("keys or values nested deeper than {} levels", kMaxNesting));
  }

  void comment() {
    if (at() == '\n') {
      lexeme_ = Lexeme::Plain;
      return;
    }
    copy_character();
  }

  void basic_string() {
    const char c = at();
    if (c == '"' || c == '\n') {  // at a line break the library stops with its own error
      if (c == '"') copy();
      lexeme_ = Lexeme::Plain;
      return;
    }
    if (c != '\\') {
      copy_character();
      return;
    }
    copy();
    if (!at_end() && !is_ascii(at())) refuse("a backslash before a character beyond ASCII");
    copy();
  }

  void multi_line_basic_string() {
    const char c = at();
    if (c == '"') {
      closing_quotes('"');
    } else if (c == '\\') {
      copy();
      multi_line_escape();
    } else if (trimming_) {
      trimmed_character();
    } else {
      copy_character();
    }
  }

  // After a backslash in a multi-line basic string: an escape, or the
  // line-ending backslash that trims the white space up to the next text.
  void multi_line_escape() {
    trimming_ = false;
    if (at_end()) return;
    const char c = at();
    if (is_blank(c) || is_line_break(c)) {
      while (is_blank(at())) copy();
      if (!at_end() && !is_line_break(at())) refuse("a line-ending backslash with more text on its line");
      trimming_ = true;
      return;
    }
    if (!is_ascii(c)) refuse("a backslash before a character beyond ASCII");
    copy();
  }

  // While trimming, the library tests each character for white space with the
  // tables that break on characters beyond ASCII; the first such character is
  // passed on as its escape, which ends the trimming just the same.
  void trimmed_character() {
    const char c = at();
    if (is_blank(c) || is_line_break(c)) {
      copy();
      return;
    }
    trimming_ = false;
    if (is_ascii(c)) {
      copy();
      return;
    }
    const std::size_t length = character_length();
    std::size_t next = pos_;
    const auto code_point = static_cast<std::uint32_t>(text::next_code_point(text_, next));
    out_ += code_point > 0xFFFF ? fmt::format("\\U{:08X}", code_point) : fmt::format("\\u{:04X}", code_point);
    pos_ += length;
    ++column_;
  }

  // A run of quotes inside a multi-line string: fewer than three belong to it;
  // three end it, and up to two more before them still belong to it.
  void closing_quotes(char quote) {
    std::size_t run = 0;
    while (at(run) == quote) ++run;
    if (run < 3) {
      copy(run);
      trimming_ = false;
      return;
    }
    copy(std::min<std::size_t>(run, 5));
    lexeme_ = Lexeme::Plain;
  }

  void literal_string() {
    const char c = at();
    if (c == '\'' || c == '\n') {
      if (c == '\'') copy();
      lexeme_ = Lexeme::Plain;
      return;
    }
    copy_character();
  }

  void multi_line_literal_string() {
    if (at() == '\'') closing_quotes('\'');
    else copy_character();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  Lexeme lexeme_ = Lexeme::Plain;
  std::vector<Level> levels_{Level{kDocument, false}};  // the document, then the open brackets
  std::size_t header_dots_ = 0;                         // dots of the last table header
  bool trimming_ = false;                               // after a line-ending backslash
  bool in_bare_value_ = false;
  std::string bare_value_;
  std::size_t bare_value_line_ = 0;
  std::size_t bare_value_column_ = 0;
  std::string out_;
};

}  // namespace

std::string vetted_toml_text(std::string_view text) { return Scanner(text).run(); }

}  // namespace tolvar::toml_guard
