#pragma once

// Editing TOML files that belong to the user or to another tool
// (`.codex/config.toml`, `.tolvar/rules.toml`) without disturbing them.
//
// toml++ 3.3 cannot write a document back the way it was read: its writer
// sorts keys, drops comments and changes string quoting. So toml++ only
// validates the text and says where things are (the `source()` regions of
// tables, keys and values); an edit splices new text into the old one and
// every line outside the edited entry stays byte for byte. Every result is
// parsed again, and an edit whose result is not valid TOML, or does not hold
// what the edit meant, is an error: the caller writes nothing.
//
// All text reaches toml++ through the guard of core/toml_guard.hpp.

#include <toml++/toml.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tolvar::toml_splice {

// A text that is not valid TOML. what() is the reader's description followed
// by " at line L column C".
class InvalidToml : public Error {
 public:
  using Error::Error;
};

// A key of a table and its value written as TOML text (see the renderers below).
struct KeyValue {
  std::string key;
  std::string value;
};

// A key path from the top-level table, one key per table level.
using KeyPath = std::vector<std::string>;

// TOML text of a key: bare when it is made only of ASCII letters, digits,
// '-' and '_', else a basic string.
std::string render_key(std::string_view key);
// A basic string with TOML's escapes; other characters stay as they are.
std::string render_string(std::string_view text);
// `["a", "b"]`, `[]` when empty.
std::string render_string_array(const std::vector<std::string>& items);
// `{ a = 1, b = "x" }`, `{}` when empty.
std::string render_inline_table(const std::vector<KeyValue>& entries);

// A TOML text, validated, with the places toml++ found in it.
class Document {
 public:
  // Throws InvalidToml.
  explicit Document(std::string text);
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  const std::string& text() const noexcept { return text_; }
  const toml::table& root() const noexcept { return root_; }

  // The text with the table at `path` holding exactly `entries`, in order.
  // An existing item there is replaced whole (its sub-tables too) and keeps
  // its place: sections headed `[path]` stay sections; an entry written as
  // dotted keys or as an inline table becomes one inline table. A new one
  // goes after the existing entries of its parent table: a new section after
  // the parent's last section (after the last section of the file, before
  // the comments and blank lines that end it, when the parent is missing),
  // one more inline member when the parent is an inline table. Throws `Error`
  // when the parent exists but is not a table, when the place is written
  // with dotted keys inside an inline table, or when the result fails.
  std::string with_table(const KeyPath& path, const std::vector<KeyValue>& entries) const;

  // The text without the item at `path` (its lines, every section of it and
  // its sub-tables, or its member of an inline table); none when there is no
  // such item. Throws `Error` as with_table does.
  std::optional<std::string> without(const KeyPath& path) const;

  // The text without the elements of the array at `path` for which `drop`
  // holds, the other elements and the comments between them kept; none when
  // there is no such array or nothing is dropped. Throws `Error` when the
  // result fails.
  std::optional<std::string> without_array_elements(const KeyPath& path,
                                                    const std::function<bool(const toml::node&)>& drop) const;

 private:
  struct Layout;

  std::string text_;
  toml::table root_;
  std::unique_ptr<Layout> layout_;
};

}  // namespace tolvar::toml_splice
