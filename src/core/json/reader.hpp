#pragma once

// A strict pull reader of JSON text. Typed record readers (codec.hpp) walk the
// text with it in one pass, without building a document. It tracks where it
// stands so every error can say " at line L column C".
//
// Why ours and not nlohmann's parser: typed reads need to pull values one at a
// time and to know the position of every error; nlohmann's SAX interface pushes
// events and hides the position. nlohmann's `ordered_json` still holds the
// untyped values (`read_any`) and does all writing.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <optional>
#include <string>
#include <string_view>

namespace tolvar::json {

using Value = nlohmann::ordered_json;

// The member `name` of an object; null when `value` is no object or lacks it.
inline const Value* member(const Value& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(name);
  return it == value.end() ? nullptr : &*it;
}

// A reading error: the message, and where reading stopped (line and column
// counted from 1). what() is the message with " at line L column C".
class JsonError : public std::runtime_error {
 public:
  JsonError(std::string message, std::size_t line, std::size_t column);
  const std::string& message() const noexcept { return message_; }
  std::size_t line() const noexcept { return line_; }
  std::size_t column() const noexcept { return column_; }

 private:
  std::string message_;
  std::size_t line_;
  std::size_t column_;
};

enum class Kind { Null, Bool, Number, String, Array, Object, End };

struct Number {
  enum class Form { Unsigned, Negative, Float } form;
  std::uint64_t u = 0;  // Unsigned
  std::int64_t i = 0;   // Negative
  double f = 0;         // Float (also set for the integer forms)
};

class JsonReader {
 public:
  // Nesting deeper than this many arrays and objects is refused.
  static constexpr int kMaxDepth = 127;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // Skips white space and tells what comes next without consuming it.
  Kind peek();

  void read_null();
  bool read_bool();
  Number read_number();
  std::string read_string();
  // Reads any value into an untyped tree.
  Value read_any();
  // Passes over one well-formed value of any kind and depth.
  void skip_value();
  // The same, giving back the value's text as written.
  std::string_view pass_value();

  // Arrays: `begin_array()`, then `while (next_element(first)) { read…; }`.
  void begin_array();
  bool next_element(bool& first);
  // Objects: `begin_object()`, then `while (next_key(first, key)) { read…; }`;
  // the key's value is the next thing to read.
  void begin_object();
  bool next_key(bool& first, std::string& key);

  // After the top-level value: only white space may follow.
  void finish();

  // Errors at the current position.
  [[noreturn]] void fail(std::string message) const;
  // "invalid type: <what stands next>, expected <expected>" (consumes a scalar).
  [[noreturn]] void fail_invalid_type(std::string_view expected);
  // "expected value", the error for a value that cannot stand here.
  [[noreturn]] void fail_expected_value() const;

  // Describes a number as the wrong-kind and out-of-range messages name it.
  static std::string describe(const Number& number);
  // "string \"…\"" with escapes.
  static std::string describe_string(std::string_view value);

  std::size_t offset() const noexcept { return pos_; }

 private:
  [[noreturn]] void fail_at(std::string message, std::size_t offset) const;
  void skip_ws() noexcept;
  void expect_word(std::string_view word);
  void append_escape(std::string& out);
  void enter();
  void leave() noexcept { --depth_; }
  unsigned read_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// Shortest text that reads back to `value`, in plain decimal notation, with
// ".0" added to whole numbers (how error messages show floats).
std::string format_float_plain(double value);

// The one JSON value that fills `text` (outer white space aside), read with
// the nesting bound; nothing when the text is anything else.
std::optional<Value> parse_value(std::string_view text);

}  // namespace tolvar::json
