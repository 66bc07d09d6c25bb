/*
 * Reads JSON text in one forward pass, with `pos_` as the shared cursor and exceptions as the way
 * out on bad input. Callers `peek` at the kind of the next value and then call the matching
 * reader; for containers they call `begin_array` or `begin_object` and loop on `next_element` or
 * `next_key`, consuming exactly one value per round. `read_any` and `skip_value` drive these same
 * calls recursively, so a value that is passed over meets the same syntax checks as one that is
 * kept. `finish` must come last to refuse leftover text.
 */
#include "core/json/reader.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <unordered_map>

#include "core/text.hpp"

namespace tolvar::json {

// The base class is initialised first, so the text with the position is formatted before `message`
// is moved into `message_`, which keeps the bare wording.
JsonError::JsonError(std::string message, std::size_t line, std::size_t column)
    : std::runtime_error(fmt::format("{} at line {} column {}", message, line, column)),
      message_(std::move(message)),
      line_(line),
      column_(column) {}

namespace {

bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

// Lines are counted only here, by rescanning from the start, so successful reads pay nothing for
// positions. The column is the number of bytes between the line start and `offset`: in `[1 2]` the
// unexpected 2 is at index 3, is reported with offset 4 and so stands at column 4. An offset just
// past a newline gives column 0 of the next line.
void JsonReader::fail_at(std::string message, std::size_t offset) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  const std::size_t end = offset < text_.size() ? offset : text_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  throw JsonError(std::move(message), line, offset - line_start);
}

// Errors about what was just consumed stand after it; errors about the next
// character stand on it (one column further).
void JsonReader::fail(std::string message) const { fail_at(std::move(message), pos_); }

// At the end of the text there is no character to stand on, so the position stays at the end.
void JsonReader::fail_expected_value() const {
  fail_at("expected value", pos_ < text_.size() ? pos_ + 1 : pos_);
}

void JsonReader::skip_ws() noexcept {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// Moves past white space but not into the value, so it can be called repeatedly. The kind is
// judged by the first character alone: `nope` counts as Null here and is refused later by
// `expect_word`.
Kind JsonReader::peek() {
  skip_ws();
  if (pos_ >= text_.size()) return Kind::End;
  switch (text_[pos_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return Kind::Number;
      fail_expected_value();
  }
}

// Stops after the last letter without looking further; in `nullx` the `x` is left for the next
// step to refuse.
void JsonReader::expect_word(std::string_view word) {
  for (char c : word) {
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (text_[pos_] != c) fail_at("expected ident", pos_ + 1);
    ++pos_;
  }
}

void JsonReader::read_null() {
  if (peek() != Kind::Null) fail_expected_value();
  expect_word("null");
}

bool JsonReader::read_bool() {
  if (peek() != Kind::Bool) fail_expected_value();
  if (text_[pos_] == 't') {
    expect_word("true");
    return true;
  }
  expect_word("false");
  return false;
}

// Checks the JSON grammar by hand first, then converts the accepted span. The scan is needed
// because std::from_chars would simply stop at the first character it cannot use, and because the
// form depends on how the number is written: `1e2` is a Float although its value is whole.
Number JsonReader::read_number() {
  if (peek() != Kind::Number) fail_expected_value();
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= text_.size()) fail("EOF while parsing a value");
  if (text_[pos_] == '0') {
    ++pos_;
    // A leading zero must stand alone, so `01` is refused while `0` and `0.5` pass.
    if (pos_ < text_.size() && is_digit(text_[pos_])) fail_at("invalid number", pos_ + 1);
  } else if (is_digit(text_[pos_])) {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  } else {
    fail_at("invalid number", pos_ + 1);
  }
  bool is_float = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) fail_at("invalid number", pos_ + 1);
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (!is_digit(text_[pos_])) fail_at("invalid number", pos_ + 1);
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  }
  const std::string_view digits = text_.substr(start, pos_ - start);
  Number n{};
  if (!is_float) {
    if (!negative) {
      std::uint64_t u = 0;
      // Failure here means overflow, since the span is known to be digits. 18446744073709551615
      // still fits; one more falls through to the float conversion below.
      if (std::from_chars(digits.data(), digits.data() + digits.size(), u).ec == std::errc()) {
        n.form = Number::Form::Unsigned;
        n.u = u;
        // Integers fill `f` too, so a caller that wants a float can use it without looking at the
        // form. Above 2^53 it may be rounded, while `u` stays exact.
        n.f = static_cast<double>(u);
        return n;
      }
    } else {
      std::int64_t i = 0;
      if (std::from_chars(digits.data(), digits.data() + digits.size(), i).ec == std::errc()) {
        n.form = Number::Form::Negative;
        n.i = i;
        n.f = static_cast<double>(i);
        return n;
      }
    }
  }
  // Fractions, exponents and integers beyond 64 bits are read as floats.
  double f = 0;
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), f);
  if (result.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow has no float to stand for it.
    const auto e = digits.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
    if (!tiny) fail("number out of range");
    f = negative ? -0.0 : 0.0;
  } else if (result.ec != std::errc() || !std::isfinite(f)) {
    fail("number out of range");
  }
  n.form = Number::Form::Float;
  n.f = f;
  return n;
}

// Takes exactly four digits, each shifting the earlier ones up by four bits: `00e9` runs through
// 0, 0, 14 and 233.
unsigned JsonReader::read_hex4() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    const char c = text_[pos_];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else fail_at("invalid escape", pos_ + 1);
    value = value * 16 + digit;
    ++pos_;
  }
  return value;
}

void JsonReader::append_escape(std::string& out) {
  // pos_ stands after the backslash.
  if (pos_ >= text_.size()) fail("EOF while parsing a string");
  // Stepping past the letter first makes the `invalid escape` error below stand on that letter's
  // column.
  const char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return;
    case '\\': out += '\\'; return;
    case '/': out += '/'; return;
    case 'b': out += '\b'; return;
    case 'f': out += '\f'; return;
    case 'n': out += '\n'; return;
    case 'r': out += '\r'; return;
    case 't': out += '\t'; return;
    case 'u': break;
    default: fail("invalid escape");
  }
  unsigned cp = read_hex4();
  if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
      fail("unexpected end of hex escape");
    pos_ += 2;
    const unsigned low = read_hex4();
    if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  text::append_utf8(out, static_cast<char32_t>(cp));
}

// Copies plain stretches in one go and decodes only the escapes between them. `run` marks where
// the current stretch began, so it has to be reset after each escape.
std::string JsonReader::read_string() {
  if (peek() != Kind::String) fail_expected_value();
  ++pos_;
  std::string out;
  std::size_t run = pos_;
  while (true) {
    if (pos_ >= text_.size()) fail("EOF while parsing a string");
    // Unsigned, because a UTF-8 byte from 0x80 up could otherwise be negative and pass for a
    // control character below.
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      const std::string_view raw = text_.substr(run, pos_ - run);
      // Checking stretch by stretch is enough: a quote or backslash byte never occurs inside a
      // multi-byte UTF-8 character, so no valid character is cut in two.
      if (!text::is_valid_utf8(raw)) fail("invalid UTF-8 in string");
      out.append(raw);
      ++pos_;
      return out;
    }
    if (c == '\\') {
      const std::string_view raw = text_.substr(run, pos_ - run);
      if (!text::is_valid_utf8(raw)) fail("invalid UTF-8 in string");
      out.append(raw);
      ++pos_;
      append_escape(out);
      run = pos_;
      continue;
    }
    if (c < 0x20) fail_at("control character (\\u0000-\\u001F) found while parsing a string", pos_ + 1);
    ++pos_;
  }
}

// Bounds the nesting, and with it the recursion of `read_any` and `skip_value`, so deeply nested
// input ends in an error and not in an exhausted stack.
void JsonReader::enter() {
  if (++depth_ > kMaxDepth) fail("recursion limit exceeded");
}

void JsonReader::begin_array() {
  if (peek() != Kind::Array) fail_expected_value();
  ++pos_;
  enter();
}

// True means a value follows and the caller must consume it before calling again; false means the
// closing bracket has been consumed. `first` belongs to one container and must start as true,
// since it decides whether a comma is due.
bool JsonReader::next_element(bool& first) {
  skip_ws();
  if (pos_ >= text_.size()) fail("EOF while parsing a list");
  if (text_[pos_] == ']') {
    ++pos_;
    leave();
    return false;
  }
  if (!first) {
    if (text_[pos_] != ',') fail_at("expected `,` or `]`", pos_ + 1);
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    // Without this check `[1,]` would report a missing value instead of the stray comma.
    if (text_[pos_] == ']') fail_at("trailing comma", pos_ + 1);
  }
  first = false;
  return true;
}

void JsonReader::begin_object() {
  if (peek() != Kind::Object) fail_expected_value();
  ++pos_;
  enter();
}

// Works as `next_element` does, but on true it has also consumed the key and its colon, leaving
// the reader in front of the member's value. On false `key` is left as it was. Repeated keys are
// not noticed here; that is up to the caller.
bool JsonReader::next_key(bool& first, std::string& key) {
  skip_ws();
  if (pos_ >= text_.size()) fail("EOF while parsing an object");
  if (text_[pos_] == '}') {
    ++pos_;
    leave();
    return false;
  }
  if (!first) {
    if (text_[pos_] != ',') fail_at("expected `,` or `}`", pos_ + 1);
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (text_[pos_] == '}') fail_at("trailing comma", pos_ + 1);
  }
  first = false;
  // Tested before `read_string`, which would give only the general `expected value` message.
  if (text_[pos_] != '"') fail_at("key must be a string", pos_ + 1);
  key = read_string();
  skip_ws();
  if (pos_ >= text_.size()) fail("EOF while parsing an object");
  if (text_[pos_] != ':') fail_at("expected `:`", pos_ + 1);
  ++pos_;
  return true;
}

void JsonReader::skip_value() {
  switch (peek()) {
    case Kind::Null: read_null(); return;
    case Kind::Bool: read_bool(); return;
    case Kind::Number: read_number(); return;
    case Kind::String: read_string(); return;
    case Kind::Array: {
      begin_array();
      bool first = true;
      while (next_element(first)) skip_value();
      return;
    }
    case Kind::Object: {
      begin_object();
      bool first = true;
      std::string key;
      while (next_key(first, key)) skip_value();
      return;
    }
    case Kind::End: fail("EOF while parsing a value");
  }
}

std::string_view JsonReader::pass_value() {
  // Moves past leading white space so that `start` falls on the value's first byte.
  peek();
  const std::size_t start = pos_;
  skip_value();
  // A view into the source text, not a copy: spacing and escapes inside the value stay as written,
  // and it must not outlive that text.
  return text_.substr(start, pos_ - start);
}

Value JsonReader::read_any() {
  switch (peek()) {
    case Kind::Null: read_null(); return Value(nullptr);
    case Kind::Bool: return Value(read_bool());
    case Kind::Number: {
      const Number n = read_number();
      // The integer forms are kept apart so that large values do not lose digits by passing
      // through a double.
      if (n.form == Number::Form::Unsigned) return Value(n.u);
      if (n.form == Number::Form::Negative) return Value(n.i);
      return Value(n.f);
    }
    case Kind::String: return Value(read_string());
    case Kind::Array: {
      Value out = Value::array();
      begin_array();
      bool first = true;
      while (next_element(first)) out.push_back(read_any());
      return out;
    }
    case Kind::Object: {
      Value out = Value::object();
      auto& members = out.get_ref<Value::object_t&>();
      // The value finds a key by walking its members, which read key by key
      // would cost the square of a wide object's width (a hostile file can
      // hold a million keys): past a few members they are indexed. A key
      // given twice keeps its first place and its last value.
      constexpr std::size_t kWalkedMembers = 32;
      std::unordered_map<std::string, std::size_t> positions;
      begin_object();
      bool first = true;
      std::string key;
      while (next_key(first, key)) {
        Value value = read_any();
        // The member count stands for "not found": a key that stays at it is appended, a lower
        // index is overwritten.
        std::size_t at = members.size();
        if (members.size() <= kWalkedMembers) {
          for (auto it = members.begin(); it != members.end(); ++it)
            if (it->first == key) at = static_cast<std::size_t>(it - members.begin());
        } else {
          // Built once, when the object already holds 33 members, and kept up to date by the
          // `try_emplace` below. The stored indexes stay right because members are only appended
          // or overwritten in place.
          if (positions.empty())
            for (auto it = members.begin(); it != members.end(); ++it)
              positions.emplace(it->first, static_cast<std::size_t>(it - members.begin()));
          // A new key is recorded at the index it is about to take; a known one returns its old
          // index. This must come before the key is moved into `members`.
          at = positions.try_emplace(key, members.size()).first->second;
        }
        if (at == members.size()) members.emplace_back(std::move(key), std::move(value));
        else (members.begin() + static_cast<std::ptrdiff_t>(at))->second = std::move(value);
        key.clear();
      }
      return out;
    }
    case Kind::End: fail("EOF while parsing a value");
  }
  return Value();
}

void JsonReader::finish() {
  skip_ws();
  if (pos_ < text_.size()) fail_at("trailing characters", pos_ + 1);
}

std::string format_float_plain(double value) {
  // Fixed notation can be long: 5e-324, the smallest positive double, needs 326 characters.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out(buf, r.ptr);
  // Shows that the number was read as a float: `1e3` is described as `1000.0`, which tells it from
  // the integer 1000.
  if (out.find('.') == std::string::npos && std::isfinite(value)) out += ".0";
  return out;
}

std::string JsonReader::describe(const Number& n) {
  switch (n.form) {
    case Number::Form::Unsigned: return fmt::format("integer `{}`", n.u);
    case Number::Form::Negative: return fmt::format("integer `{}`", n.i);
    case Number::Form::Float: return fmt::format("floating point `{}`", format_float_plain(n.f));
  }
  return {};
}

std::string JsonReader::describe_string(std::string_view value) {
  std::string out = "string \"";
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// Reads a scalar in full to name it in the message, which also puts the error position after it:
// the text `"abc"` where u32 is expected fails at column 5. A malformed scalar raises its own
// syntax error first. Arrays and objects are not read, so their error stands on the opening
// bracket.
void JsonReader::fail_invalid_type(std::string_view expected) {
  std::string found;
  switch (peek()) {
    case Kind::Null: read_null(); found = "null"; break;
    case Kind::Bool: found = read_bool() ? "boolean `true`" : "boolean `false`"; break;
    case Kind::Number: found = describe(read_number()); break;
    case Kind::String: found = describe_string(read_string()); break;
    case Kind::Array: fail_at(fmt::format("invalid type: sequence, expected {}", expected), pos_ + 1);
    case Kind::Object: fail_at(fmt::format("invalid type: map, expected {}", expected), pos_ + 1);
    case Kind::End: fail("EOF while parsing a value");
  }
  fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

// Any failure, including text left over after the value, gives nothing, and its message and
// position are dropped. The text `null` is a success and gives an optional that holds a null
// value.
std::optional<Value> parse_value(std::string_view text) {
  try {
    JsonReader reader(text);
    Value value = reader.read_any();
    reader.finish();
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace tolvar::json
